// The differential test over its fixed seed: every statement answers alike
// with indexes, without them and in SQLite (after the dialect's departures
// are normalised); a failure prints the scripts that reproduce it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/sql/differential/differential.h"

namespace sql_differential_run {

// Four fixed seeds of 600 statements each, one process per seed under
// CTest, so that a few thousand statements run within the minute that the
// sanitizer build allows a single test.
class SqlDifferential : public ::testing::TestWithParam<uint32_t> {};

TEST_P(SqlDifferential, FixedSeedAnswersAsSqliteAndAsTheCopyWithoutIndexes) {
  roz::sqldiff::RunOptions options;
  options.Seed = GetParam();
  options.Statements = 600;
  options.Folder = roz::sqldiff::ScratchFolder() / ("roz_sqldiff_" + std::to_string(getpid()));
  const roz::sqldiff::RunSummary summary = roz::sqldiff::Run(options);
  std::filesystem::remove_all(options.Folder);
  EXPECT_EQ(summary.Statements, options.Statements);
  EXPECT_EQ(summary.Mismatches, 0) << summary.Reports;
  // Statements every side refuses test nothing: the generator keeps to the
  // shared dialect.
  EXPECT_LT(summary.BothRefused, summary.Statements / 100);
}

INSTANTIATE_TEST_SUITE_P(Seed1, SqlDifferential, ::testing::Values(20261216u));
INSTANTIATE_TEST_SUITE_P(Seed2, SqlDifferential, ::testing::Values(20261217u));
INSTANTIATE_TEST_SUITE_P(Seed3, SqlDifferential, ::testing::Values(20261218u));
INSTANTIATE_TEST_SUITE_P(Seed4, SqlDifferential, ::testing::Values(20261219u));

}  // namespace sql_differential_run
