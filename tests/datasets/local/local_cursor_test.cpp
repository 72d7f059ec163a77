// The local cursor: layout, table and index operations, opening, copying
// field values, navigation and search.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/containers/bit_array.h"
#include "engine/core/errors/exception.h"
#include "engine/storage/table/database_data.h"
#include "tests/datasets/fixtures/bridge_fixture.h"
#include "tests/support/engine_error_checks.h"

namespace roz::testing {
namespace local_cursor_test {

using test::NativeErrorOf;
using CursorTest = BridgeTest;

// Nine fields need nine null bits, so the bitmap takes two bytes. F0, a four-byte integer, fills
// bytes 2 to 5, which puts F1 at offset 6. The table is created through one cursor and the layout
// is read from a second one that opens it.
TEST_F(CursorTest, LayoutFollowsTheFieldDefinitions) {
  auto session = Connected(Named("MEMORY"));
  TABSFieldDefs fields;
  for (int i = 0; i < 9; ++i) {
    TABSFieldDef& field = fields.AddCreated();
    field.SetName("F" + std::to_string(i));
    // F1 alone is a string and needs a size of 10. The integers pass 0 because their type fixes
    // their width.
    field.SetDataType(SQLTypeNameToAdvancedType(i == 1 ? "STRING" : "INTEGER"), i == 1 ? 10 : 0);
  }
  TABSLocalCursor creator;
  creator.Session = session.get();
  creator.TableName = "Nine";
  creator.CreateTable(fields, TABSIndexDefs(), TABSConstraintDefs());

  OpenCursor open(*session, "Nine");
  TABSLocalCursor& cursor = open.cursor;
  EXPECT_EQ(cursor.FirstFieldOffset, 2);  // two bitmap bytes for nine fields
  EXPECT_EQ(cursor.TableFieldDefs.GetItem(1).BufferOffset, 6);
  EXPECT_EQ(cursor.RecordDataSize, cursor.TableFieldDefs.GetRecordBufferSize());
  // The three record sizes share RecordDataSize as their base and differ only in what they add to
  // it, so a change to the data layout moves all of them together.
  EXPECT_EQ(cursor.RecordSize, cursor.RecordDataSize + 7);
  EXPECT_EQ(cursor.RecordBufferSize, cursor.RecordSize);
  EXPECT_EQ(cursor.DataSetRecordSize, cursor.RecordDataSize + 6);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(cursor.VisibleFieldDefs.GetItem(i).FieldNoReference, i);

  // The buffer starts full of a value that is neither 0 nor 0xFF, so a byte that InitRecord fails
  // to write shows up in the checks below.
  std::memset(open.buffer.get(), 0xAB, static_cast<size_t>(cursor.RecordBufferSize));
  cursor.InitRecord(open.buffer.get(), TApplyDefaults::Yes);
  EXPECT_EQ(open.buffer.get()[0], 0xFF);
  // Only the lowest or highest bit of this byte belongs to a field, the ninth one, yet all eight
  // are set: InitRecord fills the bitmap in whole bytes. A set bit means null.
  EXPECT_EQ(open.buffer.get()[1], 0xFF);
  for (int32_t i = 2; i < cursor.RecordDataSize; ++i) EXPECT_EQ(open.buffer.get()[i], 0) << i;
}

// The cursor is never opened here. Rename, delete and empty work from Session and TableName alone,
// so TableName must be set before each operation.
TEST_F(CursorTest, TableOperationsAndTheirErrors) {
  auto session = Connected(Named("MEMORY"));
  CreateSample(*session, "Parts");
  CreateSample(*session, "Other");
  TABSLocalCursor cursor;
  cursor.Session = session.get();

  struct RenameCase {
    const char* From;
    const char* To;
    int32_t Error;
  };
  // The order of the rows matters, since each successful rename changes what the next row finds:
  // Parts becomes PARTS in the fourth row, and the fifth starts from PARTS. The second row shows
  // that a clash with another table ignores case, while the fourth shows that a new spelling of
  // the table's own name is allowed.
  const RenameCase renames[] = {
      {"Parts", "Parts", 30452},  // into itself
      {"Parts", "OTHER", 30451},  // onto another table
      {"Missing", "X", 20134},
      {"Parts", "PARTS", 0},  // a change of case only
      {"PARTS", "Items", 0},
  };
  for (const RenameCase& c : renames) {
    SCOPED_TRACE(std::string(c.From) + " -> " + c.To);
    cursor.TableName = c.From;
    EXPECT_EQ(NativeErrorOf([&] { cursor.RenameTable(c.To); }), c.Error);
    if (c.Error == 0) {
    // A successful rename also updates the cursor's own TableName, in the exact spelling that was
    // asked for.
    EXPECT_EQ(cursor.TableName, c.To);
  }
  }
  EXPECT_TRUE(session->TableExists("Items"));
  EXPECT_FALSE(session->TableExists("Parts"));

  cursor.TableName = "Missing";
  // Deleting and emptying a missing table raise different codes, 20132 and 20133, so callers can
  // tell which operation failed.
  EXPECT_EQ(NativeErrorOf([&] { cursor.DeleteTable(); }), 20132);
  EXPECT_EQ(NativeErrorOf([&] { cursor.EmptyTable(); }), 20133);

  {
    // This cursor must stay open until the refused delete below has run. The block then ends it,
    // which lets the DeleteTable at the end of the test succeed.
    OpenCursor open(*session, "Items");
    ASSERT_EQ(open.Insert(1, "a"), 0);
    cursor.TableName = "Items";
    // Open elsewhere: not deleted.
    EXPECT_EQ(NativeErrorOf([&] { cursor.DeleteTable(); }), 20017);
  }
  cursor.EmptyTable();
  {
    OpenCursor open(*session, "Items");
    // The table still opens after EmptyTable and only its row is gone: emptying removes the
    // records and keeps the definition.
    EXPECT_FALSE(open.Go(1));
  }
  cursor.DeleteTable();
  EXPECT_FALSE(session->TableExists("Items"));

  // Creating over an existing table replaces it.
  CreateSample(*session, "Other");
  EXPECT_TRUE(session->TableExists("Other"));
}

// Each case creates a table with CreateTableTaking, then opens it with a second cursor and
// compares the stored definitions with the list. Both ways through the call, handing the list on
// and copying it, have to give the same table.
TEST_F(CursorTest, ATableMadeFromAListHandedOnMatchesOneMadeFromACopy) {
  const std::string file = NewFile("taken.db");
  auto disk = Connected(OnFile(file));
  auto memory = Connected(Named("MEMORY"));
  struct Case {
    const char* what;
    bool with_default;  // the list is copied, not handed on
    bool repeated;
    // The native error expected from the creation, with 0 for success.
    int32_t error;
  };
  const Case cases[] = {
      {"plain", false, false, 0},
      {"with a default", true, false, 0},
      {"a repeated name", false, true, 10424},
  };
  for (TABSLocalSession* session : {memory.get(), disk.get()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (session == disk.get() ? " on disk" : " in memory"));
      // Each case gets a table name of its own (Taken, TakenD, TakenR), because the cases of one
      // session share a database and creating over an existing table would replace it.
      const std::string name = std::string("Taken") + (c.with_default ? "D" : "") + (c.repeated ? "R" : "");
      TABSFieldDefs fields;
      for (const char* field_name : {"ID", "NAME", "NOTE"}) {
        TABSFieldDef& field = fields.AddCreated();
        field.SetName(field_name);
        // The second letter of the name selects the type: D in ID gives an integer, A in NAME
        // gives a string of size 12, and the O in NOTE falls through to a memo.
        field.SetDataType(field_name[1] == 'D' ? atInteger : field_name[1] == 'A' ? atString : atMemo,
                          field_name[1] == 'A' ? 12 : 0);
      }
      if (c.with_default) fields.GetItem(1).DefaultValue.SetAsString("none");
      // NOTE becomes a second ID in lower case. The creation is refused with 10424, so field names
      // count as repeated whatever their case.
      if (c.repeated) fields.GetItem(2).SetName("id");
      TABSLocalCursor creator;
      creator.Session = session;
      creator.TableName = name;
      EXPECT_EQ(NativeErrorOf([&] { creator.CreateTableTaking(fields, TABSIndexDefs(), TABSConstraintDefs()); }),
                c.error);
      if (c.error != 0) {
        // A refused creation must not leave a half-made table behind, in memory or on disk.
        EXPECT_FALSE(session->TableExists(name));
        continue;
      }
      // A copied list stays as the caller made it.
      if (c.with_default) {
        // An ObjectID of -1 means that none was assigned. The IDs went to the copy, whose fields
        // are checked below to have values from 0 up.
        EXPECT_EQ(fields.GetItem(0).ObjectID, -1);
      }
      OpenCursor open(*session, name);
      const TABSFieldDefs& made = open.cursor.TableFieldDefs;
      ASSERT_EQ(made.GetCount(), 3);
      EXPECT_EQ(made.GetItem(0).Name(), "ID");
      EXPECT_EQ(made.GetItem(1).AdvancedFieldType, atString);
      EXPECT_EQ(made.GetItem(1).FieldSize, 12);
      EXPECT_EQ(made.GetItem(2).BaseFieldType, btMemo);
      // The default has to arrive in the case that set one, and no default may appear in the
      // other.
      EXPECT_EQ(made.GetItem(1).DefaultValue.IsNull(), !c.with_default);
      for (int32_t i = 0; i < 3; ++i) {
        EXPECT_GE(made.GetItem(i).ObjectID, 0);
        // In a table's own definitions this reference stays 0 for each field. It is the visible
        // definitions that number their fields through it, as the layout test shows.
        EXPECT_EQ(made.GetItem(i).FieldNoReference, 0);
        if (i > 0) {
          EXPECT_NE(made.GetItem(i).ObjectID, made.GetItem(i - 1).ObjectID);
        }
      }
    }
  }
}

// TableOpened records that the cursor has been opened once, not that it is open now. It stays true
// after CloseTable, so a second OpenTable returns without an error and without table data. Opening
// the table again takes a new cursor.
TEST_F(CursorTest, OpenTableWorksOnlyOnce) {
  auto session = Connected(Named("MEMORY"));
  CreateSample(*session, "T");
  OpenCursor open(*session, "T");
  open.cursor.CloseTable();
  TABSFieldDefs none;
  open.cursor.OpenTable(none, TABSIndexDefs(), TABSConstraintDefs());
  EXPECT_EQ(open.cursor.TableData(), nullptr);
  EXPECT_TRUE(open.cursor.TableOpened);
}

TEST_F(CursorTest, MissingTables) {
  const std::string file = NewFile("m.db");
  auto disk = Connected(OnFile(file));
  auto memory = Connected(Named("MEMORY"));
  TABSFieldDefs fields;
  TABSIndexDefs indexes;
  TABSConstraintDefs constraints;
  SampleDefinitions(fields, indexes, constraints);

  struct MissingCase {
    const char* Name;
    TABSLocalSession* Session;
    bool CreateMissing;
    int32_t Error;
  };
  // CreateMissing makes a difference in memory only, where it turns error 10028 into a created
  // table. The disk database raises 30396 with or without it.
  const MissingCase cases[] = {
      {"memory", memory.get(), false, 10028},
      {"memory, create missing", memory.get(), true, 0},
      {"disk", disk.get(), false, 30396},
      {"disk, create missing", disk.get(), true, 30396},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      // The cursor lives in an inner block so that it is destroyed before the checks after it,
      // which look at what remains in the session.
      TABSLocalCursor cursor;
      cursor.Session = c.Session;
      cursor.TableName = "Nowhere";
      cursor.CreateMissing = c.CreateMissing;
      EXPECT_EQ(NativeErrorOf([&] { cursor.OpenTable(fields, indexes, constraints); }), c.Error);
      // TableOpened must stay false when the open raises, or the cursor would pass for one that
      // was already opened.
      EXPECT_EQ(cursor.TableOpened, c.Error == 0);
      if (c.Error == 0) {
    EXPECT_TRUE(c.Session->TableExists("Nowhere"));
  }
    }
    // No table data lingers; a table made for a missing one goes at close.
    EXPECT_TRUE(c.Session->DatabaseData()->TableDataList().empty());
    EXPECT_FALSE(c.Session->TableExists("Nowhere"));
  }
}

// The sample table brings one index of its own. The test adds NAME_IDX, searches by field lists
// through a projection, lets the cursor make a temporary index, and then removes them all.
TEST_F(CursorTest, IndexOperations) {
  auto session = Connected(Named("MEMORY"));
  CreateSample(*session, "T");
  OpenCursor open(*session, "T");
  TABSLocalCursor& cursor = open.cursor;
  ASSERT_EQ(cursor.GetIndexDefs().GetCount(), 1);

  TABSIndexDef by_name;
  by_name.SetName("NAME_IDX");
  by_name.SetColumnsFromLists({"NAME"}, {""}, {""});
  cursor.AddIndex(by_name);
  EXPECT_EQ(cursor.IndexDefs.GetCount(), 2);
  // Index names are unique within a table: adding the same definition again raises 20022, and
  // deleting an unknown name raises 20021.
  EXPECT_EQ(NativeErrorOf([&] { cursor.AddIndex(by_name); }), 20022);
  EXPECT_EQ(NativeErrorOf([&] { cursor.DeleteIndex("NO_SUCH"); }), 20021);

  // A projection alias stands for its table field.
  cursor.SetProjection({"ID", "NAME"}, {"", "TITLE"});
  TABSIndexColumnLists title;
  title.FieldNames = {"TITLE"};
  EXPECT_TRUE(cursor.FindIndexByFields(title));
  std::string name;
  // Starts as true so that the false expected below can only come from the call.
  bool created = true;
  cursor.FindOrCreateIndex(title, name, created);
  EXPECT_EQ(name, "NAME_IDX");
  EXPECT_FALSE(created);

  TABSIndexColumnLists descending;
  descending.FieldNames = {"TITLE"};
  // The direction is part of the match. NAME_IDX is ascending, so a descending request for the
  // same field does not find it and FindOrCreateIndex builds a temporary index.
  descending.DescFields = {"DESC"};
  EXPECT_FALSE(cursor.FindIndexByFields(descending));
  cursor.FindOrCreateIndex(descending, name, created);
  EXPECT_TRUE(created);
  EXPECT_TRUE(name.starts_with("TEMPORARY_INDEX_"));
  EXPECT_NE(cursor.IndexDefs.FindByName(name), nullptr);

  cursor.DeleteIndex("NAME_IDX");
  EXPECT_EQ(cursor.IndexDefs.FindByName("NAME_IDX"), nullptr);
  // Two indexes are left at this point, the sample's own and the temporary one, and both have to
  // go.
  cursor.DeleteAllIndexes();
  EXPECT_EQ(cursor.IndexDefs.GetCount(), 0);
  EXPECT_EQ(cursor.ConstraintDefs.GetCount(), 0);  // the unique index's constraint went with it
}

TEST_F(CursorTest, IndexOrderAndFindKey) {
  auto session = Connected(Named("MEMORY"));
  CreateSample(*session, "T");
  OpenCursor open(*session, "T");
  TABSLocalCursor& cursor = open.cursor;
  // The IDs go in as 3, 1, 2, so a walk in insertion order could not pass for one in index order.
  for (int32_t id : {3, 1, 2}) ASSERT_EQ(open.Insert(id, "n" + std::to_string(id)), 0);

  TABSIndexColumnLists by_id;
  by_id.FieldNames = {"ID"};
  // The index is chosen by its field list, and the cursor fills in IndexName and IndexFieldCount
  // from the one that matches.
  cursor.SetIndexFields(by_id);
  EXPECT_EQ(cursor.IndexName, "ID_IDX");
  EXPECT_EQ(cursor.IndexFieldCount, 1);
  std::vector<int32_t> order;
  // First places the cursor before the first record. The first row is read by the grmNext that
  // follows, so the loop does not skip ID 1.
  cursor.First();
  while (cursor.GetRecord(grmNext) == grOK) order.push_back(open.Id());
  EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(cursor.GetRecord(grmNext), grEOF);

  // A search key has the form of a whole record: the wanted value is written into its field in a
  // record buffer, and SearchKeyFieldCount says how many index fields to compare.
  MemBlock key = MakeMemBlock(cursor.RecordBufferSize);
  cursor.InitRecord(key.get(), TApplyDefaults::No);
  TABSVariant two;
  two.SetAsInt32(2);
  cursor.SetFieldValue(two, 0, TFieldNumbering::Visible, key.get());
  cursor.SearchKeyBuffer = key.get();
  cursor.SearchKeyFieldCount = 1;
  EXPECT_TRUE(cursor.FindKey(TFindNearest::No));
  // FindKey only moves the cursor. The row has to be read with grmCurrent before its fields can be
  // looked at.
  ASSERT_EQ(cursor.GetRecord(grmCurrent), grOK);
  EXPECT_EQ(open.Name(), "n2");
  // A missing key: not found exactly, the next one as the nearest.
  TABSVariant missing;
  missing.SetAsInt32(4);
  cursor.SetFieldValue(missing, 0, TFieldNumbering::Visible, key.get());
  EXPECT_FALSE(cursor.FindKey(TFindNearest::No));
  // The IDs end at 3, so nothing follows key 4 and even the nearest search fails. Key 0 below does
  // have a successor, ID 1, and lands on it.
  EXPECT_FALSE(cursor.FindKey(TFindNearest::Yes));
  TABSVariant before;
  before.SetAsInt32(0);
  cursor.SetFieldValue(before, 0, TFieldNumbering::Visible, key.get());
  EXPECT_FALSE(cursor.FindKey(TFindNearest::No));
  EXPECT_TRUE(cursor.FindKey(TFindNearest::Yes));
  ASSERT_EQ(cursor.GetRecord(grmCurrent), grOK);
  EXPECT_EQ(open.Name(), "n1");
  // The cursor holds a plain pointer to the key. The key was declared after the cursor and is
  // destroyed first, so the pointer is cleared here to keep it from dangling.
  cursor.SearchKeyBuffer = nullptr;
}

// The storage builds a new index of a filled table by reading the table
// through a local cursor it opens on the table data.
TEST_F(CursorTest, AnIndexAddedToAFilledDiskTableHoldsEveryRow) {
  constexpr int32_t kRows = 300;
  auto name_of = [](int32_t id) {
    char text[8];
    // 13 and 300 have no common factor, so the 300 names are all different. ID 1 gives n013 and ID
    // 24 gives n012 (312 modulo 300), which puts 24 ahead of 1 by name.
    std::snprintf(text, sizeof(text), "n%03d", (id * 13) % kRows);  // another order than the IDs'
    return std::string(text);
  };
  const std::string file = NewFile("indexed.db");
  // The map sorts by name, so its own order is the order expected from the index. The digits have
  // a fixed width, which makes text order agree with number order.
  std::map<std::string, int32_t> expected;  // NAME -> ID
  {
    auto session = Connected(OnFile(file));
    CreateSample(*session, "T");
    OpenCursor open(*session, "T");
    for (int32_t i = 0; i < kRows; ++i) {
      // Steps of 7 modulo 300 reach each ID exactly once, out of order: 0, 7, 14 and so on, with
      // ID 1 coming at i = 43.
      const int32_t id = (i * 7) % kRows;
      ASSERT_EQ(open.Insert(id, name_of(id)), 0);
      expected[name_of(id)] = id;
    }
    TABSIndexDef by_name;
    by_name.SetName("NAME_IDX");
    by_name.SetColumnsFromLists({"NAME"}, {""}, {""});
    // The index is added after the rows, so its entries have to come from the stored table and not
    // from the inserts.
    open.cursor.AddIndex(by_name);
  }
  // A new connection reads the index from the file.
  auto session = Connected(OnFile(file));
  OpenCursor open(*session, "T");
  TABSLocalCursor& cursor = open.cursor;
  cursor.SetIndexName("NAME_IDX");
  std::vector<std::pair<std::string, int32_t>> walked;
  cursor.First();
  while (open.Read(grmNext) == grOK) walked.emplace_back(open.Name(), open.Id());
  // Comparing whole name and ID pairs in order catches a lost, doubled or misplaced entry as well
  // as one that leads to the wrong row.
  EXPECT_EQ(walked, (std::vector<std::pair<std::string, int32_t>>(expected.begin(), expected.end())));

  MemBlock key = MakeMemBlock(cursor.RecordBufferSize);
  cursor.InitRecord(key.get(), TApplyDefaults::No);
  cursor.SearchKeyBuffer = key.get();
  cursor.SearchKeyFieldCount = 1;
  // The lowest, a middle and the highest name, so that the search is tried at both ends of the
  // index.
  for (const char* name : {"n000", "n150", "n299"}) {
    SCOPED_TRACE(name);
    TABSVariant value;
    value.SetAsString(name);
    // Field 1 is the position of NAME in the record, although it is the first and only field of
    // the index. SearchKeyFieldCount is therefore still 1.
    cursor.SetFieldValue(value, 1, TFieldNumbering::Visible, key.get());
    ASSERT_TRUE(cursor.FindKey(TFindNearest::No));
    ASSERT_EQ(open.Read(grmCurrent), grOK);
    EXPECT_EQ(open.Id(), expected.at(name));
  }
  TABSVariant missing;
  missing.SetAsString("n999");
  cursor.SetFieldValue(missing, 1, TFieldNumbering::Visible, key.get());
  EXPECT_FALSE(cursor.FindKey(TFindNearest::No));
  cursor.SearchKeyBuffer = nullptr;
}

TEST_F(CursorTest, FiltersLocateAndLookupGoThroughTheExpressions) {
  auto session = Connected(Named("MEMORY"));
  CreateSample(*session, "T");
  OpenCursor open(*session, "T");
  TABSLocalCursor& cursor = open.cursor;
  for (int32_t id : {1, 2, 3}) ASSERT_EQ(open.Insert(id, id == 2 ? "two" : "other"), 0);

  cursor.SetFilter("ID > 1", {});
  std::vector<int32_t> seen;
  cursor.First();
  while (cursor.GetRecord(grmNext) == grOK) seen.push_back(open.Id());
  EXPECT_EQ(seen, (std::vector<int32_t>{2, 3}));
  cursor.ClearFilter();

  TABSVariant name;
  name.SetAsString("two");
  // Locate takes one pointer for each field it is given, in the same order.
  const TABSVariant* values[] = {&name};
  EXPECT_TRUE(cursor.Locate("NAME", values, {}));
  ASSERT_EQ(cursor.GetRecord(grmCurrent), grOK);
  EXPECT_EQ(open.Id(), 2);

  TABSVariant three;
  three.SetAsInt32(3);
  // 3 is the highest ID, so "greater or equal" finds a row and "greater" does not. This tells the
  // two operators apart.
  EXPECT_TRUE(cursor.Lookup("ID", static_cast<int32_t>(FakeOp::GreaterOrEqual), three));
  EXPECT_FALSE(cursor.Lookup("ID", static_cast<int32_t>(FakeOp::Greater), three));
}

TEST_F(CursorTest, SearchConditionsWithoutTheSqlLayerRaise) {
  // The old engine is destroyed before the new one is built. Assigning the new one directly would
  // construct it while the old one still existed.
  engine_.reset();
  TABSLocalEngineOptions options;
  engine_ = std::make_unique<TABSLocalEngine>(options);
  auto session = Connected(Named("MEMORY"));
  CreateSample(*session, "T");
  OpenCursor open(*session, "T");
  EXPECT_EQ(NativeErrorOf([&] { open.cursor.SetFilter("ID = 1", {}); }), 30601);
  // A filter that was refused must leave no expression behind on the cursor.
  EXPECT_EQ(open.cursor.FilterExpression, nullptr);
}

// Numbering applies to the source field only. The destination is given by a plain field number,
// and Error is 0 where the copy should succeed.
struct CopyCase {
  const char* Name;
  int32_t FieldNo;
  TFieldNumbering Numbering;
  int32_t DestFieldNo;
  int32_t Error;
};

TEST_F(CursorTest, CopyFieldValueMatrix) {
  auto session = Connected(Named("MEMORY"));
  CreateSample(*session, "A");
  CreateSample(*session, "B");
  OpenCursor source(*session, "A");
  OpenCursor dest(*session, "B");
  ASSERT_EQ(source.Insert(7, "seven"), 0);
  ASSERT_TRUE(source.Go(7));
  // A BLOB value in the source row.
  TABSLocalCursor& cursor = source.cursor;
  const std::vector<uint8_t> note = {'4', '2'};
  source.SetBlob(2, note);

  // Each table has three fields, so valid numbers run from 0 to 2. A bad source number raises
  // 10501 and a bad destination number 10502, while the two failing casts have codes of their own.
  const CopyCase cases[] = {
      {"same type: bytes", 0, TFieldNumbering::Visible, 0, 0},
      {"cast: string into integer field fails as a cast", 1, TFieldNumbering::Visible, 0, 30051},
      {"cast: integer into string", 0, TFieldNumbering::Table, 1, 0},
      {"BLOB to BLOB", 2, TFieldNumbering::Visible, 2, 0},
      // A BLOB's content goes through the value cast, which has none to a string.
      {"BLOB to a non-BLOB field", 2, TFieldNumbering::Visible, 1, 30052},
      {"negative source", -1, TFieldNumbering::Visible, 0, 10501},
      {"source too large", 3, TFieldNumbering::Table, 0, 10501},
      {"negative destination", 0, TFieldNumbering::Visible, -1, 10502},
      {"destination too large", 0, TFieldNumbering::Visible, 3, 10502},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The destination is reset for each case so that no value from an earlier copy remains in it.
    dest.cursor.InitRecord(dest.buffer.get(), TApplyDefaults::No);
    EXPECT_EQ(NativeErrorOf([&] { cursor.CopyFieldValue(c.FieldNo, c.Numbering, dest.cursor, c.DestFieldNo); }),
              c.Error);
  }
  dest.cursor.InitRecord(dest.buffer.get(), TApplyDefaults::No);
  cursor.CopyFieldValue(0, TFieldNumbering::Table, dest.cursor, 1);
  EXPECT_EQ(dest.Name(), "7");
  // A value cast into a BLOB field stores it as the BLOB's content.
  dest.cursor.InitRecord(dest.buffer.get(), TApplyDefaults::No);
  cursor.CopyFieldValue(1, TFieldNumbering::Visible, dest.cursor, 2);
  EXPECT_EQ(dest.Blob(2), (std::vector<uint8_t>{'s', 'e', 'v', 'e', 'n'}));
  // The destination is not reset before this copy, so the field still holds "seven" and the new
  // content has to replace it completely.
  cursor.CopyFieldValue(2, TFieldNumbering::Visible, dest.cursor, 2);
  EXPECT_EQ(dest.Blob(2), note);
  // A null source makes the destination null.
  SetBit(true, 1, source.buffer.get());
  cursor.CopyFieldValue(1, TFieldNumbering::Visible, dest.cursor, 1);
  EXPECT_TRUE(GetBit(1, dest.buffer.get()));
}

}  // namespace local_cursor_test
}  // namespace roz::testing
