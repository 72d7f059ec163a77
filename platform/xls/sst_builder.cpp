/*
 * Splits a string table into record-sized pieces while texts are added, so that WriteTo can turn
 * each piece into one record. Put writes to the last piece and opens another when Free shows too
 * little room. Add looks in index_ first, while AddEntry goes straight to Put and leaves index_
 * alone.
 */
#include "platform/xls/sst_builder.h"

#include <algorithm>
#include <string_view>

#include "platform/xls/biff_record_types.h"

namespace platform {
namespace sst_builder {

constexpr size_t kMaxRecordData = 8224;

}  // namespace sst_builder

uint32_t SstBuilder::Add(const std::u16string& text) {
  auto [it, added] = index_.try_emplace(text, entries_);
  if (added) {
    Put(text);
    ++entries_;
  }
  ++total_;
  return it->second;
}

void SstBuilder::AddEntry(const std::u16string& text) {
  Put(text);
  ++entries_;
  ++total_;
}

void SstBuilder::WriteTo(ByteSink& out) const {
  for (size_t i = 0; i < pieces_.size(); ++i) {
    ByteSink body;
    if (i == 0) {
      body.PutU32(total_);
      body.PutU32(entries_);
    }
    body.PutBytes(pieces_[i].Bytes().data(), pieces_[i].Size());
    PutRecord(out, i == 0 ? biff::kSharedStrings : biff::kContinue, body);
  }
}

// The first piece has 8 bytes less, 8216, because WriteTo puts the two counters in front of it.
size_t SstBuilder::Free() const {
  return sst_builder::kMaxRecordData - (pieces_.size() == 1 ? 8 : 0) - pieces_.back().Size();
}

void SstBuilder::Put(const std::u16string& text) {
  constexpr size_t kMaxRecordData = sst_builder::kMaxRecordData;
  size_t atom = text.empty() ? 3 : 5;
  // FreeXL (1.0.6) misreads a text that spans more than two records;
  // one that fits two records when it starts a record does so.
  constexpr size_t kCharsPerContinue = (kMaxRecordData - 1) / 2;
  size_t here = Free() >= atom ? (Free() - 3) / 2 : 0;
  size_t fresh = (kMaxRecordData - 3) / 2;
  // With 103 bytes free, `here` is 50 characters. A text of 4200 exceeds 50 + 4111 but not 4110 +
  // 4111, so it starts a new piece and spans two records, not three.
  if (Free() < atom || (text.size() > here + kCharsPerContinue && text.size() <= fresh + kCharsPerContinue)) {
    pieces_.emplace_back();
  }
  ByteSink& piece = pieces_.back();
  piece.PutU16(static_cast<uint16_t>(text.size()));
  piece.PutU8(0x01);  // UTF-16
  size_t at = 0;
  while (at < text.size()) {
    size_t room = Free() / 2;
    size_t count = std::min(room, text.size() - at);
    pieces_.back().PutUtf16(std::u16string_view(text).substr(at, count));
    at += count;
    if (at < text.size()) {
      pieces_.emplace_back();
      pieces_.back().PutU8(0x01);
    }
  }
}

}  // namespace platform
