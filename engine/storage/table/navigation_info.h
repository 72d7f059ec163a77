// TABSNavigationInfo: the parameter block of a step of the record managers
// and indexes, and the two ways a step begins and ends at a cursor: taken
// from where the cursor stands, given back to it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/cursor/get_record_mode.h"
#include "engine/core/values/record_address.h"

namespace roz {

struct TABSNavigationInfo {
  TABSGetRecordMode Mode = grmCurrent;
  int32_t IndexID = -1;  // -1: physical order
  RecordID Position;     // the current record; updated to the record found
  uint8_t* Buffer = nullptr;
  bool Bof = false;
  bool Eof = false;
  TABSGetRecordResult Result = grOK;
  // The fields (by number) a reader moving along an index needs; nil: the
  // whole record. Where the entry's key gives them all whole, the record is
  // not read: they come from the key and every other field reads as null.
  const std::vector<int32_t>* KeyOnlyFields = nullptr;
};

// A read of the record at `position` into `buffer` (nil: only whether it
// is there).
inline TABSNavigationInfo RecordAt(RecordID position, uint8_t* buffer) {
  TABSNavigationInfo info;
  info.Position = position;
  info.Buffer = buffer;
  return info;
}

// A step in `mode` from where `cursor` stands (its record and its ends)
// into its record buffer, along `index_id` (-1: physical order).
inline TABSNavigationInfo StepFrom(const TABSCursor& cursor, TABSGetRecordMode mode, int32_t index_id = -1) {
  TABSNavigationInfo info;
  info.Mode = mode;
  info.IndexID = index_id;
  info.Position = cursor.CurrentRecordID;
  info.Buffer = cursor.CurrentRecordBuffer;
  info.Bof = cursor.Bof;
  info.Eof = cursor.Eof;
  return info;
}

// The cursor where the step left it: on its record, at its ends.
inline void GiveBack(const TABSNavigationInfo& info, TABSCursor& cursor) {
  cursor.CurrentRecordID = info.Position;
  cursor.Bof = info.Bof;
  cursor.Eof = info.Eof;
}

// The cursor on the record the step found, at neither end; left where it
// stood when the step found none.
inline void GiveBackFound(const TABSNavigationInfo& info, TABSCursor& cursor) {
  if (info.Result != grOK) return;
  cursor.CurrentRecordID = info.Position;
  cursor.Bof = false;
  cursor.Eof = false;
}

}  // namespace roz
