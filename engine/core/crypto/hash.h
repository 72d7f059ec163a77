// THash: the abstract hash of the cipher library, a protection that digests
// data, replaces it by digests or XORs it with a digest key stream.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/crypto/protection.h"

namespace roz {

class THash;

// A hash class: its name, its digest size and a factory.
struct THashClass {
  const char* ClassName;
  int32_t DigestSize;
  std::unique_ptr<THash> (*Create)(std::shared_ptr<TProtection> protection);
};

class THash : public TProtection {
 public:
  using TProtection::TProtection;

  // The 32 bytes of reference data that every class of the library answers.
  static const uint8_t* TestVector();

  // Initialize, any number of Update, Finish; then GetDigest for
  // DigestSize bytes. Update after Finish continues from that state.
  virtual void Initialize() = 0;
  virtual void Update(const void* data, int32_t size) = 0;
  virtual void Finish() = 0;
  // Writable: a cipher enciphers the digest in place after taking its key.
  virtual uint8_t* GetDigest() = 0;
  virtual int32_t DigestSize() const = 0;
  virtual const THashClass& Class() const = 0;

  void StartCoding(TPAction action) override;
  void FinishCoding(TPAction action) override;
  void CodeChunk(void* buffer, int32_t size, TPAction action) override;
};

}  // namespace roz
