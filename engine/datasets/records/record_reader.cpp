/*
 * Walks and reads a cursor's records through a buffer and position of the reader's own, pointing
 * the cursor back at them before it works, since others may use the same cursor. Fetch and GoTo
 * load the buffer and note a read stamp; while that stamp matches the cursor's, going to the same
 * address costs no read. HoldKeyOf goes further and stores just one key field, leaving the full
 * read to ReadUnlessHeldKey once something else is needed. Any step that may write the buffer must
 * drop the stamp and the key-only mark first.
 */
#include "engine/datasets/records/record_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/containers/bit_array.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/core/values/data_types.h"
#include "engine/core/values/variant.h"
#include "engine/datasets/records/cursor_record.h"
#include "engine/datasets/records/record_appender.h"
#include "engine/datasets/errors/engine_error.h"
#include "engine/datasets/local/local_blob_stream.h"
#include "engine/datasets/local/local_cursor.h"
#include "platform/os/errors.h"

namespace roz {

namespace {

// The codes the component raises for a field number outside the cursor's
// lists.
constexpr int32_t kTableFieldNoCode = 20191;
constexpr int32_t kVisibleFieldNoCode = 10317;
constexpr int32_t kRetrieveCode = 10026;
// The buffer's record mark that a BLOB read checks the record by.
constexpr uint8_t kCurrentRecordFlag = 0;

[[noreturn]] void RaiseInvalidFieldNo(int32_t code, int32_t field_no, int32_t count) {
  throw EABSException(code, "Invalid field number - FieldNo = %d, FieldCount = %d", {field_no, count});
}

// Inlined into every field read: HoldKeyOf calling it too must not put
// a call on that path.
[[gnu::always_inline]] inline const TABSFieldDef& FieldDefOf(const TABSLocalCursor& cursor, int32_t field_no,
                                                             TFieldNumbering numbering) {
  const bool table = numbering == TFieldNumbering::Table;
  const TABSFieldDefs& defs = table ? cursor.TableFieldDefs : cursor.VisibleFieldDefs;
  if (field_no < 0 || field_no >= defs.GetCount()) {
    RaiseInvalidFieldNo(table ? kTableFieldNoCode : kVisibleFieldNoCode, field_no, defs.GetCount());
  }
  return defs.GetItem(field_no);
}

// The visible field showing the field; a table field no visible field
// shows raises as a number outside the list.
int32_t VisibleFieldOf(const TABSLocalCursor& cursor, int32_t field_no, TFieldNumbering numbering) {
  if (numbering == TFieldNumbering::Visible) return field_no;
  // The first match wins. If the visible fields refer to table fields 2 and 0, table field 0 gives
  // visible field 1, and table field 1 raises.
  for (int32_t i = 0; i < cursor.VisibleFieldDefs.GetCount(); ++i) {
    if (cursor.VisibleFieldDefs.GetItem(i).FieldNoReference == field_no) return i;
  }
  RaiseInvalidFieldNo(kTableFieldNoCode, field_no, cursor.TableFieldDefs.GetCount());
}

}  // namespace

TABSRecordReader::TABSRecordReader(TABSLocalCursor& cursor)
    : cursor_(cursor), buffer_(cursor.AllocRecordBuffer()), previous_(cursor.CurrentRecordBuffer) {}

TABSRecordReader::~TABSRecordReader() {
  if (buffer_ == nullptr) return;
  // Restored only if the cursor still points here; a buffer set by someone else since is left
  // alone.
  if (cursor_.CurrentRecordBuffer == buffer_) cursor_.CurrentRecordBuffer = previous_;
  cursor_.FreeRecordBuffer(buffer_);
}

// For a cursor that is already closed: the buffer is freed straight through the memory manager,
// not through the cursor. The null buffer_ then makes the destructor return before it touches
// cursor_.
void TABSRecordReader::ForgetClosedCursor() noexcept {
  MemoryManager().FreeMem(buffer_);
  buffer_ = nullptr;
  has_record_ = false;
  held_key_field_ = -1;
  read_stamp_.reset();
}

void TABSRecordReader::Enter() {
  cursor_.CurrentRecordBuffer = buffer_;
  cursor_.CurrentRecordID = position_;
  cursor_.Bof = false;
  cursor_.Eof = false;
}

void TABSRecordReader::Fetch(TABSGetRecordMode mode) {
  // A step that fails may still have written the buffer; a restricted
  // cursor's search reads its candidates elsewhere and leaves it alone.
  std::optional<TABSReadStamp> stamp = std::exchange(read_stamp_, std::nullopt);
  held_key_field_ = -1;
  const TABSGetRecordResult result = cursor_.GetRecord(mode);
  if (result == grOK) {
    // The cursor has moved, so its new address becomes the reader's position.
    position_ = cursor_.CurrentRecordID;
    cursor_.SetBufferRecordID(buffer_, position_, kCurrentRecordFlag);
    has_record_ = true;
    read_stamp_ = cursor_.StampNow();
    return;
  }
  // Only running past an end is a normal outcome. Any other failure raises with the stamp already
  // gone, so a later GoTo reads the record again.
  if (result != grBOF && result != grEOF) throw EABSException(kRetrieveCode, "Cannot retreive record");
  // Past an end the component still shows the record it stood on, read
  // again unless the search left it held and the table is unchanged.
  if (cursor_.HasScanRestrictions()) read_stamp_ = std::move(stamp);
  // GoTo resets both end flags, so the flag for the end just met has to be set after it.
  if (has_record_ && !GoTo(position_)) has_record_ = false;
  if (mode == grmNext) {
    eof_ = true;
  } else {
    bof_ = true;
  }
}

void TABSRecordReader::First() {
  read_stamp_.reset();
  held_key_field_ = -1;
  cursor_.CurrentRecordBuffer = buffer_;
  cursor_.First();
  // Cleared before the fetch, or an empty table would send Fetch back to the old record. With no
  // records, both bof_ and eof_ end up true.
  has_record_ = false;
  bof_ = true;
  eof_ = false;
  Fetch(grmNext);
  if (!has_record_) eof_ = true;
}

void TABSRecordReader::Next() {
  if (eof_) return;
  // There is no record to step from, so the walk begins at the first one.
  if (!has_record_) {
    First();
    return;
  }
  // Called without a field, this accepts no key-only hold: the whole record is read before the
  // cursor steps on from it.
  ReadUnlessHeldKey();
  Enter();
  bof_ = false;
  Fetch(grmNext);
}

void TABSRecordReader::Prior() {
  // eof_ does not stop this. Next on record 3 of 3 stays on 3 with eof_ set, and Prior then goes
  // to 2.
  if (!has_record_) return;
  ReadUnlessHeldKey();
  Enter();
  eof_ = false;
  Fetch(grmPrior);
}

int64_t TABSRecordReader::SkipEqualKeys(std::span<const int32_t> field_nos) {
  if (!has_record_ || eof_) return 0;
  ReadUnlessHeldKey();
  Enter();
  // Where it fails the buffer may have been written.
  std::optional<TABSReadStamp> stamp = std::move(read_stamp_);
  read_stamp_.reset();
  const int64_t skipped = cursor_.SkipEqualKeys(field_nos);
  // Nothing was skipped, so the record and its old stamp still hold. Had the call raised, the
  // stamp would stay empty and force a new read.
  if (skipped == 0) {
    read_stamp_ = std::move(stamp);
    return 0;
  }
  position_ = cursor_.CurrentRecordID;
  cursor_.SetBufferRecordID(buffer_, position_, kCurrentRecordFlag);
  bof_ = false;
  read_stamp_ = cursor_.StampNow();
  return skipped;
}

// Aims the cursor and clears the end flags only; position_, has_record_ and the buffer still
// describe the former record until the caller updates them.
void TABSRecordReader::PointCursorAt(RecordID address) {
  cursor_.CurrentRecordBuffer = buffer_;
  cursor_.CurrentRecordID = address;
  cursor_.Bof = false;
  cursor_.Eof = false;
  bof_ = false;
  eof_ = false;
}

bool TABSRecordReader::GoTo(RecordID address) {
  PointCursorAt(address);
  // The cursor has been pointed at the address by now, so returning without a read still leaves it
  // in place.
  if (HoldsUnchanged(address)) return true;
  read_stamp_.reset();
  held_key_field_ = -1;
  has_record_ = cursor_.GetRecord(grmCurrent) == grOK;
  if (!has_record_) {
    // position_ keeps its former address, and with eof_ set Next does nothing until First or
    // another jump clears the flag.
    eof_ = true;
    return false;
  }
  position_ = cursor_.CurrentRecordID;
  cursor_.SetBufferRecordID(buffer_, position_, kCurrentRecordFlag);
  read_stamp_ = cursor_.StampNow();
  return true;
}

bool TABSRecordReader::HoldsUnchanged(RecordID address) const {
  // The has_value test keeps a record without a stamp, such as one from HoldCopy or HoldKeyOf,
  // from counting as freshly read.
  return has_record_ && position_ == address && read_stamp_.has_value() && read_stamp_ == cursor_.ReadStamp();
}

bool TABSRecordReader::TakeCursorPosition() { return GoTo(cursor_.CurrentRecordID); }

std::span<const uint8_t> TABSRecordReader::HeldRecord() {
  if (!has_record_ || buffer_ == nullptr) return {};
  ReadUnlessHeldKey();
  // The span views buffer_ itself, so its content changes with the next move.
  return {buffer_, static_cast<size_t>(cursor_.RecordSize)};
}

void TABSRecordReader::HoldCopy(RecordID address, std::span<const uint8_t> record) {
  PointCursorAt(address);
  // The smaller size decides: with a RecordSize of 100, a span of 120 bytes is cut to 100, and one
  // of 80 leaves the last 20 bytes of the buffer as they were.
  std::copy_n(record.data(), std::min(record.size(), static_cast<size_t>(cursor_.RecordSize)), buffer_);
  position_ = address;
  cursor_.SetBufferRecordID(buffer_, position_, kCurrentRecordFlag);
  has_record_ = true;
  // Not read here: a GoTo reads it again.
  read_stamp_.reset();
  held_key_field_ = -1;
}

// Lets a caller that already knows the address and the key skip the read. Only the key's slot, its
// null bit and the record mark are written; the other fields are stale until ReadUnlessHeldKey
// fetches the record.
void TABSRecordReader::HoldKeyOf(RecordID address, int32_t table_field_no, int64_t key) {
  const TABSFieldDef& def = FieldDefOf(cursor_, table_field_no, TFieldNumbering::Table);
  PointCursorAt(address);
  position_ = address;
  has_record_ = true;
  // Without this reset the fallback's GoTo could take the address as already held, because
  // position_ and has_record_ are set above.
  read_stamp_.reset();
  held_key_field_ = -1;
  uint8_t* at = buffer_ + def.BufferOffset;
  switch (def.BaseFieldType) {
    case btSmallInt: {
      // The key must fit the field, as the cast keeps only the low 16 bits: 70000 would be stored
      // as 4464.
      const auto value = static_cast<int16_t>(key);
      std::memcpy(at, &value, sizeof value);
      break;
    }
    case btInteger: {
      const auto value = static_cast<int32_t>(key);
      std::memcpy(at, &value, sizeof value);
      break;
    }
    case btLargeInt: std::memcpy(at, &key, sizeof key); break;
    default:
      // Not a field the key can stand for: the record is read now.
      if (!GoTo(address)) throw EABSException(kRetrieveCode, "Cannot retreive record");
      return;
  }
  // A set bit means null, so it is cleared for the key to be seen.
  SetBit(false, table_field_no, buffer_);
  cursor_.SetBufferRecordID(buffer_, position_, kCurrentRecordFlag);
  held_key_field_ = table_field_no;
}

// Does nothing for a fully read record or when the field asked for is the held key. A negative
// field_no names no field and forces the read.
void TABSRecordReader::ReadUnlessHeldKey(int32_t field_no, TFieldNumbering numbering) {
  if (held_key_field_ < 0) return;
  if (field_no >= 0) {
    int32_t table_field_no = field_no;
    if (numbering == TFieldNumbering::Visible) {
      // A number past the visible list becomes -1, which cannot equal a held field.
      table_field_no = field_no < cursor_.VisibleFieldDefs.GetCount()
                           ? cursor_.VisibleFieldDefs.GetItem(field_no).FieldNoReference
                           : -1;
    }
    if (table_field_no == held_key_field_) return;
  }
  held_key_field_ = -1;
  ++key_holds_read_;
  // A key-only hold has no stamp, so this GoTo does read the record, and raises if it is gone.
  if (!GoTo(position_)) throw EABSException(kRetrieveCode, "Cannot retreive record");
}

void TABSRecordReader::GetFieldValue(TABSVariant& value, int32_t field_no, TFieldNumbering numbering) {
  // Looked up before the record test, so a bad number raises even when no record is held.
  const TABSFieldDef& def = FieldDefOf(cursor_, field_no, numbering);
  if (!has_record_) {
    value.SetNull();
    return;
  }
  ReadUnlessHeldKey(field_no, numbering);
  cursor_.CurrentRecordBuffer = buffer_;
  if (IsBlobBaseType(def.BaseFieldType)) {
    // BLOBs are opened by visible number, so a table field that no visible field shows cannot be
    // read here.
    ReadBlob(value, VisibleFieldOf(cursor_, field_no, numbering), def.BaseFieldType);
    return;
  }
  // A table field's definition is the one found above.
  if (numbering == TFieldNumbering::Table) {
    TABSCursor::ReadFieldValue(value, def, field_no, buffer_);
    return;
  }
  cursor_.GetFieldValue(value, field_no, numbering);
}

// Returns btUnknown, with number and null untouched, when no record is held or the field is
// neither btInteger nor btLargeInt. For a null field only null is set, so test it before using
// number.
TABSBaseType TABSRecordReader::ReadWholeNumber(int32_t table_field_no, int64_t& number, bool& null) {
  const TABSFieldDef& def = FieldDefOf(cursor_, table_field_no, TFieldNumbering::Table);
  const TABSBaseType type = def.BaseFieldType;
  if (!has_record_ || (type != btInteger && type != btLargeInt)) return btUnknown;
  ReadUnlessHeldKey(table_field_no, TFieldNumbering::Table);
  cursor_.CurrentRecordBuffer = buffer_;
  null = GetBit(table_field_no, buffer_);
  if (null) return type;
  const uint8_t* slot = buffer_ + def.BufferOffset;
  if (type == btInteger) {
    int32_t value = 0;
    std::memcpy(&value, slot, sizeof value);
    number = value;
  } else {
    std::memcpy(&number, slot, sizeof number);
  }
  return type;
}

void TABSRecordReader::ReadBlob(TABSVariant& value, int32_t visible_field_no, TABSBaseType type) {
  value.Clear(type);
  value.SetNull();
  Enter();
  // The stream works on the buffer's BLOB references.
  read_stamp_.reset();
  ILocalBLOBStream* stream = cursor_.OpenBlob(
      {.IsInsert = false, .IsEdit = false, .FieldNo = visible_field_no, .Mode = kBlobModeRead, .IsBrowse = true});
  // Without the engine stream the value is unknown, not null.
  if (stream == nullptr) RaiseEngineError(rrTableLocked);
  // Closes the BLOB on every way out, exceptions included, after pointing the cursor back at this
  // reader's buffer.
  struct Close {
    TABSRecordReader& reader;
    int32_t field_no;
    ~Close() {
      try {
        reader.cursor_.CurrentRecordBuffer = reader.buffer_;
        reader.cursor_.CloseBlob(field_no);
      } catch (...) {  // NOLINT(bugprone-empty-catch): the read's own outcome is the one reported
      }
    }
  } close{*this, visible_field_no};
  const int64_t size = stream->Size();
  // An empty BLOB is returned as the null set at the start.
  if (size <= 0) return;
  std::vector<uint8_t> content(static_cast<size_t>(size));
  stream->Seek(0, SeekOrigin::Beginning);
  size_t done = 0;
  while (done < content.size()) {
    // Read counts in int32, so a request is capped at 2^30 bytes: 1610612736 bytes take one of
    // 1073741824 and one of 536870912. Shorter reads just lead to more rounds.
    const auto chunk = static_cast<int32_t>(std::min<size_t>(content.size() - done, size_t{1} << 30));
    const int32_t read = stream->Read(content.data() + done, chunk);
    // No progress before the full size is an error; otherwise the loop would never end.
    if (read <= 0) throw platform::EStreamError("Stream read error");
    done += static_cast<size_t>(read);
  }
  value.SetBuffer(content.data(), static_cast<int32_t>(size), type, CopyMode::Copy);
}

// Every field a result copies passes here: the read of a key-only hold
// stays out of line, so that the common path calls nothing before the
// appender and keeps no frame of its own.
void TABSRecordReader::CopyFieldTo(int32_t field_no, TFieldNumbering numbering, TABSRecordAppender& appender,
                                   int32_t dest_field_no) {
  // Unlike GetFieldValue, which gives null, copying without a record raises.
  if (!has_record_) ThrowNilPointer(kNoRecordCode);
  if (held_key_field_ >= 0) [[unlikely]] {
    CopyHeldFieldTo(field_no, numbering, appender, dest_field_no);
    return;
  }
  HandOverField(field_no, numbering, appender, dest_field_no);
}

void TABSRecordReader::CopyHeldFieldTo(int32_t field_no, TFieldNumbering numbering, TABSRecordAppender& appender,
                                       int32_t dest_field_no) {
  // If the field is the held key itself, no read happens and the copy takes it from the one filled
  // slot.
  ReadUnlessHeldKey(field_no, numbering);
  HandOverField(field_no, numbering, appender, dest_field_no);
}

void TABSRecordReader::HandOverField(int32_t field_no, TFieldNumbering numbering, TABSRecordAppender& appender,
                                     int32_t dest_field_no) {
  // The appender copies from the source cursor's current buffer, so the cursor must show this
  // reader's record first.
  cursor_.CurrentRecordBuffer = buffer_;
  cursor_.CurrentRecordID = position_;
  appender.CopyFromCursor(cursor_, field_no, numbering, dest_field_no);
}

}  // namespace roz
