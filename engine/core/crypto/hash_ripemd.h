// THash_RipeMD128 and THash_RipeMD256: the RIPEMD digests that turn a
// database password into cipher key bytes.
#pragma once

#include "engine/core/crypto/hash_md4.h"

namespace roz {

// Plugs two compression functions into the buffering and padding inherited from THash_MD4.
// Initialize, Update and Finish run there and reach Transform and InitialWords through virtual
// calls. The 128-bit class keeps the inherited initial words and digest size; the 256-bit one
// replaces both.
class THash_RipeMD128 : public THash_MD4 {
 public:
  static constexpr const char* kClassName = "THash_RipeMD128";
  static const THashClass kClass;
  static constexpr int32_t GetDigestSize() { return 16; }

  using THash_MD4::THash_MD4;
  const THashClass& Class() const override { return kClass; }

 protected:
  void Transform(const uint8_t* block) override;
};

class THash_RipeMD256 : public THash_MD4 {
 public:
  static constexpr const char* kClassName = "THash_RipeMD256";
  static const THashClass kClass;
  static constexpr int32_t GetDigestSize() { return 32; }

  using THash_MD4::THash_MD4;
  // The inherited version would answer 16, as it calls THash_MD4's static GetDigestSize.
  int32_t DigestSize() const override { return GetDigestSize(); }
  const THashClass& Class() const override { return kClass; }

 protected:
  void Transform(const uint8_t* block) override;
  const uint32_t* InitialWords() const override;
};

}  // namespace roz
