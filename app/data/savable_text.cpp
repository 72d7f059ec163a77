/*
 * Finds the first character of a text that would not survive storage and turns it into an error
 * naming the field. CheckSavable calls FirstUnsavableChar and throws when the answer is not empty;
 * UnsavableTextError then builds the message with VisibleText.
 */
#include "app/data/savable_text.h"

#include <utility>

#include "platform/text/code_page.h"

namespace app {

namespace savable_text {

// Bytes of the UTF-8 sequence starting at `at`, 0 when it is malformed.
size_t SequenceLength(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // Lead bytes below 0xC2 are continuation bytes or overlong forms, and those from 0xF5 up lie
  // past U+10FFFF. "米" starts with 0xE7, so it takes 3 bytes.
  const size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace savable_text

std::string FirstUnsavableChar(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    // A string of length one, not an empty one, so CheckSavable still sees a finding.
    if (text[at] == '\0') return std::string(1, '\0');
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const size_t length = savable_text::SequenceLength(text, at);
    if (length == 0) return "\xEF\xBF\xBD";  // U+FFFD for a byte that is no UTF-8
    const std::string_view character = text.substr(at, length);
    // A character the code page lacks comes back changed from the round trip.
    if (platform::EngineToUtf8(platform::Utf8ToEngine(character)) != character) return std::string(character);
    at += length;
  }
  return {};
}

std::string VisibleText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  return shown;
}

// The base is initialised before the members, so label and character are still whole when the
// message is built from them.
UnsavableTextError::UnsavableTextError(std::string label, std::string character)
    : AppError((label.empty() ? std::string("输入的内容") : "【" + label + "】") + "中含有无法保存的字符：" +
               VisibleText(character)),
      label_(std::move(label)),
      character_(std::move(character)) {}

void CheckSavable(std::string_view label, std::string_view text) {
  std::string character = FirstUnsavableChar(text);
  if (!character.empty()) throw UnsavableTextError(std::string(label), std::move(character));
}

}  // namespace app
