// Placeholders of item texts: parameters, fields, page numbers, patterns
// and the warnings for unknown ones.
#include "platform/report/model/placeholders.h"

#include <gtest/gtest.h>

namespace platform {
namespace placeholders_test {

TEST(Placeholders, ExpandWithWarningsForUnknownOnes) {
  ReportData data;
  data.SetParameter("客户", std::string("上海电缆厂"));
  data.SetParameter("总金额", 1234.565);
  data.SetParameter("数量", std::string("参数的数量"));  // also a field name
  data.SetParameter("文本数", std::string("2.345"));
  data.SetDataSet({"型号", "数量", "空"}, {{std::string("YJV"), 3.0}, {std::string("VV"), 12.5}});
  data.SetPattern("金额格式", "#,##0.00");

  struct Case {
    const char* text;
    std::optional<size_t> record;
    const char* expanded;
    const char* warning;  // nullptr: none
  };
  const Case cases[] = {
      {"客户：${param:客户}", 0, "客户：上海电缆厂", nullptr},
      {"${param:总金额}", 0, "1234.565", nullptr},
      {"${param:总金额:0.00}", 0, "1234.57", nullptr},
      {"${param:文本数:0.0}", 0, "2.3", nullptr},        // "2.345" read as a number, rounded half away
      {"${param:客户:0.00}", 0, "上海电缆厂", nullptr},  // not a number: as it is
      {"${param:数量}/${field:数量}", 1, "参数的数量/12.5", nullptr},
      {"${field:数量:0.00}", 0, "3.00", nullptr},
      {"${field:空}", 0, "", nullptr},
      {"${field:型号}", std::nullopt, "", nullptr},
      {"第${page}页/共${pages}页", 0, "第2页/共5页", nullptr},
      {"${page:00}", 0, "2", nullptr},  // an unknown pattern leaves the number as it is
      // A pattern name: the data's pattern of that name.
      {"${param:总金额:金额格式}", 0, "1,234.57", nullptr},
      {"${field:数量:金额格式}", 1, "12.50", nullptr},
      {"${page:金额格式}", 0, "2.00", nullptr},
      {"${param:总金额:单价格式}", 0, "1234.565", "where: unknown number pattern 单价格式"},
      {"a${param:无}b", 0, "ab", "where: unknown parameter 无"},
      {"a${field:无}b", 0, "ab", "where: unknown field 无"},
      {"a${nothing}b", 0, "ab", "where: unknown placeholder ${nothing}"},
      {"a${param:}b", 0, "ab", "where: unknown placeholder ${param:}"},
      {"$100 and ${ unclosed", 0, "$100 and ${ unclosed", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::set<std::string> warnings;
    PlaceholderContext context{&data, c.record, 2, 5};
    EXPECT_EQ(ExpandPlaceholders(c.text, context, "where", warnings), c.expanded);
    if (c.warning) {
      EXPECT_EQ(warnings, std::set<std::string>{c.warning});
    } else {
      EXPECT_TRUE(warnings.empty());
    }
  }
}

TEST(Placeholders, CheckFindsBadPatterns) {
  EXPECT_EQ(CheckPlaceholders("${param:a:0.00} ${field:b} ${page}"), "");
  EXPECT_EQ(CheckPlaceholders("${param:a:0.0x}"), "unknown number pattern \"0.0x\"");
  EXPECT_EQ(CheckPlaceholders("${pages:%d}"), "unknown number pattern \"%d\"");
  // A name is checked against the data when the report prints.
  EXPECT_EQ(CheckPlaceholders("${param:a:金额格式} ${field:b:money}"), "");
  EXPECT_EQ(ResolvePattern("金额格式", nullptr), std::nullopt);
  EXPECT_EQ(ResolvePattern("0.00", nullptr), "0.00");
}

TEST(Placeholders, ListGivesTheKnownOnesInOrder) {
  const std::vector<PlaceholderUse> uses =
      ListPlaceholders("${field:型号}: ${param:总金额:0.00} ${nothing} ${param:} ${page}/${pages} ${param:客户");
  ASSERT_EQ(uses.size(), 4u);
  EXPECT_EQ(uses[0].kind, "field");
  EXPECT_EQ(uses[0].name, "型号");
  EXPECT_EQ(uses[1].kind, "param");
  EXPECT_EQ(uses[1].name, "总金额");
  EXPECT_EQ(uses[1].pattern, "0.00");
  EXPECT_EQ(uses[2].kind, "page");
  EXPECT_EQ(uses[2].name, "");
  EXPECT_EQ(uses[3].kind, "pages");
  EXPECT_TRUE(ListPlaceholders("$100, no placeholder").empty());
}

}  // namespace placeholders_test
}  // namespace platform
