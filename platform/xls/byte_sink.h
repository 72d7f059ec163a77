// ByteSink: a growing byte buffer with the little-endian stores of the
// .xls formats (every number of a BIFF record or a compound file header
// goes through these).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform {

static_assert(std::endian::native == std::endian::little, "the .xls writer targets x86-64 only");

class ByteSink {
 public:
  template <typename T>
  requires std::is_trivially_copyable_v<T>
  void Put(T value) {
    size_t at = bytes_.size();
    bytes_.resize(at + sizeof(T));
    std::memcpy(bytes_.data() + at, &value, sizeof(T));
  }
  template <typename T>
  requires std::is_trivially_copyable_v<T>
  void PutAt(size_t offset, T value) { std::memcpy(bytes_.data() + offset, &value, sizeof(T)); }
  void PutU8(uint8_t v) { bytes_.push_back(v); }
  void PutU16(uint16_t v) { Put(v); }
  void PutU32(uint32_t v) { Put(v); }
  // Grows then copies, as Put does: GCC 12 misreads a range insert into a
  // reserved vector as an overflow and the release build stops on it.
  void PutBytes(const void* data, size_t count) {
    if (count == 0) return;
    size_t at = bytes_.size();
    bytes_.resize(at + count);
    std::memcpy(bytes_.data() + at, data, count);
  }
  void PutZeros(size_t count) { bytes_.resize(bytes_.size() + count, 0); }
  // UTF-16 code units, little-endian, no length.
  void PutUtf16(std::u16string_view text) {
    for (char16_t c : text) PutU16(static_cast<uint16_t>(c));
  }

  size_t Size() const { return bytes_.size(); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// One BIFF record: its type, the body's size and the body.
inline void PutRecord(ByteSink& out, uint16_t type, const ByteSink& body) {
  out.PutU16(type);
  out.PutU16(static_cast<uint16_t>(body.Size()));
  out.PutBytes(body.Bytes().data(), body.Size());
}

}  // namespace platform
