// What the benchmarks against SQLite share: an SQLite file opened afresh
// with the comparison's durability settings, its statements finalised with
// it, and the failure every step reports.
#pragma once

#include <sqlite3.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace roz::bench {

// Throws std::runtime_error with the text: a benchmark stops on it.
[[noreturn]] void Fail(const std::string& what);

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
  // Kept and finalised when the file closes.
  sqlite3_stmt* Prepare(const char* sql);
  sqlite3* Handle() const { return db_; }
  void Close() noexcept;

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
};

}  // namespace roz::bench
