// THash_MD4: MD4 (RFC 1320), and the block buffering, padding and chaining
// state that the RIPEMD classes share with it.
#pragma once

#include <cstdint>

#include "engine/core/crypto/hash.h"

namespace roz {

class THash_MD4 : public THash {
 public:
  static constexpr const char* kClassName = "THash_MD4";
  static const THashClass kClass;
  static constexpr int32_t GetDigestSize() { return 16; }

  using THash::THash;
  ~THash_MD4() override;

  void Initialize() override;
  void Update(const void* data, int32_t size) override;
  void Finish() override;
  uint8_t* GetDigest() override { return reinterpret_cast<uint8_t*>(Digest); }
  int32_t DigestSize() const override { return GetDigestSize(); }
  const THashClass& Class() const override { return kClass; }

 protected:
  // The compression function on one 64-byte block.
  virtual void Transform(const uint8_t* block);
  virtual const uint32_t* InitialWords() const;

  // Bytes given since Initialize; wraps, so the length in bits is taken
  // modulo 2^32.
  uint32_t Count = 0;
  uint8_t Buffer[64] = {};
  uint32_t Digest[10] = {};
};

}  // namespace roz
