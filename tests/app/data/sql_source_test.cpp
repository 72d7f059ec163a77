// No code of the program builds SQL by putting a value between quotes: a
// text literal that ends or begins with a quote joined with "+" is the sign
// of it. Values are bound instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace app::sql_source_test {

const std::regex& QuotedSplice() {
  // "...'" + value   or   value + "'..."
  static const std::regex pattern(R"re('"\s*\+|\+\s*"')re");
  return pattern;
}

std::vector<std::string> Offenders(const std::filesystem::path& root) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
    std::ifstream in(entry.path());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      if (std::regex_search(line, QuotedSplice())) found.push_back(entry.path().string() + ":" + std::to_string(number));
    }
  }
  return found;
}

TEST(SqlSourceTest, ThePatternFindsQuotedSplices) {
  for (const char* line : {R"(sql = "where fname='" + key + "'";)", R"(s = "a='"+b;)", R"(s = b +"'";)"}) {
    EXPECT_TRUE(std::regex_search(std::string(line), QuotedSplice())) << line;
  }
  for (const char* line : {R"(sql = "where fname=:key";)", R"(s = "a" + b;)", R"(c = '\'';)"}) {
    EXPECT_FALSE(std::regex_search(std::string(line), QuotedSplice())) << line;
  }
}

TEST(SqlSourceTest, NoProgramCodeSplicesAQuotedValue) {
  const std::filesystem::path root = std::filesystem::path(ROZ_SOURCE_DIR) / "app";
  ASSERT_TRUE(std::filesystem::is_directory(root));
  EXPECT_EQ(Offenders(root), std::vector<std::string>{});
}

}  // namespace app::sql_source_test
