// Texts the engine cannot store as they stand: a character its code page
// cannot hold (stored as "?") or a NUL (the engine's texts end there, so
// the rest would be lost). The engine would change such a text without a
// word, so every text bound to a statement is checked before the statement
// runs (DataModule), and forms check their fields first to name the field
// and take the focus there.
#pragma once

#include <string>
#include <string_view>

#include "app/data/app_error.h"

namespace app {

// The first character of the UTF-8 text that the engine code page cannot
// hold unchanged (or a byte that is no UTF-8), or its first NUL, as UTF-8;
// empty when the whole text can be stored.
std::string FirstUnsavableChar(std::string_view text);

// A text for a message: every NUL written "\0", since a box shows nothing
// after a NUL.
std::string VisibleText(std::string_view text);

// "【<label>】中含有无法保存的字符：<character>" ("输入的内容中…" without a
// label; a NUL shown as "\0"), raised before anything runs.
class UnsavableTextError : public AppError {
 public:
  UnsavableTextError(std::string label, std::string character);
  const std::string& Label() const { return label_; }
  const std::string& Character() const { return character_; }

 private:
  std::string label_;
  std::string character_;
};

// Raises UnsavableTextError when `text` holds a character the code page
// cannot hold.
void CheckSavable(std::string_view label, std::string_view text);

}  // namespace app
