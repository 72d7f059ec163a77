// Exceptions of the platform layer, with the fixed message texts its callers
// show and compare.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

// A text that cannot be read as a number, date or time.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A date-time value beyond the calendar (no text, a value no date can be:
// a damaged stored one). The message is kDateTimeOutOfRange.
class EDateTimeRangeError : public EConvertError {
 public:
  using EConvertError::EConvertError;
};

inline constexpr const char* kDateTimeOutOfRange = "Date-time value out of range";

// Floating-point and integer arithmetic failures. The code checks results
// and throws; hardware traps are never enabled.
class EMathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kInvalidFloatOperation = "Invalid floating point operation";
inline constexpr const char* kFloatDivisionByZero = "Floating point division by zero";
inline constexpr const char* kFloatOverflow = "Floating point overflow";
inline constexpr const char* kDivisionByZero = "Division by zero";
inline constexpr const char* kIntegerOverflow = "Integer overflow";

// Stream failures of the base stream class ("Stream read error", ...).
class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failed system call; the message is the strerror text.
class EOSError : public std::runtime_error {
 public:
  explicit EOSError(int error_number);
  EOSError(int error_number, const std::string& context);
  int ErrorCode() const noexcept { return error_number_; }

 private:
  int error_number_;
};

// An index outside a list: "List index out of bounds (%d)". It is an
// out_of_range, so callers that already catch that keep working.
class EListError : public std::out_of_range {
 public:
  explicit EListError(int64_t index);
  int64_t Index() const noexcept { return index_; }

 private:
  int64_t index_;
};

// A call of an operation that a base class leaves to its descendants, made
// on an object whose class has not supplied it.
class EAbstractError : public std::logic_error {
 public:
  EAbstractError();
};

inline constexpr const char* kAbstractError = "Abstract Error";

}  // namespace platform
