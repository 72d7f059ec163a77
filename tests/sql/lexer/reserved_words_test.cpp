/*
 * Pins the reserved word table and the two ways into it: FindReservedWord at run time and
 * ReservedWordId at compile time. Both yield a word's zero-based position in ReservedWords(), and
 * the run-time lookup gives -1 for anything that isn't a whole word. The numbers are written out
 * here, so inserting, removing or reordering a table entry shifts the ones after it and breaks
 * these expectations.
 */
#include "engine/sql/lexer/reserved_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace roz {
namespace reserved_words_test {

TEST(ReservedWordsTest, LookupUpperCasesAsciiOnly) {
  struct Case {
    std::string word;
    int32_t number;
  } cases[] = {
      {"select", 179},
      {"ROWNUM", 264},
      {"RNDUP", 291},
      {"ABSOLUTE", 0},
      {"absolute", 0},
      {"End-Exec", 74},
      {"character_length", 29},
      {"BlobCompressionAlgorithm", 233},
      {"Roz", 267},
      {"ROZ", 267},
      // ABS is the second spelling of ROZ, in any case.
      {"ABS", 267},
      {"abs", 267},
      {"Abs", 267},
      {"aBS", 267},
      {"ABSS", -1},
      {"AB", -1},
      {"SELECTS", -1},
      {"SELECT ", -1},
      {"SEL", -1},
      {"", -1},
      {"quotation", -1},
      {std::string("SELECT\0", 7), -1},
      {"\xC3\xFB\xB3\xC6", -1},  // a GBK word
      {"BLOBCOMPRESSIONALGORITHMS", -1},
      {std::string(1000, 'A'), -1},
  };
  // Streaming the word names the failing row, since the loop shares one expectation.
  for (const auto& c : cases) {
    EXPECT_EQ(FindReservedWord(c.word), c.number) << c.word;
  }
}

TEST(ReservedWordsTest, EveryWordFindsItsOwnPosition) {
  const auto& words = ReservedWords();
  // The last valid position is therefore 291, the number expected for RNDUP above.
  ASSERT_EQ(words.size(), 292u);
  for (size_t i = 0; i < words.size(); ++i) {
    std::string lower(words[i]);
    // Only A to Z move, by the ASCII distance of 32 ('A' 65 to 'a' 97), so the hyphen in END-EXEC
    // stays as it is.
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    EXPECT_EQ(FindReservedWord(words[i]), static_cast<int32_t>(i)) << words[i];
    EXPECT_EQ(FindReservedWord(lower), static_cast<int32_t>(i)) << lower;
  }
}

TEST(ReservedWordsTest, TheTableKeepsRozAndIdsResolveWhileCompiling) {
  const auto& words = ReservedWords();
  EXPECT_EQ(words[267], "ROZ");
  // ABS is found as 267 yet has no entry of its own: the lookup has to map it to ROZ apart from
  // the table.
  EXPECT_EQ(std::count(words.begin(), words.end(), "ABS"), 0);
  static_assert(ReservedWordId("ABSOLUTE") == 0);
  static_assert(ReservedWordId("FROM") == 90);
  static_assert(ReservedWordId("MEMORY") == 128 && ReservedWordId("MINUS") == 130 && ReservedWordId("TOP") == 202);
  static_assert(ReservedWordId("END-EXEC") == 74);
}

}  // namespace reserved_words_test
}  // namespace roz
