// The cipher library's exceptions and the texts it raises them with.
//
// They carry no native engine code, so they stand beside EABSException
// rather than under it; callers treat them like any other exception.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace roz {

// A protection chain that would form a circle.
class EProtection : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A codec lookup or a text that a codec cannot take.
class EStringFormat : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ECipherException : public std::runtime_error {
 public:
  ECipherException(int32_t error_code, const std::string& message)
      : std::runtime_error(message), error_code_(error_code) {}
  int32_t ErrorCode() const noexcept { return error_code_; }

 private:
  int32_t error_code_;
};

// The code every ECipherException of the library carries.
inline constexpr int32_t kCipherErrorCode = 3;

inline constexpr const char* kCircularProtection = "Circular Protection detected, Protection Object is invalid.";
inline constexpr const char* kStringFormatNotExists = "String Format \"%d\" not exists.";
inline constexpr const char* kInvalidStringFormatInput = "Input is not an valid %s Format.";
inline constexpr const char* kStringFormatNotConvertible = "Input can not be convert to %s Format.";
inline constexpr const char* kInvalidKeyLength = "Length from Encryptionkey is invalid.\r\nKeysize for %s must be to %d-%d bytes";
inline constexpr const char* kCipherNotInitialized = "%s is not initialized call Init() or InitKey() before.";
inline constexpr const char* kNoSuchAlgorithm = "Encryption algorithm %d does not exist.";

}  // namespace roz
