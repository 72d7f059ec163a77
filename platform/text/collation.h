// Locale comparison of texts: the Chinese (pinyin) collator.
//
// Blanks, punctuation and symbols sort before digits, digits before Han
// characters (in pinyin order), Han characters before Latin letters; lower
// case before upper case of the same letter.
// The order is total: two texts compare equal only when they are identical
// (case-sensitive), or identical after simple case folding (insensitive).
// Short texts are compared without touching the heap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum class CaseSensitivity { Sensitive, Insensitive };

// 8-bit texts in the engine code page. Returns <0, 0 or >0.
int CompareText(std::string_view a, std::string_view b, CaseSensitivity sensitivity);
// Appends a sort key of an 8-bit text: keys made under the same code page
// and sensitivity order bytewise (memcmp, a prefix first) exactly as
// CompareText orders their texts, and are equal exactly when it answers 0.
// For a text compared many times: one key, then byte comparisons.
void AppendTextSortKey(std::string_view text, CaseSensitivity sensitivity, std::string& out);
// UTF-16 texts. Returns <0, 0 or >0.
int CompareWideText(std::u16string_view a, std::u16string_view b, CaseSensitivity sensitivity);

// One 8-bit text compared with many others (a search's key with the keys
// it meets): CompareWith answers as the sign of CompareText(text, other),
// the work that depends on the text alone done once, by Prepare.
class PreparedText {
 public:
  PreparedText();
  ~PreparedText();
  PreparedText(const PreparedText&) = delete;
  PreparedText& operator=(const PreparedText&) = delete;

  // Copies the text.
  void Prepare(std::string_view text, CaseSensitivity sensitivity);
  // -1, 0 or 1 against the text in `buffer` up to its first 0 byte, or its
  // `size` bytes when it holds none: a key's value read in place.
  int CompareWith(const char* buffer, size_t size) const;

 private:
  struct State;
  int CompareWhole(const char* buffer, size_t size) const;
  std::unique_ptr<State> state_;
};

// The two comparisons above with every pair of texts handed to the
// collator, without the shortcut that decides most of them from one
// character's primary weight; tests hold the two to the same answers.
int CompareTextThroughCollator(std::string_view a, std::string_view b, CaseSensitivity sensitivity);
int CompareWideTextThroughCollator(std::u16string_view a, std::u16string_view b, CaseSensitivity sensitivity);
// The primary weight by which a first difference at this unit is decided
// without the collator, 0 when it is not.
uint32_t ShortcutPrimaryOf(char16_t unit);

}  // namespace platform
