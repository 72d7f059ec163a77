// Constraint definitions (PRIMARY KEY, UNIQUE, NOT NULL, CHECK), their list,
// and the constraint that a primary or unique index stands for.
//
// Every constraint carries, after the base part: FirstName, FirstID (never
// filled by the system), TableName, TableID (never filled), TargetName (the
// field of a NOT NULL or CHECK, the index of a UNIQUE or PRIMARY KEY) and
// TargetObjectID.
//
// Stored form of NOT NULL and CHECK:
//   base part (meta_object_def.h)
//   Int32  FirstID, Int32 TableID, Int32 TargetObjectID
//   FirstName, TableName, TargetName, each as u8 c = L + 1 followed by c
//   bytes: the length byte L and the L characters
//   CHECK only: MinValue, then MaxValue, in the stream form of TABSVariant
// c must fit one byte, so these texts hold at most 254 bytes: a longer one
// is refused before the list writes anything, and c = 0 is refused on load.
//
//                 write codes                     read codes
//                 ids            texts (c, bytes) ids            texts (c, bytes)
//   NOT NULL      10240-10242    10243-10248      10249-10251    10252-10257
//   CHECK         10227-10229    10221-10226      10230-10232    10233-10238
//
// Stored form of UNIQUE and PRIMARY KEY:
//   base part
//   Int32  FirstID, Int32 TableID, Int32 TargetObjectID
//                                    write 30313, 30314, 30318  read 30303, 30304, 30317
//   FirstName, TableName, TargetName, each as Int32 c = L + 1 followed by
//   the length byte L and the L characters
//                                    write 30315-30318, 30323, 30324
//                                    read  30305-30308, 30321, 30322
//   Int32  column count              write 30319  read 30309
//   per column: Int32 field object id, Int32 c, the c bytes of the name
//                                    write 30320-30322  read 30310-30312
// A load refuses c outside 1-256, a length byte other than c - 1, and a
// column count the stream cannot hold.
//
// Stored form of the list: Int32 count (10158 / 10159), then per item a u8
// ConstraintKind (write 10219, read 10220) and the item's form. An unknown
// kind byte raises 30316 "Unknown Constraint Type: '%d'".
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/schema/meta_object_def.h"
#include "engine/core/values/variant.h"

namespace roz {

class TABSIndexDef;

enum : uint8_t {
  kConstraintPrimary = 0,
  kConstraintUnique = 2,
  kConstraintNotNull = 3,
  kConstraintCheck = 4,
};

class TABSConstraintDef : public TABSMetaObjectDef {
 public:
  // The source must be a constraint definition (else std::bad_cast).
  void Assign(const TABSMetaObjectDef& source) override;
  // Whether Assign from `other` would leave this definition as it is.
  virtual bool SameAs(const TABSConstraintDef& other) const noexcept;
  // Refuses, before anything is written, a text the stored form cannot hold.
  virtual void CheckStorable() const {}

  uint8_t ConstraintKind;
  ShortString FirstName;
  int32_t FirstID = 0;
  ShortString TableName;
  int32_t TableID = 0;
  ShortString TargetName;
  int32_t TargetObjectID = 0;

 protected:
  TABSConstraintDef(uint8_t kind, int32_t object_id) : TABSMetaObjectDef(object_id), ConstraintKind(kind) {}
};

class TABSConstraintDefNotNull : public TABSConstraintDef {
 public:
  TABSConstraintDefNotNull() : TABSConstraintDef(kConstraintNotNull, 0) {}

  void CheckStorable() const override;
  void LoadFromStream(TABSStream& stream) override;
  void SaveToStream(TABSStream& stream) const override;
};

// A range check on one field; a null bound is absent.
class TABSConstraintDefCheck : public TABSConstraintDef {
 public:
  TABSConstraintDefCheck() : TABSConstraintDef(kConstraintCheck, 0) {}

  void Assign(const TABSMetaObjectDef& source) override;
  // A bound on either side counts as a difference.
  bool SameAs(const TABSConstraintDef& other) const noexcept override;
  void CheckStorable() const override;
  void LoadFromStream(TABSStream& stream) override;
  void SaveToStream(TABSStream& stream) const override;

  TABSVariant MinValue;
  TABSVariant MaxValue;
};

struct TABSConstraintColumn {
  ShortString FieldName;
  int32_t FieldObjectID = 0;
};

class TABSConstraintDefUnique : public TABSConstraintDef {
 public:
  TABSConstraintDefUnique() : TABSConstraintDef(kConstraintUnique, -1) {}

  void Assign(const TABSMetaObjectDef& source) override;
  bool SameAs(const TABSConstraintDef& other) const noexcept override;
  void LoadFromStream(TABSStream& stream) override;
  void SaveToStream(TABSStream& stream) const override;

  std::vector<TABSConstraintColumn> Columns;

 protected:
  explicit TABSConstraintDefUnique(uint8_t kind) : TABSConstraintDef(kind, -1) {}
};

class TABSConstraintDefPrimary : public TABSConstraintDefUnique {
 public:
  TABSConstraintDefPrimary() : TABSConstraintDefUnique(kConstraintPrimary) {}
};

class TABSConstraintDefs : public TABSTypedDefs<TABSConstraintDef> {
 public:
  TABSConstraintDefNotNull& AddNotNull();
  TABSConstraintDefCheck& AddCheck();
  TABSConstraintDefPrimary& AddPrimary();
  TABSConstraintDefUnique& AddUnique();

  void LoadFromStream(TABSStream& stream) override;
  // Checks every item first, so a refused text leaves the stream untouched.
  void SaveToStream(TABSStream& stream) const override;
  // A copy of each source item by its kind, without a duplicate-name test;
  // an invalid kind raises 30035 "Not implemented yet".
  void Assign(const TABSMetaObjectDefs& source) override;
  // Same count, and every definition SameAs the one at its position.
  bool SameAs(const TABSConstraintDefs& other) const noexcept;

 protected:
  const char* ClassName() const override { return "TABSConstraintDefs"; }
  int32_t MinStoredItemSize() const override;

 private:
  // Appends a new definition of the kind; nullptr for an invalid kind.
  TABSConstraintDef* AddByKind(uint8_t kind);
};

// For a primary (else unique) index, appends the constraint that it
// enforces, named "C_PK" (else "C_Unique") followed by "$" and each column's
// field name, cut to 255 bytes; other indexes give nullptr.
TABSConstraintDef* ConvertIndexDefsToConstraints(const TABSIndexDef& index_def, TABSConstraintDefs& constraint_defs);

}  // namespace roz
