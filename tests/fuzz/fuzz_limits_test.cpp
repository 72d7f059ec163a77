// The fuzz targets as a caller sees them: the lines the probe prints, the
// fixture restored for every input, and the limits that keep a fuzzed
// statement from harm (no file outside the private folder, a row limit
// per result table, nothing left in MEMORY or TEMP).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "engine/sql/operators/execution.h"
#include "engine/sql/sql_startup.h"
#include "tests/fuzz/fuzz_common.h"
#include "tests/fuzz/fuzz_targets.h"

namespace roz::fuzz {
namespace fuzz_limits_test {

// The text goes in by pointer and length, as the fuzzer passes it, so an empty string is an input
// of size 0 and a zero byte inside would not end it.
SqlOutcome RunSql(const std::string& text) {
  return RunSqlInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string SqlText(const std::string& text) { return SqlOutcomeText(RunSql(text)); }

TEST(SqlTargetTest, PrintsLexRunAndTempLines) {
  struct Case {
    std::string Sql;
    std::string Lines;
  };
  // After "lex" come the commands and the tokens, after "run" the outcome and its count. The
  // two-command case has 6 + 3 = 9 tokens, the semicolon not counted, and its 8 affected rows span
  // both commands, 4 of them from ITEMS. Empty text lexes well as 0 commands, yet running it is an
  // error.
  const Case cases[] = {
      {"select * from ITEMS", "lex 1 4\nrun rows 4\ntemp 0\n"},
      {"select NAME from ITEMS where NAME like '电%'", "lex 1 8\nrun rows 1\ntemp 0\n"},
      {"delete from ORDERS where ID > 2", "lex 1 7\nrun ok 2\ntemp 0\n"},
      {"update ITEMS set QTY = 1; delete from ORDERS", "lex 2 9\nrun ok 8\ntemp 0\n"},
      {"select * from NOWHERE", "lex 1 4\nrun error 10303\ntemp 0\n"},
      {"select 1/0 from ITEMS", "lex 1 6\nrun error 30128\ntemp 0\n"},
      {"", "lex 0 0\nrun error 20034\ntemp 0\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(SqlText(c.Sql), c.Lines) << c.Sql;
}

// The unclosed quote fails the lexer, but the run step must still be tried. RunResult starts as
// Ok, so Error can only come from that step.
TEST(SqlTargetTest, LexerErrorsEndTheLexStepOnly) {
  const SqlOutcome outcome = RunSql("select 'open from ITEMS");
  EXPECT_FALSE(outcome.LexOk);
  EXPECT_NE(outcome.LexCode, "");
  EXPECT_EQ(outcome.RunResult, SqlOutcome::Run::Error);
}

TEST(SqlTargetTest, EveryInputStartsFromThePristineFixture) {
  EXPECT_EQ(RunSql("delete from ITEMS").Count, 4);
  EXPECT_EQ(RunSql("drop table ORDERS").RunResult, SqlOutcome::Run::Ok);
  // The count gives one row whatever the tables hold, so this shows only that the dropped ORDERS
  // exists again; the next line shows that the deleted rows of ITEMS are back.
  EXPECT_EQ(SqlText("select count(*) from ITEMS, ORDERS"), "lex 1 9\nrun rows 1\ntemp 0\n");
  EXPECT_EQ(RunSql("select * from ITEMS").Count, 4);
}

TEST(SqlTargetTest, MemoryTablesGoAfterEachInput) {
  EXPECT_EQ(RunSql("create table memory M (A integer); insert into memory M values (1)").RunResult,
            SqlOutcome::Run::Ok);
  EXPECT_EQ(RunSql("select * from memory M").RunResult, SqlOutcome::Run::Error);
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SqlTargetTest, FilesOutsideThePrivateFolderAreRefused) {
  const std::filesystem::path outside =
      std::filesystem::temp_directory_path() / ("roz_fuzz_outside_" + std::to_string(::getpid()));
  std::filesystem::remove_all(outside);
  std::filesystem::create_directories(outside);
  // A real database file there: only the refusal can keep a statement out.
  ASSERT_EQ(RunSql("select * from ITEMS").RunResult, SqlOutcome::Run::Rows);
  const std::filesystem::path other = outside / "other.abs";
  // The fixture file is there because the query above has run, hence ASSERT and not EXPECT for it.
  std::filesystem::copy_file(PrivateFolder("sql") / "fixture.abs", other);
  const std::string before = ReadBytes(other);
  const std::string name = "'" + other.string() + "'";
  // The path begins with the private folder but leads to its parent, so comparing the beginnings
  // of unresolved paths would let it through.
  const std::string escape = "'" + (PrivateFolder("sql") / ".." / "roz_fuzz_escape.abs").string() + "'";
  const std::string statements[] = {
      "select * from " + name + ".ITEMS",
      "insert into " + name + ".ITEMS (CODE) values ('zz')",
      "delete from " + name + ".ORDERS",
      "create table " + name + ".X (A integer)",
      "drop table " + name + ".ORDERS",
      "select * into " + name + ".NEW from ITEMS",
      "create table " + escape + ".X (A integer)",
      "select * from 'relative.abs'.X",
  };
  for (const std::string& sql : statements) {
    const SqlOutcome outcome = RunSql(sql);
    EXPECT_EQ(outcome.RunResult, SqlOutcome::Run::Error) << sql;
    // "-" marks an error without a code; the refusal must carry one.
    EXPECT_NE(outcome.RunCode, "-") << sql;
  }
  EXPECT_EQ(ReadBytes(other), before);
  // The copy must stay the only file: a created database or a leftover beside it would raise the
  // count.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(outside)) ++files;
  EXPECT_EQ(files, 1u);
  EXPECT_FALSE(std::filesystem::exists(PrivateFolder("sql").parent_path() / "roz_fuzz_escape.abs"));
  EXPECT_FALSE(std::filesystem::exists("relative.abs"));
  std::filesystem::remove_all(outside);
}

TEST(SqlTargetTest, AResultTablePastTheRowLimitRaises) {
  // This query must come before the limit is lowered. The engine starts once per process, with the
  // first input, and sets the limit to kResultRowLimit then; if this test ran alone, a 64 set
  // earlier would be overwritten.
  EXPECT_EQ(SqlText("select * from ITEMS"), "lex 1 4\nrun rows 4\ntemp 0\n");
  EXPECT_EQ(ResultRowLimit(), kResultRowLimit);
  // A small limit keeps the cross products cheap under the sanitizers.
  SetResultRowLimit(64);
  // 4^3 = 64 rows fit; 4^4 = 256 do not, sorted or not.
  EXPECT_EQ(SqlText("select * from ITEMS a, ITEMS b, ITEMS c order by 1"), "lex 1 14\nrun rows 64\ntemp 0\n");
  EXPECT_EQ(SqlText("select * from ITEMS a, ITEMS b, ITEMS c, ITEMS d order by 1"),
            "lex 1 17\nrun error 30788\ntemp 0\n");
  EXPECT_EQ(SqlText("select distinct a.ID, b.ID, c.ID, d.ID from ITEMS a, ITEMS b, ITEMS c, ITEMS d"),
            "lex 1 29\nrun error 30788\ntemp 0\n");
  // The limit holds for the whole process and later inputs do not set it again, so the tests that
  // follow would keep 64.
  SetResultRowLimit(kResultRowLimit);
}

TEST(DbfileTargetTest, PrintsOpenTableAndWriteLines) {
  // Zero bytes make an empty file. A failed open ends the text after its one line, with no table
  // or write lines.
  EXPECT_EQ(DbfileOutcomeText(RunDbfileInput(nullptr, 0)), "open error 10464\n");
  const std::string garbage(4096, 'x');
  const DbfileOutcome outcome = RunDbfileInput(reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size());
  EXPECT_FALSE(outcome.OpenOk);
  EXPECT_NE(DbfileErrorCode(outcome), "");
}

}  // namespace fuzz_limits_test
}  // namespace roz::fuzz
