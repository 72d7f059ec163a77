// TABSRecordReader: the records of an open table read straight through its
// local cursor, one at a time, into a buffer of the reader's own.
//
// The reader is the record appender's and editor's counterpart for reads:
// First, Next, Prior and Eof walk the cursor as its index, range and
// condition let it, and a record can be taken again by its address (a
// position kept by a join) or at the place a search left the cursor. Each
// step points the cursor at the reader's buffer and its own position
// first, so a reader and whatever else moves the same cursor never read
// each other's record. The values come out as TABSVariants, or are copied
// into a record an appender started, as the table component's value
// operations give them (the same conversions, BLOB reads and errors); the
// component's buffers, states and events are not involved.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "engine/core/cursor/cursor.h"
#include "engine/core/values/record_address.h"
#include "engine/datasets/local/read_stamp.h"

namespace roz {

class TABSLocalCursor;
class TABSRecordAppender;
class TABSVariant;

class TABSRecordReader {
 public:
  // Over an open cursor; the reader stands before the first record.
  explicit TABSRecordReader(TABSLocalCursor& cursor);
  // Gives the cursor the buffer it had back; never throws.
  ~TABSRecordReader();
  TABSRecordReader(const TABSRecordReader&) = delete;
  TABSRecordReader& operator=(const TABSRecordReader&) = delete;

  TABSLocalCursor& Cursor() const { return cursor_; }
  // For a cursor that was closed under the reader: frees the buffer without
  // it, and the reader touches the cursor no more (its destructor neither).
  void ForgetClosedCursor() noexcept;

  // The first record, or Eof when there is none.
  void First();
  // The record after the current one, or Eof past the last.
  void Next();
  // The record before the current one; before the first the reader stays
  // on it, with Bof set, as the component's Prior does.
  void Prior();
  // Passes over the records after the one held that hold its values of
  // the fields named (table field numbers), as far as the cursor's index
  // tells without reading them (see TABSTableData::SkipEqualKeys), and
  // holds the last one. Gives how many it passed over; 0: nothing moved.
  int64_t SkipEqualKeys(std::span<const int32_t> field_nos);
  bool Eof() const noexcept { return eof_; }
  bool Bof() const noexcept { return bof_; }
  // Whether a record is held (neither an empty table nor past an end).
  bool HasRecord() const noexcept { return has_record_; }

  // The address of the record held; the reader holds one.
  RecordID Position() const noexcept { return position_; }
  // Takes the record at the address again; false (and no record) when it
  // cannot be read. The record held is not read again while the table's
  // read stamp shows it unchanged.
  bool GoTo(RecordID address);
  // Takes the record the cursor stands on after a search of its own.
  bool TakeCursorPosition();
  // The record held as its buffer's bytes (empty without one), for a
  // caller that goes back to a few records many times: HoldCopy takes
  // such a copy again as if the record were read at its address, without
  // a read. The caller vouches that the record stored is still the copy
  // (the cursor's ReadStamp unchanged since it was taken).
  std::span<const uint8_t> HeldRecord();
  void HoldCopy(RecordID address, std::span<const uint8_t> record);
  // Holds the record at the address knowing only the value of one of its
  // whole-number fields (table numbering), as an index entry gives it: the
  // record is read when another of its fields, its bytes or a step from it
  // is wanted, and raises "Cannot retreive record" then where it is gone.
  void HoldKeyOf(RecordID address, int32_t table_field_no, int64_t key);
  // How many records held so were read after all.
  int64_t KeyHoldsRead() const noexcept { return key_holds_read_; }

  // Field field_no of the record held as a value of its stored type (NULL
  // when no record is held); a BLOB field is read whole. A field number
  // outside the cursor's lists raises the component's "Invalid field
  // number"; a BLOB that cannot be opened raises the table lock's error.
  void GetFieldValue(TABSVariant& value, int32_t field_no, TFieldNumbering numbering);
  // Table field table_field_no of the record held, where it is an INTEGER
  // or LARGEINT, as a number without a TABSVariant: gives the field's type
  // and sets `null` or `number`. btUnknown, nothing read, for a field of
  // another type or where no record is held.
  TABSBaseType ReadWholeNumber(int32_t table_field_no, int64_t& number, bool& null);
  // Field field_no of the record held (10576 without one) into visible
  // field dest_field_no of the record the appender started, converted as
  // the cursor copies it.
  void CopyFieldTo(int32_t field_no, TFieldNumbering numbering, TABSRecordAppender& appender, int32_t dest_field_no);

 private:
  // Points the cursor at the buffer and the reader's position, then reads
  // a record in the given mode.
  void Fetch(TABSGetRecordMode mode);
  void Enter();
  // Whether the buffer holds the record at the address as stored now.
  bool HoldsUnchanged(RecordID address) const;
  // The cursor on this reader's buffer at the address, neither end reached.
  void PointCursorAt(RecordID address);
  void ReadBlob(TABSVariant& value, int32_t visible_field_no, TABSBaseType type);
  // Reads the record held by HoldKeyOf, unless the field (numbered as
  // given; -1: the whole record) is the one it holds.
  void ReadUnlessHeldKey(int32_t field_no = -1, TFieldNumbering numbering = TFieldNumbering::Table);
  // CopyFieldTo for a record held by its key alone, out of the common path.
  [[gnu::noinline]] void CopyHeldFieldTo(int32_t field_no, TFieldNumbering numbering, TABSRecordAppender& appender,
                                         int32_t dest_field_no);
  void HandOverField(int32_t field_no, TFieldNumbering numbering, TABSRecordAppender& appender, int32_t dest_field_no);

  TABSLocalCursor& cursor_;
  uint8_t* buffer_ = nullptr;    // of the cursor's memory, RecordSize bytes
  uint8_t* previous_ = nullptr;  // the cursor's record buffer before this reader
  RecordID position_;
  // The table's mark when the record held was read; none when it was not
  // taken or a step since may have written the buffer.
  std::optional<TABSReadStamp> read_stamp_;
  bool has_record_ = false;
  // The table field HoldKeyOf wrote alone into the buffer; -1 when the
  // buffer holds the whole record.
  int32_t held_key_field_ = -1;
  int64_t key_holds_read_ = 0;
  bool bof_ = true;
  bool eof_ = false;
};

}  // namespace roz
