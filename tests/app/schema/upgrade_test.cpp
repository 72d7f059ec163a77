// The upgrade on small fixtures: a base-shape database changed the way an
// older or edited file would be, then upgraded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data/data_module.h"
#include "app/schema/base_schema.h"
#include "app/schema/upgrade.h"
#include "tests/support/app_data_test.h"

namespace app::upgrade_test {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Runs the upgrade on databases that are partly behind. SetUp leaves a connected base-shape
// database; a test alters it with Run, upgrades it, and reads both the list of changes returned
// and the data itself. Objects writes each change as its step and object, such as "2
// lxquote.FPhone", so a missing entry shows that the upgrade found the thing in place. Most checks
// need the upgrade to act on what it finds, not on a stored version.
class UpgradeTest : public testing::AppDataTest {
 protected:
  void SetUp() override {
    // The override replaces the base class's SetUp, so that has to be called by hand, and before a
    // database is made.
    AppDataTest::SetUp();
    CreateAndConnect("lxtav", true);
  }

  void Run(const std::string& sql, const SqlParams& params = {}) { data_->Exec(QueryRole::Q1, sql, params); }

  static std::vector<std::string> Objects(const std::vector<SchemaChange>& changes) {
    std::vector<std::string> out;
    for (const SchemaChange& change : changes) out.push_back(std::to_string(change.step) + " " + change.object);
    return out;
  }

  // Builds the statement from the base definition, for example "create table t (A Integer,B
  // Date)". It covers columns only, no rows or indexes, and an unknown name gives an empty text.
  std::string CreateTableText(const std::string& name) {
    for (const TableDef& table : BaseTables()) {
      if (table.Name != name) continue;
      std::string text = "create table " + name + " (";
      for (size_t i = 0; i < table.Columns.size(); ++i) {
        text += (i == 0 ? "" : ",") + table.Columns[i].Name + " " + table.Columns[i].Type;
      }
      return text + ")";
    }
    return {};
  }
};

TEST_F(UpgradeTest, ASecondRunChangesNothing) {
  // The first run has to report something, or an empty second run would say nothing.
  EXPECT_THAT(UpgradeDatabase(), Not(IsEmpty()));
  EXPECT_THAT(UpgradeDatabase(), IsEmpty());
}

TEST_F(UpgradeTest, TheListenerHearsEachChangeInOrder) {
  std::vector<std::string> heard;
  const auto changes = UpgradeDatabase([&](const SchemaChange& change) {
    heard.push_back(std::to_string(change.step) + " " + change.object);
  });
  // Both sides use the same text form, so equality covers number, content and order of the calls.
  EXPECT_EQ(heard, Objects(changes));
  EXPECT_THAT(heard, Contains("2 lxquote.FPhone"));
  EXPECT_THAT(heard, Contains("7 move FDescription"));
}

TEST_F(UpgradeTest, AColumnInAnotherCaseIsNotAddedAgain) {
  Run("alter table lxquote add (fphone String(50))");
  const auto changes = Objects(UpgradeDatabase());
  EXPECT_THAT(changes, Not(Contains("2 lxquote.FPhone")));
  // FFax is still added: the upgrade looks at each column by itself and does not skip the step
  // because one is there.
  EXPECT_THAT(changes, Contains("2 lxquote.FFax"));
  // CheckColumn answers with the name as stored, which shows that the lower-case column was kept.
  EXPECT_EQ(data_->CheckColumn("lxquote", "FPHONE"), "fphone");
}

TEST_F(UpgradeTest, ExistingValuesStayAsTheyAre) {
  Run("insert into pisysparameter(fitemid,fname,fparameter,fhide,findex) values(6,:k,:v,0,6)",
      {{"k", std::string("是否显示材料单价")}, {"v", std::string("0")}});
  Run("create table lxfriendhint(finterid Integer,fhint char(200))");
  Run("insert into lxfriendhint(finterid,fhint) values(3,:h)", {{"h", std::string("自己的提示")}});
  Run("insert into lxstandard(FItemID,FName,FMemo,FHide,FIndex,FDefault) values(4,:n,:m,0,4,0)",
      {{"n", std::string("国标")}, {"m", std::string("")}});
  // Four things are already there: the parameter (step 1), the hint table (step 3), standard 4
  // (step 5) and hint 3 (step 6). The missing standard 5 is still added beside them.
  const auto changes = Objects(UpgradeDatabase());
  EXPECT_THAT(changes, Not(Contains("1 是否显示材料单价")));
  EXPECT_THAT(changes, Not(Contains("3 lxfriendhint")));
  EXPECT_THAT(changes, Not(Contains("6 3")));
  EXPECT_THAT(changes, Not(Contains("5 4")));
  EXPECT_THAT(changes, Contains("5 5"));
  EXPECT_EQ(Value("select fparameter from pisysparameter where fname=:k", {{"k", std::string("是否显示材料单价")}}), "0");
  EXPECT_EQ(Value("select fhint from lxfriendhint where finterid=3"), "自己的提示");
  EXPECT_EQ(Value("select FName from lxstandard where FItemID=4"), "国标");
  // One hint was there before and seven were added, which makes the eight of a new database.
  EXPECT_EQ(Count("lxfriendhint"), 8);
}

TEST_F(UpgradeTest, OnlyADescriptionAtNineMovesToFourteen) {
  struct Case {
    int64_t Before;
    std::string After;
    bool Moved;
  };
  // The cases share one database, so the first pass runs the whole upgrade and the later ones find
  // only the layout rows changed here.
  for (const Case& c : {Case{9, "14", true}, Case{12, "12", false}, Case{14, "14", false}}) {
    SCOPED_TRACE(c.Before);
    Run("update picxGridsetting set findex=:i where ftablename='lxquote' and ffieldname='FDescription'",
        {{"i", c.Before}});
    // Taking this row out gives step 7 something to add in every pass, so a description that stays
    // put is seen while the step is at work.
    Run("delete from picxGridsetting where ftablename='lxquote' and ffieldname='FFuDong'");
    const auto changes = Objects(UpgradeDatabase());
    EXPECT_EQ(Value("select findex from picxGridsetting where ftablename='lxquote' and ffieldname='FDescription'"),
              c.After);
    EXPECT_EQ(std::find(changes.begin(), changes.end(), "7 move FDescription") != changes.end(), c.Moved);
    EXPECT_THAT(changes, Contains("7 FFuDong"));
  }
  // Without a row for it nothing moves and nothing fails.
  Run("delete from picxGridsetting where ftablename='lxquote' and ffieldname='FDescription'");
  // The last pass put FFuDong back, so there is nothing left to add either.
  EXPECT_THAT(UpgradeDatabase(), IsEmpty());
}

// The print texts take their order from their identifiers only when there
// are rows and none has an order above 0.
TEST_F(UpgradeTest, PrintTextsOrder) {
  struct Case {
    std::vector<std::pair<int64_t, SqlValue>> Rows;  // FItemID, FIndex
    bool Updated;
  };
  // In turn: no rows; all orders 0; a null and a negative one, which count as no order; and a
  // single 2, which is enough to leave the table alone.
  const std::vector<Case> cases = {
      {{}, false},
      {{{3, int64_t{0}}, {5, int64_t{0}}}, true},
      {{{3, SqlNull{platform::ftInteger}}, {5, int64_t{-1}}}, true},
      {{{3, int64_t{0}}, {5, int64_t{2}}}, false},
  };
  // Brings the rest up to date first, so that the runs below can report step 8 and nothing else.
  UpgradeDatabase();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Rows.size());
    Run("delete from lxprintpara");
    for (const auto& [id, index] : c.Rows) {
      Run("insert into lxprintpara(FItemID,FName,FValue,FHide,FIndex) values(:id,:n,:v,0,:i)",
          {{"id", id}, {"n", std::string("名称")}, {"v", std::string("值")}, {"i", index}});
    }
    const auto before = Rows("select FItemID,FIndex from lxprintpara order by FItemID");
    const auto changes = Objects(UpgradeDatabase());
    const auto after = Rows("select FItemID,FIndex from lxprintpara order by FItemID");
    if (c.Updated) {
      // One change stands for the whole table, not one for each row. Rows 3 and 5 then have the
      // orders 3 and 5.
      EXPECT_THAT(changes, ElementsAre("8 lxprintpara"));
      for (const auto& row : after) EXPECT_EQ(row[0], row[1]);
    } else {
      EXPECT_THAT(changes, IsEmpty());
      EXPECT_EQ(after, before);
    }
  }
}

// A base table missing: the upgrade stops at the step that needs it, with
// the engine's error; what ran stays, and once the table is back the next
// run does only the rest.
TEST_F(UpgradeTest, AMissingBaseTableStopsTheUpgradeAndTheNextRunCompletesIt) {
  Run("drop table lxquote");
  std::vector<std::string> heard;
  EXPECT_THROW(UpgradeDatabase([&](const SchemaChange& change) { heard.push_back(std::to_string(change.step)); }),
               std::exception);
  // Seven changes of step 1 were heard before step 2 failed on the missing table.
  EXPECT_EQ(heard, std::vector<std::string>(7, "1"));
  // The parameter rows are still there after the exception, so a failed run is not undone as a
  // whole.
  EXPECT_EQ(Count("pisysparameter"), 10);
  Run(CreateTableText("lxquote"));
  const auto changes = UpgradeDatabase();
  ASSERT_FALSE(changes.empty());
  // Starting at step 2 shows that the parameters were found and not added a second time.
  EXPECT_EQ(changes.front().step, 2);
  EXPECT_THAT(UpgradeDatabase(), IsEmpty());
}

TEST_F(UpgradeTest, CopiesMadeBeforeTheAmpacityColumnGetItToo) {
  // The condition is never true, so only the columns are copied. The base lxConsume has no FLOAD
  // yet, and so neither has the copy.
  Run("select * into lxConsume3 from lxConsume where 1=2");
  const auto changes = Objects(UpgradeDatabase());
  EXPECT_THAT(changes, Not(Contains("3 lxConsume3")));
  EXPECT_THAT(changes, Contains("4 lxConsume3.FLOAD"));
  for (const char* table : {"lxConsume", "lxConsume2", "lxConsume3", "lxConsume4", "lxConsume5"}) {
    EXPECT_EQ(data_->CheckColumn(table, "fload"), "FLOAD") << table;
  }
}

// The customer index is made where lxquote has no index on FCustomer, under
// whatever name.
TEST_F(UpgradeTest, AQuoteTableWithoutTheCustomerIndexGetsIt) {
  UpgradeDatabase();
  Run("drop index lxquote.lxquote_FCustomer");
  // Only the index is missing after the first upgrade, so step 9 is the single change.
  EXPECT_THAT(Objects(UpgradeDatabase()), ElementsAre("9 lxquote_FCustomer"));
  EXPECT_THAT(UpgradeDatabase(), IsEmpty());
  Run("drop index lxquote.lxquote_FCustomer");
  // Another index name and a lower-case column: the upgrade must go by the column indexed,
  // ignoring case, or it would add a second index.
  Run("create index by_customer on lxquote (fcustomer)");
  EXPECT_THAT(UpgradeDatabase(), IsEmpty());
}

}  // namespace app::upgrade_test
