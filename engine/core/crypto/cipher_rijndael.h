// TCipher_Rijndael: AES (FIPS-197) with 16-byte blocks. Keys over 24 bytes
// take the database file's own key expansion, which differs from FIPS-197.
#pragma once

#include "engine/core/crypto/cipher.h"

namespace roz {

class TCipher_Rijndael : public TCipher {
 public:
  static constexpr const char* kClassName = "TCipher_Rijndael";
  static const TCipherClass kClass;
  static constexpr TCipherContext GetContext() { return {16, 32, 480}; }

  explicit TCipher_Rijndael(const std::string& password = {}, std::shared_ptr<TProtection> protection = nullptr);

  const char* ClassName() const override { return kClassName; }
  void Init(const void* key, int32_t size, const void* ivector) override;
  void EncodeBlock(void* block) const override;
  void DecodeBlock(void* block) const override;

  // Which expansion a 32-byte key takes: the file's, or FIPS-197's as
  // published (for checking the shared round code only).
  enum class KeySchedule { File, Published };
  void InitWithSchedule(const void* key, int32_t size, const void* ivector, KeySchedule schedule);

  int32_t Rounds = 10;
};

}  // namespace roz
