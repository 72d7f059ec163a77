// How a join hands the entry its own index walk stands on to the reader of
// that side: by its key alone while nothing has read more of such a record
// than that; once something did, the record read now, into the join's copy.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/datasets/records/record_reader.h"

namespace roz {

// Walk: a local index or range walk (Record, LeadingFieldNo, Key,
// RecordSize, ReadRecord).
// The entry's record read now, into the join's copy, and held.
template <typename Walk>
void HoldWalkEntryRecord(Walk& walk, TABSRecordReader& reader, std::vector<uint8_t>& record) {
  record.resize(static_cast<size_t>(std::max(walk.RecordSize(), 1)));
  walk.ReadRecord(record.data());
  reader.HoldCopy(walk.Record(), record);
}

// True where the record was read.
template <typename Walk>
bool HoldWalkEntry(Walk& walk, TABSRecordReader& reader, std::vector<uint8_t>& record) {
  if (reader.KeyHoldsRead() == 0) {
    reader.HoldKeyOf(walk.Record(), walk.LeadingFieldNo(), walk.Key());
    return false;
  }
  HoldWalkEntryRecord(walk, reader, record);
  return true;
}

}  // namespace roz
