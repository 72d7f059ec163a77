// The carry-less 32-bit range coder under the PPM model (arithmetic modulo
// 2^32, bytes out most significant first). A zero range can only come from
// a broken model; it raises PpmFault instead of looping.
#pragma once

#include <cstdint>
#include <exception>
#include <vector>

namespace roz::ppm {

// A model or coder state that cannot go on (reference outside the model
// memory, empty interval); the entry points turn it into a result of 0.
class PpmFault : public std::exception {
 public:
  const char* what() const noexcept override { return "PPM model fault"; }
};

inline constexpr uint32_t kTop = 1u << 24;
inline constexpr uint32_t kBottom = 1u << 15;
inline constexpr uint32_t kBinaryTotalBits = 14;  // binary contexts code out of 16384

class RangeEncoder {
 public:
  explicit RangeEncoder(std::vector<uint8_t>& out) : out_(out) {}

  void Encode(uint32_t low_count, uint32_t high_count, uint32_t total) {
    if (total == 0 || high_count <= low_count || high_count > total) throw PpmFault();
    range_ /= total;
    Narrow(low_count, high_count);
  }
  void EncodeBinary(uint32_t low_count, uint32_t high_count) {
    if (high_count <= low_count) throw PpmFault();
    range_ >>= kBinaryTotalBits;
    Narrow(low_count, high_count);
  }
  void Normalize() {
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= kTop) {
        if (range_ >= kBottom) break;
        range_ = (0u - low_) & (kBottom - 1);
      }
      out_.push_back(static_cast<uint8_t>(low_ >> 24));
      range_ <<= 8;
      low_ <<= 8;
    }
  }
  void Flush() {
    for (int i = 0; i < 4; ++i) {
      out_.push_back(static_cast<uint8_t>(low_ >> 24));
      low_ <<= 8;
    }
  }

 private:
  void Narrow(uint32_t low_count, uint32_t high_count) {
    if (range_ == 0) throw PpmFault();
    low_ += low_count * range_;
    range_ *= high_count - low_count;
  }

  std::vector<uint8_t>& out_;
  uint32_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
};

class RangeDecoder {
 public:
  RangeDecoder(const uint8_t* in, size_t size, size_t start) : in_(in), size_(size), next_(start) {
    for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | NextByte();
  }

  uint32_t GetCount(uint32_t total) {
    if (total == 0) throw PpmFault();
    range_ /= total;
    if (range_ == 0) throw PpmFault();
    return (code_ - low_) / range_;
  }
  uint32_t GetCountBinary() {
    range_ >>= kBinaryTotalBits;
    if (range_ == 0) throw PpmFault();
    return (code_ - low_) / range_;
  }
  void Decode(uint32_t low_count, uint32_t high_count) {
    if (high_count <= low_count) throw PpmFault();
    low_ += low_count * range_;
    range_ *= high_count - low_count;
  }
  void Normalize() {
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= kTop) {
        if (range_ >= kBottom) break;
        range_ = (0u - low_) & (kBottom - 1);
      }
      code_ = (code_ << 8) | NextByte();
      range_ <<= 8;
      low_ <<= 8;
    }
  }

 private:
  // Past the end the input reads as -1, all bits set.
  uint32_t NextByte() { return next_ < size_ ? in_[next_++] : 0xFFFFFFFFu; }

  const uint8_t* in_;
  size_t size_;
  size_t next_;
  uint32_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
  uint32_t code_ = 0;
};

}  // namespace roz::ppm
