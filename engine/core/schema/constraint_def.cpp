// Constraint definitions: copy, the two stored forms, the list, and the
// constraint of a primary or unique index.
#include "engine/core/schema/constraint_def.h"

#include <array>
#include <string>
#include <typeinfo>

#include "engine/core/memory/likely_exact_cast.h"
#include "engine/core/schema/definition_stream.h"
#include "engine/core/errors/exception.h"
#include "engine/core/schema/index_def.h"

namespace roz {

namespace ds = definition_stream;

namespace {

// Stores, loads, copies and compares table constraints, and derives one from a primary or unique
// index. The list writes a kind byte before each item; on load AddByKind turns that byte into an
// object of the matching class, which then reads its own fields. Template helpers handle the
// fields common to the kinds, with a one-byte text count for NOT NULL and CHECK and a four-byte
// one for UNIQUE and PRIMARY KEY. The stored form has no field tags, so each load must read in
// exactly the order its save wrote.
constexpr int32_t kUnknownKindCode = 30316;
// For a copy that meets a kind AddByKind does not know; a load reports the same case with
// kUnknownKindCode.
constexpr int32_t kNotImplementedCode = 30035;

// The native codes of one direction of a stored form: the three ids, then
// per text the code of its count and of its bytes.
struct FormCodes {
  // In the order FirstID, TableID, TargetObjectID.
  std::array<int32_t, 3> ids;
  // Index 0 is FirstName, 1 TableName and 2 TargetName, here and in bytes.
  std::array<int32_t, 3> counts;
  std::array<int32_t, 3> bytes;
};

// Count and byte codes alternate: FirstName uses 10243 for its count and 10244 for its bytes,
// TableName 10245 and 10246.
constexpr FormCodes kNotNullWrite{{10240, 10241, 10242}, {10243, 10245, 10247}, {10244, 10246, 10248}};
constexpr FormCodes kNotNullRead{{10249, 10250, 10251}, {10252, 10254, 10256}, {10253, 10255, 10257}};
constexpr FormCodes kCheckWrite{{10227, 10228, 10229}, {10221, 10223, 10225}, {10222, 10224, 10226}};
constexpr FormCodes kCheckRead{{10230, 10231, 10232}, {10233, 10235, 10237}, {10234, 10236, 10238}};
constexpr FormCodes kUniqueWrite{{30313, 30314, 30318}, {30315, 30317, 30323}, {30316, 30318, 30324}};
constexpr FormCodes kUniqueRead{{30303, 30304, 30317}, {30305, 30307, 30321}, {30306, 30308, 30322}};

// A text with a one-byte count c = L + 1 can hold at most 254 bytes.
constexpr size_t kMaxByteCountedText = 254;

// Least stored bytes of one list item: the kind byte and a NOT NULL with
// empty texts.
constexpr int32_t kMinStoredConstraintSize = 1 + (1 + 4) + 3 * 4 + 3 * 2;
// Least stored bytes of one UNIQUE column: id, count, length byte.
constexpr int32_t kMinStoredConstraintColumnSize = 4 + 4 + 1;

// The counted text form: c = L + 1 as a Count (u8 or Int32), then the
// length byte and the characters.
template <typename Count>
void WriteCountedText(TABSStream& stream, const ShortString& text, int32_t count_code, int32_t bytes_code) {
  const auto length = static_cast<uint8_t>(text.size());
  // The sum is computed as int, so a 255-byte text gives 256, which an Int32 count holds. As a
  // uint8_t it would wrap to 0, which is why the one-byte forms run CheckByteCountedTexts before
  // they get here. The text "ab" is stored as count 3, length byte 2, then the two characters.
  ds::Write<Count>(stream, static_cast<Count>(length + 1), count_code);
  uint8_t bytes[1 + kMaxShortStringLength];
  bytes[0] = length;
  text.str().copy(reinterpret_cast<char*>(bytes + 1), length);
  WriteStreamBuffer(bytes, length + 1, stream, bytes_code);
}

template <typename Count>
ShortString ReadCountedText(TABSStream& stream, int32_t count_code, int32_t bytes_code) {
  const auto count = static_cast<int32_t>(ds::Read<Count>(stream, count_code));
  // Must come before the read below, because count is the number of bytes put into the fixed stack
  // buffer. A count of 0 is refused too, since even an empty text stores its length byte and so
  // has count 1.
  if (count < 1 || count > static_cast<int32_t>(1 + kMaxShortStringLength)) {
    ds::ThrowDamaged(count_code, "text length", count - 1);
  }
  uint8_t bytes[1 + kMaxShortStringLength];
  ReadStreamBuffer(bytes, count, stream, bytes_code);
  // The length is stored twice and both must agree: count 3 requires a length byte of 2. Otherwise
  // the text would be cut short or take in bytes that were never read.
  if (bytes[0] != count - 1) ds::ThrowDamaged(bytes_code, "text length", bytes[0]);
  return ShortString(std::string_view(reinterpret_cast<const char*>(bytes + 1), bytes[0]));
}

// The part every constraint form shares: base part, three ids, three texts.
template <typename Count>
void SaveCommon(const TABSConstraintDef& def, TABSStream& stream, const FormCodes& codes) {
  // The qualified name bypasses virtual dispatch. A plain def.SaveToStream call would re-enter the
  // derived method that called this helper and recurse without end.
  def.TABSMetaObjectDef::SaveToStream(stream);
  ds::Write<int32_t>(stream, def.FirstID, codes.ids[0]);
  ds::Write<int32_t>(stream, def.TableID, codes.ids[1]);
  ds::Write<int32_t>(stream, def.TargetObjectID, codes.ids[2]);
  WriteCountedText<Count>(stream, def.FirstName, codes.counts[0], codes.bytes[0]);
  WriteCountedText<Count>(stream, def.TableName, codes.counts[1], codes.bytes[1]);
  WriteCountedText<Count>(stream, def.TargetName, codes.counts[2], codes.bytes[2]);
}

template <typename Count>
void LoadCommon(TABSConstraintDef& def, TABSStream& stream, const FormCodes& codes) {
  // Qualified for the same reason as in SaveCommon. The fields are filled one by one, so a failure
  // part way leaves the earlier ones already overwritten.
  def.TABSMetaObjectDef::LoadFromStream(stream);
  def.FirstID = ds::Read<int32_t>(stream, codes.ids[0]);
  def.TableID = ds::Read<int32_t>(stream, codes.ids[1]);
  def.TargetObjectID = ds::Read<int32_t>(stream, codes.ids[2]);
  def.FirstName = ReadCountedText<Count>(stream, codes.counts[0], codes.bytes[0]);
  def.TableName = ReadCountedText<Count>(stream, codes.counts[1], codes.bytes[1]);
  def.TargetName = ReadCountedText<Count>(stream, codes.counts[2], codes.bytes[2]);
}

void CheckByteCountedTexts(const TABSConstraintDef& def, const FormCodes& write_codes) {
  const ShortString* texts[] = {&def.FirstName, &def.TableName, &def.TargetName};
  for (size_t i = 0; i < 3; ++i) {
    if (texts[i]->size() > kMaxByteCountedText) {
      // Reports the code of the count that would not fit, so the error tells which of the three
      // texts is too long.
      throw EABSException(write_codes.counts[i], "Name too long to store in a constraint: '%s' (%d bytes, at most %d)",
                          {texts[i]->str(), texts[i]->size(), kMaxByteCountedText});
    }
  }
}

}  // namespace

void TABSConstraintDef::Assign(const TABSMetaObjectDef& source_def) {
  // The cast comes before any assignment, so a source of the wrong class throws while this
  // definition is still unchanged.
  const auto& source = dynamic_cast<const TABSConstraintDef&>(source_def);
  TABSMetaObjectDef::Assign(source);
  ConstraintKind = source.ConstraintKind;
  FirstName = source.FirstName;
  FirstID = source.FirstID;
  TableName = source.TableName;
  TableID = source.TableID;
  TargetName = source.TargetName;
  TargetObjectID = source.TargetObjectID;
}

bool TABSConstraintDef::SameAs(const TABSConstraintDef& other) const noexcept {
  // Comparing the dynamic types makes a PRIMARY KEY differ from a UNIQUE with equal fields. It
  // also lets the overrides use static_cast on other once this has returned true.
  return typeid(*this) == typeid(other) && Name() == other.Name() && ObjectID == other.ObjectID &&
         ConstraintKind == other.ConstraintKind && FirstName == other.FirstName && FirstID == other.FirstID &&
         TableName == other.TableName && TableID == other.TableID && TargetName == other.TargetName &&
         TargetObjectID == other.TargetObjectID;
}

void TABSConstraintDefNotNull::CheckStorable() const { CheckByteCountedTexts(*this, kNotNullWrite); }

void TABSConstraintDefNotNull::SaveToStream(TABSStream& stream) const {
  // The list has already checked its items, but a definition saved on its own has not been.
  // Checking first keeps a refused text from leaving a half-written base part.
  CheckStorable();
  SaveCommon<uint8_t>(*this, stream, kNotNullWrite);
}

void TABSConstraintDefNotNull::LoadFromStream(TABSStream& stream) {
  LoadCommon<uint8_t>(*this, stream, kNotNullRead);
}

void TABSConstraintDefCheck::Assign(const TABSMetaObjectDef& source_def) {
  TABSConstraintDef::Assign(source_def);
  // A constraint of another class passes the base Assign, but has no bounds to give; MinValue and
  // MaxValue then keep their values.
  if (const auto* source = dynamic_cast<const TABSConstraintDefCheck*>(&source_def)) {
    MinValue.Assign(source->MinValue, CopyMode::Copy);
    MaxValue.Assign(source->MaxValue, CopyMode::Copy);
  }
}

bool TABSConstraintDefCheck::SameAs(const TABSConstraintDef& other) const noexcept {
  if (!TABSConstraintDef::SameAs(other)) return false;
  const auto& check = static_cast<const TABSConstraintDefCheck&>(other);
  // Bounds are not compared with each other: two checks that both say 1 to 10 are reported as
  // different, and so is a bounded check compared with itself. True therefore means that neither
  // side has a bound.
  return MinValue.IsNull() && MaxValue.IsNull() && check.MinValue.IsNull() && check.MaxValue.IsNull();
}

void TABSConstraintDefCheck::CheckStorable() const { CheckByteCountedTexts(*this, kCheckWrite); }

void TABSConstraintDefCheck::SaveToStream(TABSStream& stream) const {
  CheckStorable();
  SaveCommon<uint8_t>(*this, stream, kCheckWrite);
  MinValue.SaveToStream(stream);
  MaxValue.SaveToStream(stream);
}

void TABSConstraintDefCheck::LoadFromStream(TABSStream& stream) {
  LoadCommon<uint8_t>(*this, stream, kCheckRead);
  MinValue.LoadFromStream(stream);
  MaxValue.LoadFromStream(stream);
}

void TABSConstraintDefUnique::Assign(const TABSMetaObjectDef& source_def) {
  TABSConstraintDef::Assign(source_def);
  // A PRIMARY KEY source matches as well, since its class derives from this one.
  if (const auto* source = dynamic_cast<const TABSConstraintDefUnique*>(&source_def)) Columns = source->Columns;
}

bool TABSConstraintDefUnique::SameAs(const TABSConstraintDef& other) const noexcept {
  if (!TABSConstraintDef::SameAs(other)) return false;
  const auto& unique = static_cast<const TABSConstraintDefUnique&>(other);
  if (Columns.size() != unique.Columns.size()) return false;
  // Columns are compared by position, so keys on (A, B) and (B, A) differ.
  for (size_t i = 0; i < Columns.size(); ++i) {
    if (Columns[i].FieldName != unique.Columns[i].FieldName ||
        Columns[i].FieldObjectID != unique.Columns[i].FieldObjectID) {
      return false;
    }
  }
  return true;
}

void TABSConstraintDefUnique::SaveToStream(TABSStream& stream) const {
  // No CheckStorable call is needed: the Int32 count can hold the 256 of the longest ShortString.
  SaveCommon<int32_t>(*this, stream, kUniqueWrite);
  ds::Write<int32_t>(stream, static_cast<int32_t>(Columns.size()), 30319);
  for (const TABSConstraintColumn& column : Columns) {
    ds::Write<int32_t>(stream, column.FieldObjectID, 30320);
    WriteCountedText<int32_t>(stream, column.FieldName, 30321, 30322);
  }
}

void TABSConstraintDefUnique::LoadFromStream(TABSStream& stream) {
  LoadCommon<int32_t>(*this, stream, kUniqueRead);
  auto count = ds::Read<int32_t>(stream, 30309);
  // Tested before the vector is sized, so that a damaged count does not cause a huge allocation. A
  // column takes at least 9 bytes, so 1000 columns need 9000 bytes in the stream.
  ds::CheckCount(stream, count, kMinStoredConstraintColumnSize, 30309, "column count");
  // Replaces any columns from before the load, so loading twice does not accumulate them.
  Columns.assign(static_cast<size_t>(count), TABSConstraintColumn{});
  for (TABSConstraintColumn& column : Columns) {
    column.FieldObjectID = ds::Read<int32_t>(stream, 30310);
    column.FieldName = ReadCountedText<int32_t>(stream, 30311, 30312);
  }
}

TABSConstraintDefNotNull& TABSConstraintDefs::AddNotNull() { return AddNew<TABSConstraintDefNotNull>(); }

TABSConstraintDefCheck& TABSConstraintDefs::AddCheck() { return AddNew<TABSConstraintDefCheck>(); }

TABSConstraintDefPrimary& TABSConstraintDefs::AddPrimary() { return AddNew<TABSConstraintDefPrimary>(); }

TABSConstraintDefUnique& TABSConstraintDefs::AddUnique() { return AddNew<TABSConstraintDefUnique>(); }

TABSConstraintDef* TABSConstraintDefs::AddByKind(uint8_t kind) {
  switch (kind) {
    case kConstraintPrimary: return &AddPrimary();
    case kConstraintUnique: return &AddUnique();
    case kConstraintNotNull: return &AddNotNull();
    case kConstraintCheck: return &AddCheck();
    // Kind 1 ends up here too, as no constraint uses it. Nothing has been appended in this case.
    default: return nullptr;
  }
}

// Comes to 24 bytes: kind 1, base part 5, ids 12, and 2 for each of three empty texts. The other
// forms are larger, CHECK by its two bounds and UNIQUE by its wider counts and column count.
int32_t TABSConstraintDefs::MinStoredItemSize() const { return kMinStoredConstraintSize; }

void TABSConstraintDefs::SaveToStream(TABSStream& stream) const {
  for (int32_t i = 0; i < GetCount(); ++i) GetItem(i).CheckStorable();
  TABSMetaObjectDefs::SaveToStream(stream);
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TABSConstraintDef& item = GetItem(i);
    // Written ahead of the item because the loader must know the class before it can read the
    // rest.
    ds::Write<uint8_t>(stream, item.ConstraintKind, 10219);
    item.SaveToStream(stream);
  }
}

void TABSConstraintDefs::LoadFromStream(TABSStream& stream) {
  TABSMetaObjectDefs::LoadFromStream(stream);
  // The bound is the stored count left by the base load, not the number of items appended so far.
  for (int32_t i = 0; i < ItemCount; ++i) {
    auto kind = ds::Read<uint8_t>(stream, 10220);
    TABSConstraintDef* item = AddByKind(kind);
    // Loading cannot skip an unknown item, because its length is not stored. Items read before it
    // stay in the list.
    if (item == nullptr) throw EABSException(kUnknownKindCode, "Unknown Constraint Type: '%d'", {kind});
    // Appended before it is read: a constraint that fails stays in the list.
    item->LoadFromStream(stream);
  }
}

void TABSConstraintDefs::Assign(const TABSMetaObjectDefs& source_defs) {
  const auto& source = LikelyExactCast<const TABSConstraintDefs>(source_defs);
  Clear();
  for (int32_t i = 0; i < source.GetCount(); ++i) {
    const TABSConstraintDef& item = source.GetItem(i);
    TABSConstraintDef* copy = AddByKind(item.ConstraintKind);
    if (copy == nullptr) throw EABSException(kNotImplementedCode, "Not implemented yet");
    // A virtual call, so bounds or key columns are copied along with the common fields. If a later
    // item has an invalid kind, the copies made so far remain and the former content is already
    // gone.
    copy->Assign(item);
  }
}

bool TABSConstraintDefs::SameAs(const TABSConstraintDefs& other) const noexcept {
  if (GetCount() != other.GetCount()) return false;
  // Order matters: the same constraints in another sequence compare as different.
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (!GetItem(i).SameAs(other.GetItem(i))) return false;
  }
  return true;
}

TABSConstraintDef* ConvertIndexDefsToConstraints(const TABSIndexDef& index_def, TABSConstraintDefs& constraint_defs) {
  TABSConstraintDefUnique* constraint = nullptr;
  std::string name;
  // Tested first, so an index with both flags set yields just the primary key constraint.
  if (index_def.Primary != 0) {
    constraint = &constraint_defs.AddPrimary();
    name = "C_PK";
  } else if (index_def.Unique != 0) {
    constraint = &constraint_defs.AddUnique();
    name = "C_Unique";
  } else {
    return nullptr;
  }
  constraint->TargetName = index_def.Name();
  constraint->TargetObjectID = index_def.ObjectID;
  for (const TABSIndexColumn& column : index_def.Columns) {
    // The column is tied to its field by name; the object id is left at 0. A primary index on Id
    // and Name ends with the name "C_PK$Id$Name".
    constraint->Columns.push_back(TABSConstraintColumn{column.FieldName, 0});
    name += '$';
    name += column.FieldName.str();
  }
  constraint->SetName(name);
  // Points at the item already appended to constraint_defs. FirstName, TableName and their ids
  // keep their defaults, for the caller to fill if needed.
  return constraint;
}

}  // namespace roz
