// One-value lookups on a real program database: next identifiers, values,
// counts; names checked, values bound.
#include "app/helpers/lookups.h"

#include <gtest/gtest.h>

#include <string>

#include "app/data/app_error.h"
#include "platform/os/errors.h"
#include "tests/app/helpers/helpers_fixture.h"

namespace app {
namespace lookups_test {

using helpers_fixture::HelpersTest;
using helpers_fixture::kHostileTexts;

// Checks the helpers that fetch one value from a table: the next identifier, a field's text, a
// count and a distinct count. The tests put rows into lxquote, mostly with AddQuoteLine, and call
// the helpers with a table name, a column name, an optional condition and its parameters. Names
// cannot be bound, so a wrong one has to end in an AppError with no row changed, while values
// travel as parameters and may hold whatever text they like.
class LookupsTest : public HelpersTest {
 protected:
  void AddQuoteLine(int32_t inter, int32_t entry, const std::string& customer) {
    Exec("insert into lxquote(FInterID,FEntryID,FCustomer) values(:i,:e,:c)",
         {{"i", int64_t{inter}}, {"e", int64_t{entry}}, {"c", customer}});
  }
};

TEST_F(LookupsTest, GetNextID) {
  EXPECT_EQ(GetNextID("lxquote", "FInterID"), "1");  // empty table
  AddQuoteLine(41, 1, "a");
  EXPECT_EQ(GetNextID("lxquote", "FInterID"), "42");
  // These rows come later but have a smaller FInterID, so the next one stays 42: it follows the
  // largest value, not the newest row.
  AddQuoteLine(7, 3, "b");
  AddQuoteLine(7, 5, "b");
  struct Row {
    const char* column;
    const char* condition;
    SqlParams params;
    const char* next;
  };
  // The condition narrows the rows before the maximum is taken: FInterID 7 has entries 3 and 5 and
  // gives 6, FInterID 41 has only entry 1 and gives 2. It works with or without a leading blank.
  const Row rows[] = {
      {"FInterID", "", {}, "42"},
      {"finterid", "", {}, "42"},  // any case
      {"FEntryID", " where FInterID=:q", {{"q", int64_t{7}}}, "6"},
      {"FEntryID", "where FInterID=:q", {{"q", int64_t{41}}}, "2"},
      {"FEntryID", " where FInterID=:q", {{"q", int64_t{99}}}, "1"},  // no rows: NULL
      {"FEntryID", " where FCustomer=:c", {{"c", std::string("b")}}, "6"},
  };
  for (const Row& row : rows) EXPECT_EQ(GetNextID("lxquote", row.column, row.condition, row.params), row.next);
  // The helper must leave its query closed, as the role is shared by later calls.
  EXPECT_TRUE(Data().Query(QueryRole::Last).Active() == false);
}

TEST_F(LookupsTest, GetNextIDRefusesWhatIsNoInteger) {
  // The largest FPrice is 1.5, which is refused instead of being cut or rounded to an integer.
  Exec("insert into lxmaterial(FItemID,FPrice) values(1,:p)", {{"p", 1.5L}});
  EXPECT_THROW(GetNextID("lxmaterial", "FPrice"), platform::EConvertError);
  // The largest 32-bit integer has no successor, so the helper throws instead of wrapping to a
  // negative identifier.
  AddQuoteLine(2147483647, 1, "a");
  EXPECT_THROW(GetNextID("lxquote", "FInterID"), platform::EMathError);
}

TEST_F(LookupsTest, GetFieldValueAndCounts) {
  AddQuoteLine(1, 1, "甲");
  AddQuoteLine(1, 2, "乙");
  AddQuoteLine(2, 1, "甲");
  // Only the row (1, 2) gets a quantity. The other two keep NULL, which the empty text and the
  // count of 1 below depend on.
  Exec("update lxquote set FQty=:q where FEntryID=2", {{"q", 0.1L + 0.2L}});
  EXPECT_EQ(GetFieldValue("lxquote", "FCustomer", " where FInterID=:i and FEntryID=:e",
                          {{"i", int64_t{1}}, {"e", int64_t{2}}}),
            "乙");
  EXPECT_EQ(GetFieldValue("lxquote", "FQty", " where FEntryID=2"), "0.3");  // the 15-digit form
  EXPECT_EQ(GetFieldValue("lxquote", "FQty", " where FEntryID=1"), "");     // NULL
  EXPECT_EQ(GetFieldValue("lxquote", "FCustomer", " where FInterID=:i", {{"i", int64_t{9}}}), "");  // no row

  EXPECT_EQ(GetCount("lxquote", "FInterID"), 3);
  EXPECT_EQ(GetCount("lxquote", "FInterID", " where FCustomer=:c", {{"c", std::string("甲")}}), 2);
  EXPECT_EQ(GetCount("lxquote", "FQty"), 1);  // NULLs are not counted
  EXPECT_EQ(GetDistinctCount("lxquote", "FCustomer"), 2);
  EXPECT_EQ(GetDistinctCount("lxquote", "FInterID"), 2);
  AddQuoteLine(3, 1, "");
  AddQuoteLine(3, 2, "");
  EXPECT_EQ(GetDistinctCount("lxquote", "FCustomer"), 3);  // the NULLs count once
}

TEST_F(LookupsTest, RefusedNamesRunNothing) {
  AddQuoteLine(1, 1, "a");
  const auto before = RowCounts();
  struct Row {
    const char* table;
    const char* column;
    const char* refused;  // the name the error gives
  };
  const Row rows[] = {
      {"nosuchtable", "FInterID", "nosuchtable"},
      {"lxquote", "nosuchcolumn", "nosuchcolumn"},
      {"lxquote;delete from lxquote", "FInterID", "lxquote;delete from lxquote"},
      {"lxquote", "FInterID) from lxquote; delete from lxquote; --", "FInterID) from lxquote; delete from lxquote; --"},
      {"lxquote where 1=1 --", "FInterID", "lxquote where 1=1 --"},
      {"", "FInterID", ""},
      {"lxquote", "", ""},
      {"lxquote", "*", "*"},
  };
  for (const Row& row : rows) {
    // Each bad pair goes through all four helpers, so a name check dropped from just one of them
    // is noticed.
    for (int helper = 0; helper < 4; ++helper) {
      try {
        switch (helper) {
          case 0: GetNextID(row.table, row.column); break;
          case 1: GetFieldValue(row.table, row.column); break;
          case 2: GetCount(row.table, row.column); break;
          default: GetDistinctCount(row.table, row.column); break;
        }
        ADD_FAILURE() << "accepted " << row.table << " / " << row.column;
      } catch (const AppError& error) {
        // The message has to contain the refused name itself; an error about the valid half of the
        // pair would not pass.
        EXPECT_NE(std::string(error.what()).find(row.refused), std::string::npos) << error.what();
      }
    }
  }
  EXPECT_EQ(RowCounts(), before);
}

TEST_F(LookupsTest, HostileValuesAreBound) {
  int32_t entry = 0;
  for (const char* text : kHostileTexts) AddQuoteLine(5, ++entry, text);
  const auto before = RowCounts();
  entry = 0;
  for (const char* text : kHostileTexts) {
    ++entry;
    const SqlParams by_text = {{"c", std::string(text)}};
    EXPECT_EQ(GetFieldValue("lxquote", "FCustomer", " where FEntryID=:e", {{"e", int64_t{entry}}}), text);
    // The lookup runs backwards, from text to entry number. The texts differ from each other, so
    // each finds one row, and "%_*?" matches only itself because the comparison is equality, not a
    // pattern.
    EXPECT_EQ(GetFieldValue("lxquote", "FEntryID", " where FCustomer=:c", by_text), std::to_string(entry)) << text;
    EXPECT_EQ(GetCount("lxquote", "FInterID", " where FCustomer=:c", by_text), 1) << text;
    // The condition leaves one row, so the next entry is that row's own number plus one, whatever
    // larger entries the table holds.
    EXPECT_EQ(GetNextID("lxquote", "FEntryID", " where FCustomer=:c", by_text), std::to_string(entry + 1)) << text;
  }
  EXPECT_EQ(RowCounts(), before);
}

}  // namespace lookups_test
}  // namespace app
