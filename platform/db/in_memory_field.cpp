// InMemoryField: conversions between the kinds of value it may hold.
#include "platform/db/in_memory_field.h"

#include <cmath>
#include <cstring>

#include "platform/db/field.h"
#include "platform/os/errors.h"
#include "platform/text/code_page.h"

namespace platform {

namespace {

// Converts the single variant value of a field into the form a caller asks for. Reads go through
// std::visit with a set of lambdas, so the alternative held picks the conversion, not the declared
// type. The text and BLOB writes work the other way round: the declared type picks the alternative
// to store, which decides how later reads interpret it.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Spelled out for compilers without aggregate deduction (clang 14).
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

bool IsMemoType(FieldType type) { return type == ftMemo || type == ftFmtMemo || type == ftOraClob; }

}  // namespace

// Text and bytes reach the generic lambda and raise EConvertError, even when the text is all
// digits.
int64_t InMemoryField::AsLargeInt() const {
  return std::visit(Overloaded{
                        [](std::monostate) -> int64_t { return 0; },
                        [](int64_t value) { return value; },
                        // As a dataset field reads a float: ties to the even
                        // integer, 2.5 is 2.
                        [](double value) { return FloatToInteger(value, INT64_MIN, INT64_MAX); },
                        [](const auto&) -> int64_t { throw EConvertError("Invalid integer value"); },
                    },
                    value_);
}

std::u16string InMemoryField::AsWideString() const {
  return std::visit(Overloaded{
                        [](std::monostate) { return std::u16string(); },
                        [](int64_t value) { return Utf8ToUtf16(std::to_string(value)); },
                        [](double value) { return Utf8ToUtf16(std::to_string(value)); },
                        [](const std::string& text) { return EngineToUtf16(text); },
                        [](const std::u16string& text) { return text; },
                        [](const Bytes& bytes) {
                          // Two bytes make one UTF-16 unit and an odd last byte is dropped: 5
                          // bytes give 2 units, 4 bytes copied.
                          std::u16string text(bytes.size() / 2, u'\0');
                          if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * 2);
                          return text;
                        },
                    },
                    value_);
}

// Empty text is stored as an empty string, so the field is then not null, unlike after an empty
// WriteBlob.
void InMemoryField::SetAsWideString(std::u16string_view value) {
  if (type_ == ftWideString) {
    value_ = std::u16string(value);
  } else {
    value_ = Utf16ToEngine(value);
  }
}

Bytes InMemoryField::ReadBlob() const {
  // Null, integers and floats match only the generic lambda and give no bytes.
  return std::visit(Overloaded{
                        [](const std::string& text) { return Bytes(text.begin(), text.end()); },
                        [](const Bytes& bytes) { return bytes; },
                        [](const std::u16string& text) {
                          Bytes bytes(text.size() * 2);
                          // An empty vector's data() may be null, which memcpy does not allow even
                          // for zero bytes.
                          if (!bytes.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
                          return bytes;
                        },
                        [](const auto&) { return Bytes(); },
                    },
                    value_);
}

void InMemoryField::WriteBlob(std::span<const uint8_t> bytes) {
  if (bytes.empty()) {
    Clear();
  } else if (IsMemoType(type_)) {
    // Kept as 8-bit text so that AsWideString decodes it by code page; held as Bytes, each pair of
    // characters would be read as one UTF-16 unit.
    value_ = std::string(bytes.begin(), bytes.end());
  } else {
    value_ = Bytes(bytes.begin(), bytes.end());
  }
}

}  // namespace platform
