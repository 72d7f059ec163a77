// Index definitions: columns, copy, stored form, and the search for an
// index that serves a set of columns.
#include "engine/core/schema/index_def.h"

#include <stdexcept>
#include <typeinfo>

#include "engine/core/values/data_types.h"
#include "engine/core/schema/definition_stream.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/schema/field_def.h"
#include "platform/text/case_mapping.h"

namespace roz {

namespace ds = definition_stream;

namespace {

// Holds the key columns of a table's indexes, saves and loads them, and picks an index that can
// serve a requested set of columns. Columns come from parallel lists of names, orders and cases,
// from a stream, or from a copy of another definition. Temporary indexes live in the same list as
// the others but are left out when it is saved, and a search sees them only for the session that
// owns them. The search compares the request with the leading columns of each index in list order
// and stops at the first that fits.
constexpr int32_t kNilNamesCode = 10389;
constexpr int32_t kNilOrdersCode = 10390;
constexpr int32_t kNilCasesCode = 10391;
constexpr int32_t kOrdersLengthCode = 10278;  // lists given to SetColumnsFromLists
constexpr int32_t kCasesLengthCode = 10279;
constexpr int32_t kFindOrdersLengthCode = 10276;  // lists given to FindIndexForColumns
constexpr int32_t kFindCasesLengthCode = 10277;

// The value written for a true flag. The search takes any non-zero byte as true, but SameAs
// compares the bytes themselves, so 1 and 0xFF count as different there.
constexpr uint8_t kTrue = 0xFF;
constexpr int32_t kDefaultMaxIndexedSize = 20;
// Bytes of a stored index definition with an empty name and no columns,
// and of one column with an empty name.
constexpr int32_t kMinStoredIndexSize = 1 + 4 + 3 + 4 + 4;
// Comes to 7 bytes: the name's length byte, two flags and the indexed size.
constexpr int32_t kMinStoredColumnSize = 1 + 1 + 1 + 4;

// The code passed in tells the caller which list was wrong; L1 in the message is the number of
// names, L2 the length of the other list.
void CheckSameLength(size_t names, size_t other, int32_t native_code) {
  if (names != other) {
    throw EABSException(native_code, "Error - different lists length. L1 = %d, L2 = %d", {names, other});
  }
}

// Whether column matches the requested name (already ASCII upper-cased),
// order and case entries.
bool ColumnServes(const TABSIndexColumn& column, const std::string& upper_name, const std::string& order,
                  const std::string& case_entry, const TABSFieldDefs& field_defs) {
  // The column's name is upper-cased here because the caller has prepared only the requested one.
  if (platform::AsciiUpperCase(column.FieldName) != upper_name) return false;
  // Only the exact words restrict the direction. An empty or other entry passes both tests and
  // accepts either.
  if (order == "ASC" && column.Descending != 0) return false;
  if (order == "DESC" && column.Descending == 0) return false;
  // Asks for the flag whatever the column's type is, unlike the opposite request below.
  if (case_entry == "NO_CASE") return column.CaseInsensitive != 0;
  if (case_entry == "CASE") {
    // Case matters only for text, so a case-insensitive flag on a number does not rule the index
    // out. A column whose field is not in the list is accepted as well.
    const TABSFieldDef* field = field_defs.FindByName(column.FieldName);
    if (field != nullptr && IsStringBaseType(field->BaseFieldType) && column.CaseInsensitive != 0) return false;
  }
  return true;
}

}  // namespace

TABSIndexColumn& TABSIndexDef::GetColumn(int32_t index) {
  // The cast only takes back the const added for the call: this overload runs on a non-const
  // definition, so its columns may be changed. The bounds check stays in one place.
  return const_cast<TABSIndexColumn&>(static_cast<const TABSIndexDef&>(*this).GetColumn(index));
}

const TABSIndexColumn& TABSIndexDef::GetColumn(int32_t index) const {
  if (index < 0 || index >= GetColumnCount()) {
    throw std::out_of_range(FormatText("List index out of bounds (%d)", {index}));
  }
  return Columns[index];
}

// A negative count empties the list; converted to size_t directly it would become a huge size.
void TABSIndexDef::SetColumnCount(int32_t count) { Columns.resize(count < 0 ? 0 : static_cast<size_t>(count)); }

void TABSIndexDef::SetColumnsFromLists(const std::vector<std::string>& field_names,
                                       const std::vector<std::string>& orders,
                                       const std::vector<std::string>& cases) {
  // Both lengths are checked before any column changes, so a mismatch leaves the definition as it
  // was and the loop can index all three lists by the names' count.
  CheckSameLength(field_names.size(), orders.size(), kOrdersLengthCode);
  CheckSameLength(field_names.size(), cases.size(), kCasesLengthCode);
  SetColumnCount(static_cast<int32_t>(field_names.size()));
  for (size_t j = 0; j < field_names.size(); ++j) {
    // Columns kept by the resize still hold old values, so all four members are set. Names A and B
    // with orders "ASC", "DESC" and cases "CASE", "NO_CASE" make A ascending and case-sensitive, B
    // descending and case-insensitive; "desc" in lower case would give an ascending column.
    TABSIndexColumn& column = Columns[j];
    column.FieldName = field_names[j];
    column.Descending = orders[j] == "DESC" ? kTrue : 0;
    column.CaseInsensitive = cases[j] == "NO_CASE" ? kTrue : 0;
    column.MaxIndexedSize = kDefaultMaxIndexedSize;
  }
}

void TABSIndexDef::Assign(const TABSMetaObjectDef& source_def) {
  // A definition of another kind throws std::bad_cast here, before any member has changed.
  const auto& source = dynamic_cast<const TABSIndexDef&>(source_def);
  TABSMetaObjectDef::Assign(source);
  IndexKind = source.IndexKind;
  Unique = source.Unique;
  Primary = source.Primary;
  RootPageNo = source.RootPageNo;
  Temporary = source.Temporary;
  OwnerSessionID = source.OwnerSessionID;
  ChangeStamp = source.ChangeStamp;
  Columns = source.Columns;
}

// Covers the members Assign copies, including those that are never stored, such as ChangeStamp.
// Columns must agree in order too, since their order is the key order.
bool TABSIndexDef::SameAs(const TABSIndexDef& other) const noexcept {
  if (Name() != other.Name() || ObjectID != other.ObjectID || IndexKind != other.IndexKind ||
      Unique != other.Unique || Primary != other.Primary || RootPageNo != other.RootPageNo ||
      Temporary != other.Temporary || OwnerSessionID != other.OwnerSessionID || ChangeStamp != other.ChangeStamp ||
      Columns.size() != other.Columns.size()) {
    return false;
  }
  for (size_t i = 0; i < Columns.size(); ++i) {
    const TABSIndexColumn& a = Columns[i];
    const TABSIndexColumn& b = other.Columns[i];
    if (a.FieldName != b.FieldName || a.Descending != b.Descending || a.CaseInsensitive != b.CaseInsensitive ||
        a.MaxIndexedSize != b.MaxIndexedSize) {
      return false;
    }
  }
  return true;
}

// Writes nothing about Temporary, so a temporary index saved through this method would load as a
// permanent one. The list's SaveToStream is what leaves such indexes out.
void TABSIndexDef::SaveToStream(TABSStream& stream) const {
  TABSMetaObjectDef::SaveToStream(stream);
  ds::Write<uint8_t>(stream, IndexKind, 10344);
  ds::Write<uint8_t>(stream, Unique, 10345);
  ds::Write<uint8_t>(stream, Primary, 10346);
  ds::Write<int32_t>(stream, GetColumnCount(), 10347);
  // Stands between the count and the columns, and the column check in LoadFromStream counts on
  // these 4 bytes.
  ds::Write<int32_t>(stream, RootPageNo, 10348);
  for (const TABSIndexColumn& column : Columns) {
    auto length = static_cast<uint8_t>(column.FieldName.size());
    WriteStreamBuffer(&length, 1, stream, 10354);
    WriteStreamBuffer(column.FieldName.data(), length, stream, 10355);
    ds::Write<uint8_t>(stream, column.Descending, 10356);
    ds::Write<uint8_t>(stream, column.CaseInsensitive, 10357);
    ds::Write<int32_t>(stream, column.MaxIndexedSize, 20169);
  }
}

void TABSIndexDef::LoadFromStream(TABSStream& stream) {
  TABSMetaObjectDef::LoadFromStream(stream);
  IndexKind = ds::Read<uint8_t>(stream, 10349);
  Unique = ds::Read<uint8_t>(stream, 10350);
  Primary = ds::Read<uint8_t>(stream, 10351);
  Temporary = 0;
  // Checked before the columns are allocated, so a damaged count cannot ask for a huge vector.
  // Three columns need 3 * 7 + 4 = 25 bytes left; the product is taken in 64 bits and cannot wrap.
  auto count = ds::Read<int32_t>(stream, 10352);
  // The root page number follows the count, so 4 bytes are not columns.
  if (count < 0 || int64_t{count} * kMinStoredColumnSize > ds::BytesLeft(stream) - 4) {
    ds::ThrowDamaged(10352, "column count", count);
  }
  SetColumnCount(count);
  RootPageNo = ds::Read<int32_t>(stream, 10353);
  // Reads over whatever the resized columns held; each of the four members is replaced.
  for (TABSIndexColumn& column : Columns) {
    auto length = ds::Read<uint8_t>(stream, 10358);
    std::string name(length, '\0');
    ReadStreamBuffer(name.data(), length, stream, 10359);
    column.FieldName = name;
    column.Descending = ds::Read<uint8_t>(stream, 10360);
    column.CaseInsensitive = ds::Read<uint8_t>(stream, 10361);
    column.MaxIndexedSize = ds::Read<int32_t>(stream, 20168);
    if (column.MaxIndexedSize < 0) ds::ThrowDamaged(20168, "indexed size", column.MaxIndexedSize);
  }
}

TABSMetaObjectDef& TABSIndexDefs::InternalAddCreated() { return AddNew(); }

// The exact type is required, and the base list's Assign replaces the item when this returns
// false.
bool TABSIndexDefs::ReuseItem(TABSMetaObjectDef& item, const TABSMetaObjectDef& source) {
  // Assign copies every member of an index definition, not those of a
  // derived one.
  if (typeid(item) != typeid(TABSIndexDef)) return false;
  item.Assign(source);
  return true;
}

// Comes to 16 bytes, which the base list multiplies by the stored count to test it against the
// stream.
int32_t TABSIndexDefs::MinStoredItemSize() const { return kMinStoredIndexSize; }

// Does not call the base method, which would write the count of all items. With three indexes, one
// of them temporary, the count must be 2, or a load would look for a third definition in the bytes
// that follow.
void TABSIndexDefs::SaveToStream(TABSStream& stream) const {
  int32_t stored = 0;
  for (int32_t i = 0; i < GetCount(); ++i) stored += GetItem(i).Temporary == 0 ? 1 : 0;
  ds::Write<int32_t>(stream, stored, 10343);
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (GetItem(i).Temporary == 0) GetItem(i).SaveToStream(stream);
  }
}

void TABSIndexDefs::LoadFromStream(TABSStream& stream) {
  // Clears the list and reads the count, so temporary indexes held before the load are gone as
  // well.
  TABSMetaObjectDefs::LoadFromStream(stream);
  for (int32_t i = 0; i < ItemCount; ++i) {
    auto index = std::make_unique<TABSIndexDef>();
    index->LoadFromStream(stream);
    AddItem(std::move(index));
  }
}

// An index may have more columns than asked for, but the request must match from its first column
// on: an index on A, B, C serves A, B and not B, C. With no names at all, the first index that the
// session may use is returned.
int32_t TABSIndexDefs::FindIndexForColumns(const std::vector<std::string>* field_names,
                                           const std::vector<std::string>* orders, const TABSFieldDefs& field_defs,
                                           int32_t session_id, const std::vector<std::string>* cases) const {
  // The pointers are tested before the lengths are read through them; each list has its own code.
  if (field_names == nullptr) ThrowNilPointer(kNilNamesCode);
  if (orders == nullptr) ThrowNilPointer(kNilOrdersCode);
  if (cases == nullptr) ThrowNilPointer(kNilCasesCode);
  CheckSameLength(field_names->size(), orders->size(), kFindOrdersLengthCode);
  CheckSameLength(field_names->size(), cases->size(), kFindCasesLengthCode);

  std::vector<std::string> upper_names;
  upper_names.reserve(field_names->size());
  // Mapped once here instead of again for every index.
  for (const std::string& name : *field_names) upper_names.push_back(platform::AsciiUpperCase(name));
  const auto wanted = static_cast<int32_t>(upper_names.size());

  for (int32_t i = 0; i < GetCount(); ++i) {
    const TABSIndexDef& index = GetItem(i);
    // Also keeps the loop below from reading past the end of the index's columns.
    if (index.GetColumnCount() < wanted) continue;
    if (index.Temporary != 0 && index.OwnerSessionID != session_id) continue;
    bool serves = true;
    for (int32_t j = 0; j < wanted && serves; ++j) {
      serves = ColumnServes(index.Columns[j], upper_names[j], (*orders)[j], (*cases)[j], field_defs);
    }
    // Returns the definition's ObjectID, not its position in the list, so list functions that take
    // a position cannot use it directly.
    if (serves) return index.ObjectID;
  }
  return -1;
}

// Temporary indexes count here like the others, so a list that holds one differs from the same
// list after a save and load.
bool TABSIndexDefs::SameAs(const TABSIndexDefs& other) const noexcept {
  if (GetCount() != other.GetCount()) return false;
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (!GetItem(i).SameAs(other.GetItem(i))) return false;
  }
  return true;
}

}  // namespace roz
