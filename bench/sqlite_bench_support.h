// What the benchmarks against SQLite share: the run's temporary folder, an
// SQLite file opened afresh with the comparison's durability settings and
// its statements finalised with it, keyed tables of ours made from field
// lists, the cable names both engines store, the clocks, and the failure
// every step reports.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/values/data_types.h"

namespace roz {
class TABSLocalSession;
}  // namespace roz

namespace roz::bench {

// Throws std::runtime_error with the text: a benchmark stops on it.
[[noreturn]] void Fail(const std::string& what);

// <temporary folder>/roz_<program>_<pid>, made on first use; main removes
// it with RemoveBenchFolder when the run ends.
const std::filesystem::path& BenchFolder();
void RemoveBenchFolder() noexcept;

class SqliteFile {
 public:
  SqliteFile() = default;
  ~SqliteFile();
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  // Closes what is open, removes the file, opens it anew with journal_mode=DELETE and
  // synchronous=FULL (every commit durable, as ours), then runs the extra
  // pragmas in order.
  void Create(const std::string& file, std::initializer_list<const char*> pragmas = {});
  void Exec(const char* sql);
  void Exec(const std::string& sql) { Exec(sql.c_str()); }
  // Kept and finalised when the file closes.
  sqlite3_stmt* Prepare(const char* sql);
  sqlite3_stmt* Prepare(const std::string& sql) { return Prepare(sql.c_str()); }
  // Steps the statement to `wanted` (or fails naming `what`) and resets it.
  void Step(sqlite3_stmt* statement, int wanted, const char* what);
  sqlite3* Handle() const { return db_; }
  void Close() noexcept;

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
};

// A field of a table of ours made by CreateKeyedTable.
struct BenchField {
  const char* Name;
  TABSAdvancedType Type;
  int32_t Size = 0;
};

// Creates the table in the session's database: the fields, a primary
// index "PK_ID" on ID with its constraint, and plain one-field indexes
// given as (index name, field name).
void CreateKeyedTable(TABSLocalSession& session, const std::string& table, const std::vector<BenchField>& fields,
                      const std::vector<std::pair<std::string, std::string>>& indexes = {});

// A cable product name in UTF-8 for the id: one of a few long prefixes, as
// real catalogue names share them, and the id in Chinese digits.
std::string CableName(int32_t id);

// Processor time of the process, in seconds: both engines run on this one
// thread, and on a shared, loaded machine elapsed time mostly measures the
// others.
double CpuSeconds();
// Seconds the work takes: processor time when `cpu`, else elapsed time.
double SecondsOf(const std::function<void()>& work, bool cpu);
double Median(std::vector<double> values);
// ours / other, or 0 when the other took no measurable time.
double Ratio(double ours, double other);

}  // namespace roz::bench
