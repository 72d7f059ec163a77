// Texts the engine's code page cannot hold. The engine would store such a
// character as "?" without a word, so every text bound to a statement is
// checked before the statement runs (DataModule), and forms check their
// fields first to name the field and take the focus there.
#pragma once

#include <string>
#include <string_view>

#include "app/data/app_error.h"

namespace app {

// The first character of the UTF-8 text that the engine code page cannot
// hold unchanged (or a byte that is no UTF-8), as UTF-8; empty when the
// whole text can be stored.
std::string FirstUnsavableChar(std::string_view text);

// "【<label>】中含有无法保存的字符：<character>" ("输入的内容中…" without a
// label), raised before anything runs.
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
