// The quote line's column table against what a new database holds and what
// the printed quote's templates name: every place that lists lxquote's
// fields reads the table, so the table must be the truth.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data/data_module.h"
#include "app/report/quote_report.h"
#include "app/schema/quote_line_columns.h"
#include "platform/db/names.h"
#include "tests/support/app_data_test.h"

namespace app::quote_line_columns_test {

class QuoteLineColumnsTest : public testing::AppDataTest {};

platform::FieldType StoredType(const QuoteField& field) {
  if (field.Kind == QuoteFieldKind::Key) return platform::ftInteger;
  if (std::string_view(field.SqlType) == "DATE") return platform::ftDate;
  return field.Number ? platform::ftFloat : platform::ftString;
}

TEST_F(QuoteLineColumnsTest, TheTableIsLxquoteAsCreated) {
  CreateAndConnect();
  const std::vector<ColumnInfo>& columns = data_->Columns("lxquote");
  ASSERT_EQ(columns.size(), kQuoteFields.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    const QuoteField& field = kQuoteFields[i];
    SCOPED_TRACE(field.Field);
    EXPECT_TRUE(platform::SameName(columns[i].Name, field.Field)) << columns[i].Name;
    EXPECT_EQ(columns[i].Type, StoredType(field));
  }
}

TEST_F(QuoteLineColumnsTest, EachGridColumnHasItsLayoutRow) {
  CreateAndConnect();
  const auto rows = Rows("select ffieldname,findex,fshowname,fwidth,falign from picxGridsetting where "
                         "ftablename='lxquote' order by findex");
  ASSERT_EQ(rows.size(), static_cast<size_t>(QuoteCol::Count - 1));
  for (const auto& row : rows) {
    const QuoteField* field = QuoteFieldOfCol(std::stoi(row[1]));
    ASSERT_NE(field, nullptr) << row[0];
    EXPECT_EQ(row[0], field->LayoutField);
    EXPECT_EQ(row[2], field->Caption);
    EXPECT_EQ(row[3], field->Width);
    EXPECT_EQ(row[4], QuoteLayoutAlign(field->Align)) << row[0];
  }
  // The line remark's layout row names the quote remark; it is saved as the
  // line's own field.
  EXPECT_EQ(std::string(QuoteFieldOfCol(QuoteCol::Remark)->Field), "FEntryDescription");
  EXPECT_EQ(std::string(QuoteFieldOfCol(QuoteCol::Remark)->LayoutField), "FDescription");
}

TEST(QuoteLineColumns, TheReportNamesTheFifteenLineFields) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"内码", "FInterID"},          {"行号", "FEntryID"},        {"型号", "FModel"},
      {"规格", "FGuige"},            {"数量", "FQty"},            {"价格", "FPrice"},
      {"单位", "FUnit"},             {"金额", "FAmount"},         {"备注", "FEntryDescription"},
      {"浮动后单价", "FPrice_FD"},   {"浮动", "FFuDong"},         {"浮动后金额", "FAmount_FD"},
      {"个人成本价", "FGRCB"},       {"利润", "FLR"},             {"重量", "FWEIGHT"}};
  std::vector<std::string> names;
  for (const auto& [name, field] : expected) {
    names.push_back(name);
    const QuoteField& named = QuoteFieldNamed(field);
    ASSERT_NE(named.ReportName, nullptr) << field;
    EXPECT_EQ(std::string(named.ReportName), name);
    EXPECT_EQ(QuoteReport::ColumnNames()[static_cast<size_t>(named.ReportCol)], name);
  }
  EXPECT_EQ(QuoteReport::ColumnNames(), names);
  // The header fields are the quote's, not a line's: the data set has none.
  for (const QuoteField& field : kQuoteFields) {
    EXPECT_EQ(field.ReportName == nullptr, field.Kind == QuoteFieldKind::Header) << field.Field;
  }
}

TEST(QuoteLineColumns, KindsGiveTheCellRules) {
  // Read-only: the ids and the four computed columns; Enter passes the
  // computed ones; the number edit on 5 and 7 to 13; the totals the loaded
  // quote and the history show with the price pattern.
  std::vector<int> read_only, computed, number_edit, totals;
  for (int col = 0; col <= QuoteCol::Count; ++col) {
    if (QuoteColReadOnly(col)) read_only.push_back(col);
    if (QuoteColComputed(col)) computed.push_back(col);
    if (QuoteColNumberEdit(col)) number_edit.push_back(col);
    if (QuoteColTotal(col)) totals.push_back(col);
  }
  EXPECT_THAT(read_only, ::testing::ElementsAre(1, 2, 8, 10, 11, 13));
  EXPECT_THAT(computed, ::testing::ElementsAre(8, 10, 11, 13));
  EXPECT_THAT(number_edit, ::testing::ElementsAre(5, 7, 8, 9, 10, 11, 12, 13));
  EXPECT_THAT(totals, ::testing::ElementsAre(5, 8, 11, 13, 15));
  EXPECT_THROW(QuoteFieldNamed("FNothing"), std::invalid_argument);
}

}  // namespace app::quote_line_columns_test
