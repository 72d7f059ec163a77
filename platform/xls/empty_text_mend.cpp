#include "platform/xls/empty_text_mend.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "platform/xls/biff_record_types.h"
#include "platform/xls/biff_record_walk.h"
#include "platform/xls/byte_sink.h"
#include "platform/xls/sst_builder.h"

namespace platform {
namespace empty_text_mend {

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

// The SST's strings in index order; nothing when they do not parse.
std::optional<std::vector<std::u16string>> ReadSst(const Record& sst, RecordWalk& walk) {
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

}  // namespace empty_text_mend

std::optional<std::vector<uint8_t>> MendEmptyTexts(const std::vector<uint8_t>& stream) {
  using namespace empty_text_mend;
  const std::u16string placeholder = u" ";
  RecordWalk walk(stream, 0);
  ByteSink out;
  out.Bytes().reserve(stream.size());
  std::map<size_t, size_t> moved_bofs;  // a BOF's position in `stream` -> in `out`
  std::vector<size_t> sheet_positions;  // BOUNDSHEET position fields in `out`
  std::vector<bool> empty_strings;      // by SST index
  bool mended = false;
  for (std::optional<Record> r = walk.Next(); r; r = walk.Next()) {
    if (r->type == kBof) moved_bofs[r->at] = out.Size();
    if (r->type == kSharedStrings) {
      const std::optional<std::vector<std::u16string>> strings = ReadSst(*r, walk);
      if (!strings) return std::nullopt;
      SstBuilder sst;
      for (const std::u16string& text : *strings) {
        empty_strings.push_back(text.empty());
        sst.AddEntry(text.empty() ? placeholder : text);
        mended = mended || text.empty();
      }
      sst.WriteTo(out);
      continue;
    }
    // Its positions point into the SST as it was.
    if (r->type == kExtSst) continue;
    if (r->type == kBoundSheet && r->size >= 4) sheet_positions.push_back(out.Size() + 4);
    const bool empty_label = r->type == kLabel && r->size >= 8 && U16(r->data + 6) == 0;
    const bool empty_shared = r->type == kLabelSst && r->size >= 10 && U32(r->data + 6) < empty_strings.size() &&
                              empty_strings[U32(r->data + 6)];
    if (empty_label || empty_shared) {
      ByteSink blank;  // row, column and format as they were
      blank.PutBytes(r->data, 6);
      PutRecord(out, kBlank, blank);
      mended = true;
      continue;
    }
    out.PutBytes(stream.data() + r->at, 4 + size_t{r->size});
  }
  if (!mended) return std::nullopt;
  out.PutBytes(stream.data() + walk.At(), stream.size() - walk.At());
  for (size_t position : sheet_positions) {
    const auto bof = moved_bofs.find(U32(out.Bytes().data() + position));
    if (bof != moved_bofs.end()) out.PutAt<uint32_t>(position, static_cast<uint32_t>(bof->second));
  }
  return out.Take();
}

}  // namespace platform
