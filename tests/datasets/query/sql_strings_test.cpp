// The lines of a query's text: how a text is cut into lines and joined
// again, and when the change handler runs.
#include "engine/datasets/query/sql_strings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace roz {
namespace sql_strings_test {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(SQLStringsTest, TextIsCutAtEveryLineBreakAndJoinedByLineFeeds) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
    std::string joined;
  };
  const Case cases[] = {
      {"", {}, ""},
      {"one", {"one"}, "one"},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}, "a\nb\nc\nd"},
      {"a\n", {"a"}, "a"},
      {"\n", {""}, ""},
      {"a\n\nb", {"a", "", "b"}, "a\n\nb"},
      {"螺丝\r\n电缆", {"螺丝", "电缆"}, "螺丝\n电缆"},
  };
  for (const Case& c : cases) {
    TABSStrings strings;
    strings.SetText(c.text);
    EXPECT_THAT(strings.Lines(), ElementsAreArray(c.lines)) << c.text;
    EXPECT_EQ(strings.Text(), c.joined) << c.text;
  }
  TABSStrings two_empty;
  two_empty.Add("");
  two_empty.Add("");
  EXPECT_EQ(two_empty.Text(), "\n");
}

TEST(SQLStringsTest, EveryChangeIsToldAndABracketTellsOnce) {
  TABSStrings strings;
  std::vector<std::string> told;
  strings.OnChange = [&] { told.push_back(strings.Text()); };
  strings.Clear();  // nothing to clear
  strings.Add("a");
  strings.Add("b");
  strings.SetText("c");
  strings.Clear();
  EXPECT_THAT(told, ElementsAre("a", "a\nb", "c", ""));

  told.clear();
  strings.BeginUpdate();
  strings.BeginUpdate();
  strings.Add("x");
  strings.Add("y");
  strings.EndUpdate();
  EXPECT_THAT(told, ::testing::IsEmpty());
  strings.EndUpdate();
  EXPECT_THAT(told, ElementsAre("x\ny"));
  strings.BeginUpdate();
  strings.EndUpdate();  // nothing changed
  EXPECT_THAT(told, ElementsAre("x\ny"));

  // Assignment takes the lines and keeps the handler.
  TABSStrings other;
  other.Add("z");
  strings = other;
  EXPECT_THAT(told, ElementsAre("x\ny", "z"));
  EXPECT_FALSE(static_cast<bool>(other.OnChange));
}

}  // namespace sql_strings_test
}  // namespace roz
