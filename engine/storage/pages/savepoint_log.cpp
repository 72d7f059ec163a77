// TABSSavepointLog: undoing one record, growing and clearing the buffer.
#include "engine/storage/pages/savepoint_log.h"

#include <algorithm>

namespace roz {

// Reverses one logged change in a page and manages the buffer that Append fills. Undo expects the
// page as that change left it, so records go back newest first.
void TABSSavepointLog::Undo(const Entry& entry, const uint8_t* kept, uint8_t* page) {
  uint8_t* region = page + entry.Offset;
  if (entry.What == Kind::Bytes) {
    std::memcpy(region, kept, static_cast<size_t>(entry.Count));
    return;
  }
  const auto moved = static_cast<size_t>(entry.Length - entry.Count);
  if (entry.Shift > 0) {
    // With Length 10 and Shift 3, the 7 bytes at region + 3 return to region and the 3 kept ones
    // fill region + 7.
    std::memmove(region, region + entry.Shift, moved);
    std::memcpy(region + moved, kept, static_cast<size_t>(entry.Count));
  } else {
    std::memmove(region + entry.Count, region, moved);
    std::memcpy(region, kept, static_cast<size_t>(entry.Count));
  }
}

void TABSSavepointLog::Clear() noexcept {
  constexpr size_t kKeptBytes = size_t{1} << 20;
  if (capacity_ > kKeptBytes) {
    data_.reset();
    capacity_ = 0;
  }
  size_ = 0;
}

void TABSSavepointLog::Grow(size_t need) {
  // Taking size_ + need into account covers a record larger than doubling makes room for.
  const size_t capacity = std::max({capacity_ * 2, size_ + need, size_t{4096}});
  std::unique_ptr<uint8_t[]> data(new uint8_t[capacity]);
  if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

}  // namespace roz
