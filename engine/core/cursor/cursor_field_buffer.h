// Field values between a record buffer and the dataset's field buffers.
//
// The dataset keeps a field's value in the width of its framework field
// type, so the narrow integers are widened on the way out and cut back on
// the way in:
//
//   declared type                 record buffer     dataset buffer
//   SHORTINT                      1 byte, signed    2 bytes (Smallint)
//   BYTE                          1 byte            2 bytes (Word)
//   CARDINAL                      4 bytes           8 bytes (Largeint)
//   AUTOINCSHORTINT, AUTOINCBYTE  1 byte            4 bytes (AutoInc)
//   AUTOINCSMALLINT, AUTOINCWORD  2 bytes           4 bytes (AutoInc)
//   SINGLE                        4-byte float      8-byte double
//   EXTENDED                      10-byte float     8-byte double
//   BLOB types                    not copied (they go through streams)
//   every other type              DataSize bytes as they stand
//
// Signed types are sign-extended, unsigned ones zero-extended; writing
// takes the low bytes. An empty text written from the dataset makes the
// field null.
#pragma once

#include <cstdint>

namespace roz {

class TABSFieldDef;
class TABSFieldDefs;

// Whether field field_no of the record buffer has a value; when it has and
// dest is not nil, the value is copied to dest in the dataset's form. A nil
// record buffer raises 10003, a field number outside the list 10000.
bool GetRecordFieldData(int32_t field_no, const TABSFieldDefs& field_defs, void* dest, const uint8_t* record_buffer);
// The same for a field the caller found (`field`, number field_no) and
// knows to have a value: only the copy to dest.
void CopyRecordFieldOut(int32_t field_no, const TABSFieldDef& field, void* dest, const uint8_t* record_buffer);
// Writes a value in the dataset's form into field field_no, or makes the
// field null when source is nil. A nil record buffer raises 30510, a field
// number outside the list 10004.
void SetRecordFieldData(int32_t field_no, const TABSFieldDefs& field_defs, const void* source, uint8_t* record_buffer);
// Whether the first size bytes of a and b are equal; a nil a raises 10122, a
// nil b 10123; a size below 1 gives true.
bool IsEqualMemory(const void* a, const void* b, int32_t size);

}  // namespace roz
