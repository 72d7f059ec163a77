// The tests' store of an engine value into a field, in the engine's own form.
#include "tests/support/assign_value.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "engine/core/errors/exception.h"
#include "engine/core/values/data_types.h"
#include "engine/core/values/variant.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/records/record_values.h"
#include "platform/db/field.h"

namespace roz::testing {

namespace {

using platform::Bytes;

// Takes exactly DataSize bytes, so zero bytes inside the value are kept.
Bytes RawBytes(const TABSVariant& value) {
  const auto* data = static_cast<const uint8_t*>(value.Data());
  return Bytes(data, data + value.DataSize());
}

Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Two bytes per UTF-16 unit in memory order, with no terminator: a text of two units gives four
// bytes.
Bytes WideBytes(const std::u16string& text) {
  Bytes bytes(text.size() * 2);
  // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
  return bytes;
}

// The engine's base type behind a dataset field; btUnknown when the field
// is not one of an engine dataset.
TABSBaseType StoredBaseType(const platform::Field& field) {
  // The cast gives nullptr for a dataset of another kind, and a dataset without a cursor has no
  // definitions to look in.
  const auto* dataset = dynamic_cast<const TABSDataSet*>(field.GetDataSet());
  if (dataset == nullptr || dataset->Cursor() == nullptr || field.FieldNo() <= 0) return btUnknown;
  const TABSFieldDefs& defs = dataset->Cursor()->VisibleFieldDefs;
  // Field numbers count from 1 and definitions from 0, so field 3 is definition 2.
  const int32_t index = field.FieldNo() - 1;
  if (index >= defs.GetCount()) return btUnknown;
  return defs.GetItem(index).BaseFieldType;
}

// A memo holds text: the value's text, with no terminator to cut.
void AssignMemo(const TABSVariant& value, platform::Field& field) {
  // The column decides the form, not the value: the text "ab" is stored as four bytes in a wide
  // memo and as two in another.
  if (StoredBaseType(field) == btWideMemo) {
    field.WriteBlob(WideBytes(value.GetAsWideString()));
  } else {
    field.WriteBlob(TextBytes(value.GetAsString()));
  }
}

// A BLOB takes binary values as they are and text without its terminator.
void AssignBlob(const TABSVariant& value, platform::Field& field) {
  // Binary comes first, so such bytes are never converted to text, even for a wide memo column.
  if (IsBinaryValue(value)) {
    field.WriteBlob(RawBytes(value));
  } else if (IsWideValue(value) || StoredBaseType(field) == btWideMemo) {
    field.WriteBlob(WideBytes(value.GetAsWideString()));
  } else {
    field.WriteBlob(TextBytes(value.GetAsString()));
  }
}

}  // namespace

void AssignVariantToField(const TABSVariant* value, platform::Field& field) {
  // A missing value is an error, unlike a value that is present but NULL, which clears the field
  // below.
  if (value == nullptr) throw EABSException(30359, "Value is Null");
  if (value->IsNull()) {
    field.Clear();
    return;
  }
  // Checked ahead of the switch, so a value refused here leaves the field as it was. The stored
  // base type is passed because the field's own type does not carry it.
  CheckIntegerColumnRange(*value, StoredBaseType(field), field.DisplayName());
  switch (field.DataType()) {
    case platform::ftInteger: field.SetAsInteger(value->GetAsInt32()); return;
    case platform::ftSmallint:
    case platform::ftWord:
    case platform::ftAutoInc:
    // The four types share the 64-bit path, so a value such as 3000000000 is not cut to 32 bits on
    // the way.
    case platform::ftLargeint: field.SetAsLargeInt(value->GetAsInt64()); return;
    case platform::ftBoolean: field.SetAsBoolean(value->GetAsBoolean() != 0); return;
    case platform::ftFloat:
    case platform::ftCurrency:
    case platform::ftBCD:
    case platform::ftFMTBcd: field.SetAsFloat(value->GetAsDouble()); return;
    case platform::ftDate: field.SetAsDateTime(value->GetAsDate()); return;
    case platform::ftTime: field.SetAsDateTime(value->GetAsTime()); return;
    case platform::ftDateTime:
    case platform::ftTimeStamp: field.SetAsDateTime(value->GetAsTimeStamp()); return;
    case platform::ftString:
    case platform::ftFixedChar:
    case platform::ftGuid: field.SetAsEngineString(value->GetAsString()); return;
    case platform::ftWideString: field.SetAsWideString(value->GetAsWideString()); return;
    case platform::ftBytes:
    case platform::ftVarBytes:
      // A value that is not binary is stored as its characters: the text "12" becomes the bytes
      // 0x31 0x32.
      field.SetValue(IsBinaryValue(*value) ? RawBytes(*value) : TextBytes(value->GetAsString()));
      return;
    case platform::ftMemo:
    case platform::ftFmtMemo: AssignMemo(*value, field); return;
    default:
      // Reached by types without a case above; the memo types have already been handled, so their
      // text never goes through AssignBlob.
      if (field.IsBlob()) {
        AssignBlob(*value, field);
      } else {
        field.SetAsVariant(value->GetAsVariant());
      }
      return;
  }
}

}  // namespace roz::testing
