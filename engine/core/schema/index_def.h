// TABSIndexDef and TABSIndexDefs: a table's indexes and their key columns,
// and the search for an index that serves a set of columns.
//
// Stored form of an index definition (write / read codes):
//   base part (meta_object_def.h)
//   u8     IndexKind                   10344 / 10349
//   u8     Unique                      10345 / 10350
//   u8     Primary                     10346 / 10351
//   Int32  column count                10347 / 10352
//   Int32  RootPageNo                  10348 / 10353
//   per column:
//     u8     L, the field name's length  10354 / 10358
//     L      the field name's bytes      10355 / 10359
//     u8     Descending (0xFF true)      10356 / 10360
//     u8     CaseInsensitive (0xFF true) 10357 / 10361
//     Int32  MaxIndexedSize              20169 / 20168
// Temporary, OwnerSessionID and ChangeStamp are never stored; a load clears
// Temporary and keeps the other two. A load refuses a negative column count,
// one the stream cannot hold, and a negative MaxIndexedSize.
//
// Stored form of the list: Int32 count of the definitions that are not
// temporary (write 10343, read 10159), then each of them in list order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/schema/meta_object_def.h"

namespace roz {

class TABSFieldDefs;

// One key column; owned by its index definition.
struct TABSIndexColumn {
  ShortString FieldName;
  uint8_t Descending = 0;       // 0xFF: descending
  uint8_t CaseInsensitive = 0;  // 0xFF: text compared without regard to case
  int32_t MaxIndexedSize = 0;   // leading bytes of the value that go into a key
};

class TABSIndexDef : public TABSMetaObjectDef {
 public:
  // A new index definition has ObjectID 0, not -1.
  TABSIndexDef() : TABSMetaObjectDef(0) {}

  TABSIndexColumn& GetColumn(int32_t index);  // std::out_of_range when bad
  const TABSIndexColumn& GetColumn(int32_t index) const;
  int32_t GetColumnCount() const noexcept { return static_cast<int32_t>(Columns.size()); }
  // Growing adds empty columns; shrinking drops the last ones.
  void SetColumnCount(int32_t count);
  // One column per field name: "DESC" (exactly) makes it descending,
  // "NO_CASE" (exactly) case-insensitive; MaxIndexedSize 20. Lists of
  // another length than the names raise 10278 (orders) or 10279 (cases).
  void SetColumnsFromLists(const std::vector<std::string>& field_names, const std::vector<std::string>& orders,
                           const std::vector<std::string>& cases);

  void Assign(const TABSMetaObjectDef& source) override;  // source: an index definition
  // Whether Assign from `other` would leave this definition as it is.
  bool SameAs(const TABSIndexDef& other) const noexcept;
  void LoadFromStream(TABSStream& stream) override;
  void SaveToStream(TABSStream& stream) const override;

  uint8_t IndexKind = 0;
  std::vector<TABSIndexColumn> Columns;  // in key order
  uint8_t Unique = 0;
  uint8_t Primary = 0;
  int32_t RootPageNo = -1;  // -1: no B-tree yet
  uint8_t Temporary = 0;    // made for one cursor's search; never stored
  int32_t OwnerSessionID = -1;
  int32_t ChangeStamp = 0;
};

class TABSIndexDefs : public TABSTypedDefs<TABSIndexDef> {
 public:
  TABSIndexDef& AddCreated() { return static_cast<TABSIndexDef&>(InternalAddCreated()); }

  void LoadFromStream(TABSStream& stream) override;
  void SaveToStream(TABSStream& stream) const override;
  // Same count, and every definition SameAs the one at its position.
  bool SameAs(const TABSIndexDefs& other) const noexcept;

  // ObjectID of the first index whose leading columns serve the named
  // columns in order, -1 when none. Orders "ASC"/"DESC" and cases
  // "CASE"/"NO_CASE" must match; any other entry accepts both. Column names
  // compare after the ASCII upper case. Temporary indexes of other sessions
  // are passed over. A nil list raises 10389-10391; lists of another length
  // than the names raise 10276 (orders) or 10277 (cases).
  int32_t FindIndexForColumns(const std::vector<std::string>* field_names, const std::vector<std::string>* orders,
                              const TABSFieldDefs& field_defs, int32_t session_id,
                              const std::vector<std::string>* cases) const;
  bool IndexForColumnsExists(const std::vector<std::string>* field_names, const std::vector<std::string>* orders,
                             const TABSFieldDefs& field_defs, int32_t session_id,
                             const std::vector<std::string>* cases) const {
    return FindIndexForColumns(field_names, orders, field_defs, session_id, cases) != -1;
  }

 protected:
  TABSMetaObjectDef& InternalAddCreated() override;
  bool ReuseItem(TABSMetaObjectDef& item, const TABSMetaObjectDef& source) override;
  const char* ClassName() const override { return "TABSIndexDefs"; }
  int32_t MinStoredItemSize() const override;
};

}  // namespace roz
