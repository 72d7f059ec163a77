// A new database of the program: its tables, columns and rows; built in
// one place (base shape, then the upgrade), and never left half made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/data/data_module.h"
#include "app/schema/base_schema.h"
#include "app/schema/create_database.h"
#include "app/schema/upgrade.h"
#include "platform/db/names.h"
#include "platform/os/write_hooks.h"
#include "tests/support/app_data_test.h"

namespace app::schema_test {

using ::testing::ElementsAre;

// Creates databases and compares what they hold with fixed lists or with each other. Snapshot
// turns a whole database into lines of text, so that two ways of building one can be compared in a
// single step. The last tests work through the write hooks, which make a chosen file operation
// fail or record the operations as they happen. What a test sets there stays in force until it is
// set back, so each must disarm the hooks before it goes on to work that has to succeed.
class SchemaTest : public testing::AppDataTest {
 protected:
  // Every table in name order with its columns (name, type, width) and its
  // rows sorted, as text.
  std::vector<std::string> Snapshot() {
    std::vector<std::string> tables = data_->Tables();
    // Folded names give the same order whatever the letter case or the order of creation. The line
    // itself keeps the name as stored, so a difference in case still shows.
    std::sort(tables.begin(), tables.end(),
              [](const std::string& a, const std::string& b) { return platform::FoldName(a) < platform::FoldName(b); });
    std::vector<std::string> out;
    for (const std::string& table : tables) {
      std::string line = table + ":";
      // Columns are left in the table's own order, which makes that order part of the comparison.
      for (const ColumnInfo& column : data_->Columns(table)) {
        line += " " + column.Name + "/" + std::to_string(static_cast<int>(column.Type)) + "/" + std::to_string(column.Size);
      }
      out.push_back(line);
      std::vector<std::string> rows;
      for (const auto& row : Rows("select * from " + table)) {
        std::string text;
        // The bar keeps cells apart: without it the cells "ab","c" and "a","bc" would give the
        // same text.
        for (const std::string& cell : row) text += cell + "|";
        rows.push_back(text);
      }
      // A select without an order promises none, so the rows are sorted as text. That puts "10|"
      // before "2|", which does no harm as both snapshots are sorted alike.
      std::sort(rows.begin(), rows.end());
      out.insert(out.end(), rows.begin(), rows.end());
    }
    return out;
  }

  std::vector<std::string> ColumnNames(const std::string& table) {
    std::vector<std::string> names;
    for (const ColumnInfo& column : data_->Columns(table)) names.push_back(column.Name);
    return names;
  }

  const ColumnInfo& Column(const std::string& table, const std::string& name) {
    for (const ColumnInfo& column : data_->Columns(table)) {
      if (platform::SameName(column.Name, name)) return column;
    }
    // Throwing ends the test with the column's name, where a made-up column would only show as a
    // wrong type or width.
    throw std::runtime_error("no column " + name);
  }
};

TEST_F(SchemaTest, ACreatedDatabaseIsCurrent) {
  CreateAndConnect();
  // An empty list of changes means that creation already did all that the upgrade would do.
  EXPECT_TRUE(UpgradeDatabase().empty());
  EXPECT_EQ(data_->Tables().size(), 19u);
}

TEST_F(SchemaTest, TheBaseShapeWithTheUpgradeIsACreatedDatabase) {
  CreateAndConnect("full");
  const std::vector<std::string> full = Snapshot();
  data_->Disconnect();
  // With true the database stops at the base shape, before the upgrade.
  CreateAndConnect("base", true);
  // Guards the last comparison: if the base shape already equalled the full one, the upgrade would
  // prove nothing.
  EXPECT_NE(Snapshot(), full);
  // Counts single changes, not steps, so a column, row or table added to the upgrade moves this
  // number.
  EXPECT_EQ(UpgradeDatabase().size(), 44u);
  EXPECT_EQ(Snapshot(), full);
}

TEST_F(SchemaTest, ColumnsInTheirOrderAndTypes) {
  CreateAndConnect();
  std::vector<std::string> consume = {"FModelID", "FClassID", "FGuige", "FStandardID", "Fgudingchengben", "Flirun",
                                      "Fjiagongfei"};
  // Seven columns, then FBOM1 to FBOM50, then three more: 60 names, compared in order.
  for (int i = 1; i <= 50; ++i) consume.push_back("FBOM" + std::to_string(i));
  consume.insert(consume.end(), {"FHide", "FIndex", "FLOAD"});
  for (const char* table : {"lxConsume", "lxConsume2", "lxConsume5"}) EXPECT_EQ(ColumnNames(table), consume) << table;
  EXPECT_THAT(ColumnNames("lxquote"),
              ElementsAre("FInterID", "FEntryID", "FCustomer", "FDate", "FModel", "FGuige", "FQty", "FPrice", "FUnit",
                          "FAmount", "FEntryDescription", "FDescription", "FPhone", "FFax", "FFuDong", "FPrice_FD",
                          "FAmount_FD", "FGRCB", "FLR", "FWEIGHT"));
  EXPECT_THAT(ColumnNames("lxchangeprice"), ElementsAre("finterid", "ftime", "fuser", "fmatname", "foldprice", "fnewprice"));
  struct Expected {
    const char* Table;
    const char* Column;
    platform::FieldType Type;
    int32_t Size;
  };
  // Types without a width report size 0; only the text types carry one. A char column is
  // ftFixedChar, not ftString.
  const Expected expected[] = {
      {"lxquote", "FDate", platform::ftDate, 0},           {"lxquote", "FPhone", platform::ftString, 50},
      {"lxquote", "FQty", platform::ftFloat, 0},           {"lxproductclass", "FName", platform::ftString, 100},
      {"lxmaterial", "FMemo", platform::ftString, 255},    {"lxunit", "FName", platform::ftString, 20},
      {"lxrelate", "FFieldName", platform::ftString, 10},  {"lxrelate", "FWidth", platform::ftString, 10},
      {"lxrelate", "FAlign", platform::ftString, 10},      {"lxstandard", "FDefault", platform::ftInteger, 0},
      {"lxfriendhint", "fhint", platform::ftFixedChar, 200}, {"lxConsume3", "FLOAD", platform::ftFloat, 0},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(std::string(e.Table) + "." + e.Column);
    const ColumnInfo& column = Column(e.Table, e.Column);
    EXPECT_EQ(column.Type, e.Type);
    EXPECT_EQ(column.Size, e.Size);
  }
}

TEST_F(SchemaTest, TheInitialRows) {
  CreateAndConnect();
  // The table holds more parameters than these; the limit on fitemid keeps the check to the first
  // three.
  EXPECT_THAT(Rows("select fname,fparameter from pisysparameter where fitemid<=3 order by findex"),
              ElementsAre(ElementsAre("用户名", "管理员"), ElementsAre("密码", kEmptyPasswordDigest),
                          ElementsAre("小数位数", "0.00")));
  // Cells come back as text, numbers too. Just one of the five standards has FDefault 1.
  EXPECT_THAT(Rows("select FItemID,FName,FDefault from lxstandard order by FItemID"),
              ElementsAre(ElementsAre("1", "核价数据1", "1"), ElementsAre("2", "核价数据2", "0"),
                          ElementsAre("3", "核价数据3", "0"), ElementsAre("4", "核价数据4", "0"),
                          ElementsAre("5", "核价数据5", "0")));
  EXPECT_THAT(Rows("select FName from lxunit order by FItemID"),
              ElementsAre(ElementsAre("米"), ElementsAre("公斤"), ElementsAre("千米"), ElementsAre("吨")));
  // The register grids read the identifier from column 1, the name from
  // column 3 and the material's price from column 4.
  auto field_at = [&](const char* table, int index) {
    return Value("select ffieldname from picxGridsetting where ftablename=:t and findex=:i",
                 {{"t", std::string(table)}, {"i", int64_t{index}}});
  };
  EXPECT_EQ(field_at("lxmaterial", 1), "FItemID");
  EXPECT_EQ(field_at("lxmaterial", 3), "FName");
  EXPECT_EQ(field_at("lxmaterial", 4), "FPrice");
  EXPECT_EQ(Rows("select * from picxGridsetting where ftablename=:t", {{"t", std::string("lxmaterial")}}).size(), 8u);
  for (const char* table : {"picuslink", "piperlink"}) {
    EXPECT_EQ(field_at(table, 1), "FItemID") << table;
    EXPECT_EQ(field_at(table, 3), "fname") << table;
  }
  // The quote grid: the fifteen columns in the order the quote form needs.
  EXPECT_THAT(Rows("select ffieldname from picxGridsetting where ftablename='lxquote' order by findex"),
              ElementsAre(ElementsAre("FInterID"), ElementsAre("FEntryID"), ElementsAre("FModel"), ElementsAre("FGuige"),
                          ElementsAre("FQty"), ElementsAre("FUnit"), ElementsAre("FPrice"), ElementsAre("FAmount"),
                          ElementsAre("FFuDong"), ElementsAre("FPrice_FD"), ElementsAre("FAmount_FD"),
                          ElementsAre("FGRCB"), ElementsAre("FLR"), ElementsAre("FDescription"), ElementsAre("FWEIGHT")));
  // Every layout row names a column of its table.
  for (const auto& row : Rows("select ftablename,ffieldname from picxGridsetting")) {
    EXPECT_NO_THROW(data_->CheckColumn(row[0], row[1])) << row[0] << "." << row[1];
  }
  EXPECT_EQ(Count("piknowledgeindex"), 0);
  EXPECT_EQ(Count("lxfriendhint"), 8);
}

TEST_F(SchemaTest, ContactRowsNumberThemselves) {
  CreateAndConnect();
  for (const char* table : {"picuslink", "piperlink"}) {
    for (int i = 0; i < 2; ++i) {
      // The insert leaves FItemID out, so the number has to come from the database. Both rows are
      // otherwise equal, which leaves the identifier as the one thing that tells them apart.
      data_->Exec(QueryRole::Q1, std::string("insert into ") + table + "(fparentid,fname,fhide,findex) values(1,:n,0,1)",
                  {{"n", std::string("某某")}});
    }
    const auto ids = Rows(std::string("select FItemID from ") + table);
    ASSERT_EQ(ids.size(), 2u) << table;
    EXPECT_NE(ids[0][0], ids[1][0]) << table;
    EXPECT_NE(ids[0][0], "") << table;
  }
}

TEST_F(SchemaTest, CreationRefusesAnExistingFile) {
  // The unnamed stream is closed at the end of this statement, so the text is on disk before the
  // creation looks at the file.
  std::ofstream(PathOf("lxtav")) << "mine";
  EXPECT_THROW(CreateDatabaseFile(*data_, PathOf("lxtav")), std::exception);
  // An exception alone would not be enough: a creation that emptied the file before it refused
  // would fail here.
  EXPECT_EQ(FileBytes(PathOf("lxtav")), "mine");
}

// A disk that fills up at any point of the creation leaves no database.
// (The file it was being built in may stay when the engine cannot close it
// after a failed commit; it is never the database, and the next creation
// replaces it.)
TEST_F(SchemaTest, AFailedCreationLeavesNoDatabase) {
  namespace hooks = platform::write_hooks;
  // A failure point that is never reached turns this run into a plain count of the file operations
  // one creation takes.
  hooks::SetFailAt(INT64_MAX, ENOSPC, false);
  CreateDatabaseFile(*data_, PathOf("counted"));
  const int64_t operations = hooks::FaultCount();
  // More than ten operations keep the four points below positive and distinct: 11 would give 1, 3,
  // 5 and 9.
  ASSERT_GT(operations, 10);
  for (const int64_t n : {int64_t{1}, operations / 3, operations / 2, operations - 2}) {
    SCOPED_TRACE(n);
    // Each point gets its own file name, so what one failed run leaves behind cannot decide the
    // next.
    const std::string file = PathOf("lxtav" + std::to_string(n));
    hooks::SetFailAt(n, ENOSPC, true);
    EXPECT_THROW(CreateDatabaseFile(*data_, file), std::exception);
    // Disarmed at once, or the next round and the creation after the loop would run into the same
    // failure.
    hooks::SetFailAt(0, 0, false);
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  // Puts a half-written file under the name the database is built in, as a broken creation might
  // leave it; the creation below has to get past it.
  std::ofstream(NewDatabaseFileName(PathOf("lxtav"))) << "half";
  CreateDatabaseFile(*data_, PathOf("lxtav"));
  data_->Connect(PathOf("lxtav"));
  EXPECT_TRUE(UpgradeDatabase().empty());
}

// The statements of a creation are not synced one by one: the file is
// synced once as a whole after its last write, then takes its name. The
// database component syncs every commit again afterwards, also after a
// creation that failed.
TEST_F(SchemaTest, ANewDatabaseIsSyncedOnceAsAWhole) {
  namespace hooks = platform::write_hooks;
  using Kind = hooks::Event::Kind;
  std::vector<hooks::Event> events;
  hooks::SetRecorder(&events);
  CreateDatabaseFile(*data_, PathOf("lxtav"));
  // The recorder points at the local vector, so it is taken off before anything else is recorded
  // and before the vector goes.
  hooks::SetRecorder(nullptr);
  const auto syncs = std::count_if(events.begin(), events.end(), [](const hooks::Event& e) { return e.kind == Kind::Sync; });
  EXPECT_GE(syncs, 1);
  // A new database has 19 tables, so a sync for every statement would go far past six.
  EXPECT_LE(syncs, 6);
  struct stat made {};
  ASSERT_EQ(::stat(PathOf("lxtav").c_str(), &made), 0);
  // Events carry the file's inode number, which a rename keeps, so those recorded under the
  // building name are found too. The search runs from the end and passes over truncations.
  const auto last = std::find_if(events.rbegin(), events.rend(), [&](const hooks::Event& e) {
    return e.file == static_cast<uint64_t>(made.st_ino) && e.kind != Kind::Truncate;
  });
  // Must stop the test here, as the next line reads through the iterator.
  ASSERT_NE(last, events.rend());
  EXPECT_EQ(last->kind, Kind::Sync);
  data_->Connect(PathOf("lxtav"));
  EXPECT_TRUE(UpgradeDatabase().empty());

  // Raised before each use, so the two inserts take 11 and 12 and do not share an identifier.
  int64_t unit = 10;
  auto commit_syncs = [&] {
    // Emptied first, so that only the syncs of this one insert are counted.
    events.clear();
    hooks::SetRecorder(&events);
    data_->Exec(QueryRole::Q1, "insert into lxunit(FItemID,FName) values(:id,'盘')", {{"id", ++unit}});
    hooks::SetRecorder(nullptr);
    return std::count_if(events.begin(), events.end(), [](const hooks::Event& e) { return e.kind == Kind::Sync; });
  };
  EXPECT_GT(commit_syncs(), 0);
  data_->Disconnect();
  // Breaks a second creation at operation 40 through the same data module that made the first
  // database.
  hooks::SetFailAt(40, ENOSPC, true);
  EXPECT_THROW(CreateDatabaseFile(*data_, PathOf("failed")), std::exception);
  hooks::SetFailAt(0, 0, false);
  data_->Connect(PathOf("lxtav"));
  // Would be 0 if the failed creation had left syncing switched off in the data module.
  EXPECT_GT(commit_syncs(), 0);
}

}  // namespace app::schema_test
