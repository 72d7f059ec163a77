// Walking the records of a BIFF workbook stream (type, size, body), for
// the readers of our own that look where FreeXL does not.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace platform::biff {

struct Record {
  uint16_t type = 0;
  const uint8_t* data = nullptr;
  uint16_t size = 0;
  size_t at = 0;  // the record's header in the stream
};

inline uint16_t U16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

class RecordWalk {
 public:
  RecordWalk(const std::vector<uint8_t>& stream, size_t at) : stream_(stream), at_(at) {}
  // The next whole record; nothing at the end or at a record cut short.
  std::optional<Record> Next() {
    if (at_ + 4 > stream_.size()) return std::nullopt;
    Record r;
    r.type = U16(stream_.data() + at_);
    r.size = U16(stream_.data() + at_ + 2);
    if (at_ + 4 + r.size > stream_.size()) return std::nullopt;
    r.data = stream_.data() + at_ + 4;
    r.at = at_;
    at_ += 4 + size_t{r.size};
    return r;
  }
  // The next record without moving past it.
  std::optional<Record> Peek() const { return RecordWalk(stream_, at_).Next(); }
  // Where the next record starts.
  size_t At() const { return at_; }

 private:
  const std::vector<uint8_t>& stream_;
  size_t at_;
};

}  // namespace platform::biff
