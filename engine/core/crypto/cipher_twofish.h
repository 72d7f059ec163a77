// TCipher_Twofish: Twofish with 16-byte blocks and keys of up to 32 bytes.
// The database file's odd round subkeys differ from the published ones.
#pragma once

#include "engine/core/crypto/cipher.h"

namespace roz {

class TCipher_Twofish : public TCipher {
 public:
  static constexpr const char* kClassName = "TCipher_Twofish";
  static const TCipherClass kClass;
  static constexpr TCipherContext GetContext() { return {16, 32, 4256}; }

  explicit TCipher_Twofish(const std::string& password = {}, std::shared_ptr<TProtection> protection = nullptr);

  const char* ClassName() const override { return kClassName; }
  void Init(const void* key, int32_t size, const void* ivector) override;
  void EncodeBlock(void* block) const override;
  void DecodeBlock(void* block) const override;

  // Which odd round subkeys: the file's, or the published ones (for
  // checking the shared round code only).
  enum class KeySchedule { File, Published };
  void InitWithSchedule(const void* key, int32_t size, const void* ivector, KeySchedule schedule);
};

}  // namespace roz
