#include "bench/sqlite_bench_support.h"

#include <filesystem>
#include <stdexcept>

namespace roz::bench {

void Fail(const std::string& what) { throw std::runtime_error(what); }

SqliteFile::~SqliteFile() { Close(); }

void SqliteFile::Close() noexcept {
  for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
  statements_.clear();
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
}

void SqliteFile::Create(const std::string& file, std::initializer_list<const char*> pragmas) {
  Close();
  std::filesystem::remove(file);
  if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) Fail("sqlite open " + file);
  Exec("PRAGMA journal_mode=DELETE");
  Exec("PRAGMA synchronous=FULL");
  for (const char* pragma : pragmas) Exec(pragma);
}

void SqliteFile::Exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    Fail(std::string(sql) + ": " + sqlite3_errmsg(db_));
  }
}

sqlite3_stmt* SqliteFile::Prepare(const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
    Fail(std::string(sql) + ": " + sqlite3_errmsg(db_));
  }
  statements_.push_back(statement);
  return statement;
}

}  // namespace roz::bench
