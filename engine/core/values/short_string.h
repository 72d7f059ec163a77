// ShortString: a name or text of at most 255 bytes in the engine code page,
// as schema definitions keep them. A longer text is cut at a character
// boundary, so a cut never leaves half a double-byte character behind.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace roz {

inline constexpr size_t kMaxShortStringLength = 255;

// The longest prefix of at most 255 bytes that ends on a character boundary.
std::string CutShortString(std::string_view text);

class ShortString {
 public:
  ShortString() = default;
  ShortString(std::string_view text) : text_(CutShortString(text)) {}  // NOLINT: implicit by design
  ShortString(const std::string& text) : ShortString(std::string_view(text)) {}  // NOLINT
  ShortString(const char* text) : ShortString(std::string_view(text)) {}  // NOLINT

  const std::string& str() const noexcept { return text_; }
  operator std::string_view() const noexcept { return text_; }  // NOLINT
  const char* data() const noexcept { return text_.data(); }
  size_t size() const noexcept { return text_.size(); }
  bool empty() const noexcept { return text_.empty(); }

  friend bool operator==(const ShortString& a, const ShortString& b) { return a.text_ == b.text_; }
  friend bool operator==(const ShortString& a, std::string_view b) { return a.text_ == b; }
  friend bool operator==(const ShortString& a, const char* b) { return a.text_ == b; }

 private:
  std::string text_;
};

}  // namespace roz
