// EABSException and the type-checked formatter of its CreateFmt.
#include "engine/core/errors/exception.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "platform/text/code_page.h"

namespace roz {
namespace {

// A parsed placeholder: %[index:][-][width][.precision]type
struct Placeholder {
  // A width or precision of -1 means the placeholder gave none, which is not the same as 0: "%f"
  // prints two decimals, "%.0f" prints none.
  bool left_justify = false;
  int width = -1;
  int precision = -1;
  char type = 0;
};

constexpr int kMaxWidth = 100000;  // keeps a hostile width from eating memory

// Counts bytes and only adds spaces, so a text already as long as the width comes back whole. With
// width 5, "ab" gets three spaces in front, or behind it when left-justified.
std::string Pad(std::string text, const Placeholder& spec) {
  if (spec.width > 0 && static_cast<int>(text.size()) < spec.width) {
    std::string fill(spec.width - text.size(), ' ');
    text = spec.left_justify ? text + fill : fill + text;
  }
  return text;
}

// Precision is a minimum number of digits that does not count the sign, so the zeros go in before
// the sign does: "42", negative, with precision 5 gives "-00042".
std::string DigitsWithPrecision(std::string digits, bool negative, int precision) {
  if (precision > 0 && static_cast<int>(digits.size()) < precision) {
    digits.insert(0, precision - digits.size(), '0');
  }
  return negative ? "-" + digits : digits;
}

// Remainders come lowest digit first, so each goes in front: 26 in base 16 yields A, then 1, hence
// "1A". Zero returns early because the loop would leave an empty text. kDigits limits the base to
// 16.
std::string UnsignedText(uint64_t value, unsigned base) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (value == 0) return "0";
  std::string text;
  while (value != 0) {
    text.insert(text.begin(), kDigits[value % base]);
    value /= base;
  }
  return text;
}

std::string SignedText(int64_t value, int precision) {
  // Negating after the cast to unsigned keeps the lowest int64_t well defined: its magnitude,
  // 2^63, does not fit in int64_t.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return DigitsWithPrecision(UnsignedText(magnitude, 10), value < 0, precision);
}

// The bits of an integer as unsigned: a negative signed value is the two's
// complement of its own width (32 bits for the narrower types).
uint64_t AsUnsigned(const FormatArg::Integer& integer) {
  // An int16_t of -1 is cut to 32 bits and prints in %x as FFFFFFFF, while a 64-bit -1 keeps
  // sixteen digits. An unsigned 64-bit value above INT64_MAX is held as a negative number, and the
  // plain cast restores it.
  if (integer.is_unsigned || integer.value >= 0 || integer.bytes > 4) return static_cast<uint64_t>(integer.value);
  return static_cast<uint32_t>(integer.value);
}

std::string FormatFloat(double value, int precision) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buffer[400];  // 309 integer digits, a sign, a point and 18 decimals at most
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                              precision < 0 ? 2 : std::min(precision, 18));
  if (result.ec != std::errc()) throw std::invalid_argument("number too long");
  // to_chars writes no terminating zero, so the end of the text must come from result.ptr.
  return std::string(buffer, result.ptr);
}

// Formats in one pass over the format, with pos_ as the read position and next_arg_ as the next
// argument to take. Both only start at zero on construction, so an object serves a single Run. It
// holds views, so the format and the arguments must outlive it.
class Formatter {
 public:
  Formatter(std::string_view format, std::span<const FormatArg> args) : format_(format), args_(args) {}

  std::string Run() {
    std::string out;
    while (pos_ < format_.size()) {
      char c = format_[pos_++];
      if (c != '%') {
        out += c;
        continue;
      }
      if (AtEnd()) throw std::invalid_argument("format ends inside a placeholder");
      if (format_[pos_] == '%') {
        out += '%';
        ++pos_;
        continue;
      }
      out += FormatPlaceholder();
    }
    return out;
  }

 private:
  bool AtEnd() const { return pos_ >= format_.size(); }
  bool AtDigit() const { return !AtEnd() && format_[pos_] >= '0' && format_[pos_] <= '9'; }

  int ReadDigits() {
    // Capping after each digit keeps the next multiplication within int however many digits
    // follow. Without digits the result is 0 and pos_ stays put.
    int value = 0;
    while (AtDigit()) value = std::min(value * 10 + (format_[pos_++] - '0'), kMaxWidth);
    return value;
  }

  // Digits, or '*' taking the next integer argument; none leaves `absent`.
  int ReadCount(int absent) {
    if (!AtEnd() && format_[pos_] == '*') {
      ++pos_;
      const auto* integer = std::get_if<FormatArg::Integer>(&Next());
      if (integer == nullptr) throw std::invalid_argument("'*' needs an integer");
      // The clamp comes before the narrowing to int, so a 64-bit count cannot wrap. Any negative
      // count becomes -1, the same as none given.
      return static_cast<int>(std::clamp<int64_t>(integer->value, -1, kMaxWidth));
    }
    return AtDigit() ? ReadDigits() : absent;
  }

  const FormatArg::Value& Next() {
    // The one bounds check for arguments: an index such as "9:" is accepted while parsing and
    // fails here if it points past the end.
    if (next_arg_ >= args_.size()) throw std::invalid_argument("too few arguments");
    return args_[next_arg_++].value();
  }

  std::string FormatPlaceholder() {
    Placeholder spec;
    // An index "n:" moves to argument n for this and the following placeholders.
    if (AtDigit()) {
      // Leading digits may be an index or a width, and only the ':' tells. In "%5d" there is none,
      // so pos_ goes back and ReadCount reads the 5 again. Indexes count from 0: "%1:s %s" takes
      // the second argument, then the third.
      size_t digits_start = pos_;
      int number = ReadDigits();
      if (!AtEnd() && format_[pos_] == ':') {
        ++pos_;
        next_arg_ = static_cast<size_t>(number);
      } else {
        pos_ = digits_start;
      }
    }
    if (!AtEnd() && format_[pos_] == '-') {
      spec.left_justify = true;
      ++pos_;
    }
    spec.width = ReadCount(-1);
    if (!AtEnd() && format_[pos_] == '.') {
      ++pos_;
      // A point without digits means precision 0, not an absent one.
      spec.precision = ReadCount(0);
    }
    if (AtEnd()) throw std::invalid_argument("format ends inside a placeholder");
    // Setting bit 0x20 turns an ASCII capital into its small letter, so 'D' is handled as 'd'.
    spec.type = static_cast<char>(format_[pos_++] | 0x20);
    // Taken after the width and precision, so "%*.*f" uses three arguments in that order: width,
    // precision, value.
    const FormatArg::Value& value = Next();
    const auto* integer = std::get_if<FormatArg::Integer>(&value);
    const auto* real = std::get_if<double>(&value);
    const auto* text = std::get_if<std::string>(&value);
    const auto* character = std::get_if<char>(&value);
    std::string result;
    switch (spec.type) {
      case 'd':
        if (integer == nullptr) throw std::invalid_argument("%d needs an integer");
        result = integer->is_unsigned
                     ? DigitsWithPrecision(UnsignedText(AsUnsigned(*integer), 10), false, spec.precision)
                     : SignedText(integer->value, spec.precision);
        break;
      case 'u':
      case 'x':
        if (integer == nullptr) throw std::invalid_argument("%u and %x need an integer");
        result =
            DigitsWithPrecision(UnsignedText(AsUnsigned(*integer), spec.type == 'u' ? 10 : 16), false, spec.precision);
        break;
      case 'f':
        if (real == nullptr) throw std::invalid_argument("%f needs a floating-point number");
        result = FormatFloat(*real, spec.precision);
        break;
      case 's':
        if (text != nullptr) {
          result = *text;
        } else if (character != nullptr) {
          result = std::string(1, *character);
        } else {
          throw std::invalid_argument("%s needs a text");
        }
        // For a text, precision is a maximum in bytes: "%.3s" cuts "index" to "ind".
        if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < result.size()) result.resize(spec.precision);
        break;
      case 'c':
        if (character != nullptr) {
          result = std::string(1, *character);
        } else if (integer != nullptr) {
          // Only the low byte of the integer is kept: 65 and 321 both give 'A'.
          result = std::string(1, static_cast<char>(integer->value));
        } else {
          throw std::invalid_argument("%c needs a character");
        }
        break;
      default:
        throw std::invalid_argument("unknown placeholder");
    }
    return Pad(std::move(result), spec);
  }

  std::string_view format_;
  std::span<const FormatArg> args_;
  size_t pos_ = 0;
  size_t next_arg_ = 0;
};

}  // namespace

std::string FormatText(std::string_view format, std::span<const FormatArg> args) {
  return Formatter(format, args).Run();
}

namespace {
constexpr std::string_view kNativeErrorSuffix = " - Native error: ";

std::string CodeZeroPadded(int32_t code) { return SignedText(code, 5); }  // "%.5d"

std::string CodeSpacePadded(int32_t code) {  // "%5d"
  Placeholder spec;
  spec.width = 5;
  return Pad(SignedText(code, -1), spec);
}
}  // namespace

EABSException::EABSException(int32_t error_code, std::string_view message) : native_error_(error_code) {
  message_.reserve(message.size() + kNativeErrorSuffix.size() + 6);
  message_.append(message).append(kNativeErrorSuffix).append(CodeZeroPadded(error_code));
}

EABSException::EABSException(int32_t error_code, std::string_view format, std::span<const FormatArg> args)
    : native_error_(error_code) {
  // A format that does not fit its arguments must not replace the error being raised, so the
  // failure is caught here and the native code still reaches the catcher.
  try {
    message_ = FormatText(format, args);
  } catch (const std::exception&) {
    message_ = std::string(format) + " Arguments are invalid!";
  }
  message_.append(kNativeErrorSuffix).append(CodeSpacePadded(error_code));
}

std::string EABSException::Utf8Message() const { return platform::EngineToUtf8(message_); }

int OSErrorOf(const std::exception& error) noexcept {
  // The cast looks at the object's dynamic type, so it also finds an EABSException, or a class
  // derived from it, caught as std::exception.
  const auto* native = dynamic_cast<const EABSException*>(&error);
  return native != nullptr ? native->OSError() : 0;
}

}  // namespace roz
