// Field definitions: types and sizes, copy, the default-value expression,
// the stored form, and the record layout of the list.
#include "engine/core/schema/field_def.h"

#include <exception>
#include <typeinfo>

#include "engine/core/compression/compressed_blob_stream.h"
#include "engine/core/memory/likely_exact_cast.h"
#include "engine/core/schema/definition_stream.h"
#include "engine/core/errors/exception.h"
#include "engine/core/values/record_address.h"

namespace roz {

namespace ds = definition_stream;

namespace {

// Works out how many bytes a column takes in a record buffer and in a stored record, and copies,
// saves and loads column definitions. SetDataType derives both sizes from the declared type and
// size; the stream carries neither, so a field's load ends by calling it. A default value travels
// as data, and its compiled form is rebuilt after a copy or a load. The list takes its count from
// the base class, then loads the fields one by one and keeps the whole record within 32 bits.
// Offsets are not stored either: CalculateFieldOffsets has to run once the sizes are set, and
// again after fields change.
constexpr int32_t kUnsupportedTypeCode = 30007;

// Bytes of a stored field definition with an empty name, no BLOB settings
// and a null default.
constexpr int32_t kMinStoredFieldSize = 1 + 4 + 1 + 1 + 4 + 4 * 8 + 1 + 2;

// The record-buffer bytes a declared size asks for, without 32-bit wrap.
int64_t UnwrappedDataSize(TABSBaseType base, int32_t size) {
  // A wide string of size 10 needs (10 + 1) * 2 = 22 bytes, a string or byte field of size 10
  // needs 11. The wide test comes first so that a wide type cannot fall into the one-byte rule.
  if (IsWideStringBaseType(base)) return (int64_t{size} + 1) * 2;
  if (IsStringBaseType(base) || base == btBytes || base == btVarBytes) return int64_t{size} + 1;
  return GetBaseTypeSize(base, 0);
}

// Sums in 32 bits as the sizes themselves do: absurd sizes wrap instead of
// overflowing.
int32_t WrappingAdd(int32_t a, int32_t b) {
  // Unsigned addition wraps by definition, whereas overflow of the signed operands would be
  // undefined behaviour.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

TABSFieldDef::~TABSFieldDef() = default;

void TABSFieldDef::SetDataType(TABSAdvancedType declared_type, int32_t size) {
  AdvancedFieldType = declared_type;
  BaseFieldType = AdvancedTypeToBaseType(declared_type);
  if (BaseFieldType == btUnknown) {
    throw EABSException(kUnsupportedTypeCode, "Unsupported data type '%s'", {AdvancedTypeName(declared_type)});
  }
  FieldSize = size;
  DataSize = GetBaseTypeSize(BaseFieldType, FieldSize);
  // A stored record holds only the address of a BLOB, so the two sizes can differ for BLOB types
  // alone. DataSize must be set before this line, which reuses it for the other types.
  StoredSize = IsBlobBaseType(BaseFieldType) ? BlobAddress::kSize : DataSize;
}

void TABSFieldDef::RebuildDefaultValueExpression() {
  // Dropped first, so that a default that has become a constant, or a throw further down, leaves
  // no expression compiled from an earlier value.
  DefaultValueExpression.reset();
  ISQLServices& services = SQLServices();
  bool is_expression = false;
  try {
    is_expression = services.IsDefaultValueExpression(DefaultValue);
  } catch (const std::exception&) {
    // Only an expression can fail to evaluate. Keeping its compiled form lets
    // the table open; the error comes back when an insert applies it.
    is_expression = DefaultValue.IsString() && !DefaultValue.IsNull();
  }
  if (!is_expression) return;
  DefaultValueExpression = services.CreateExpression();
  if (DefaultValueExpression) DefaultValueExpression->ParseValueExpression(DefaultValue.GetAsString());
}

// The sizes and offsets are taken over as they stand, not derived again, so a copy of a laid-out
// field is laid out too. FieldNoReference keeps its value in the target.
void TABSFieldDef::Assign(const TABSMetaObjectDef& source_def) {
  const auto& source = LikelyExactCast<const TABSFieldDef>(source_def);
  TABSMetaObjectDef::Assign(source);
  BaseFieldType = source.BaseFieldType;
  AdvancedFieldType = source.AdvancedFieldType;
  FieldSize = source.FieldSize;
  StoredSize = source.StoredSize;
  DataSize = source.DataSize;
  StoredOffset = source.StoredOffset;
  BufferOffset = source.BufferOffset;
  DefaultValue.Assign(source.DefaultValue, CopyMode::Copy);
  // The compiled expression has a single owner and cannot be shared, so it is compiled anew. This
  // reads the target's own DefaultValue, which must already have been copied.
  RebuildDefaultValueExpression();
  BlobCompressionAlgorithm = source.BlobCompressionAlgorithm;
  BlobCompressionMode = source.BlobCompressionMode;
  BlobBlockSize = source.BlobBlockSize;
  AutoincIncrement = source.AutoincIncrement;
  AutoincInitialValue = source.AutoincInitialValue;
  AutoincMinValue = source.AutoincMinValue;
  AutoincMaxValue = source.AutoincMaxValue;
  AutoincCycled = source.AutoincCycled;
}

// Two null defaults are required, not two equal ones: a field with a default differs even from
// itself. FieldNoReference takes no part, just as Assign leaves it out.
bool TABSFieldDef::SameAs(const TABSFieldDef& other) const noexcept {
  return Name() == other.Name() && ObjectID == other.ObjectID && BaseFieldType == other.BaseFieldType &&
         AdvancedFieldType == other.AdvancedFieldType && FieldSize == other.FieldSize &&
         StoredSize == other.StoredSize && DataSize == other.DataSize && StoredOffset == other.StoredOffset &&
         BufferOffset == other.BufferOffset && DefaultValue.IsNull() && other.DefaultValue.IsNull() &&
         BlobCompressionAlgorithm == other.BlobCompressionAlgorithm &&
         BlobCompressionMode == other.BlobCompressionMode && BlobBlockSize == other.BlobBlockSize &&
         AutoincIncrement == other.AutoincIncrement && AutoincInitialValue == other.AutoincInitialValue &&
         AutoincMinValue == other.AutoincMinValue && AutoincMaxValue == other.AutoincMaxValue &&
         AutoincCycled == other.AutoincCycled;
}

// Writes the members in exactly the order LoadFromStream reads them; a change to one needs the
// same change in the other. The stream has no field tags, so a shifted byte would be read as part
// of the next member.
void TABSFieldDef::SaveToStream(TABSStream& stream) const {
  TABSMetaObjectDef::SaveToStream(stream);
  ds::Write<uint8_t>(stream, static_cast<uint8_t>(BaseFieldType), 10170);
  ds::Write<uint8_t>(stream, static_cast<uint8_t>(AdvancedFieldType), 10171);
  ds::Write<int32_t>(stream, FieldSize, 10172);
  // The BLOB settings are present only for BLOB types. The reader makes the same test on the base
  // type it has just read, so the type codes have to come first.
  if (IsBlobBaseType(BaseFieldType)) {
    ds::Write<uint8_t>(stream, BlobCompressionAlgorithm, 10175);
    ds::Write<uint8_t>(stream, BlobCompressionMode, 10176);
    ds::Write<int32_t>(stream, BlobBlockSize, 10177);
  }
  ds::Write<int64_t>(stream, AutoincIncrement, 30412);
  ds::Write<int64_t>(stream, AutoincInitialValue, 30413);
  ds::Write<int64_t>(stream, AutoincMinValue, 30414);
  ds::Write<int64_t>(stream, AutoincMaxValue, 30415);
  ds::Write<uint8_t>(stream, AutoincCycled, 30416);
  DefaultValue.SaveToStream(stream);
}

void TABSFieldDef::LoadFromStream(TABSStream& stream) {
  TABSMetaObjectDef::LoadFromStream(stream);
  auto base_code = ds::Read<uint8_t>(stream, 10187);
  if (base_code == 0 || base_code > kLastBaseType) ds::ThrowDamaged(10187, "base type", base_code);
  auto declared_code = ds::Read<uint8_t>(stream, 10188);
  auto base = static_cast<TABSBaseType>(base_code);
  auto declared = static_cast<TABSAdvancedType>(declared_code);
  // The range test must stand first: it keeps a code beyond the last declared type from reaching
  // the mapping.
  if (declared_code > kLastAdvancedType || AdvancedTypeToBaseType(declared) != base) {
    ds::ThrowDamaged(10188, "declared type", declared_code);
  }
  auto size = ds::Read<int32_t>(stream, 10189);
  // The size is computed in 64 bits, where it cannot wrap. For a wide string 1073741822 gives
  // 2147483646 and passes; 1073741823 gives 2147483648, one past the 32-bit limit, and is refused.
  if (size < 0 || UnwrappedDataSize(base, size) > std::numeric_limits<int32_t>::max()) {
    ds::ThrowDamaged(10189, "field size", size);
  }
  // Assigned only after the type codes and the size have passed their checks, so a refusal up to
  // here leaves these three members as they were.
  BaseFieldType = base;
  AdvancedFieldType = declared;
  FieldSize = size;
  DefaultValue.Clear(btUnknown);
  if (IsBlobBaseType(BaseFieldType)) {
    const auto algorithm = ds::Read<uint8_t>(stream, 10192);
    if (algorithm > kLastCompressionAlgorithm) ds::ThrowDamaged(10192, "BLOB compression algorithm", algorithm);
    const auto mode = ds::Read<uint8_t>(stream, 10193);
    if (mode > kMaxCompressionMode) ds::ThrowDamaged(10193, "BLOB compression mode", mode);
    const auto block_size = ds::Read<int32_t>(stream, 10194);
    if (block_size < 1 || block_size > kMaxBlobBlockSize) ds::ThrowDamaged(10194, "BLOB block size", block_size);
    // The three settings change together, after the last of them has been checked. A field of
    // another type skips this block and keeps the settings it had.
    BlobCompressionAlgorithm = algorithm;
    BlobCompressionMode = mode;
    BlobBlockSize = block_size;
  }
  AutoincIncrement = ds::Read<int64_t>(stream, 30407);
  AutoincInitialValue = ds::Read<int64_t>(stream, 30408);
  AutoincMinValue = ds::Read<int64_t>(stream, 30409);
  AutoincMaxValue = ds::Read<int64_t>(stream, 30410);
  AutoincCycled = ds::Read<uint8_t>(stream, 30411);
  DefaultValue.LoadFromStream(stream);
  // Needs the default just loaded. A default that fails to evaluate does not stop the load, since
  // the method catches the standard exceptions of that test.
  RebuildDefaultValueExpression();
  // Fills DataSize and StoredSize, which the list's load adds up right after this call.
  SetDataType(AdvancedFieldType, FieldSize);
}

TABSMetaObjectDef& TABSFieldDefs::InternalAddCreated() { return AddNew(); }

// Lets the base list's Assign overwrite an existing field instead of allocating a new one.
// Returning false makes it drop this item and those after it and create new ones.
bool TABSFieldDefs::ReuseItem(TABSMetaObjectDef& item, const TABSMetaObjectDef& source) {
  // A derived definition may hold more than Assign copies.
  if (typeid(item) != typeid(TABSFieldDef)) return false;
  auto& field = static_cast<TABSFieldDef&>(item);
  field.Assign(source);
  // The one member Assign leaves alone: a new definition's.
  field.FieldNoReference = 0;
  return true;
}

// Comes to 46 bytes, so a stored count of 100 is refused unless at least 4600 bytes are left in
// the stream.
int32_t TABSFieldDefs::MinStoredItemSize() const { return kMinStoredFieldSize; }

void TABSFieldDefs::SaveToStream(TABSStream& stream) const {
  TABSMetaObjectDefs::SaveToStream(stream);
  for (int32_t i = 0; i < GetCount(); ++i) GetItem(i).SaveToStream(stream);
}

void TABSFieldDefs::LoadFromStream(TABSStream& stream) {
  // Empties the list and leaves the checked count in ItemCount; the loop below has to create the
  // fields itself.
  TABSMetaObjectDefs::LoadFromStream(stream);
  // Starts with the null bitmap, one bit per field rounded up to whole bytes: 9 fields need (9 +
  // 7) / 8 = 2. The sum is kept in 64 bits so that it can exceed the limit and be caught.
  int64_t record_size = (int64_t{ItemCount} + 7) / 8;
  for (int32_t i = 0; i < ItemCount; ++i) {
    auto field = std::make_unique<TABSFieldDef>();
    field->LoadFromStream(stream);
    // Each field fits 32 bits on its own; together they must too.
    record_size += field->DataSize;
    if (record_size > std::numeric_limits<int32_t>::max()) ds::ThrowDamaged(10189, "record size", record_size);
    AddItem(std::move(field));
  }
}

bool TABSFieldDefs::CopyIsIdentical() const {
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TABSFieldDef& field = GetItem(i);
    // Each test stands for something Assign would not reproduce as it is: members of a derived
    // type, a default that has to be compiled, or a link it does not copy.
    if (typeid(field) != typeid(TABSFieldDef) || !field.DefaultValue.IsNull() ||
        field.DefaultValueExpression != nullptr || field.FieldNoReference != 0) {
      return false;
    }
  }
  // Repeated names make Assign throw, so such a list has no copy at all.
  return NamesDiffer();
}

// Both layouts start after the same bitmap and drift apart at the first BLOB. With a 4-byte field,
// a BLOB and a third field, the bitmap takes 1 byte, the first two start at 1 and 5 in both
// layouts, and the third starts at 5 + 6 = 11 in the stored record but at 5 plus the BLOB's
// DataSize in the buffer.
void TABSFieldDefs::CalculateFieldOffsets() {
  int32_t buffer_offset = GetNullBitmapSize();
  int32_t stored_offset = buffer_offset;
  for (int32_t i = 0; i < GetCount(); ++i) {
    TABSFieldDef& field = GetItem(i);
    field.BufferOffset = buffer_offset;
    field.StoredOffset = stored_offset;
    buffer_offset = WrappingAdd(buffer_offset, field.DataSize);
    stored_offset = WrappingAdd(stored_offset, field.StoredSize);
  }
}

// Adds up the sizes afresh and does not depend on the offsets. Three fields of 4, 8 and 11 bytes
// give 1 + 23 = 24.
int32_t TABSFieldDefs::GetRecordBufferSize() const {
  int32_t size = GetNullBitmapSize();
  for (int32_t i = 0; i < GetCount(); ++i) size = WrappingAdd(size, GetItem(i).DataSize);
  return size;
}

int32_t TABSFieldDefs::GetStoredRecordSize() const {
  int32_t size = GetNullBitmapSize();
  for (int32_t i = 0; i < GetCount(); ++i) size = WrappingAdd(size, GetItem(i).StoredSize);
  return size;
}

// Fields are compared by position, so the same fields in another order differ. One field with a
// default is enough to make the result false.
bool TABSFieldDefs::SameAs(const TABSFieldDefs& other) const noexcept {
  if (GetCount() != other.GetCount()) return false;
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (!GetItem(i).SameAs(other.GetItem(i))) return false;
  }
  return true;
}

}  // namespace roz
