// A differential test of the SQL engine: random schemas, rows and
// statements run through the query component on a database with indexes,
// on a copy without them, and through SQLite in the same process; the
// answers are compared after normalising the documented departures of the
// dialect. A mismatch is written out as a script that reproduces it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace roz::sqldiff {

struct RunOptions {
  uint64_t Seed = 1;
  // Queries and data changes to run (table and index statements and the
  // rows put in are not counted).
  int64_t Statements = 1000;
  // The folder for the database files: made when missing, left in place.
  std::filesystem::path Folder;
  // Mismatches written out in full; the run goes on past them with a new
  // schema and counts the rest.
  int32_t Reports = 3;
  // Every query read twice, the second time as prepared (a kept parse and
  // plan), its rows equal to the first's.
  bool RerunReads = false;
};

struct RunSummary {
  int64_t Statements = 0;
  int64_t Mismatches = 0;
  // Statements both engines refused (a generator that drifts into them
  // tests nothing).
  int64_t BothRefused = 0;
  // The scripts of the first mismatches.
  std::string Reports;
};

// Where the run's files go: /dev/shm when there is one, else the temporary
// folder. Every statement commits durably, and on a disk the flushes would
// take nearly all of the run's time.
std::filesystem::path ScratchFolder();

// Starts the engine runtime with the SQL layer for the run; none may be
// running.
RunSummary Run(const RunOptions& options);

}  // namespace roz::sqldiff
