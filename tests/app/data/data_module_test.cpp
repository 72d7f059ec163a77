// The data module on a real database of the program: values bound, never
// spliced; typed nulls; reading "as text"; transactions; the identifier
// checks and the width check of texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data/app_error.h"
#include "app/data/data_module.h"
#include "app/data/error_text.h"
#include "platform/text/date_time.h"
#include "tests/support/app_data_test.h"

namespace app::data_module_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Every test starts with a connected data module in data_. The two helpers serve most checks: one
// shows which tables a statement changed, the other turns a refusal into text that can be matched.
class DataModuleTest : public testing::AppDataTest {
 protected:
  void SetUp() override {
    AppDataTest::SetUp();
    CreateAndConnect();
  }

  // Row counts of every table, to show a statement touched nothing else.
  std::vector<int64_t> AllCounts() {
    std::vector<int64_t> counts;
    // Counts stand in the order of Tables(), so two snapshots can be compared entry by entry only
    // if no table is created or dropped between them.
    for (const std::string& table : data_->Tables()) counts.push_back(Count(table));
    return counts;
  }

  // The message of the AppError the call raises ("" when none).
  template <typename Call>
  static std::string Refusal(Call call) {
    // Only AppError is caught. An engine error passes through and fails the test, so it cannot be
    // mistaken for a refusal by the program.
    try {
      call();
    } catch (const AppError& error) {
      return error.what();
    }
    return {};
  }
};

// Texts that would break or change a statement spliced into its text go in
// and come back unchanged, and touch no other row.
TEST_F(DataModuleTest, HostileTextsAreStoredAndReadBackUnchanged) {
  const std::vector<std::string> texts = {
      "O'Brien",
      "'; delete from lxunit; --",
      "a -- b",
      "x'); drop table lxquote; --",
      "C:\\data\\'\\",
      "电缆'报价\"；--",
      "''",
  };
  const std::vector<int64_t> before = AllCounts();
  // Raised before each use, so the rows get the ids 101 to 107.
  int64_t id = 100;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ++id;
    // The marker :n stands twice and is bound once, so FName and FMemo get the same text. The row
    // can then be found by one column and checked by the other.
    EXPECT_EQ(data_->Exec(QueryRole::Q1, "insert into lxmaterial(FItemID,FParentID,FName,FMemo) values(:id,1,:n,:n)",
                          {{"id", id}, {"n", text}}),
              1);
    // The text is bound in the condition here, which tests comparing with it as well as storing
    // it.
    EXPECT_EQ(Value("select FMemo from lxmaterial where FName=:n", {{"n", text}}), text);
    EXPECT_EQ(Value("select FItemID from lxmaterial where FName=:n", {{"n", text}}), std::to_string(id));
    // The result is the number of rows changed. A text that widened the condition would give more
    // than 1.
    EXPECT_EQ(data_->Exec(QueryRole::Q1, "update lxmaterial set FAllName=:n where FItemID=:id", {{"n", text}, {"id", id}}),
              1);
    EXPECT_EQ(Value("select FAllName from lxmaterial where FItemID=:id", {{"id", id}}), text);
  }
  std::vector<int64_t> after = AllCounts();
  const auto& tables = data_->Tables();
  for (size_t i = 0; i < tables.size(); ++i) {
    // The seven inserts are taken off again; the updates add no rows. What remains must equal the
    // first snapshot in every table.
    if (tables[i] == "lxmaterial") after[i] -= static_cast<int64_t>(texts.size());
  }
  EXPECT_EQ(after, before);
}

TEST_F(DataModuleTest, EveryMarkerOfARepeatedNameTakesTheValue) {
  data_->Exec(QueryRole::Q1, "insert into lxunit(FItemID,FName) values(:n,:name)", {{"n", int64_t{7}}, {"name", std::string("盘")}});
  // One value serves both :N and :n, so marker names match without regard to case. With 7 bound to
  // both, the condition reads FItemID=7 and FItemID>=7.
  EXPECT_EQ(Value("select FName from lxunit where FItemID=:N and FItemID>=:n", {{"n", int64_t{7}}}), "盘");
}

TEST_F(DataModuleTest, AMarkerWithoutValueOrAValueWithoutMarkerRunsNothing) {
  const int64_t units = Count("lxunit");
  EXPECT_THAT(Refusal([&] { data_->Exec(QueryRole::Q1, "insert into lxunit(FItemID,FName) values(:id,:name)", {{"id", int64_t{9}}}); }),
              HasSubstr(":name"));
  EXPECT_THAT(Refusal([&] {
                // The delete has all the values it needs; the surplus :idd alone must stop it. The
                // row count below shows that neither statement ran.
                data_->Exec(QueryRole::Q1, "delete from lxunit where FItemID=:id", {{"id", int64_t{1}}, {"idd", int64_t{2}}});
              }),
              HasSubstr(":idd"));
  EXPECT_EQ(Count("lxunit"), units);
}

TEST_F(DataModuleTest, TypedNullsAndTheTextForms) {
  data_->Exec(QueryRole::Q1,
              "insert into lxquote(FInterID,FEntryID,FCustomer,FDate,FQty,FPrice) values(:i,:e,:c,:d,:q,:p)",
              {{"i", int64_t{1}},
               {"e", SqlNull{platform::ftInteger}},
               {"c", SqlNull{platform::ftString}},
               {"d", SqlDate{platform::EncodeDate(2024, 2, 29)}},
               {"q", 0.1L + 0.2L},
               {"p", SqlNull{platform::ftFloat}}});
  // Written through Q1 and read back through Q2, so the values come from the table and not from
  // the query that stored them.
  roz::TABSQuery& query = data_->Open(QueryRole::Q2, "select * from lxquote where FInterID=:i", {{"i", int64_t{1}}});
  ASSERT_FALSE(query.Eof());
  EXPECT_TRUE(query.FieldByNameOrFail("FEntryID").IsNull());
  EXPECT_EQ(FieldText(query, "FEntryID"), "");
  // A null reads as 0 here and as an empty text above, so only IsNull tells it from a stored zero.
  EXPECT_EQ(FieldInteger(query, "FEntryID"), 0);
  EXPECT_EQ(FieldText(query, "FCustomer"), "");
  EXPECT_EQ(FieldText(query, "FDate"), "2024-02-29");
  EXPECT_EQ(FieldText(query, "FQty"), "0.3");
  EXPECT_EQ(FieldText(query, "FPrice"), "");
  EXPECT_EQ(FieldInteger(query, "FInterID"), 1);
  // The empty text is NULL to the dialect, and compares as such.
  EXPECT_EQ(Value("select count(*) from lxquote where FCustomer=:c", {{"c", std::string()}}), "1");
}

TEST_F(DataModuleTest, OpenOfATextWithoutRowsIsTheEnginesError) {
  try {
    // A delete yields no rows to open. The refusal comes from the engine, so it is recognised by
    // its code and not caught as an AppError.
    data_->Open(QueryRole::Q1, "delete from lxunit where FItemID=:id", {{"id", int64_t{99}}});
    FAIL() << "no error";
  } catch (const std::exception& error) {
    EXPECT_EQ(DescribeError(error).code, 20001);
  }
}

TEST_F(DataModuleTest, ATransactionRollsBackUnlessCommitted) {
  const int64_t units = Count("lxunit");
  {
    // The block ends without Commit, so leaving the scope undoes the insert. The count must
    // therefore be taken after the closing brace.
    Transaction transaction(*data_);
    data_->Exec(QueryRole::Q1, "insert into lxunit(FItemID,FName) values(:id,:n)", {{"id", int64_t{5}}, {"n", std::string("卷")}});
  }
  EXPECT_EQ(Count("lxunit"), units);
  {
    Transaction transaction(*data_);
    data_->Exec(QueryRole::Q1, "insert into lxunit(FItemID,FName) values(:id,:n)", {{"id", int64_t{5}}, {"n", std::string("卷")}});
    transaction.Commit();
  }
  EXPECT_EQ(Count("lxunit"), units + 1);
  // This one stays open to the end of the test: a table cannot be created while a transaction
  // runs.
  Transaction transaction(*data_);
  EXPECT_THROW(data_->Exec(QueryRole::Q1, "create table t1 (a integer)"), std::exception);
}

TEST_F(DataModuleTest, TableNamesAreCheckedAgainstTheCatalogue) {
  // Any letter case is accepted, and the catalogue's own spelling comes back.
  EXPECT_EQ(data_->CheckTable("LXUNIT"), "lxunit");
  EXPECT_EQ(data_->CheckTable("picxgridsetting"), "picxGridsetting");
  // The whole text must be a table name: a valid name followed by a clause or even one blank is
  // refused.
  for (const char* name : {"nosuch", "lxunit;drop table lxquote", "lxunit where 1=1", "", "lxunit "}) {
    SCOPED_TRACE(name);
    EXPECT_THAT(Refusal([&] { data_->CheckTable(name); }), HasSubstr(name));
  }
}

TEST_F(DataModuleTest, ColumnNamesAreCheckedAgainstTheTable) {
  EXPECT_EQ(data_->CheckColumn("lxunit", "fname"), "FName");
  EXPECT_EQ(data_->CheckColumn("LXQUOTE", "fweight"), "FWEIGHT");
  // FPrice is a column of lxquote but not of lxunit, so a name is checked against the given table
  // and not against all columns.
  for (const char* name : {"FPrice", "FName from lxunit; --", "*", "FName,FItemID"}) {
    SCOPED_TRACE(name);
    EXPECT_THAT(Refusal([&] { data_->CheckColumn("lxunit", name); }), HasSubstr(name));
  }
  // With an unknown table, the refusal names the table, not the column.
  EXPECT_THAT(Refusal([&] { data_->CheckColumn("nosuch", "FName"); }), HasSubstr("nosuch"));
}

TEST_F(DataModuleTest, TheCatalogueIsReadAgainAfterAStructureChange) {
  // This lookup comes before the table exists, so a catalogue kept from it would make the checks
  // after the create fail.
  EXPECT_FALSE(Refusal([&] { data_->CheckTable("extra"); }).empty());
  data_->Exec(QueryRole::Q2, "create table extra (a integer)");
  EXPECT_EQ(data_->CheckTable("EXTRA"), "extra");
  EXPECT_EQ(data_->CheckColumn("extra", "A"), "a");
  // The columns of extra were already looked up above; b is found only if they are read again.
  data_->Exec(QueryRole::Q2, "alter table extra add (b integer)");
  EXPECT_EQ(data_->CheckColumn("extra", "B"), "b");
  // The condition 1=2 copies the columns and no rows. The statement begins with select yet adds a
  // table, so it too must refresh the catalogue.
  data_->Exec(QueryRole::Q2, "select * into extra2 from extra where 1=2");
  EXPECT_EQ(data_->CheckTable("extra2"), "extra2");
  data_->Exec(QueryRole::Q2, "drop table extra");
  EXPECT_FALSE(Refusal([&] { data_->CheckTable("extra"); }).empty());
}

TEST_F(DataModuleTest, ConsumptionTablesAndNormColumns) {
  EXPECT_EQ(data_->CheckConsumeTable("LXCONSUME3"), "lxConsume3");
  EXPECT_EQ(data_->CheckConsumeTable("lxconsume"), "lxConsume");
  // lxquote is a real table but holds no consumption, so being in the catalogue is not enough.
  // lxConsume1 is refused although plain lxConsume is accepted.
  for (const char* name : {"lxquote", "lxConsume6", "lxConsume1", "lxConsume2 where 1=1"}) {
    EXPECT_FALSE(Refusal([&] { data_->CheckConsumeTable(name); }).empty()) << name;
  }
  EXPECT_EQ(DataModule::CheckNormColumn("fbom1"), "FBOM1");
  EXPECT_EQ(DataModule::CheckNormColumn("FBOM50"), "FBOM50");
  // The number must lie in 1 to 50 and be written without a leading zero: FBOM05 is refused
  // although 5 is in range.
  for (const char* name : {"FBOM0", "FBOM51", "FBOM05", "FBOM", "FBOM1x", "FBOM-1", "FBOM100", "FLOAD", "FBOM1,FBOM2"}) {
    EXPECT_FALSE(Refusal([&] { DataModule::CheckNormColumn(name); }).empty()) << name;
  }
}

// Widths count bytes of the engine code page (GBK: two per Chinese
// character); a longer text is refused before anything runs, naming the
// column and its width.
TEST_F(DataModuleTest, ATextLongerThanItsColumnIsRefused) {
  struct Case {
    const char* Sql;
    std::string Text;
    bool Refused;
  };
  const std::string twenty(20, 'x');
  // Ten characters make 20 bytes in GBK and just fit, though they take 30 in UTF-8. One more
  // letter makes 21, one more Chinese character 22.
  const std::string ten_chinese = "一二三四五六七八九十";
  // The column a marker fills is found in different ways: by the column list, in whatever order it
  // stands, by position when there is no list, or by the assignment in an update.
  const std::vector<Case> cases = {
      {"insert into lxunit(FItemID,FName) values(1000,:n)", twenty, false},
      {"insert into lxunit(FItemID,FName) values(1001,:n)", twenty + "x", true},
      {"insert into lxunit(FItemID,FName) values(1002,:n)", ten_chinese, false},
      {"insert into lxunit(FItemID,FName) values(1003,:n)", ten_chinese + "一", true},
      {"insert into lxunit values(1004,:n)", twenty + "x", true},
      {"insert into LXUNIT (fname, fitemid) values (:n, 1005)", ten_chinese + "a", true},
      {"update lxunit set FName=:n where FItemID=1", twenty + "x", true},
      {"update lxunit set FItemID=1, fname = :n where FItemID=1", ten_chinese + "a", true},
      {"update lxunit set FName=:n where FItemID=1", ten_chinese, false},
      // A condition stores nothing.
      {"delete from lxunit where FName=:n", twenty + "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    // Taken anew for each case, since accepted statements change the table. Whole rows are
    // compared because a refused update would not show in a count.
    const std::vector<std::vector<std::string>> before = Rows("select * from lxunit");
    const std::string refusal = Refusal([&] { data_->Exec(QueryRole::Q1, c.Sql, {{"n", c.Text}}); });
    if (c.Refused) {
      // The field by its caption, never the column's own name.
      EXPECT_EQ(refusal, "【单位】过长，最多可输入20个字节。");
      EXPECT_EQ(Rows("select * from lxunit"), before);
    } else {
      EXPECT_EQ(refusal, "");
    }
  }
}

TEST_F(DataModuleTest, OneDataModuleAtATime) {
  EXPECT_EQ(&frmData(), data_.get());
  // The constructor itself throws while data_ lives, so no second module comes into being.
  EXPECT_THROW(DataModule second, AppError);
  // Destroying the module frees the place: frmData() then has nothing to return and throws, until
  // a new module takes over.
  data_.reset();
  EXPECT_THROW(frmData(), AppError);
  DataModule again;
  EXPECT_EQ(&frmData(), &again);
}

}  // namespace app::data_module_test
