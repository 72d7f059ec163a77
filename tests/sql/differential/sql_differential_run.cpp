// The differential test over its fixed seed: every statement answers alike
// with indexes, without them and in SQLite (after the dialect's departures
// are normalised); a failure prints the scripts that reproduce it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/sql/differential/differential.h"

namespace sql_differential_run {

TEST(SqlDifferential, FixedSeedAnswersAsSqliteAndAsTheCopyWithoutIndexes) {
  roz::sqldiff::RunOptions options;
  options.Seed = 20261216;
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

}  // namespace sql_differential_run
