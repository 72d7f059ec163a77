// MD5 message digest (RFC 1321) of a byte string, and its text form: 32
// lower-case hexadecimal digits, high nibble first, bytes in digest order.
// The login keeps the digest of the password in this form, so files made
// with other copies of the program keep their login.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

using Md5Digest = std::array<uint8_t, 16>;

struct Md5Context {
  uint32_t State[4];
  uint64_t BitCount;  // bits fed so far
  uint8_t Buffer[64];  // the incomplete block
};

void Md5Init(Md5Context& context);
// Feeds bytes; every complete 64-byte block goes through Md5Transform.
void Md5Update(Md5Context& context, const uint8_t* input, size_t length);
// One 64-byte block into the state.
void Md5Transform(uint32_t state[4], const uint8_t block[64]);
// Pads with the message's bit length, writes the digest and wipes the context.
void Md5Final(Md5Digest& digest, Md5Context& context);

// The digest of the bytes of the text, as they are (no terminator).
Md5Digest Md5OfString(std::string_view bytes);
std::string Md5DigestToHex(const Md5Digest& digest);

}  // namespace app
