// The storage engine through the local cursor against SQLite, in one run, on
// the same rows: writes in one transaction, ordered and point reads through
// secondary indexes, then the memory of a large transaction and the data
// syncs of an auto-committed insert.
//
// Both files live in one temporary folder. SQLite runs with 4 KiB pages,
// journal_mode=DELETE, synchronous=FULL and locking_mode=EXCLUSIVE (a
// single-user session of ours takes no file lock per statement either).
// Its table is a rowid table with a unique index on ID, the layout of ours
// (records in record pages, every key in a B-tree). The Chinese NAME column
// holds the same texts in both: UTF-8 in SQLite, the engine code page here.
//
//   engine_vs_sqlite_bench [--large] [--repeat=N] [--rows=N] [--only=<workload>] [--cpu]
//                          [--memory=N]
//
// --large adds the 1,000,000-row size and measures the memory line there;
// --repeat runs each workload N times and keeps the median of each engine;
// --rows runs that one size only (for a profiler), without the last lines;
// --only runs that one workload (and, untimed, the insert whose rows it
// reads), so that a profile shows little else; --cpu times the processor
// time of the process instead of the elapsed time (steadier on a loaded
// machine, blind to the waits for the disk); --memory prints only the
// memory line, for a transaction of N rows.
// Output, one line per workload and size:
//   <workload> rows=<n> ours_ns=<ns per row> sqlite_ns=<ns per row> ratio=<ours/sqlite>
// then
//   memory txn_1m_kb=<peak resident growth during the insert transaction>
//   syncs_per_commit ours=<n> sqlite=<n>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/sqlite_bench_support.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/core/values/data_types.h"
#include "engine/core/values/variant.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/local/local_session.h"
#include "platform/text/code_page.h"

// Every data sync of the process, ours and SQLite's alike, is counted here:
// the program's own definitions come before the C library's.
namespace {
std::atomic<int64_t> g_syncs{0};
}  // namespace

extern "C" int fsync(int descriptor) {
  ++g_syncs;
  return static_cast<int>(::syscall(SYS_fsync, descriptor));
}

extern "C" int fdatasync(int descriptor) {
  ++g_syncs;
  return static_cast<int>(::syscall(SYS_fdatasync, descriptor));
}

namespace roz::bench {
namespace {

constexpr uint32_t kSeed = 20240611;
constexpr int32_t kLookups = 20000;

struct Row {
  int32_t Id;
  int32_t K;       // unique, unrelated to Id
  int32_t V;
  std::string Utf8Name;
  std::string EngineName;  // the same text in the engine code page
  std::string Code;        // short ASCII text of the plain table
};

struct Data {
  std::vector<Row> Rows;               // in insert order: Id a permutation of 1..n
  std::vector<int32_t> IntLookups;     // K values
  std::vector<size_t> TextLookups;     // row indexes
  std::vector<int32_t> UpdateIds;      // 10% of the IDs
  std::vector<int32_t> DeleteIds;      // another 10%
};

Data MakeData(int32_t rows) {
  Data data;
  std::vector<int32_t> ids(static_cast<size_t>(rows));
  std::iota(ids.begin(), ids.end(), 1);
  std::mt19937 random(kSeed);
  std::shuffle(ids.begin(), ids.end(), random);
  data.Rows.reserve(ids.size());
  for (int32_t id : ids) {
    Row row;
    row.Id = id;
    row.K = static_cast<int32_t>((static_cast<int64_t>(id) * 48271) % 2147483647);
    row.V = id % 1000;
    row.Utf8Name = CableName(id);
    row.EngineName = platform::Utf8ToEngine(row.Utf8Name);
    if (row.EngineName.size() > 40) throw std::runtime_error("name longer than its column");
    row.Code = "C" + std::to_string(id % 9973);
    data.Rows.push_back(std::move(row));
  }
  std::uniform_int_distribution<size_t> pick(0, ids.size() - 1);
  for (int32_t i = 0; i < kLookups; ++i) data.IntLookups.push_back(data.Rows[pick(random)].K);
  for (int32_t i = 0; i < kLookups; ++i) data.TextLookups.push_back(pick(random));
  std::shuffle(ids.begin(), ids.end(), random);
  const size_t tenth = ids.size() / 10;
  data.UpdateIds.assign(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(tenth));
  data.DeleteIds.assign(ids.begin() + static_cast<std::ptrdiff_t>(tenth),
                        ids.begin() + static_cast<std::ptrdiff_t>(2 * tenth));
  return data;
}

// ---- ours ----

enum class Schema { Plain, Named };

class Ours {
 public:
  explicit Ours(const std::string& file) {
    session_.DatabaseName = "BENCH" + std::to_string(++instances_);
    session_.DatabaseFileName = file;
  }
  ~Ours() {
    cursor_.reset();
    if (session_.GetConnected()) session_.SetConnected(false);
  }
  Ours(const Ours&) = delete;
  Ours& operator=(const Ours&) = delete;

  void Create(Schema schema) {
    std::filesystem::remove(session_.DatabaseFileName);
    session_.CreateDatabase();
    session_.SetConnected(true);
    std::vector<BenchField> fields = {{"ID", atInteger}, {"K", atInteger}};
    fields.push_back(schema == Schema::Named ? BenchField{"NAME", atString, 40} : BenchField{"CODE", atString, 20});
    fields.push_back({"V", atInteger});
    std::vector<std::pair<std::string, std::string>> indexes;
    if (schema == Schema::Named) indexes = {{"IX_K", "K"}, {"IX_NAME", "NAME"}};
    CreateKeyedTable(session_, "T", fields, indexes);
    Open();
  }

  void Insert(const std::vector<Row>& rows, Schema schema) {
    session_.StartTransaction();
    for (const Row& row : rows) InsertOne(row, schema);
    session_.Commit(TFlushOnCommit::Yes);
  }

  // One row outside a transaction: the record operation commits itself.
  void InsertOne(const Row& row, Schema schema) {
    TABSLocalCursor& cursor = *cursor_;
    cursor.InitRecord(buffer_.get(), TApplyDefaults::Yes);
    values_[0].SetAsInt32(row.Id);
    values_[1].SetAsInt32(row.K);
    values_[2].SetAsString(schema == Schema::Named ? row.EngineName : row.Code);
    values_[3].SetAsInt32(row.V);
    for (int32_t i = 0; i < 4; ++i) cursor.SetFieldValue(values_[i], i, TFieldNumbering::Visible);
    cursor.PostRecord(TRecordEdit::Insert);
    if (cursor.ResultCode != 0) Fail("insert failed: " + cursor.ErrorText);
  }

  int64_t ScanByName(int32_t expected) {
    TABSLocalCursor& cursor = *cursor_;
    cursor.SetIndexName("IX_NAME");
    int64_t sum = 0;
    int32_t rows = 0;
    cursor.First();
    while (cursor.GetRecord(grmNext) == grOK) {
      sum += ReadColumns();
      ++rows;
    }
    if (rows != expected) Fail("ordered scan saw " + std::to_string(rows) + " rows");
    return sum;
  }

  int64_t LookupInts(const std::vector<int32_t>& keys) {
    int64_t sum = 0;
    for (int32_t k : keys) {
      int_key_.SetAsInt32(k);
      if (!Find("IX_K", 1, int_key_)) Fail("integer lookup failed");
      sum += ReadColumns();
    }
    return sum;
  }

  int64_t LookupNames(const Data& data) {
    int64_t sum = 0;
    for (size_t at : data.TextLookups) {
      text_key_.SetAsString(data.Rows[at].EngineName);
      if (!Find("IX_NAME", 2, text_key_)) Fail("text lookup failed");
      sum += ReadColumns();
    }
    return sum;
  }

  void UpdateByKey(const std::vector<int32_t>& ids) {
    TABSLocalCursor& cursor = *cursor_;
    session_.StartTransaction();
    for (int32_t id : ids) {
      int_key_.SetAsInt32(id);
      if (!Find("PK_ID", 0, int_key_)) Fail("update lookup failed");
      std::memcpy(old_.get(), buffer_.get(), static_cast<size_t>(cursor.RecordBufferSize));
      cursor.OldRecordBuffer = old_.get();
      cursor.EditRecord();
      if (cursor.ResultCode != 0) Fail("edit failed");
      values_[1].SetAsInt32(id + 1000);
      cursor.SetFieldValue(values_[1], 3, TFieldNumbering::Visible);
      cursor.PostRecord(TRecordEdit::Update);
      cursor.OldRecordBuffer = nullptr;
      if (cursor.ResultCode != 0) Fail("update failed: " + cursor.ErrorText);
    }
    session_.Commit(TFlushOnCommit::Yes);
  }

  void DeleteByKey(const std::vector<int32_t>& ids) {
    TABSLocalCursor& cursor = *cursor_;
    session_.StartTransaction();
    for (int32_t id : ids) {
      int_key_.SetAsInt32(id);
      if (!Find("PK_ID", 0, int_key_)) Fail("delete lookup failed");
      cursor.DeleteRecord();
      if (cursor.ResultCode != 0) Fail("delete failed");
    }
    session_.Commit(TFlushOnCommit::Yes);
  }

 private:
  void Open() {
    cursor_ = std::make_unique<TABSLocalCursor>();
    cursor_->Session = &session_;
    cursor_->TableName = "T";
    TABSFieldDefs fields;
    TABSIndexDefs indexes;
    TABSConstraintDefs constraints;
    cursor_->OpenTable(fields, indexes, constraints);
    cursor_->InitFieldDefs();
    buffer_ = MakeMemBlock(cursor_->RecordBufferSize);
    old_ = MakeMemBlock(cursor_->RecordBufferSize);
    key_ = MakeMemBlock(std::max(cursor_->RecordBufferSize, cursor_->DataSetRecordSize));
    cursor_->CurrentRecordBuffer = buffer_.get();
  }

  // Positions on the key and reads the record into the buffer, with its
  // address, as the dataset does.
  bool Find(const char* index, int32_t field_no, TABSVariant& value) {
    TABSLocalCursor& cursor = *cursor_;
    if (index_ != index) {
      cursor.SetIndexName(index);
      index_ = index;
    }
    cursor.InitRecord(key_.get(), TApplyDefaults::No);
    cursor.SetFieldValue(value, field_no, TFieldNumbering::Visible, key_.get());
    cursor.SearchKeyBuffer = key_.get();
    cursor.SearchKeyFieldCount = 1;
    const bool found = cursor.FindKey(TFindNearest::No) && cursor.GetRecord(grmCurrent) == grOK;
    cursor.SearchKeyBuffer = nullptr;
    if (found) cursor.SetBufferRecordID(buffer_.get(), cursor.CurrentRecordID, 0);
    return found;
  }

  int64_t ReadColumns() {
    int64_t sum = 0;
    for (int32_t i = 0; i < 4; ++i) {
      cursor_->GetFieldValue(value_, i, TFieldNumbering::Visible);
      sum += value_.IsNull() ? 0 : value_.DataSize();
    }
    return sum;
  }

  static inline int instances_ = 0;
  TABSLocalSession session_;
  std::unique_ptr<TABSLocalCursor> cursor_;
  MemBlock buffer_;
  MemBlock old_;
  MemBlock key_;
  std::string index_;
  TABSVariant value_;
  TABSVariant values_[4];  // one per column: a typed value casts what it is given
  TABSVariant int_key_;
  TABSVariant text_key_;
};

// ---- SQLite ----

class Lite {
 public:
  explicit Lite(const std::string& file) : file_(file) {}
  Lite(const Lite&) = delete;
  Lite& operator=(const Lite&) = delete;

  void Create(Schema schema) {
    lite_.Create(file_, {"PRAGMA page_size=4096", "PRAGMA locking_mode=EXCLUSIVE"});
    if (schema == Schema::Named) {
      Exec("CREATE TABLE t(id INTEGER NOT NULL, k INTEGER, name VARCHAR(40), v INTEGER)");
      Exec("CREATE UNIQUE INDEX pk_id ON t(id)");
      Exec("CREATE INDEX ix_k ON t(k)");
      Exec("CREATE INDEX ix_name ON t(name)");
    } else {
      Exec("CREATE TABLE t(id INTEGER NOT NULL, k INTEGER, code VARCHAR(20), v INTEGER)");
      Exec("CREATE UNIQUE INDEX pk_id ON t(id)");
    }
    insert_ = Prepare("INSERT INTO t VALUES(?, ?, ?, ?)");
  }

  void Insert(const std::vector<Row>& rows, Schema schema) {
    Exec("BEGIN");
    for (const Row& row : rows) InsertOne(row, schema);
    Exec("COMMIT");
  }

  void InsertOne(const Row& row, Schema schema) {
    const std::string& text = schema == Schema::Named ? row.Utf8Name : row.Code;
    sqlite3_bind_int(insert_, 1, row.Id);
    sqlite3_bind_int(insert_, 2, row.K);
    sqlite3_bind_text(insert_, 3, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    sqlite3_bind_int(insert_, 4, row.V);
    Step(insert_, SQLITE_DONE, "insert");
  }

  int64_t ScanByName(int32_t expected) {
    sqlite3_stmt* select = Prepare("SELECT * FROM t ORDER BY name");
    int64_t sum = 0;
    int32_t rows = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      sum += ReadColumns(select);
      ++rows;
    }
    if (rows != expected) Fail("sqlite ordered scan saw " + std::to_string(rows) + " rows");
    return sum;
  }

  int64_t LookupInts(const std::vector<int32_t>& keys) {
    sqlite3_stmt* select = Prepare("SELECT * FROM t WHERE k = ?");
    int64_t sum = 0;
    for (int32_t k : keys) {
      sqlite3_bind_int(select, 1, k);
      if (sqlite3_step(select) != SQLITE_ROW) Fail("sqlite integer lookup failed");
      sum += ReadColumns(select);
      sqlite3_reset(select);
    }
    return sum;
  }

  int64_t LookupNames(const Data& data) {
    sqlite3_stmt* select = Prepare("SELECT * FROM t WHERE name = ?");
    int64_t sum = 0;
    for (size_t at : data.TextLookups) {
      const std::string& name = data.Rows[at].Utf8Name;
      sqlite3_bind_text(select, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
      if (sqlite3_step(select) != SQLITE_ROW) Fail("sqlite text lookup failed");
      sum += ReadColumns(select);
      sqlite3_reset(select);
    }
    return sum;
  }

  void UpdateByKey(const std::vector<int32_t>& ids) {
    sqlite3_stmt* update = Prepare("UPDATE t SET v = ? WHERE id = ?");
    Exec("BEGIN");
    for (int32_t id : ids) {
      sqlite3_bind_int(update, 1, id + 1000);
      sqlite3_bind_int(update, 2, id);
      Step(update, SQLITE_DONE, "update");
      if (sqlite3_changes(lite_.Handle()) != 1) Fail("sqlite update missed");
    }
    Exec("COMMIT");
  }

  void DeleteByKey(const std::vector<int32_t>& ids) {
    sqlite3_stmt* remove = Prepare("DELETE FROM t WHERE id = ?");
    Exec("BEGIN");
    for (int32_t id : ids) {
      sqlite3_bind_int(remove, 1, id);
      Step(remove, SQLITE_DONE, "delete");
      if (sqlite3_changes(lite_.Handle()) != 1) Fail("sqlite delete missed");
    }
    Exec("COMMIT");
  }

 private:
  static int64_t ReadColumns(sqlite3_stmt* statement) {
    int64_t sum = sqlite3_column_int(statement, 0);
    sum += sqlite3_column_int(statement, 1);
    sum += sqlite3_column_bytes(statement, 2);
    sum += sqlite3_column_int(statement, 3);
    return sum;
  }
  void Exec(const char* sql) { lite_.Exec(sql); }
  sqlite3_stmt* Prepare(const char* sql) { return lite_.Prepare(sql); }
  void Step(sqlite3_stmt* statement, int wanted, const char* what) { lite_.Step(statement, wanted, what); }

  std::string file_;
  SqliteFile lite_;
  sqlite3_stmt* insert_ = nullptr;
};

// ---- measuring ----

bool g_cpu = false;  // processor time instead of elapsed time

int g_order = 0;  // alternates which engine runs first
int g_only = -1;  // the one workload timed, or -1 for all
int64_t g_sink = 0;  // keeps the reads

constexpr int kWorkloads = 7;
constexpr const char* kWorkloadNames[kWorkloads] = {"insert_random",    "insert_text_2idx",  "scan_text_index",
                                                    "lookup_int_index", "lookup_text_index", "update_10pct",
                                                    "delete_10pct"};

// Seconds of each engine per workload, one entry per repetition.
struct Times {
  std::array<std::vector<double>, kWorkloads> Ours, Lite;

  // Times both engines' parts of one workload, in alternating order.
  void Both(int workload, const std::function<void()>& ours, const std::function<void()>& lite) {
    if (g_only >= 0 && workload != g_only) {
      // The rows of the Named table are what the later workloads read.
      if (workload == 1 && g_only > 1) {
        ours();
        lite();
      }
      return;
    }
    auto& ours_times = Ours[static_cast<size_t>(workload)];
    auto& lite_times = Lite[static_cast<size_t>(workload)];
    if (g_order++ % 2 == 0) {
      ours_times.push_back(SecondsOf(ours, g_cpu));
      lite_times.push_back(SecondsOf(lite, g_cpu));
    } else {
      lite_times.push_back(SecondsOf(lite, g_cpu));
      ours_times.push_back(SecondsOf(ours, g_cpu));
    }
  }
};

// All workloads at one size; each repetition starts from fresh files.
void RunSize(int32_t rows, int repeat) {
  const Data data = MakeData(rows);
  Times times;
  const std::string ours_file = (BenchFolder() / "ours.db").string();
  const std::string lite_file = (BenchFolder() / "sqlite.db").string();
  for (int round = 0; round < repeat; ++round) {
    {
      Ours ours(ours_file);
      Lite lite(lite_file);
      ours.Create(Schema::Plain);
      lite.Create(Schema::Plain);
      times.Both(0, [&] { ours.Insert(data.Rows, Schema::Plain); }, [&] { lite.Insert(data.Rows, Schema::Plain); });
    }
    Ours ours(ours_file);
    Lite lite(lite_file);
    ours.Create(Schema::Named);
    lite.Create(Schema::Named);
    times.Both(1, [&] { ours.Insert(data.Rows, Schema::Named); }, [&] { lite.Insert(data.Rows, Schema::Named); });
    times.Both(2, [&] { g_sink += ours.ScanByName(rows); }, [&] { g_sink += lite.ScanByName(rows); });
    times.Both(3, [&] { g_sink += ours.LookupInts(data.IntLookups); },
               [&] { g_sink += lite.LookupInts(data.IntLookups); });
    times.Both(4, [&] { g_sink += ours.LookupNames(data); }, [&] { g_sink += lite.LookupNames(data); });
    times.Both(5, [&] { ours.UpdateByKey(data.UpdateIds); }, [&] { lite.UpdateByKey(data.UpdateIds); });
    times.Both(6, [&] { ours.DeleteByKey(data.DeleteIds); }, [&] { lite.DeleteByKey(data.DeleteIds); });
  }
  const int64_t units[kWorkloads] = {rows, rows, rows, kLookups, kLookups, rows / 10, rows / 10};
  for (size_t i = 0; i < kWorkloads; ++i) {
    if (g_only >= 0 && static_cast<int>(i) != g_only) continue;
    const double ours_ns = Median(times.Ours[i]) * 1e9 / static_cast<double>(units[i]);
    const double lite_ns = Median(times.Lite[i]) * 1e9 / static_cast<double>(units[i]);
    std::printf("%s rows=%d ours_ns=%.0f sqlite_ns=%.0f ratio=%.2f\n", kWorkloadNames[i], rows, ours_ns, lite_ns,
                Ratio(ours_ns, lite_ns));
    std::fflush(stdout);
  }
}

// Resident set size figures of this process, in KiB.
int64_t StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0) return std::stoll(line.substr(length + 1));
  }
  return -1;
}

// The growth of the peak resident set during one insert transaction of
// ours, the rows made beforehand.
int64_t TransactionPeakKb(int32_t rows) {
  const Data data = MakeData(rows);
  Ours ours((BenchFolder() / "ours_memory.db").string());
  ours.Create(Schema::Named);
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";  // the peak starts again from the current resident set
  }
  const int64_t before = StatusKb("VmRSS:");
  ours.Insert(data.Rows, Schema::Named);
  return StatusKb("VmHWM:") - before;
}

// Data syncs of an auto-committed single-row insert.
void SyncsPerCommit() {
  constexpr int32_t kCommits = 20;
  const Data data = MakeData(kCommits);
  double ours_syncs = 0;
  double lite_syncs = 0;
  {
    Ours ours((BenchFolder() / "ours_syncs.db").string());
    ours.Create(Schema::Named);
    const int64_t start = g_syncs;
    for (const Row& row : data.Rows) ours.InsertOne(row, Schema::Named);
    ours_syncs = static_cast<double>(g_syncs - start) / kCommits;
  }
  {
    Lite lite((BenchFolder() / "sqlite_syncs.db").string());
    lite.Create(Schema::Named);
    const int64_t start = g_syncs;
    for (const Row& row : data.Rows) lite.InsertOne(row, Schema::Named);
    lite_syncs = static_cast<double>(g_syncs - start) / kCommits;
  }
  std::printf("syncs_per_commit ours=%g sqlite=%g\n", ours_syncs, lite_syncs);
}

}  // namespace
}  // namespace roz::bench

int main(int argc, char** argv) {
  bool large = false;
  int repeat = 1;
  int32_t only_rows = 0;
  int32_t memory_rows = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--large") {
      large = true;
    } else if (argument.rfind("--repeat=", 0) == 0) {
      repeat = std::max(1, std::stoi(argument.substr(9)));
    } else if (argument.rfind("--rows=", 0) == 0) {
      only_rows = std::max(10, std::stoi(argument.substr(7)));
    } else if (argument.rfind("--memory=", 0) == 0) {
      memory_rows = std::max(10, std::stoi(argument.substr(9)));
    } else if (argument == "--cpu") {
      roz::bench::g_cpu = true;
    } else if (argument.rfind("--only=", 0) == 0) {
      const std::string name = argument.substr(7);
      for (int w = 0; w < roz::bench::kWorkloads; ++w) {
        if (name == roz::bench::kWorkloadNames[w]) roz::bench::g_only = w;
      }
      if (roz::bench::g_only < 0) {
        std::fprintf(stderr, "unknown workload: %s\n", name.c_str());
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: %s [--large] [--repeat=N] [--rows=N] [--only=<workload>] [--cpu] [--memory=N]\n", argv[0]);
      return 2;
    }
  }
  int exit_code = 0;
  try {
    const roz::TABSLocalEngine engine{roz::TABSLocalEngineOptions{}};
    if (memory_rows > 0) {
      std::printf("memory txn_rows=%d kb=%lld\n", memory_rows,
                  static_cast<long long>(roz::bench::TransactionPeakKb(memory_rows)));
    } else if (only_rows > 0) {
      roz::bench::RunSize(only_rows, repeat);
    } else {
      std::vector<int32_t> sizes = {10000, 100000};
      if (large) sizes.push_back(1000000);
      for (int32_t rows : sizes) roz::bench::RunSize(rows, repeat);
      const int32_t memory_rows = large ? 1000000 : 100000;
      const int64_t peak = roz::bench::TransactionPeakKb(memory_rows);
      if (large) {
        std::printf("memory txn_1m_kb=%lld\n", static_cast<long long>(peak));
      } else {
        std::printf("memory txn_100k_kb=%lld (run with --large for the 1M figure)\n", static_cast<long long>(peak));
      }
      roz::bench::SyncsPerCommit();
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    exit_code = 1;
  }
  roz::bench::RemoveBenchFolder();
  return exit_code;
}
