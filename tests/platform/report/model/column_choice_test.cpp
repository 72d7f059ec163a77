// A detail column's choice between two fields: which values count as held,
// and the field a row prints.
#include "platform/report/model/column_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/report/model/placeholders.h"

namespace platform::column_choice_test {

TEST(ColumnChoice, HeldValuesAreNonEmptyAndNonZero) {
  // Texts are judged by the number they read as, spaces around it ignored: " 0.00 " is zero and
  // not held, "-3" is held. A text that is no number is held unless it is blank.
  const std::pair<ReportValue, bool> cases[] = {
      {std::monostate{}, false},     {0.0, false},          {-0.0, false},
      {5.0, true},                   {-3.0, true},          {0.001, true},
      {std::string(), false},        {std::string("  "), false}, {std::string("0"), false},
      {std::string(" 0.00 "), false}, {std::string("-3"), true},  {std::string("是"), true},
  };
  for (const auto& [value, held] : cases) {
    EXPECT_EQ(HoldsValue(value), held) << ValueText(value, "");
  }
}

TEST(ColumnChoice, EachRowPrintsTheFieldItsWhenValueChooses) {
  ReportData data;
  // The second column decides: 5 and -3 are held, the empty value and 0 are not, so rows 0 and 1
  // print the first choice and rows 2 and 3 the other.
  data.SetDataSet({"价格", "浮动", "浮动后单价"},
                  {{10.0, 5.0, 10.5}, {20.0, -3.0, 19.4}, {30.0, std::monostate{}, std::monostate{}}, {40.0, 0.0, 40.0}});
  ReportColumn chosen;
  chosen.field = "浮动后单价";
  chosen.when = "浮动";
  chosen.otherwise = "价格";
  // With no other field to fall back on, the chosen name is empty for rows 2 and 3.
  ReportColumn only_when = chosen;
  only_when.otherwise.clear();
  ReportColumn plain;
  plain.field = "价格";
  // A field the data lacks counts as not held, so each row falls back to `otherwise`.
  ReportColumn unknown_when = chosen;
  unknown_when.when = "无此字段";
  const std::vector<std::pair<const ReportColumn*, std::vector<std::string>>> cases = {
      {&chosen, {"浮动后单价", "浮动后单价", "价格", "价格"}},
      {&only_when, {"浮动后单价", "浮动后单价", "", ""}},
      {&plain, {"价格", "价格", "价格", "价格"}},
      {&unknown_when, {"价格", "价格", "价格", "价格"}},
  };
  for (const auto& [column, fields] : cases) {
    std::vector<std::string> printed;
    for (size_t row = 0; row < data.RowCount(); ++row) printed.push_back(ChosenField(*column, data, row));
    EXPECT_EQ(printed, fields) << column->field << " when " << column->when;
  }
  // Lists the fields a column reads, the deciding one included; unset ones are left out, so the
  // plain column gives one name.
  EXPECT_EQ(ColumnFields(chosen), (std::vector<std::string>{"浮动后单价", "浮动", "价格"}));
  EXPECT_EQ(ColumnFields(plain), (std::vector<std::string>{"价格"}));
}

}  // namespace platform::column_choice_test
