// Random GUIDs from getrandom() and their text form.
#include "platform/os/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/os/errors.h"

namespace platform {
namespace {

// getrandom may deliver fewer bytes than asked, so pointer and count advance by what came until
// nothing is left. A call broken off by a signal (EINTR) is repeated for the same remainder.
void FillRandom(uint8_t* bytes, size_t count) {
  while (count > 0) {
    ssize_t got = getrandom(bytes, count, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EOSError(errno, "getrandom");
    }
    bytes += got;
    count -= static_cast<size_t>(got);
  }
}

// Highest digit first, padded with zeros: 0x2F with 4 digits takes the shifts 12, 8, 4 and 0 and
// gives "002F".
void AppendHex(std::string& out, uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 15];
}

}  // namespace

Guid NewGuid() {
  uint8_t bytes[16];
  FillRandom(bytes, sizeof bytes);
  Guid guid;
  std::memcpy(&guid.data1, bytes, 4);
  std::memcpy(&guid.data2, bytes + 4, 2);
  std::memcpy(&guid.data3, bytes + 6, 2);
  std::memcpy(guid.data4.data(), bytes + 8, 8);
  // Twelve bits stay random: 0xABCD becomes 0x4BCD.
  guid.data3 = static_cast<uint16_t>((guid.data3 & 0x0FFF) | 0x4000);   // version 4
  // The top two bits become 10, so this byte's first hex digit is 8, 9, A or B.
  guid.data4[0] = static_cast<uint8_t>((guid.data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return guid;
}

std::string GuidToString(const Guid& guid) {
  std::string text;
  // 32 digits, 4 dashes and 2 braces.
  text.reserve(38);
  text += '{';
  AppendHex(text, guid.data1, 8);
  text += '-';
  AppendHex(text, guid.data2, 4);
  text += '-';
  AppendHex(text, guid.data3, 4);
  text += '-';
  AppendHex(text, guid.data4[0], 2);
  AppendHex(text, guid.data4[1], 2);
  text += '-';
  for (int i = 2; i < 8; ++i) AppendHex(text, guid.data4[i], 2);
  text += '}';
  return text;
}

}  // namespace platform
