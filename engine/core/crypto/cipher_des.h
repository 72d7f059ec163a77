// DES ciphers: TCipher_1DES (DES), TCipher_3DES (encrypt-decrypt-encrypt
// with three keys) and TCipher_3TDES (triple DES over three interleaved
// DES blocks of a 24-byte block).
#pragma once

#include "engine/core/crypto/cipher.h"

namespace roz {

class TCipher_1DES : public TCipher {
 public:
  static constexpr const char* kClassName = "TCipher_1DES";
  static const TCipherClass kClass;
  static constexpr TCipherContext GetContext() { return {8, 8, 256}; }

  explicit TCipher_1DES(const std::string& password = {}, std::shared_ptr<TProtection> protection = nullptr);

  const char* ClassName() const override { return kClassName; }
  void Init(const void* key, int32_t size, const void* ivector) override;
  void EncodeBlock(void* block) const override;
  void DecodeBlock(void* block) const override;

 protected:
  // For descendants: the sizes of the concrete class, no key yet.
  TCipher_1DES(const TCipherContext& context, std::shared_ptr<TProtection> protection);
};

class TCipher_3DES : public TCipher_1DES {
 public:
  static constexpr const char* kClassName = "TCipher_3DES";
  static const TCipherClass kClass;
  static constexpr TCipherContext GetContext() { return {8, 24, 768}; }

  explicit TCipher_3DES(const std::string& password = {}, std::shared_ptr<TProtection> protection = nullptr);

  const char* ClassName() const override { return kClassName; }
  // K1, K2, K3 from the key padded with zero bytes to 24.
  void Init(const void* key, int32_t size, const void* ivector) override;
  void EncodeBlock(void* block) const override;
  void DecodeBlock(void* block) const override;

 protected:
  TCipher_3DES(const TCipherContext& context, std::shared_ptr<TProtection> protection);
};

class TCipher_3TDES : public TCipher_3DES {
 public:
  static constexpr const char* kClassName = "TCipher_3TDES";
  static const TCipherClass kClass;
  static constexpr TCipherContext GetContext() { return {24, 24, 768}; }

  explicit TCipher_3TDES(const std::string& password = {}, std::shared_ptr<TProtection> protection = nullptr);

  const char* ClassName() const override { return kClassName; }
  void EncodeBlock(void* block) const override;
  void DecodeBlock(void* block) const override;
};

}  // namespace roz
