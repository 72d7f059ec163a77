/*
 * Backs both sides of a speed comparison and the figures drawn from it. On the SQLite side, Create
 * has to come first, because Exec, Prepare and Step work on the one handle it opens, and Close
 * ends every statement Prepare has handed out. On the other side, CreateKeyedTable turns plain
 * lists of names into field, index and constraint definitions and has a cursor on the caller's
 * session create the table. Failed SQLite calls in Create, Exec, Prepare and Step end in Fail, so
 * a setup error unwinds as an exception.
 */
#include "bench/sqlite_bench_support.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>
#include <system_error>

#include "engine/core/schema/constraint_def.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_session.h"

namespace roz::bench {

void Fail(const std::string& what) { throw std::runtime_error(what); }

const std::filesystem::path& BenchFolder() {
  static const std::filesystem::path folder = [] {
    // The process id keeps two runs of the same program, going on at once, out of each other's
    // files.
    auto path = std::filesystem::temp_directory_path() /
                ("roz_" + std::string(program_invocation_short_name) + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

void RemoveBenchFolder() noexcept {
  std::error_code ignored;
  std::filesystem::remove_all(BenchFolder(), ignored);
}

SqliteFile::~SqliteFile() { Close(); }

void SqliteFile::Close() noexcept {
  // Statements go before the connection: sqlite3_close refuses with SQLITE_BUSY while one is
  // unfinalised, and the file would stay open.
  for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
  statements_.clear();
  if (db_ != nullptr) sqlite3_close(db_);
  // With the handle null and the list empty, a second Close does nothing, so the destructor may
  // follow an explicit call.
  db_ = nullptr;
}

void SqliteFile::Create(const std::string& file, std::initializer_list<const char*> pragmas) {
  // Statement pointers from an earlier Prepare are dead after this.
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
  // The null tail argument means that only the first statement in the text is compiled and the
  // rest is dropped.
  if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
    Fail(std::string(sql) + ": " + sqlite3_errmsg(db_));
  }
  statements_.push_back(statement);
  return statement;
}

void SqliteFile::Step(sqlite3_stmt* statement, int wanted, const char* what) {
  if (sqlite3_step(statement) != wanted) Fail(std::string(what) + ": " + sqlite3_errmsg(db_));
  // The reset readies the statement for its next run and keeps its bindings, but a row's column
  // values can't be read afterwards.
  sqlite3_reset(statement);
}

void CreateKeyedTable(TABSLocalSession& session, const std::string& table, const std::vector<BenchField>& fields,
                      const std::vector<std::pair<std::string, std::string>>& indexes) {
  TABSFieldDefs field_defs;
  for (const BenchField& wanted : fields) {
    TABSFieldDef& field = field_defs.AddCreated();
    field.SetName(wanted.Name);
    field.SetDataType(wanted.Type, wanted.Size);
  }
  TABSIndexDefs index_defs;
  TABSIndexDef& primary = index_defs.AddCreated();
  primary.SetName("PK_ID");
  primary.Primary = 1;
  primary.Unique = 1;
  // The caller's field list needs a field called ID, as this index and the constraint below both
  // refer to it by name.
  primary.SetColumnsFromLists({"ID"}, {""}, {""});
  for (const auto& [name, field] : indexes) {
    TABSIndexDef& index = index_defs.AddCreated();
    index.SetName(name);
    index.SetColumnsFromLists({field}, {""}, {""});
  }
  TABSConstraintDefs constraints;
  TABSConstraintDefPrimary& key = constraints.AddPrimary();
  key.SetName("C_PK$ID");
  // Ties the constraint to the index above by name, so the two strings must change together.
  key.TargetName = "PK_ID";
  key.Columns.push_back({.FieldName = "ID", .FieldObjectID = 0});
  TABSLocalCursor creator;
  creator.Session = &session;
  creator.TableName = table;
  creator.CreateTable(field_defs, index_defs, constraints);
}

std::string CableName(int32_t id) {
  static constexpr std::array<const char*, 8> kPrefixes = {
      "交联聚乙烯绝缘护套电力电缆",  // 13 characters: 26 bytes in GBK
      "交联聚乙烯绝缘护套控制电缆",
      "聚氯乙烯绝缘软电线",
      "阻燃耐火电缆",
      "铜芯橡皮绝缘电缆",
      "矿物绝缘防火电缆",
      "ＹＪＶ２２铠装电缆",  // full-width Latin and digits
      "架空绝缘导线",
  };
  static constexpr std::array<const char*, 10> kHanDigits = {"零", "一", "二", "三", "四",
                                                             "五", "六", "七", "八", "九"};
  std::string name = kPrefixes[static_cast<size_t>(id) % kPrefixes.size()];
  std::string digits;
  // Digits come out lowest first, so each goes in front: id 25 takes prefix 25 % 8 = 1 and gains
  // 五, then 二, ending in 二五. Id 0 skips the loop and is the bare first prefix.
  for (int32_t rest = id; rest > 0; rest /= 10) digits.insert(0, kHanDigits[static_cast<size_t>(rest % 10)]);
  return name + digits;
}

double CpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double SecondsOf(const std::function<void()>& work, bool cpu) {
  if (cpu) {
    const double start = CpuSeconds();
    work();
    return CpuSeconds() - start;
  }
  // A steady clock can't jump when the system time is adjusted during the work.
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy, leaving the caller's order alone. An even count averages the middle pair: 4,
// 1, 3, 2 gives (2 + 3) / 2 = 2.5. No values give 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Ratio(double ours, double other) { return other > 0 ? ours / other : 0.0; }

}  // namespace roz::bench
