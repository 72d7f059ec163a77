// Comma lists: the pieces SplitComma keeps and drops.
#include "app/helpers/field_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace field_lists_test {

TEST(FieldListsTest, SplitComma) {
  struct Row {
    const char* text;
    std::vector<std::string> pieces;
  };
  const Row rows[] = {
      {"", {}},
      {"a", {"a"}},
      {"a,b,c", {"a", "b", "c"}},
      {"a,,b", {"a", "", "b"}},
      {",a", {"", "a"}},
      {",,a", {"", "", "a"}},
      {"a,", {"a"}},
      {"a,,", {"a", ""}},
      {",", {""}},
      {" a , b ", {" a ", " b "}},
      {"名称,规格", {"名称", "规格"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SplitComma(row.text), row.pieces) << row.text;
    // Joining gives the text back, but for the dropped final comma.
    std::string joined = JoinComma(row.pieces);
    std::string text = row.text;
    if (!text.empty() && text.back() == ',' && !row.pieces.empty()) text.pop_back();
    if (text == ",") text = "";
    EXPECT_EQ(joined, text) << row.text;
  }
}

}  // namespace field_lists_test
}  // namespace app
