// TCipher: key set-up from a password, the four working areas and the
// eight chaining modes.
#include "engine/core/crypto/cipher.h"

#include <string.h>  // explicit_bzero

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/core/crypto/cipher_errors.h"
#include "engine/core/crypto/cipher_helpers.h"
#include "engine/core/errors/exception.h"
#include "engine/core/crypto/hash_ripemd.h"

namespace roz {

// The key schedule is rounded up to whole 32-bit words, so 4168 bytes take 1042. The new arrays
// are uninitialised until WipeBuffers fills them; called from a constructor, it runs TCipher's own
// version even if a derived class overrides it.
TCipher::TCipher(const TCipherContext& context, std::shared_ptr<TProtection> protection)
    : TProtection(std::move(protection)),
      context_(context),
      hash_class_(&THash_RipeMD256::kClass),
      vector_(new uint8_t[static_cast<size_t>(context.BufSize)]),
      feedback_(new uint8_t[static_cast<size_t>(context.BufSize)]),
      buffer_(new uint8_t[static_cast<size_t>(context.BufSize)]),
      user_(new uint32_t[static_cast<size_t>((context.UserSize + 3) / 4)]) {
  WipeBuffers();
}

TCipher::~TCipher() {
  WipeBuffers();
  // WipeBuffers leaves 0xFF in Vector and Feedback. These calls zero all four areas with writes
  // the compiler must keep, although the memory is freed next.
  explicit_bzero(vector_.get(), static_cast<size_t>(BufSize()));
  explicit_bzero(feedback_.get(), static_cast<size_t>(BufSize()));
  explicit_bzero(buffer_.get(), static_cast<size_t>(BufSize()));
  explicit_bzero(user_.get(), static_cast<size_t>(UserSize()));
}

const uint8_t* TCipher::TestVector() { return THash::TestVector(); }

// Meant for the constructor of the concrete class, because InitKey calls the pure virtual Init. An
// empty password leaves the object without a key, and EncodeBuffer and DecodeBuffer then raise
// until one is set.
void TCipher::InitKeyFromPassword(const std::string& password) {
  if (!password.empty()) InitKey(password, nullptr);
}

void TCipher::SetFlag(int index, bool value) {
  if (value) {
    flags_ |= 1 << index;
  } else {
    flags_ &= ~(1 << index);
  }
}

void TCipher::SetHashClass(const THashClass* hash_class) {
  if (hash_class == nullptr) hash_class = &THash_RipeMD256::kClass;
  if (hash_class == hash_class_) return;
  // GetHash makes the object of the new class on its next call. A key already set is not derived
  // again; that takes another InitKey.
  hash_.reset();
  hash_class_ = hash_class;
}

THash& TCipher::GetHash() {
  if (!hash_) hash_ = hash_class_->Create(nullptr);
  return *hash_;
}

void TCipher::InitKey(std::string_view key, const void* ivector) {
  THash& hash = GetHash();
  hash.Initialize();
  hash.Update(key.data(), static_cast<int32_t>(key.size()));
  hash.Finish();
  const int32_t digest_size = hash.DigestSize();
  // A 16-byte digest with a KeySize of 32 gives a 16-byte key; a 32-byte digest with a KeySize of
  // 16 is cut to 16.
  Init(hash.GetDigest(), std::min(digest_size, KeySize()), ivector);
  // The plain key must not stay in the hash object.
  EncodeBuffer(hash.GetDigest(), hash.GetDigest(), digest_size);
  // Enciphering the digest has moved the feedback on, and the first real buffer must start from
  // Vector.
  ResetFeedback();
  // Set last, because InitBegin clears this flag through WipeBuffers.
  SetFlag(kKeyFromPassword, true);
}

// Must run before the key schedule is written, since WipeBuffers zeroes that area and refills
// Vector with 0xFF. The size is passed by reference so that Init goes on with the clamped value:
// -1 becomes 0, and KeySize + 5 becomes KeySize.
void TCipher::InitBegin(int32_t& size) {
  SetFlag(kInitialized, false);
  WipeBuffers();
  if (size < 0) size = 0;
  if (size > KeySize()) size = KeySize();
}

// Must run after the key schedule is complete, because a null ivector enciphers Vector with it.
// Passing Vector() itself skips both the copy and the enciphering, so the 0xFF fill from InitBegin
// stays.
void TCipher::InitEnd(const void* ivector) {
  if (ivector != nullptr) {
    if (ivector != Vector()) std::memmove(Vector(), ivector, static_cast<size_t>(BufSize()));
  } else {
    EncodeBlock(Vector());
  }
  std::memcpy(Feedback(), Vector(), static_cast<size_t>(BufSize()));
  SetFlag(kInitialized, true);
}

void TCipher::ResetFeedback() {
  const auto n = static_cast<size_t>(BufSize());
  if (std::memcmp(Feedback(), Vector(), n) != 0) {
    // The register's last value is kept in Buffer before it is overwritten. If Feedback already
    // equals Vector, Buffer keeps what it had.
    std::memcpy(Buffer(), Feedback(), n);
    std::memcpy(Feedback(), Vector(), n);
  }
}

void TCipher::WipeBuffers() {
  SetFlag(kKeyFromPassword, false);
  SetFlag(kInitialized, false);
  const auto n = static_cast<size_t>(BufSize());
  const auto user = static_cast<size_t>(UserSize());
  // 0xAA and 0x55 are bitwise complements, so every bit is written both as 1 and as 0 before the
  // final values. Those final values are also the starting state InitEnd relies on.
  for (uint8_t fill : {uint8_t{0xAA}, uint8_t{0x55}}) {
    WipeFill(Vector(), n, fill);
    WipeFill(Feedback(), n, fill);
    WipeFill(Buffer(), n, fill);
    WipeFill(user_.get(), user, fill);
  }
  WipeFill(Vector(), n, 0xFF);
  WipeFill(Feedback(), n, 0xFF);
  WipeFill(Buffer(), n, 0x00);
  WipeFill(user_.get(), user, 0x00);
}

void TCipher::CheckInitialized() const {
  if (!HasFlag(kInitialized)) {
    throw ECipherException(kCipherErrorCode, FormatText(kCipherNotInitialized, {ClassName()}));
  }
}

void TCipher::EncodeBuffer(const void* source, void* dest, int32_t size) {
  CheckInitialized();
  CodeWithRegisters(source, dest, size, false, Feedback(), Buffer());
}

void TCipher::DecodeBuffer(const void* source, void* dest, int32_t size) {
  CheckInitialized();
  CodeWithRegisters(source, dest, size, true, Feedback(), Buffer());
}

// Chains through f and uses b as scratch; both must hold BufSize bytes. A size of zero or less
// does nothing, and the object's own Feedback and Buffer are touched only when the caller passes
// them.
void TCipher::CodeWithRegisters(const void* source, void* dest, int32_t size, bool decode, uint8_t* f,
                                uint8_t* b) const {
  if (size <= 0) return;
  const int32_t n = BufSize();
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(dest);

  // The enciphered feedback as a key stream for a tail: D := In xor E(F).
  auto key_stream_tail = [&](const uint8_t* in, int32_t count) {
    // Serves both directions, since xor with the same key stream undoes itself. Only count bytes
    // are written to the output, but the whole register is updated.
    std::memcpy(b, f, static_cast<size_t>(n));
    EncodeBlock(b);
    XORBuffers(in, b, count, d);
    XORBuffers(b, f, n, f);
  };
  auto shift_in = [&](uint8_t byte) {
    // Drops the oldest byte and appends the new one: 1, 2, 3, 4 with 9 becomes 2, 3, 4, 9.
    std::memmove(f, f + 1, static_cast<size_t>(n - 1));
    f[n - 1] = byte;
  };
  auto encipher_feedback = [&] {
    std::memcpy(b, f, static_cast<size_t>(n));
    EncodeBlock(b);
  };

  switch (Mode) {
    case ModeXorFeedback:
      if (!decode) {
        for (; size >= n; s += n, d += n, size -= n) {
          XORBuffers(s, f, n, d);
          EncodeBlock(d);
          XORBuffers(d, f, n, f);
        }
        if (size > 0) key_stream_tail(s, size);
      } else {
        if (s != d) std::memmove(d, s, static_cast<size_t>(size));
        // Feedback and Buffer take turns holding the feedback.
        uint8_t* feedback = f;
        uint8_t* next = b;
        for (; size >= n; d += n, size -= n) {
          // The next feedback needs the enciphered block, so it is worked out before DecodeBlock
          // overwrites that block.
          XORBuffers(d, feedback, n, next);
          DecodeBlock(d);
          XORBuffers(d, feedback, n, d);
          std::swap(feedback, next);
        }
        // After an odd number of blocks the current feedback lies in b, while the tail and the
        // caller read f.
        if (feedback != f) std::memcpy(f, feedback, static_cast<size_t>(n));
        if (size > 0) key_stream_tail(d, size);
      }
      break;
    case ModeCBC:
      if (!decode) {
        // Points at the last enciphered block in the output, so only the final one has to be
        // copied into f.
        const uint8_t* previous = f;
        for (; size >= n; s += n, d += n, size -= n) {
          XORBuffers(s, previous, n, d);
          EncodeBlock(d);
          previous = d;
        }
        if (previous != f) std::memcpy(f, previous, static_cast<size_t>(n));
        if (size > 0) key_stream_tail(s, size);
      } else {
        if (s != d) std::memmove(d, s, static_cast<size_t>(size));
        for (; size >= n; d += n, size -= n) {
          // The enciphered block is the next feedback and must be saved before it is deciphered in
          // place.
          std::memcpy(b, d, static_cast<size_t>(n));
          DecodeBlock(d);
          XORBuffers(d, f, n, d);
          std::memcpy(f, b, static_cast<size_t>(n));
        }
        if (size > 0) key_stream_tail(d, size);
      }
      break;
    case ModeCFB8:
      for (int32_t i = 0; i < size; ++i) {
        // Read before d[i] is written, as both may be the same byte. The enciphered byte enters
        // the register in both directions: the output when encoding, the input when decoding.
        const uint8_t in = s[i];
        encipher_feedback();
        const auto out = static_cast<uint8_t>(in ^ b[0]);
        d[i] = out;
        shift_in(decode ? in : out);
      }
      break;
    case ModeOFB8:
      for (int32_t i = 0; i < size; ++i) {
        // The key stream depends on the register alone, so encoding and decoding are the same
        // operation and decode is not looked at.
        encipher_feedback();
        d[i] = static_cast<uint8_t>(s[i] ^ b[0]);
        shift_in(b[0]);
      }
      break;
    case ModeECB:
      // A tail shorter than a block stays as it is, so deciphering restores it.
      if (s != d) std::memmove(d, s, static_cast<size_t>(size));
      for (; size >= n; d += n, size -= n) {
        if (decode) {
          DecodeBlock(d);
        } else {
          EncodeBlock(d);
        }
      }
      break;
    // The MAC modes never write to dest; their result is the value left in f.
    case ModeXorFeedbackMAC:
    case ModeCBCMAC:
      for (; size >= n; s += n, size -= n) {
        XORBuffers(s, f, n, b);
        EncodeBlock(b);
        if (Mode == ModeXorFeedbackMAC) {
          XORBuffers(b, f, n, f);
        } else {
          std::memcpy(f, b, static_cast<size_t>(n));
        }
      }
      if (size > 0) {
        encipher_feedback();
        XORBuffers(b, f, n, f);
      }
      break;
    case ModeCFB8MAC:
      for (int32_t i = 0; i < size; ++i) {
        encipher_feedback();
        shift_in(static_cast<uint8_t>(s[i] ^ b[0]));
      }
      break;
    default:
      break;
  }
}

void TCipher::TreatFeedback(TPAction action) {
  // ActCalc lets the chaining run on, ActWipe disturbs the register, and other actions return it
  // to Vector.
  if (action == ActCalc) return;
  if (action == ActWipe) {
    RndXORBuffer(TimeSeed(), Feedback(), BufSize());
  } else {
    ResetFeedback();
  }
}

void TCipher::StartCoding(TPAction action) {
  CheckInitialized();
  TreatFeedback(action);
  TProtection::StartCoding(action);
}

void TCipher::FinishCoding(TPAction action) {
  // The reverse order of StartCoding: the inherited step comes first, then the feedback.
  TProtection::FinishCoding(action);
  TreatFeedback(action);
}

void TCipher::CodeChunk(void* buffer, int32_t size, TPAction action) {
  // Decoding happens before the inherited step and encoding after it, so decoding undoes the
  // layers in reverse order.
  if (action == ActDecode) {
    if (HasAction(ActDecode)) DecodeBuffer(buffer, buffer, size);
    TProtection::CodeChunk(buffer, size, action);
    return;
  }
  TProtection::CodeChunk(buffer, size, action);
  if (HasAction(action)) EncodeBuffer(buffer, buffer, size);
}

}  // namespace roz
