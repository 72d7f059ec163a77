// Engine values stored into a record buffer the way a table component's
// field stores them, without the component's edit state.
//
// A statement that writes many rows (INSERT VALUES, UPDATE SET) fills each
// record through the cursor. The bytes it stores, the errors it raises and
// their messages are those of the field path: the value converted as the
// framework field converts it (integer ranges, text cut at a character
// boundary, the date forms, wide text without half a surrogate pair, bytes
// cut or padded to the field's size), then turned into the record's form as
// the dataset turns a field's native value into it. Both paths share the
// second step (StoreNativeFieldValue), and the first keeps the field's rules
// one for one; tests hold the two paths to the same stored bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/values/data_types.h"
#include "platform/db/field_type.h"

namespace platform {
class Field;
}

namespace roz {

class TABSLocalCursor;
class TABSVariant;

// What a write needs to know of a field: the framework field's type and
// sizes, the stored type behind it and the name its messages show.
struct TABSRecordField {
  int32_t FieldNo = 0;  // visible field number, from 0
  platform::FieldType DataType = platform::ftUnknown;
  int32_t Size = 0;      // the framework field's Size
  int32_t DataSize = 0;  // bytes of its native form
  TABSBaseType BaseType = btUnknown;  // stored type of the visible field
  int32_t TableFieldNo = 0;  // the table's field behind it
  bool Required = false;  // a NULL refused when the record is posted
  std::string DisplayName;  // UTF-8
  std::string FoldedName;  // DisplayName as names are compared; RecordFieldsOf sets it
};

// The description of a table component's field over the given cursor.
TABSRecordField RecordFieldOf(const platform::Field& field, const TABSLocalCursor& cursor);

// Every visible field of an open cursor, described as a table component
// opened on it would describe its fields (type, sizes, NOT NULL, name).
std::vector<TABSRecordField> RecordFieldsOf(const TABSLocalCursor& cursor);

// The visible field of that UTF-8 name, found as the component finds its
// fields by name; nil when none has it.
const TABSRecordField* FindRecordField(const std::vector<TABSRecordField>& fields, std::string_view utf8_name);

// Values whose data block is the bytes themselves (BLOB, bytes).
bool IsBinaryValue(const TABSVariant& value);

// Values that hold wide text.
bool IsWideValue(const TABSVariant& value);

// A number stored into an integer column (stored type `type`) must fit it,
// its fraction cut toward zero; raises 30833 naming the field otherwise.
// Other values and columns pass.
void CheckIntegerColumnRange(const TABSVariant& value, TABSBaseType type, const std::string& display_name);

// Whether StoreValueInRecord stores into fields of this type; the rest
// keep the field path.
bool IsRecordLevelType(platform::FieldType type);

// Every type a table can define is one of those; a field of any other
// (a definition no type maps to) raises "Field '%s' is of an unknown
// type" rather than being written in a form of no type.
void CheckRecordLevelTypes(const std::vector<TABSRecordField>& fields);

// A field's value into the record, as the dataset stores a framework
// field's data (nil: NULL): visible field field_no, of the framework type
// with its Size and native DataSize; wide text and time stamps come in the
// form the dataset has already converted them to. scratch is working room,
// kept by the caller.
void StoreNativeFieldValue(TABSLocalCursor& cursor, int32_t field_no, platform::FieldType type, int32_t size,
                           int32_t data_size, const void* data, uint8_t* record, std::vector<uint8_t>& scratch);

// AssignVariantToField's counterpart over the cursor's CurrentRecordBuffer:
// nil raises 30359 "Value is Null"; a NULL value clears the field; a BLOB
// field takes its bytes through the cursor.
void StoreValueInRecord(TABSLocalCursor& cursor, const TABSRecordField& field, const TABSVariant* value,
                        std::vector<uint8_t>& scratch);

// The framework's check before a post: a required field that is NULL
// raises "Field '%s' must have a value".
void CheckRequiredValues(const TABSLocalCursor& cursor, const std::vector<TABSRecordField>& fields,
                         const uint8_t* record);

}  // namespace roz
