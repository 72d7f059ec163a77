/*
 * Copies a workbook stream record by record, putting substitutes in place of zero-length texts.
 * The substitutes differ in length from what they replace, so later records move; the loop
 * therefore notes old and new BOF offsets, and the BOUNDSHEET positions are patched once the copy
 * is complete. Shared-string cells are judged by empty_strings, which is filled when the SST is
 * met, so the SST has to come before them.
 */
#include "platform/xls/empty_text_mend.h"

#include <map>
#include <string>
#include <utility>

#include "platform/xls/biff_record_types.h"
#include "platform/xls/biff_record_walk.h"
#include "platform/xls/byte_sink.h"
#include "platform/xls/sst_builder.h"
#include "platform/xls/sst_reader.h"

namespace platform {

std::optional<std::vector<uint8_t>> MendEmptyTexts(const std::vector<uint8_t>& stream) {
  using namespace biff;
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
      const std::optional<std::vector<std::u16string>> strings = ReadSharedStrings(*r, walk);
      if (!strings) return std::nullopt;
      SstBuilder sst;
      for (const std::u16string& text : *strings) {
        empty_strings.push_back(text.empty());
        // AddEntry keeps duplicates apart. Merging the placeholder with a real " " entry would
        // shift the indexes that later cells use.
        sst.AddEntry(text.empty() ? placeholder : text);
        mended = mended || text.empty();
      }
      sst.WriteTo(out);
      continue;
    }
    // Its positions point into the SST as it was.
    if (r->type == kExtSst) continue;
    // The position is the first field of the record's data, 4 bytes past the start of its header.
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
    // A position that matched no BOF in the old stream stays as it was.
    if (bof != moved_bofs.end()) out.PutAt<uint32_t>(position, static_cast<uint32_t>(bof->second));
  }
  return out.Take();
}

}  // namespace platform
