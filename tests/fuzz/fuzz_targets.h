// The two fuzz targets as functions, shared by the libFuzzer entries, the
// replay driver and the probe's fuzz commands, so that all of them run an
// input exactly alike.
//
// Each function ends normally on any of the engine's own errors and says
// which; any other exception passes out (a finding). Both work in a private
// folder of the process, outside which no database file may be opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace roz::fuzz {

// The password the file target opens every input with (an unencrypted
// file ignores it), and the encrypted seeds are made with.
inline constexpr const char* kDbfilePassword = "fuzz";

// The limits of the fuzz runs, off in the program.
inline constexpr int64_t kResultRowLimit = 10000;

// "-" for an engine error without a code.
struct SqlOutcome {
  bool LexOk = false;
  std::string LexCode;
  int32_t Commands = 0;
  int64_t Tokens = 0;
  enum class Run { Ok, Rows, Error } RunResult = Run::Ok;
  int64_t Count = 0;  // RowsAffected, or the rows read
  std::string RunCode;
  size_t TempTables = 0;
};

// Lexes the bytes, restores the fixture, runs the bytes as SQL text on it
// and reads the result whole, then closes everything, drops the MEMORY
// tables and counts the tables left in TEMP.
SqlOutcome RunSqlInput(const uint8_t* data, size_t size);

// One table: opened, checked, then read whole. Code is the first error of
// the three steps.
struct DbfileTable {
  std::string Name;
  bool Ok = false;
  std::string Code;
  bool CheckPassed = false;
  std::string CheckCode;
  std::string ReadCode;  // the first field, row or index walk that failed
  int64_t Rows = 0;
  int32_t Indexes = 0;
  // A finding: the check passed a table that its read then found damaged.
  bool ReadFailedAfterCheck() const { return CheckPassed && !ReadCode.empty(); }
};

struct DbfileOutcome {
  bool OpenOk = false;
  std::string OpenCode;
  std::vector<DbfileTable> Tables;
  bool WriteTried = false;
  bool WriteOk = false;
  std::string WriteCode;
};

// Opens the bytes as a database file, checks every table, reads it whole
// and walks its indexes, and inserts one row into the first table.
DbfileOutcome RunDbfileInput(const uint8_t* data, size_t size);

// The lines the probe prints for an outcome.
std::string SqlOutcomeText(const SqlOutcome& outcome);
std::string DbfileOutcomeText(const DbfileOutcome& outcome);
// The code of the engine error an input ended in; empty when none.
std::string SqlErrorCode(const SqlOutcome& outcome);
std::string DbfileErrorCode(const DbfileOutcome& outcome);

}  // namespace roz::fuzz
