// The table component's structure operations:
//   temp_work_table  a TEMP work table of 3 fields and 1 index: create,
//                    insert 10 rows, delete, as the SQL layer makes them;
//   restructure      RestructureTable adding a FLOAT column to a disk table
//                    of 100,000 rows;
//   copy_to_file     CopyTable of that table into another database file;
//   repair_database  RepairDatabase of a file of about 50 MB whose BLOBs are
//                    stored uncompressed and ZLIB-, BZIP- and PPM-compressed,
//                    beside a table of ordinary rows. The same file with its
//                    PPM BLOBs stored uncompressed instead is repaired too
//                    (repair_database_no_ppm), and the difference of the two
//                    gives the PPM BLOBs' share of the repair's time.
//
// After Google Benchmark's output, one line per case:
//   <case> ms=<time per run> peak_rss_mb=<n> peak_disk_mb=<n>
// where the RSS peak is the process's high-water mark over the case (reset
// before it where the kernel allows), and the disk peak the largest total
// size of the case's folder (database files and journals) seen at the
// progress steps and at the end. Each case is one function that measures
// its runs and hands them to RecordCase; a new case is one more such
// function and its BENCHMARK line.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/values/data_types.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/datasets/table/table.h"

namespace roz::bench {
namespace {

constexpr int32_t kRows = 100'000;
constexpr int32_t kWorkRows = 10;

std::filesystem::path Folder() {
  static const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("roz_table_ops_bench_" + std::to_string(::getpid()));
  return folder;
}

[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error(why); }

// ---------------------------------------------------------------- figures

struct CaseFigures {
  std::string Name;
  double Ms = 0;
  double PeakRssMb = 0;
  double PeakDiskMb = 0;
};
std::vector<CaseFigures>& Results() {
  static std::vector<CaseFigures> results;
  return results;
}

// The RSS high-water mark in MB; VmHWM, which clear_refs can reset, else
// the process's lifetime peak.
double PeakRssMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}
void ResetPeakRss() {
  std::ofstream clear("/proc/self/clear_refs");
  if (clear) clear << "5";
}

// The largest total size of the files in a folder over a case.
class DiskPeak {
 public:
  explicit DiskPeak(std::filesystem::path folder) : folder_(std::move(folder)) {}
  void Sample() {
    uintmax_t total = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
      if (entry.is_regular_file(error)) total += entry.file_size(error);
    }
    peak_ = std::max(peak_, total);
  }
  double Mb() const { return static_cast<double>(peak_) / (1024.0 * 1024.0); }

 private:
  std::filesystem::path folder_;
  uintmax_t peak_ = 0;
};

// The benchmark library may call a case more than once while it sizes the
// run; the last call's figures stand.
void RecordCase(const std::string& name, double total_ms, int64_t runs, double peak_rss_mb, const DiskPeak& disk) {
  CaseFigures figures{name, total_ms / static_cast<double>(runs > 0 ? runs : 1), peak_rss_mb, disk.Mb()};
  for (CaseFigures& recorded : Results()) {
    if (recorded.Name == name) {
      recorded = figures;
      return;
    }
  }
  Results().push_back(figures);
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// ---------------------------------------------------------------- fixtures

// A case's own folder, removed with it, and the engine runtime of the case.
class CaseFolder {
 public:
  explicit CaseFolder(const std::string& name) : path_(Folder() / name) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~CaseFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  CaseFolder(const CaseFolder&) = delete;
  CaseFolder& operator=(const CaseFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::unique_ptr<TABSDatabase> OpenDatabase(const std::string& name, const std::string& file, bool create) {
  auto database = std::make_unique<TABSDatabase>();
  database->SetDatabaseName(name);
  database->SetDatabaseFileName(file);
  database->SetSilentMode(true);
  if (create) database->CreateDatabase();
  database->Open();
  return database;
}

std::unique_ptr<TABSTable> TableOn(const std::string& database, const std::string& table) {
  auto component = std::make_unique<TABSTable>();
  component->SetDatabaseName(database);
  component->SetTableName(table);
  return component;
}

// ITEMS: ID INTEGER (primary), NAME STRING(40), V INTEGER, `rows` rows.
void MakeItemsTable(TABSDatabase& database, int32_t rows) {
  auto table = TableOn(database.DatabaseName(), "ITEMS");
  auto add = [&](const char* name, TABSAdvancedType type, int32_t size) {
    TABSAdvFieldDef& field = table->AdvFieldDefs.Add();
    field.Name = name;
    field.DataType = type;
    field.Size = size;
  };
  add("ID", atInteger, 0);
  add("NAME", atString, 40);
  add("V", atInteger, 0);
  TABSAdvIndexDef& key = table->AdvIndexDefs.Add();
  key.Name = "PK_ID";
  key.Fields = "ID";
  key.Options = platform::ixPrimary;
  table->CreateTable();
  table->Open();
  database.StartTransaction();
  platform::Field& id = table->FieldByNameOrFail("ID");
  platform::Field& name = table->FieldByNameOrFail("NAME");
  platform::Field& value = table->FieldByNameOrFail("V");
  for (int32_t i = 1; i <= rows; ++i) {
    table->Append();
    id.SetAsInteger(i);
    name.SetAsString("cable quotation line " + std::to_string(i));
    value.SetAsInteger(i % 1000);
    table->Post();
  }
  database.Commit();
  table->Close();
}

// The ITEMS table with kRows rows, made once; each case works on a copy of
// the file.
const std::string& TemplateFile() {
  static const std::string file = [] {
    std::filesystem::create_directories(Folder());
    const std::string path = (Folder() / "template.db").string();
    auto database = OpenDatabase("TEMPLATE", path, true);
    MakeItemsTable(*database, kRows);
    return path;
  }();
  return file;
}

// ---------------------------------------------------------------- cases

void BM_TempWorkTable(benchmark::State& state) {
  TABSEngineRuntime runtime;
  CaseFolder folder("temp");
  DiskPeak disk(folder.Path());
  ResetPeakRss();
  int64_t runs = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    TABSTable work;
    work.UseTemporaryDatabase(true);
    work.SetTableName("WORK");
    TABSAdvFieldDef& a = work.AdvFieldDefs.Add();
    a.Name = "A";
    a.DataType = atInteger;
    TABSAdvFieldDef& b = work.AdvFieldDefs.Add();
    b.Name = "B";
    b.DataType = atString;
    b.Size = 20;
    TABSAdvFieldDef& c = work.AdvFieldDefs.Add();
    c.Name = "C";
    c.DataType = atFloat;
    TABSAdvIndexDef& index = work.AdvIndexDefs.Add();
    index.Name = "BY_A";
    index.Fields = "A";
    work.CreateTable();
    work.Open();
    for (int32_t i = 0; i < kWorkRows; ++i) {
      work.Append();
      work.Fields(0).SetAsInteger(i);
      work.Fields(1).SetAsString("row");
      work.Fields(2).SetAsFloat(i * 0.5);
      work.Post();
    }
    if (work.RecordCount() != kWorkRows) Fail("work table lost rows");
    work.DeleteTable();
    ++runs;
  }
  disk.Sample();
  RecordCase("temp_work_table", MsSince(start), runs, PeakRssMb(), disk);
}

void BM_Restructure(benchmark::State& state) {
  for (auto _ : state) {
    TABSEngineRuntime runtime;
    const std::string& source = TemplateFile();
    CaseFolder folder("restructure");
    const std::string file = folder.File("r.db");
    std::filesystem::copy_file(source, file);
    DiskPeak disk(folder.Path());
    auto database = OpenDatabase("R", file, false);
    auto table = TableOn("R", "ITEMS");
    table->UpdateIndexDefs();
    TABSAdvFieldDef& price = table->RestructureFieldDefs.Add();
    price.Name = "PRICE";
    price.DataType = atFloat;
    table->OnRestructureProgress = [&](platform::DataSet&, int32_t, bool&) { disk.Sample(); };
    ResetPeakRss();
    std::string log;
    const auto start = std::chrono::steady_clock::now();
    if (!table->RestructureTable(log)) Fail("restructure failed: " + log);
    const double ms = MsSince(start);
    disk.Sample();
    RecordCase("restructure", ms, 1, PeakRssMb(), disk);
    table->Open();
    if (table->RecordCount() != kRows || table->FindField("PRICE") == nullptr) Fail("restructure lost rows");
  }
}

void BM_CopyToFile(benchmark::State& state) {
  for (auto _ : state) {
    TABSEngineRuntime runtime;
    const std::string& source = TemplateFile();
    CaseFolder folder("copy");
    const std::string file = folder.File("c.db");
    const std::string dest_file = folder.File("d.db");
    std::filesystem::copy_file(source, file);
    OpenDatabase("D", dest_file, true).reset();
    DiskPeak disk(folder.Path());
    auto database = OpenDatabase("C", file, false);
    auto table = TableOn("C", "ITEMS");
    table->OnCopyProgress = [&](platform::DataSet&, int32_t, bool&) { disk.Sample(); };
    ResetPeakRss();
    std::string log;
    bool go_on = true;
    const auto start = std::chrono::steady_clock::now();
    if (!table->CopyTable("ITEMS", log, go_on, dest_file) || !log.empty()) Fail("copy failed: " + log);
    const double ms = MsSince(start);
    disk.Sample();
    RecordCase("copy_to_file", ms, 1, PeakRssMb(), disk);
    auto dest = OpenDatabase("D", dest_file, false);
    auto copy = TableOn("D", "ITEMS");
    copy->Open();
    if (copy->RecordCount() != kRows) Fail("copy lost rows");
  }
}

// ------------------------------------------------------------ repair

// The BLOB table of the repair case: one BLOB field per way of storing, each
// record filling one of them. A BLOB is three quarters random bytes (which
// no method shrinks) and a quarter repeated text.
constexpr int32_t kBlobBytes = 64 * 1024;
constexpr int32_t kBlobsPlain = 300;  // 18.75 MB
constexpr int32_t kBlobsZlib = 260;   // 16.25 MB
constexpr int32_t kBlobsBzip = 160;   // 10 MB
constexpr int32_t kBlobsPpm = 64;     //  4 MB
constexpr int32_t kRepairRows = 50'000;

struct BlobField {
  const char* Name;
  uint8_t Algorithm;
  uint8_t Mode;
};
constexpr BlobField kBlobFields[] = {{"B_PLAIN", 0, 0}, {"B_ZLIB", 1, 6}, {"B_BZIP", 2, 9}, {"B_PPM", 3, 5}};

platform::Bytes BlobBytes(std::mt19937& random) {
  platform::Bytes bytes(kBlobBytes);
  const size_t random_part = bytes.size() * 3 / 4;
  for (size_t i = 0; i < random_part; ++i) bytes[i] = static_cast<uint8_t>(random());
  static const std::string text = "copper conductor 3x2.5 mm2, PVC sheath, drum of 500 m; ";
  for (size_t i = random_part; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(text[i % text.size()]);
  return bytes;
}

// The repair case's file; `with_ppm` false stores the PPM share in the
// uncompressed field instead, leaving everything else as it was.
void MakeRepairFile(const std::string& path, bool with_ppm) {
  auto database = OpenDatabase("MAKE", path, true);
  auto blobs = TableOn("MAKE", "DOCS");
  TABSAdvFieldDef& id = blobs->AdvFieldDefs.Add();
  id.Name = "ID";
  id.DataType = atInteger;
  for (const BlobField& spec : kBlobFields) {
    TABSAdvFieldDef& field = blobs->AdvFieldDefs.Add();
    field.Name = spec.Name;
    field.DataType = atBlob;
    field.BlobCompressionAlgorithm = spec.Algorithm;
    field.BlobCompressionMode = spec.Mode;
  }
  blobs->CreateTable();
  blobs->Open();
  std::mt19937 random(20);
  int32_t next_id = 0;
  auto put = [&](int32_t field, int32_t count) {
    database->StartTransaction();
    for (int32_t i = 0; i < count; ++i) {
      blobs->Append();
      blobs->Fields(0).SetAsInteger(++next_id);
      blobs->Fields(field).WriteBlob(BlobBytes(random));
      blobs->Post();
    }
    database->Commit();
  };
  put(1, kBlobsPlain);
  put(2, kBlobsZlib);
  put(3, kBlobsBzip);
  put(with_ppm ? 4 : 1, kBlobsPpm);
  blobs->Close();

  MakeItemsTable(*database, kRepairRows);
}

void RepairCase(benchmark::State& state, const std::string& name, bool with_ppm) {
  for (auto _ : state) {
    TABSEngineRuntime runtime;
    CaseFolder folder(name);
    const std::string file = folder.File("damaged.db");
    MakeRepairFile(file, with_ppm);
    DiskPeak disk(folder.Path());
    disk.Sample();
    TABSDatabase database;
    database.SetDatabaseName("REPAIR");
    database.SetDatabaseFileName(file);
    database.SetSilentMode(true);
    database.OnRepairProgress = [&](TABSDatabase&, int32_t, bool&) { disk.Sample(); };
    ResetPeakRss();
    std::string messages;
    const auto start = std::chrono::steady_clock::now();
    database.RepairDatabase(messages);
    const double ms = MsSince(start);
    disk.Sample();
    if (!messages.empty()) Fail("repair reported: " + messages);
    RecordCase(name, ms, 1, PeakRssMb(), disk);
    database.Open();
    auto docs = TableOn("REPAIR", "DOCS");
    docs->Open();
    if (docs->RecordCount() != kBlobsPlain + kBlobsZlib + kBlobsBzip + kBlobsPpm) Fail("repair lost BLOBs");
  }
}

void BM_RepairDatabase(benchmark::State& state) { RepairCase(state, "repair_database", true); }
void BM_RepairDatabaseNoPpm(benchmark::State& state) { RepairCase(state, "repair_database_no_ppm", false); }

BENCHMARK(BM_TempWorkTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Restructure)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CopyToFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RepairDatabase)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RepairDatabaseNoPpm)->Unit(benchmark::kMillisecond)->Iterations(1);

void PrintLines() {
  for (const CaseFigures& figures : Results()) {
    std::printf("%s ms=%.3f peak_rss_mb=%.0f peak_disk_mb=%.1f\n", figures.Name.c_str(), figures.Ms,
                figures.PeakRssMb, figures.PeakDiskMb);
  }
  // The PPM BLOBs' share: what the repair takes beyond the same file with
  // those BLOBs stored uncompressed.
  const CaseFigures* with = nullptr;
  const CaseFigures* without = nullptr;
  for (const CaseFigures& figures : Results()) {
    if (figures.Name == "repair_database") with = &figures;
    if (figures.Name == "repair_database_no_ppm") without = &figures;
  }
  if (with != nullptr && without != nullptr && with->Ms > 0) {
    std::printf("repair_database ppm_share_pct=%.1f ppm_blob_mb=%.1f\n", 100.0 * (with->Ms - without->Ms) / with->Ms,
                kBlobsPpm * static_cast<double>(kBlobBytes) / (1024.0 * 1024.0));
  }
}

}  // namespace
}  // namespace roz::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  roz::bench::PrintLines();
  std::error_code error;
  std::filesystem::remove_all(roz::bench::Folder(), error);
  return 0;
}
