/*
 * Builds the text of EABSException from a format and typed arguments. FormatText copies literal
 * characters and parses each placeholder into a Placeholder, takes the next argument through Take,
 * checks its kind, turns it into text and hands that to Pad. Arguments are used strictly in order,
 * one for each placeholder other than "%%". A misfit raises std::invalid_argument, which the
 * formatting constructor catches and replaces with a fallback text. Both constructors then append
 * the native error code, each with its own padding.
 */
#include "engine/core/exception.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace roz {
namespace {

// A parsed placeholder: %[-][width][.precision]type
struct Placeholder {
  // The -1 defaults stand for "not given"; a precision of 0 is a real value that drops the
  // decimals of %f and empties a %s text.
  bool left_justify = false;
  int width = -1;
  int precision = -1;
  char type = 0;
};

// The width is a minimum: a longer text is never cut. The test before the subtraction also keeps
// the unsigned fill length from wrapping.
std::string Pad(std::string text, const Placeholder& spec) {
  if (spec.width > 0 && static_cast<int>(text.size()) < spec.width) {
    std::string fill(spec.width - text.size(), ' ');
    text = spec.left_justify ? text + fill : fill + text;
  }
  return text;
}

// Zeros are added to the bare digits and the sign last, so -7 with precision 3 becomes "-007". A
// precision of 0 or -1 adds nothing.
std::string DigitsWithPrecision(std::string digits, bool negative, int precision) {
  if (precision > 0 && static_cast<int>(digits.size()) < precision) {
    digits.insert(0, precision - digits.size(), '0');
  }
  return negative ? "-" + digits : digits;
}

// Builds the number from its lowest digit by putting each new one in front, with capital letters
// above 9 for both "%x" and "%X".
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

// Returns a reference into the caller's arguments, so it is valid only while they live.
const FormatArg::Value& Take(std::span<const FormatArg> args, size_t index) {
  if (index >= args.size()) throw std::invalid_argument("too few arguments");
  return args[index].value();
}

int64_t TakeInteger(std::span<const FormatArg> args, size_t index) {
  const auto& value = Take(args, index);
  if (const auto* integer = std::get_if<int64_t>(&value)) return *integer;
  throw std::invalid_argument("argument is not an integer");
}

// A negative value printed unsigned shows its two's complement in the
// narrowest of 32 or 64 bits that holds it, as the original did.
uint64_t AsUnsigned(int64_t value) {
  // -1 lies in the 32-bit range and shows in %x as FFFFFFFF; -2147483649 lies below it and shows
  // as FFFFFFFF7FFFFFFF.
  if (value < 0 && value >= INT32_MIN) return static_cast<uint32_t>(value);
  return static_cast<uint64_t>(value);
}

std::string FormatFloat(double value, int precision) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // Our own fixed pattern only: the user's format never reaches snprintf.
  char buffer[400];
  // The largest double has 309 integer digits; with sign, point, 18 decimals and the final zero
  // that makes 330 bytes, so the buffer holds it.
  std::snprintf(buffer, sizeof buffer, "%.*f", precision < 0 ? 2 : std::min(precision, 18), value);
  return buffer;
}

}  // namespace

std::string FormatText(std::string_view format, std::span<const FormatArg> args) {
  std::string out;
  size_t next_arg = 0;
  // A placeholder branch leaves i on its last character, the type letter or the second '%', and
  // the loop's own step moves past it.
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= format.size()) throw std::invalid_argument("format ends inside a placeholder");
    if (format[i] == '%') {
      out += '%';
      continue;
    }
    Placeholder spec;
    if (format[i] == '-') {
      spec.left_justify = true;
      ++i;
    }
    // Leaves the target untouched when no digit follows, so the width stays -1 and "%.f" keeps the
    // precision 0 set before the call. The cap at 100000 on each digit prevents int overflow.
    auto read_number = [&](int& target) {
      if (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        target = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
          target = std::min(target * 10 + (format[i] - '0'), 100000);
          ++i;
        }
      }
    };
    read_number(spec.width);
    if (i < format.size() && format[i] == '.') {
      ++i;
      spec.precision = 0;
      read_number(spec.precision);
    }
    if (i >= format.size()) throw std::invalid_argument("format ends inside a placeholder");
    spec.type = static_cast<char>(format[i] | 0x20);  // the original accepted either case
    std::string text;
    switch (spec.type) {
      case 'd': {
        int64_t value = TakeInteger(args, next_arg++);
        // The magnitude is formed in unsigned arithmetic because the lowest int64_t has no
        // positive counterpart in its own type.
        uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        text = DigitsWithPrecision(UnsignedText(magnitude, 10), value < 0, spec.precision);
        break;
      }
      case 'u':
        text = DigitsWithPrecision(UnsignedText(AsUnsigned(TakeInteger(args, next_arg++)), 10), false,
                                   spec.precision);
        break;
      case 'x':
        text = DigitsWithPrecision(UnsignedText(AsUnsigned(TakeInteger(args, next_arg++)), 16), false,
                                   spec.precision);
        break;
      case 'f': {
        const auto& value = Take(args, next_arg++);
        if (const auto* real = std::get_if<double>(&value)) {
          text = FormatFloat(*real, spec.precision);
        } else if (const auto* integer = std::get_if<int64_t>(&value)) {
          // An integer is accepted for %f too: 3 prints as "3.00". Beyond 2^53 the conversion to
          // double may round.
          text = FormatFloat(static_cast<double>(*integer), spec.precision);
        } else {
          throw std::invalid_argument("argument is not a number");
        }
        break;
      }
      case 's': {
        const auto& value = Take(args, next_arg++);
        if (const auto* str = std::get_if<std::string>(&value)) {
          text = *str;
        } else if (const auto* ch = std::get_if<char>(&value)) {
          text = std::string(1, *ch);
        } else {
          throw std::invalid_argument("argument is not a text");
        }
        // Here precision cuts instead of filling, and the cut comes before Pad: "%5.2s" with "abc"
        // gives three spaces and "ab".
        if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < text.size()) {
          text.resize(spec.precision);
        }
        break;
      }
      case 'c': {
        const auto& value = Take(args, next_arg++);
        if (const auto* ch = std::get_if<char>(&value)) {
          text = std::string(1, *ch);
        } else if (const auto* integer = std::get_if<int64_t>(&value)) {
          // Keeps the low byte only, so 321 gives the same character as 65, 'A'.
          text = std::string(1, static_cast<char>(*integer));
        } else {
          throw std::invalid_argument("argument is not a character");
        }
        break;
      }
      default:
        throw std::invalid_argument("unknown placeholder");
    }
    out += Pad(std::move(text), spec);
  }
  return out;
}

namespace {
constexpr std::string_view kNativeErrorSuffix = " - Native error: ";

std::string CodeZeroPadded(int32_t code) {  // "%.5d"
  // Widening to 64 bits first carries the sign along, so the subtraction yields the true magnitude
  // even for INT32_MIN. Code 42 comes out as "00042".
  uint64_t magnitude = code < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(code)) : code;
  return DigitsWithPrecision(UnsignedText(magnitude, 10), code < 0, 5);
}

std::string CodeSpacePadded(int32_t code) {  // "%5d"
  Placeholder spec;
  spec.width = 5;
  // With precision -1 no zeros are added and Pad fills with spaces instead: 42 gets three in
  // front, while a code of five or more characters stays as it is.
  uint64_t magnitude = code < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(code)) : code;
  return Pad(DigitsWithPrecision(UnsignedText(magnitude, 10), code < 0, -1), spec);
}
}  // namespace

EABSException::EABSException(int32_t error_code, std::string_view message)
    : native_error_(error_code) {
  // The 6 leaves room for a sign and five digits; a longer code still fits because the string
  // grows.
  message_.reserve(message.size() + kNativeErrorSuffix.size() + 6);
  message_.append(message).append(kNativeErrorSuffix).append(CodeZeroPadded(error_code));
}

EABSException::EABSException(int32_t error_code, std::string_view format,
                             std::span<const FormatArg> args)
    : native_error_(error_code) {
  try {
    message_ = FormatText(format, args);
  } catch (const std::exception&) {
    // The raw format stays in the message, placeholders included, so the failing call can still be
    // recognised.
    message_ = std::string(format) + " Arguments are invalid!";
  }
  // Runs after both outcomes, so the fallback text carries the code as well.
  message_.append(kNativeErrorSuffix).append(CodeSpacePadded(error_code));
}

}  // namespace roz
