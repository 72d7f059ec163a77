// TABSFieldDef and TABSFieldDefs: a table's columns and its record layout.
//
// Record layout: with n fields a null bitmap of ceil(n / 8) bytes (bit i,
// least significant first, set when field i is null) starts both a record
// buffer and a stored record; the fields follow packed in list order, each
// DataSize bytes in a buffer and StoredSize bytes in a stored record (a
// BLOB field keeps its 6-byte BLOB address there).
//
// Stored form of a field definition (write / read codes):
//   base part (meta_object_def.h)
//   u8     BaseFieldType               10170 / 10187
//   u8     AdvancedFieldType           10171 / 10188
//   Int32  FieldSize                   10172 / 10189
//   only for BLOB base types:
//     u8     BlobCompressionAlgorithm  10175 / 10192
//     u8     BlobCompressionMode       10176 / 10193
//     Int32  BlobBlockSize             10177 / 10194
//   Int64  AutoincIncrement            30412 / 30407
//   Int64  AutoincInitialValue         30413 / 30408
//   Int64  AutoincMinValue             30414 / 30409
//   Int64  AutoincMaxValue             30415 / 30410
//   u8     AutoincCycled               30416 / 30411
//   DefaultValue in the stream form of TABSVariant
// A load refuses a declared type that is unknown or does not map onto the
// stored base type, a FieldSize that is negative or makes the field's
// buffer size overflow, and BLOB settings outside the ranges of
// compressed_blob_stream.h, each with its reading site's code.
//
// Stored form of the list: Int32 count (10158 / 10159), then each field.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "engine/core/values/data_types.h"
#include "engine/core/schema/meta_object_def.h"
#include "engine/core/services/sql_services.h"
#include "engine/core/values/variant.h"

namespace roz {

// The length of a VARBYTES value kept in `size` bytes padded with zeros:
// up to its last non-zero byte.
inline int32_t VarBytesLength(const uint8_t* bytes, int32_t size) {
  while (size > 0 && bytes[size - 1] == 0) --size;
  return size;
}

class TABSFieldDef : public TABSMetaObjectDef {
 public:
  TABSFieldDef() = default;
  ~TABSFieldDef() override;

  // Sets both type codes, FieldSize and the two sizes; a declared type
  // without a base type raises 30007 "Unsupported data type '%s'". The
  // default-value expression is left as it is.
  void SetDataType(TABSAdvancedType declared_type, int32_t size);
  // Compiles DefaultValue into DefaultValueExpression when it is an
  // expression default; a constant gets none. Run after a copy or a load.
  void RebuildDefaultValueExpression();

  // The source must be a field definition (else std::bad_cast).
  void Assign(const TABSMetaObjectDef& source) override;
  void LoadFromStream(TABSStream& stream) override;
  void SaveToStream(TABSStream& stream) const override;
  // Whether Assign from `other` would leave this definition as it is. A
  // default value on either side counts as a difference.
  bool SameAs(const TABSFieldDef& other) const noexcept;

  // The most bytes of the value in a record buffer: a BYTES(n) or
  // VARBYTES(n) field keeps one spare byte after its n bytes, which is no
  // part of the value.
  int32_t ValueSize() const {
    return (BaseFieldType == btBytes || BaseFieldType == btVarBytes) && DataSize > 0 ? DataSize - 1 : DataSize;
  }
  // The bytes of the value that starts at `value` in a record buffer:
  // ValueSize, but a VARBYTES value, whose length the record does not keep,
  // ends after its last non-zero byte (VarBytesLength).
  int32_t ValueLength(const uint8_t* value) const {
    return BaseFieldType == btVarBytes ? VarBytesLength(value, ValueSize()) : ValueSize();
  }

  TABSBaseType BaseFieldType = btUnknown;
  TABSAdvancedType AdvancedFieldType = atUnknown;
  int32_t FieldSize = 0;     // characters or bytes of a sized type; else 0
  int32_t StoredSize = 0;    // bytes in a stored record
  int32_t DataSize = 0;      // bytes in a record buffer
  int32_t StoredOffset = 0;  // valid after the list's CalculateFieldOffsets
  int32_t BufferOffset = 0;
  int32_t FieldNoReference = 0;  // in a cursor's visible fields: the table field shown; never copied
  TABSVariant DefaultValue;      // null: no default
  std::unique_ptr<IExpression> DefaultValueExpression;
  uint8_t BlobCompressionAlgorithm = 0;  // 0 NONE, 1 ZLIB, 2 BZIP, 3 PPM
  uint8_t BlobCompressionMode = 0;
  int32_t BlobBlockSize = 102400;
  int64_t AutoincIncrement = 1;  // 0 counts as 1
  int64_t AutoincInitialValue = 0;
  int64_t AutoincMinValue = 0;
  int64_t AutoincMaxValue = std::numeric_limits<int64_t>::max();  // 0: no limit
  uint8_t AutoincCycled = 0;
};

class TABSFieldDefs : public TABSTypedDefs<TABSFieldDef> {
 public:
  TABSFieldDef& AddCreated() { return static_cast<TABSFieldDef&>(InternalAddCreated()); }

  void LoadFromStream(TABSStream& stream) override;
  void SaveToStream(TABSStream& stream) const override;

  // Fills BufferOffset and StoredOffset of every field.
  void CalculateFieldOffsets();
  int32_t GetNullBitmapSize() const { return (GetCount() + 7) / 8; }
  int32_t GetRecordBufferSize() const;  // bitmap + sum of DataSize
  int32_t GetStoredRecordSize() const;  // bitmap + sum of StoredSize
  // Same count, and every definition SameAs the one at its position.
  bool SameAs(const TABSFieldDefs& other) const noexcept;
  // Whether Assign from this list would succeed and give a copy equal to it
  // in every member, with nothing compiled on the way: the names differ and
  // no field has a default value, a compiled default or a visible-field
  // link. Such a list can be handed on instead of a copy.
  bool CopyIsIdentical() const;

 protected:
  TABSMetaObjectDef& InternalAddCreated() override;
  bool ReuseItem(TABSMetaObjectDef& item, const TABSMetaObjectDef& source) override;
  const char* ClassName() const override { return "TABSFieldDefs"; }
  int32_t MinStoredItemSize() const override;
};

}  // namespace roz
