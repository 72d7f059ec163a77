// THash: digesting, scrambling and key-stream coding through a protection
// chain.
#include "engine/core/crypto/hash.h"

#include <algorithm>

#include "engine/core/crypto/cipher_helpers.h"

namespace roz {

// Runs data through a digest as one link of a protection chain. StartCoding resets the state,
// CodeChunk may follow many times and carries that state from chunk to chunk, and FinishCoding
// closes the digest or resets it. Decoding must get the same chunk split as encoding unless the
// chunks are multiples of the digest size.
const uint8_t* THash::TestVector() {
  static const uint8_t kTestVector[32] = {};
  return kTestVector;
}

void THash::StartCoding(TPAction action) {
  Initialize();
  // Must follow Initialize, which would overwrite the altered digest.
  if (action == ActWipe) RndXORBuffer(TimeSeed(), GetDigest(), DigestSize());
  TProtection::StartCoding(action);
}

void THash::FinishCoding(TPAction action) {
  TProtection::FinishCoding(action);
  // Only ActCalc leaves a digest to read; the other actions end with a fresh state.
  if (action == ActCalc) {
    Finish();
  } else {
    Initialize();
  }
}

void THash::CodeChunk(void* buffer, int32_t size, TPAction action) {
  // The rest of the chain codes first, except when decoding, where it goes last to undo the steps
  // in reverse.
  if (action != ActDecode) TProtection::CodeChunk(buffer, size, action);
  const int32_t digest_size = DigestSize();
  if (HasAction(action) && buffer != nullptr && digest_size > 0) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    int32_t left = size;
    switch (action) {
      case ActCalc:
        Update(bytes, size);
        break;
      case ActScramble:
      case ActWipe:
        while (left > 0) {
          const int32_t length = std::min(left, digest_size);
          Update(bytes, length);
          Finish();
          std::copy_n(GetDigest(), length, bytes);
          bytes += length;
          left -= length;
        }
        break;
      case ActEncode:
      case ActDecode:
        // A key stream from hashing the digest over and over: the same
        // call from the same state restores what it coded.
        while (left > 0) {
          const int32_t length = std::min(left, digest_size);
          Update(GetDigest(), digest_size);
          Finish();
          XORBuffers(bytes, GetDigest(), length, bytes);
          bytes += length;
          left -= length;
        }
        break;
    }
  }
  if (action == ActDecode) TProtection::CodeChunk(buffer, size, action);
}

}  // namespace roz
