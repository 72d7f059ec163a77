// Real expressions through the storage engine and the local cursor: filters
// answered through indexes, Locate, Lookup and a quoted default.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cursor/scan_condition.h"
#include "engine/core/errors/exception.h"
#include "engine/core/schema/constraint_def.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/local/local_session.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/sql_expression_services.h"
#include "engine/storage/disk/disk_engine_interfaces.h"
#include "tests/support/opened_table.h"

namespace roz {
namespace expression_storage_test {

// The tests name rows such as 103 and 113 directly and derive their expected results from this
// count, so it cannot shrink freely.
constexpr int32_t kRows = 120;

// Each test runs twice, with the parameter true for a database file and false for one in memory.
// Every run starts with a new engine, a new session and the same filled table.
class ExpressionStorageTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The process number and the address of the fixture keep test processes that run side by side
    // out of each other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("roz_expr_" + std::to_string(::getpid()) + "_" +
            std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    RegisterDiskDatabaseFactory(nullptr);
    engine_ = std::make_unique<TABSLocalEngine>(WithSQLExpressions());
    session_ = std::make_unique<TABSLocalSession>();
    // The database on disk has to be created before the session connects to it. The one in memory
    // only needs its name.
    if (OnDisk()) {
      session_->DatabaseName = "QUOTE";
      session_->DatabaseFileName = (dir_ / "quote.db").string();
      session_->CreateDatabase();
    } else {
      session_->DatabaseName = "MEMORY";
    }
    session_->SetConnected(true);
    CreateTable();
    Fill();
  }
  void TearDown() override {
    // The session goes before the engine it was opened under, and the directory goes last, when
    // nothing uses the files any more.
    session_.reset();
    engine_.reset();
    RegisterDiskDatabaseFactory(nullptr);
    std::filesystem::remove_all(dir_);
  }

  bool OnDisk() const { return GetParam(); }

  // ID INTEGER, NAME STRING(20) with a quoted default, QTY INTEGER, D DATE;
  // indexes on NAME, on (QTY, ID) and on ID descending.
  void CreateTable() {
    // The order of the add calls fixes the field numbers used everywhere below: 0 is ID, 1 is
    // NAME, 2 is QTY and 3 is D.
    TABSFieldDefs fields;
    TABSIndexDefs indexes;
    TABSConstraintDefs constraints;
    const auto add = [&fields](const char* name, const char* type, int32_t size) -> TABSFieldDef& {
      TABSFieldDef& field = fields.AddCreated();
      field.SetName(name);
      field.SetDataType(SQLTypeNameToAdvancedType(type), size);
      return field;
    };
    add("ID", "INTEGER", 0);
    // The default is stored as the text of an expression, so it carries its own SQL quotes. The
    // row receives none without them.
    add("NAME", "STRING", 20).DefaultValue.SetAsString("'none'");
    add("QTY", "INTEGER", 0);
    add("D", "DATE", 0);
    const auto index = [&indexes](const char* name, std::vector<std::string> columns,
                                  std::vector<std::string> orders) {
      TABSIndexDef& def = indexes.AddCreated();
      def.SetName(name);
      // One empty entry per column, so that the three lists have equal length.
      std::vector<std::string> cases(columns.size());
      def.SetColumnsFromLists(columns, orders, cases);
    };
    index("NAME_IDX", {"NAME"}, {""});
    index("PAIR_IDX", {"QTY", "ID"}, {"", ""});
    // Descending, so that scans and searches also meet an index whose keys run against the values.
    index("ID_DESC", {"ID"}, {"DESC"});
    TABSLocalCursor cursor;
    cursor.Session = session_.get();
    cursor.TableName = "T";
    cursor.CreateTable(fields, indexes, constraints);
  }

  // Every seventh row takes the default, every thirteenth else is null.
  static std::string NameOf(int32_t id) {
    // The order of the tests matters: 91 is divisible by both 7 and 13 and takes the default, not
    // null. Other rows share 23 names, so 5 and 51 are both n5.
    if (id % 7 == 0) return "none";
    if (id % 13 == 0) return "<null>";
    return "n" + std::to_string(id % 23);
  }

  // Scan tests repeat these rules to compute what they expect, so a change here must be made there
  // as well.
  void Fill() {
    test::OpenedTable open(*session_, "T");
    TABSLocalCursor& cursor = open.cursor;
    for (int32_t id = 1; id <= kRows; ++id) {
      cursor.InitRecord(open.buffer.get(), TApplyDefaults::Yes);
      // A value keeps its first type: one per field.
      TABSVariant id_value;
      id_value.SetAsInt32(id);
      cursor.SetFieldValue(id_value, 0, TFieldNumbering::Visible);
      // For a default row the field is not touched at all: the name must come from InitRecord.
      if (const std::string name = NameOf(id); name != "none") {
        // Typed as a string from the start, so that without a value it is a string NULL and
        // overrides the default.
        TABSVariant name_value(btString);
        if (name != "<null>") name_value.SetAsString(name);
        cursor.SetFieldValue(name_value, 1, TFieldNumbering::Visible);
      }
      // Multiples of 11 get no quantity and stay null; the others get 0 to 9.
      if (id % 11 != 0) {
        TABSVariant qty_value;
        qty_value.SetAsInt32(id % 10);
        cursor.SetFieldValue(qty_value, 2, TFieldNumbering::Visible);
      }
      TABSVariant date_value;
      // Serial days 45000 to 45004, so every fifth row shares a date.
      date_value.SetAsDate(45000.0 + id % 5);
      cursor.SetFieldValue(date_value, 3, TFieldNumbering::Visible);
      cursor.PostRecord(TRecordEdit::Insert);
      // A failed insert is reported through the result code. The ASSERT leaves only this method,
      // but a fatal failure during SetUp keeps the test body from running.
      ASSERT_EQ(cursor.ResultCode, 0);
    }
  }

  struct Row {
    int32_t Id;
    std::string Name;  // "<null>" for null
    int32_t Qty;       // -1 for null
  };

  // Reads the record the cursor stands on. Each field gets a variant of its own, because a variant
  // keeps the first type it was given. Minus one can stand for null, as real quantities are never
  // negative.
  static Row Current(TABSLocalCursor& cursor) {
    TABSVariant id;
    TABSVariant name;
    TABSVariant qty;
    Row row;
    cursor.GetFieldValue(id, 0, TFieldNumbering::Visible);
    row.Id = id.GetAsInt32();
    cursor.GetFieldValue(name, 1, TFieldNumbering::Visible);
    row.Name = name.IsNull() ? "<null>" : name.GetAsString();
    cursor.GetFieldValue(qty, 2, TFieldNumbering::Visible);
    row.Qty = qty.IsNull() ? -1 : qty.GetAsInt32();
    return row;
  }

  // IDs of the rows the filter lets through, walking forward or backward
  // in the order of the index (none: natural order).
  std::vector<int32_t> Scan(const std::string& filter, const std::string& index, bool backward) {
    // The table is opened anew for each scan, so no filter or index is left over from the one
    // before.
    test::OpenedTable open(*session_, "T");
    TABSLocalCursor& cursor = open.cursor;
    if (!index.empty()) cursor.SetIndexName(index);
    if (!filter.empty()) cursor.SetFilter(filter, {});
    std::vector<int32_t> ids;
    // Last and First only choose the end to start from. The first GetRecord must return the row at
    // that end itself, or the scan would come out one row short.
    if (backward) {
      cursor.Last();
    } else {
      cursor.First();
    }
    while (cursor.GetRecord(backward ? grmPrior : grmNext) == grOK) ids.push_back(Current(cursor).Id);
    return ids;
  }

  std::unique_ptr<TABSLocalEngine> engine_;
  std::unique_ptr<TABSLocalSession> session_;
  std::filesystem::path dir_;
};

// The filter text and the same condition in plain C++. Null arrives as "<null>" or -1, and a
// function pointer admits only lambdas that capture nothing.
struct FilterCase {
  const char* Filter;
  bool (*Holds)(int32_t id, const std::string& name, int32_t qty);
};

// An index may speed up a filter but must not change its result, so each filter runs in natural
// order and over each index, in both directions. Some cases fix how null behaves: an empty string
// matches null names, NAME <> 'n3' drops them, yet NOT (NAME = 'n3') keeps them. In "20 >= ID" the
// constant stands on the left, so the comparison has to be turned round for an index on ID.
TEST_P(ExpressionStorageTest, FilteredScansMatchTheUnindexedTruth) {
  const FilterCase cases[] = {
      {"NAME = 'n5'", [](int32_t, const std::string& n, int32_t) { return n == "n5"; }},
      {"NAME >= 'n20'", [](int32_t, const std::string& n, int32_t) { return n != "<null>" && n >= "n20"; }},
      {"NAME = 'none'", [](int32_t, const std::string& n, int32_t) { return n == "none"; }},
      {"NAME IS NULL", [](int32_t, const std::string& n, int32_t) { return n == "<null>"; }},
      {"NAME = ''", [](int32_t, const std::string& n, int32_t) { return n == "<null>"; }},
      {"QTY = 3", [](int32_t, const std::string&, int32_t q) { return q == 3; }},
      {"QTY = 3 AND ID > 60", [](int32_t i, const std::string&, int32_t q) { return q == 3 && i > 60; }},
      {"QTY = 3 AND ID = 113", [](int32_t i, const std::string&, int32_t q) { return q == 3 && i == 113; }},
      {"QTY > 5 AND ID = 26", [](int32_t i, const std::string&, int32_t q) { return q > 5 && i == 26; }},
      {"ID < 20 OR ID > 110", [](int32_t i, const std::string&, int32_t) { return i < 20 || i > 110; }},
      {"ID BETWEEN 10 AND 15", [](int32_t i, const std::string&, int32_t) { return i >= 10 && i <= 15; }},
      {"20 >= ID", [](int32_t i, const std::string&, int32_t) { return i <= 20; }},
      {"NAME LIKE 'n1%'", [](int32_t, const std::string& n, int32_t) { return n.rfind("n1", 0) == 0; }},
      {"QTY IN (1, 2) AND NAME <> 'n3'",
       [](int32_t, const std::string& n, int32_t q) { return (q == 1 || q == 2) && n != "<null>" && n != "n3"; }},
      {"NOT (NAME = 'n3')", [](int32_t, const std::string& n, int32_t) { return n != "n3"; }},
      {"QTY IS NOT NULL AND ID <= 30", [](int32_t i, const std::string&, int32_t q) { return q >= 0 && i <= 30; }},
  };
  std::vector<int32_t> all = Scan("", "", false);
  // An unfiltered scan must see every row first; otherwise the comparisons below would mean
  // little.
  ASSERT_EQ(all.size(), static_cast<size_t>(kRows));
  for (const FilterCase& c : cases) {
    std::vector<int32_t> expected;
    for (int32_t id = 1; id <= kRows; ++id) {
      // Passes -1 for the rows that Fill leaves without a quantity.
      if (c.Holds(id, NameOf(id), id % 11 == 0 ? -1 : id % 10)) expected.push_back(id);
    }
    for (const char* index : {"", "NAME_IDX", "PAIR_IDX", "ID_DESC"}) {
      for (const bool backward : {false, true}) {
        std::vector<int32_t> got = Scan(c.Filter, index, backward);
        // Rows arrive in the order of the index and direction, while the expected IDs ascend. Only
        // the set of rows is compared.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << c.Filter << " index=" << index << " backward=" << backward;
      }
    }
  }
}

// A filter gives the right rows even if no index is used, so this test looks at the search
// conditions themselves. Keys is the number of leading index columns a condition can use.
TEST_P(ExpressionStorageTest, IndexConditionsAreFound) {
  test::OpenedTable open(*session_, "T");
  struct Expect {
    const char* Filter;
    const char* Index;
    int32_t Keys;
  };
  // On the index over QTY and ID, two equalities use both columns. With QTY > 5 only the first one
  // helps: the matching rows span several quantities, and ID is sorted only within each of them.
  const Expect expects[] = {{"NAME = 'n5'", "NAME_IDX", 1},
                            {"QTY = 3 AND ID = 113", "PAIR_IDX", 2},
                            {"QTY > 5 AND ID = 26", "PAIR_IDX", 1},
                            {"ID < 20", "ID_DESC", 1}};
  for (const Expect& e : expects) {
    TABSExpression expression;
    expression.ParseFilter(open.cursor, e.Filter, {});
    TABSScanSearchConditionArray conditions;
    // The expression is parsed against the cursor, then added, and only then are the conditions
    // matched to the indexes of the table.
    conditions.AddCondition(&expression);
    conditions.PrepareConditions(open.cursor.IndexDefs, session_->SessionID);
    int32_t best = 0;
    for (int32_t i = 0; i < conditions.Count(); ++i) {
      const TABSIndexDef* def = open.cursor.IndexDefs.FindByObjectID(conditions[i].IndexID);
      // More than one condition may refer to the same index, so the best is kept. If none does,
      // best stays 0 and the check fails.
      if (def != nullptr && def->Name().str() == e.Index) best = std::max(best, conditions[i].KeyFieldCount);
    }
    EXPECT_EQ(best, e.Keys) << e.Filter;
  }
}

// A bad filter fails in SetFilter itself and not later, when rows are read. The cases are a blank
// text, a comparison broken off, a subquery, an unknown field and words left over after a complete
// condition.
TEST_P(ExpressionStorageTest, FilterErrorsReachWhoeverSetThem) {
  test::OpenedTable open(*session_, "T");
  const std::pair<const char*, int32_t> cases[] = {{"   ", 30119},
                                                   {"NAME =", 30066},
                                                   {"ID IN (SELECT ID FROM T)", 30653},
                                                   {"NOPE = 1", 30115},
                                                   {"ID = 1 extra", 30066}};
  for (const auto& [text, code] : cases) {
    try {
      open.cursor.SetFilter(text, {});
      ADD_FAILURE() << text;
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), code) << text;
    }
  }
  // Case and partial options.
  const auto count = [&](bool (*holds)(const std::string&)) {
    int32_t n = 0;
    for (int32_t id = 1; id <= kRows; ++id) n += holds(NameOf(id)) ? 1 : 0;
    return n;
  };
  const auto found = [&] {
    int32_t n = 0;
    open.cursor.First();
    while (open.cursor.GetRecord(grmNext) == grOK) ++n;
    return n;
  };
  open.cursor.SetFilter("NAME = 'N5'", {.CaseInsensitive = true, .PartialCompare = false});
  EXPECT_EQ(found(), count([](const std::string& n) { return n == "n5"; }));
  open.cursor.SetFilter("NAME = 'N5'", {});
  EXPECT_EQ(found(), 0);
  // With the partial option the asterisk at the end stands for any rest, so n2, n20, n21 and n22
  // match. Without it the asterisk is an ordinary character, and no name contains one.
  open.cursor.SetFilter("NAME = 'n2*'", {.CaseInsensitive = false, .PartialCompare = true});
  EXPECT_EQ(found(), count([](const std::string& n) { return n.rfind("n2", 0) == 0; }));
  open.cursor.SetFilter("NAME = 'n2*'", {});
  EXPECT_EQ(found(), 0);
}

TEST_P(ExpressionStorageTest, LocateAndLookup) {
  test::OpenedTable open(*session_, "T");
  TABSLocalCursor& cursor = open.cursor;
  TABSVariant qty;
  qty.SetAsInt32(3);
  TABSVariant id;
  id.SetAsInt32(103);
  const TABSVariant* both[] = {&qty, &id};
  // Names and values pair up by position. The blank after the separator and the small letters of
  // "id" must not matter. Row 103 is the only hit, with quantity 103 % 10 = 3.
  ASSERT_TRUE(cursor.Locate("QTY; id", both, {}));
  EXPECT_EQ(Current(cursor).Id, 103);

  TABSVariant name;
  name.SetAsString("N5");
  const TABSVariant* one[] = {&name};
  // The same key fails with exact case and succeeds once case is ignored.
  EXPECT_FALSE(cursor.Locate("NAME", one, {}));
  ASSERT_TRUE(cursor.Locate("NAME", one, {.CaseInsensitive = true, .PartialKey = false}));
  EXPECT_EQ(Current(cursor).Name, "n5");

  // A number for a DATE field is a date-time serial: 45003 days after the
  // start of the serial calendar.
  TABSVariant serial;
  serial.SetAsInt32(45003);
  const TABSVariant* date_key[] = {&serial};
  ASSERT_TRUE(cursor.Locate("D", date_key, {}));
  // The serial is 45000 + 3, which Fill gave to the rows whose ID leaves 3 when divided by 5.
  EXPECT_EQ(Current(cursor).Id % 5, 3);

  try {
    // Two field names meet a single value. This is an error with both counts in its message, not a
    // search that finds nothing.
    cursor.Locate("QTY;ID", one, {});
    ADD_FAILURE();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30112);
    EXPECT_NE(e.Message().find("Count of FieldNames (2) not equal counts of KeyValues (1)"), std::string::npos);
  }

  TABSVariant limit;
  // The limit is 118, so rows 119 and 120 qualify. Either may be found, since the order of the
  // search is not fixed here.
  limit.SetAsInt32(kRows - 2);
  ASSERT_TRUE(cursor.Lookup("ID", doGT, limit));
  EXPECT_GT(Current(cursor).Id, kRows - 2);
  // Above the highest ID there is no row, and Lookup reports that with false instead of an error.
  limit.SetAsInt32(kRows);
  EXPECT_FALSE(cursor.Lookup("ID", doGT, limit));
}

TEST_P(ExpressionStorageTest, QuotedDefaultIsAppliedOnInsert) {
  test::OpenedTable open(*session_, "T");
  TABSLocalCursor& cursor = open.cursor;
  cursor.InitRecord(open.buffer.get(), TApplyDefaults::Yes);
  TABSVariant value;
  // An ID beyond the filled rows, so the later search can find only this record.
  value.SetAsInt32(1000);
  cursor.SetFieldValue(value, 0, TFieldNumbering::Visible);
  // Only ID was set, so the name can come from nowhere but the default.
  cursor.PostRecord(TRecordEdit::Insert);
  ASSERT_EQ(cursor.ResultCode, 0);
  TABSVariant key;
  key.SetAsInt32(1000);
  const TABSVariant* keys[] = {&key};
  ASSERT_TRUE(cursor.Locate("ID", keys, {}));
  // The stored text has no quotes: the default was evaluated as an expression and not copied.
  EXPECT_EQ(Current(cursor).Name, "none");
}

// The last argument turns the parameter into the end of the test name, so a failure shows which
// kind of database was in use.
INSTANTIATE_TEST_SUITE_P(DiskAndMemory, ExpressionStorageTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Disk" : "Memory"; });

}  // namespace expression_storage_test
}  // namespace roz
