// The encryption algorithms of a database (0..7), each a cipher class and a
// hash class, and TBufferCoder, which codes buffers the way the database
// file needs: key = the first min(digest, key size) bytes of the RIPEMD
// digest of the password bytes, vector = BufSize bytes of 0xFF, mode 0,
// every buffer from a fresh feedback register.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/crypto/cipher.h"

namespace roz {

inline constexpr int kCipherAlgorithmCount = 8;

struct TCipherAlgorithm {
  const char* Name;
  const TCipherClass* CipherClass;
  const THashClass* HashClass;
};

// Algorithm Number, or nil when there is no such algorithm.
const TCipherAlgorithm* FindCipherAlgorithm(int number);

// A database password and its encryption algorithm.
struct TABSPassword {
  std::string Password;
  uint8_t Algorithm = 0;
};

// Made once from (algorithm, password): the keyed cipher object is kept,
// the password text is not. Coding never changes the kept object, so one
// coder may serve several threads.
class TBufferCoder {
 public:
  // Raises ECipherException for an algorithm number without an algorithm.
  TBufferCoder(int algorithm, std::string_view password);
  ~TBufferCoder();
  TBufferCoder(const TBufferCoder&) = delete;
  TBufferCoder& operator=(const TBufferCoder&) = delete;

  void EncodeBuffer(void* buffer, int32_t size) const;
  void DecodeBuffer(void* buffer, int32_t size) const;

  const TCipher& Cipher() const { return *cipher_; }

 private:
  void Code(void* buffer, int32_t size, bool decode) const;

  std::unique_ptr<TCipher> cipher_;
};

// The same coding of one buffer on a fresh cipher object, key schedule and
// all; for a single buffer where no coder is kept.
void CodeBufferOnce(int algorithm, std::string_view password, void* buffer, int32_t size, bool decode);

}  // namespace roz
