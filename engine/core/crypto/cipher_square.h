// TCipher_Square: the Square block cipher, 16-byte blocks and keys, 8 rounds.
#pragma once

#include "engine/core/crypto/cipher.h"

namespace roz {

// Enciphers and deciphers 16-byte blocks in place with two sets of round keys that Init derives
// from one key. Init must come first; the sets take 2 x 9 x 16 = 288 bytes, the size in
// GetContext.
class TCipher_Square : public TCipher {
 public:
  static constexpr const char* kClassName = "TCipher_Square";
  static const TCipherClass kClass;
  static constexpr TCipherContext GetContext() { return {16, 16, 288}; }

  explicit TCipher_Square(const std::string& password = {}, std::shared_ptr<TProtection> protection = nullptr);

  const char* ClassName() const override { return kClassName; }
  void Init(const void* key, int32_t size, const void* ivector) override;
  void EncodeBlock(void* block) const override;
  void DecodeBlock(void* block) const override;
};

}  // namespace roz
