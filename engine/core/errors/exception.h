// EABSException: the engine's one exception class.
//
// Every failure the engine detects carries a native error code that names
// the raising site, and an English message in the engine code page that
// ends with " - Native error: " and the code. A failed call on a file also
// carries the OS error number, for callers that say why in their own words.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace roz {

// One argument of a CreateFmt format. The kinds are checked against the
// placeholders: %d %u %x take integers of any width, %f floating-point
// numbers, %s texts and characters, %c characters and integers.
class FormatArg {
 public:
  // An integer keeps its signedness and width: %u and %x show a negative
  // value as the two's complement of its own width.
  struct Integer {
    int64_t value;
    bool is_unsigned;
    uint8_t bytes;
  };

  template <typename Int>
  requires(std::is_integral_v<Int> && !std::is_same_v<Int, bool> && !std::is_same_v<Int, char>)
      FormatArg(Int value)  // NOLINT: implicit by design
      : value_(Integer{static_cast<int64_t>(value), std::is_unsigned_v<Int>, static_cast<uint8_t>(sizeof(Int))}) {}
  FormatArg(bool) = delete;                                             // no placeholder takes a boolean
  FormatArg(char value) : value_(value) {}                              // NOLINT
  FormatArg(double value) : value_(value) {}                            // NOLINT
  FormatArg(long double value) : value_(static_cast<double>(value)) {}  // NOLINT
  FormatArg(std::string_view value) : value_(std::string(value)) {}     // NOLINT
  FormatArg(const std::string& value) : value_(value) {}                // NOLINT
  FormatArg(const char* value) : value_(std::string(value)) {}          // NOLINT

  using Value = std::variant<Integer, char, double, std::string>;
  const Value& value() const { return value_; }

 private:
  Value value_;
};

// Formats `format` with `args` by our own type-checked formatter:
//   %[index:][-][width][.precision]type   with type d u x f s c (either case),
// width and precision as digits or '*' (taken from an integer argument),
// and %% for a percent sign. Surplus arguments are ignored.
// Throws std::invalid_argument when the arguments do not fit the format.
std::string FormatText(std::string_view format, std::span<const FormatArg> args);
inline std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args) {
  return FormatText(format, std::span<const FormatArg>(args.begin(), args.size()));
}

class EABSException : public std::exception {
 public:
  // Create: the message is taken as it stands, the code zero-padded ("%.5d").
  EABSException(int32_t error_code, std::string_view message);
  // CreateFmt: the message is formatted, the code space-padded ("%5d");
  // arguments that do not fit leave the format followed by
  // " Arguments are invalid!".
  EABSException(int32_t error_code, std::string_view format, std::span<const FormatArg> args);
  EABSException(int32_t error_code, std::string_view format, std::initializer_list<FormatArg> args)
      : EABSException(error_code, format, std::span<const FormatArg>(args.begin(), args.size())) {}

  int32_t NativeError() const noexcept { return native_error_; }
  const std::string& Message() const noexcept { return message_; }
  // The OS error number (errno) of the failed call on a file behind this
  // error, also where it wraps such an error; 0 for none.
  int OSError() const noexcept { return os_error_; }
  // At the raise site: throw EABSException(...).WithOSError(error_number).
  EABSException&& WithOSError(int error_number) && noexcept {
    os_error_ = error_number;
    return std::move(*this);
  }
  // The message converted from the engine code page, for catchers that show
  // it outside the engine.
  std::string Utf8Message() const;
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  int32_t native_error_;
  int os_error_ = 0;
  std::string message_;
};

// The OS error number an error carries on: an EABSException's OSError, 0
// for any other error. For an error raised with another's text in it.
int OSErrorOf(const std::exception& error) noexcept;

}  // namespace roz
