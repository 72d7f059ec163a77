// TCipher: the block-cipher base of the cipher library. A cipher takes its
// key from a password through a hash class, keeps an initialisation vector
// and a feedback register, and codes buffers of any length in one of eight
// chaining modes. The concrete classes supply the block functions.
//
// Mode 0 (the one the database file uses), n = block size, F = feedback:
//   full blocks  D := E(S xor F); F := D xor F
//   tail         B := E(F); D := S xor B (tail bytes only); F := B xor F
// so the output is always exactly as long as the input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/crypto/hash.h"
#include "engine/core/crypto/protection.h"

namespace roz {

class TCipher;

enum TCipherMode : uint8_t {
  ModeXorFeedback = 0,
  ModeCBC = 1,
  ModeCFB8 = 2,
  ModeOFB8 = 3,
  ModeECB = 4,
  ModeXorFeedbackMAC = 5,
  ModeCBCMAC = 6,
  ModeCFB8MAC = 7,
};

// Block, largest key and key-schedule sizes of a cipher class, in bytes.
struct TCipherContext {
  int32_t BufSize;
  int32_t KeySize;
  int32_t UserSize;
};

// A cipher class: its name, its sizes and a factory (the password, when not
// empty, sets a key at once).
struct TCipherClass {
  const char* ClassName;
  TCipherContext Context;
  std::unique_ptr<TCipher> (*Create)(const std::string& password, std::shared_ptr<TProtection> protection);
};

class TCipher : public TProtection {
 public:
  // Flag bits.
  static constexpr int kKeyFromPassword = 0;
  static constexpr int kInitialized = 1;

  ~TCipher() override;

  static constexpr TCipherContext GetContext() { return {0, 0, 0}; }
  static const uint8_t* TestVector();
  virtual const char* ClassName() const = 0;

  int32_t BufSize() const { return context_.BufSize; }
  int32_t KeySize() const { return context_.KeySize; }
  int32_t UserSize() const { return context_.UserSize; }
  uint8_t* Vector() { return vector_.get(); }
  const uint8_t* Vector() const { return vector_.get(); }
  uint8_t* Feedback() { return feedback_.get(); }
  const uint8_t* Feedback() const { return feedback_.get(); }
  uint8_t* Buffer() { return buffer_.get(); }
  const uint8_t* Buffer() const { return buffer_.get(); }
  const uint8_t* User() const { return reinterpret_cast<const uint8_t*>(user_.get()); }

  int32_t Flags() const { return flags_; }
  bool HasFlag(int index) const { return (flags_ & (1 << index)) != 0; }
  virtual void SetFlag(int index, bool value);

  const THashClass& HashClass() const { return *hash_class_; }
  // Nil stands for THash_RipeMD256; another class drops the hash object.
  void SetHashClass(const THashClass* hash_class);
  // The hash object, made on first use.
  THash& GetHash();

  // Key from the password's bytes as given (8-bit text in the engine code
  // page); IVector nil: the vector is the all-0xFF block enciphered once.
  void InitKey(std::string_view key, const void* ivector);
  // The class's key set-up from raw key bytes; a longer key is cut.
  virtual void Init(const void* key, int32_t size, const void* ivector) = 0;

  // One block of BufSize bytes in place; reads the key schedule only.
  virtual void EncodeBlock(void* block) const = 0;
  virtual void DecodeBlock(void* block) const = 0;

  // Size bytes in the current mode; Source and Dest may be one buffer.
  void EncodeBuffer(const void* source, void* dest, int32_t size);
  void DecodeBuffer(const void* source, void* dest, int32_t size);

  // The same on registers the caller gives (BufSize bytes each, the
  // feedback starting where the caller wants); the object is not changed.
  void CodeWithRegisters(const void* source, void* dest, int32_t size, bool decode, uint8_t* feedback,
                         uint8_t* work) const;

  virtual void ResetFeedback();
  virtual void WipeBuffers();

  void StartCoding(TPAction action) override;
  void FinishCoding(TPAction action) override;
  void CodeChunk(void* buffer, int32_t size, TPAction action) override;

  uint8_t Mode = ModeXorFeedback;

 protected:
  TCipher(const TCipherContext& context, std::shared_ptr<TProtection> protection);

  // The creation-time key: runs once the concrete object is built.
  void InitKeyFromPassword(const std::string& password);
  void InitBegin(int32_t& size);
  virtual void InitEnd(const void* ivector);
  // The key schedule, as 32-bit words.
  uint32_t* UserWords() { return user_.get(); }
  const uint32_t* UserWords() const { return user_.get(); }

 private:
  void CheckInitialized() const;
  void TreatFeedback(TPAction action);

  TCipherContext context_;
  const THashClass* hash_class_;
  std::unique_ptr<THash> hash_;
  std::unique_ptr<uint8_t[]> vector_;
  std::unique_ptr<uint8_t[]> feedback_;
  std::unique_ptr<uint8_t[]> buffer_;
  std::unique_ptr<uint32_t[]> user_;
  int32_t flags_ = 0;
};

// The factory of a concrete cipher class.
template <typename Cipher>
std::unique_ptr<TCipher> CreateCipher(const std::string& password, std::shared_ptr<TProtection> protection) {
  return std::make_unique<Cipher>(password, std::move(protection));
}

}  // namespace roz
