// THash_MD4: buffering and padding of the MD4 family, and MD4's
// compression function.
#include "engine/core/crypto/hash_md4.h"

#include <string.h>  // explicit_bzero

#include <bit>
#include <cstring>

#include "engine/core/values/little_endian.h"

namespace roz {
namespace {

// Digests a byte stream in 64-byte blocks. Update gathers odd bytes in Buffer and hands each full
// block to Transform, which adds its result into Digest; Finish appends the padding and the bit
// count. Initialize must precede a new message, as Finish leaves Count and Digest standing.
// Derived classes can replace Transform and InitialWords and keep the rest.
constexpr uint32_t kInitialWords[10] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0,
                                        0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567, 0x3C2D1E0F};

std::unique_ptr<THash> CreateMD4(std::shared_ptr<TProtection> protection) {
  return std::make_unique<THash_MD4>(std::move(protection));
}

}  // namespace

const THashClass THash_MD4::kClass = {kClassName, GetDigestSize(), &CreateMD4};

THash_MD4::~THash_MD4() {
  // explicit_bzero stays even though the object is dying, where a memset could be optimized away.
  explicit_bzero(Digest, sizeof(Digest));
  explicit_bzero(Buffer, sizeof(Buffer));
}

const uint32_t* THash_MD4::InitialWords() const { return kInitialWords; }

void THash_MD4::Initialize() {
  std::memset(Buffer, 0, sizeof(Buffer));
  // Copies all ten words, so an override of InitialWords must supply ten even if its Transform
  // uses fewer.
  std::memcpy(Digest, InitialWords(), sizeof(Digest));
  Count = 0;
}

void THash_MD4::Update(const void* data, int32_t size) {
  if (size <= 0) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const uint32_t index = Count % 64;
  Count += static_cast<uint32_t>(size);
  if (index > 0) {
    const auto room = static_cast<int32_t>(64 - index);
    // With 60 bytes held, room is 4: 3 more bytes just wait, 4 complete the block.
    if (size < room) {
      std::memcpy(Buffer + index, bytes, static_cast<size_t>(size));
      return;
    }
    std::memcpy(Buffer + index, bytes, static_cast<size_t>(room));
    Transform(Buffer);
    bytes += room;
    size -= room;
  }
  // Whole blocks straight from the caller's data.
  for (; size >= 64; bytes += 64, size -= 64) Transform(bytes);
  // Nothing is pending here, so the 0 to 63 bytes left over start at the front of Buffer, and
  // Count % 64 is again their number.
  std::memcpy(Buffer, bytes, static_cast<size_t>(size));
}

void THash_MD4::Finish() {
  uint32_t index = Count % 64;
  Buffer[index++] = 0x80;
  // The length needs the last 8 bytes. With 55 bytes held, index is now 56 and it still fits; with
  // 56 it is 57, so this block is closed with zeros and another one follows.
  if (index > 56) {
    std::memset(Buffer + index, 0, 64 - index);
    Transform(Buffer);
    index = 0;
  }
  std::memset(Buffer + index, 0, 64 - index);
  StoreLE<uint32_t>(Buffer + 56, Count * 8u);
  Transform(Buffer);
  std::memset(Buffer, 0, sizeof(Buffer));
}

void THash_MD4::Transform(const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE<uint32_t>(block + 4 * i);
  uint32_t a = Digest[0], b = Digest[1], c = Digest[2], d = Digest[3];

  auto f = [](uint32_t u, uint32_t v, uint32_t w) { return (u & v) | (~u & w); };
  auto g = [](uint32_t u, uint32_t v, uint32_t w) { return (u & v) | (u & w) | (v & w); };
  auto h = [](uint32_t u, uint32_t v, uint32_t w) { return u ^ v ^ w; };

  for (int i = 0; i < 16; i += 4) {
    a = std::rotl(a + f(b, c, d) + x[i], 3);
    d = std::rotl(d + f(a, b, c) + x[i + 1], 7);
    c = std::rotl(c + f(d, a, b) + x[i + 2], 11);
    b = std::rotl(b + f(c, d, a) + x[i + 3], 19);
  }
  for (int i = 0; i < 4; ++i) {
    a = std::rotl(a + g(b, c, d) + x[i] + 0x5A827999u, 3);
    d = std::rotl(d + g(a, b, c) + x[i + 4] + 0x5A827999u, 5);
    c = std::rotl(c + g(d, a, b) + x[i + 8] + 0x5A827999u, 9);
    b = std::rotl(b + g(c, d, a) + x[i + 12] + 0x5A827999u, 13);
  }
  // The message words run 0, 8, 4, 12, then 2, 10, 6, 14, then 1, 9, 5, 13 and so on.
  constexpr int kRound3[4] = {0, 2, 1, 3};
  for (int i : kRound3) {
    a = std::rotl(a + h(b, c, d) + x[i] + 0x6ED9EBA1u, 3);
    d = std::rotl(d + h(a, b, c) + x[i + 8] + 0x6ED9EBA1u, 9);
    c = std::rotl(c + h(d, a, b) + x[i + 4] + 0x6ED9EBA1u, 11);
    b = std::rotl(b + h(c, d, a) + x[i + 12] + 0x6ED9EBA1u, 15);
  }
  Digest[0] += a;
  Digest[1] += b;
  Digest[2] += c;
  Digest[3] += d;
}

}  // namespace roz
