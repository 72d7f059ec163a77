#include "platform/xls/sst_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/xls/biff_record_types.h"

namespace platform {
namespace sst_reader {

using namespace biff;

// The bytes of the SST: its own body after the two counts, then the body of
// each CONTINUE record after it.
class SstBytes {
 public:
  explicit SstBytes(std::vector<std::pair<const uint8_t*, size_t>> pieces) : pieces_(std::move(pieces)) {}

  size_t LeftInPiece() const { return piece_ < pieces_.size() ? pieces_[piece_].second - at_ : 0; }
  bool NextPiece() {
    if (piece_ + 1 >= pieces_.size()) return false;
    ++piece_;
    at_ = 0;
    return true;
  }
  // `count` bytes, running on into the next pieces; false when the table
  // ends first. `out` may be null to skip them.
  bool Read(uint8_t* out, size_t count) {
    while (count > 0) {
      while (LeftInPiece() == 0) {
        if (!NextPiece()) return false;
      }
      const size_t take = std::min(count, LeftInPiece());
      if (out != nullptr) {
        std::memcpy(out, pieces_[piece_].first + at_, take);
        out += take;
      }
      at_ += take;
      count -= take;
    }
    return true;
  }
  const uint8_t* Here() const { return pieces_[piece_].first + at_; }
  void Advance(size_t count) { at_ += count; }

 private:
  std::vector<std::pair<const uint8_t*, size_t>> pieces_;
  size_t piece_ = 0;
  size_t at_ = 0;
};

// One XLUnicodeRichExtendedString: count, options, the run and extension
// sizes when flagged, the characters (each CONTINUE they run on into starts
// with a new option byte), the runs and the extension, which are skipped.
std::optional<std::u16string> ReadString(SstBytes& bytes) {
  uint8_t header[3];
  if (!bytes.Read(header, 3)) return std::nullopt;
  size_t left = U16(header);
  const uint8_t options = header[2];
  uint8_t size[4] = {0, 0, 0, 0};
  size_t runs = 0;
  size_t extension = 0;
  if ((options & 0x08) != 0) {
    if (!bytes.Read(size, 2)) return std::nullopt;
    runs = U16(size);
  }
  if ((options & 0x04) != 0) {
    if (!bytes.Read(size, 4)) return std::nullopt;
    extension = U32(size);
  }
  bool wide = (options & 0x01) != 0;
  std::u16string text;
  while (left > 0) {
    if (bytes.LeftInPiece() == 0) {
      uint8_t continued;
      if (!bytes.NextPiece() || !bytes.Read(&continued, 1)) return std::nullopt;
      wide = (continued & 0x01) != 0;
    }
    const size_t width = wide ? 2 : 1;
    const size_t take = std::min(left, bytes.LeftInPiece() / width);
    if (take == 0) return std::nullopt;  // half a character before the record ends
    const uint8_t* p = bytes.Here();
    for (size_t i = 0; i < take; ++i) text += wide ? static_cast<char16_t>(U16(p + 2 * i)) : char16_t{p[i]};
    bytes.Advance(take * width);
    left -= take;
  }
  if (!bytes.Read(nullptr, 4 * runs) || !bytes.Read(nullptr, extension)) return std::nullopt;
  return text;
}

}  // namespace sst_reader

std::optional<std::vector<std::u16string>> ReadSharedStrings(const biff::Record& sst, biff::RecordWalk& walk) {
  using namespace sst_reader;
  if (sst.size < 8) return std::nullopt;
  const uint32_t unique = U32(sst.data + 4);
  std::vector<std::pair<const uint8_t*, size_t>> pieces = {{sst.data + 8, sst.size - size_t{8}}};
  size_t total = pieces.front().second;
  for (std::optional<Record> next = walk.Peek(); next && next->type == kContinue; next = walk.Peek()) {
    walk.Next();
    pieces.emplace_back(next->data, next->size);
    total += next->size;
  }
  // Every string takes three bytes at least.
  if (unique > total / 3) return std::nullopt;
  SstBytes bytes(std::move(pieces));
  std::vector<std::u16string> strings;
  for (uint32_t i = 0; i < unique; ++i) {
    std::optional<std::u16string> text = ReadString(bytes);
    if (!text) return std::nullopt;
    strings.push_back(std::move(*text));
  }
  return strings;
}

}  // namespace platform
