// No code of the program builds SQL by putting a value between quotes: a
// text literal that ends or begins with a quote joined with "+" is the sign
// of it. Values are bound instead.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace app::sql_source_test {

// "...'" + value   or   value + "'...": a quote that ends or begins a text
// literal, joined with "+" (spaces between allowed).
bool HasQuotedSplice(std::string_view line) {
  const auto past_space = [line](size_t at) {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    return at;
  };
  for (size_t at = 0; at < line.size(); ++at) {
    if (line.substr(at, 2) == "'\"") {
      const size_t next = past_space(at + 2);
      if (next < line.size() && line[next] == '+') return true;
    }
    if (line[at] == '+' && line.substr(past_space(at + 1), 2) == "\"'") return true;
  }
  return false;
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
      if (HasQuotedSplice(line)) found.push_back(entry.path().string() + ":" + std::to_string(number));
    }
  }
  return found;
}

TEST(SqlSourceTest, ThePatternFindsQuotedSplices) {
  for (const char* line : {R"(sql = "where fname='" + key + "'";)", R"(s = "a='"+b;)", R"(s = b +"'";)",
                           "s = \"a='\"\t+ b;", "s = b +\t \"'\";"}) {
    EXPECT_TRUE(HasQuotedSplice(line)) << line;
  }
  for (const char* line : {R"(sql = "where fname=:key";)", R"(s = "a" + b;)", R"(c = '\'';)", R"(s = "a='";)",
                           R"(s = "'" ;)", R"(n = a + b;)"}) {
    EXPECT_FALSE(HasQuotedSplice(line)) << line;
  }
}

TEST(SqlSourceTest, NoProgramCodeSplicesAQuotedValue) {
  const std::filesystem::path root = std::filesystem::path(ROZ_SOURCE_DIR) / "app";
  ASSERT_TRUE(std::filesystem::is_directory(root));
  EXPECT_EQ(Offenders(root), std::vector<std::string>{});
}

}  // namespace app::sql_source_test
