// TCipher_Blowfish: Blowfish with 8-byte blocks and keys of up to 56 bytes.
#pragma once

#include "engine/core/crypto/cipher.h"

namespace roz {

class TCipher_Blowfish : public TCipher {
 public:
  static constexpr const char* kClassName = "TCipher_Blowfish";
  static const TCipherClass kClass;
  static constexpr TCipherContext GetContext() { return {8, 56, 4168}; }

  explicit TCipher_Blowfish(const std::string& password = {}, std::shared_ptr<TProtection> protection = nullptr);

  const char* ClassName() const override { return kClassName; }
  // An empty key skips the key mixing; the tables are expanded as usual.
  void Init(const void* key, int32_t size, const void* ivector) override;
  void EncodeBlock(void* block) const override;
  void DecodeBlock(void* block) const override;
};

}  // namespace roz
