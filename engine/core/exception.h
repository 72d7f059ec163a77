// EABSException: the engine's one exception class.
//
// Every failure the engine detects carries a native error code that names
// the raising site, and an English message in the engine code page that
// ends with " - Native error: " and the code.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace roz {

// One argument of a CreateFmt format. The kinds are checked against the
// placeholders: %d %u %x take integers, %f floats, %s texts, %c characters.
class FormatArg {
 public:
  template <typename Int>
    requires(std::is_integral_v<Int> && !std::is_same_v<Int, bool> && !std::is_same_v<Int, char>)
  FormatArg(Int value) : value_(static_cast<int64_t>(value)) {}  // NOLINT: implicit by design
  FormatArg(char value) : value_(value) {}                        // NOLINT
  FormatArg(double value) : value_(value) {}                      // NOLINT
  FormatArg(long double value) : value_(static_cast<double>(value)) {}  // NOLINT
  FormatArg(std::string_view value) : value_(std::string(value)) {}     // NOLINT
  FormatArg(const std::string& value) : value_(value) {}                // NOLINT
  FormatArg(const char* value) : value_(std::string(value)) {}          // NOLINT

  using Value = std::variant<int64_t, char, double, std::string>;
  const Value& value() const { return value_; }

 private:
  Value value_;
};

// Formats `format` with `args` by our own type-checked formatter.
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
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  int32_t native_error_;
  std::string message_;
};

}  // namespace roz
