// Database file: page writes and reads (plain and per cipher), commits,
// and allocating and freeing pages through the free-space maps.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/file/free_space_manager.h"
#include "engine/storage/pages/page.h"
#include "engine/storage/pages/page_header.h"

namespace {

// The process ID keeps concurrent runs apart. The cases share this one path, so each removes the
// file when it is done.
std::string BenchPath() {
  return (std::filesystem::temp_directory_path() / ("roz_dbfile_bench_" + std::to_string(::getpid()) + ".abs"))
      .string();
}

// Arg: -1 plain, else the cipher id.
void BM_WriteReadPages(benchmark::State& state) {
  constexpr int32_t kPages = 10000;
  std::string path = BenchPath();
  roz::TABSDiskPageManager manager;
  roz::TABSPassword password;
  // Argument -1 leaves the password default-constructed; 0 to 7 are passed on as the cipher id.
  if (state.range(0) >= 0) password = {"bench password", static_cast<uint8_t>(state.range(0))};
  manager.CreateDatabase(path, password, 4096, 8);
  std::vector<int32_t> numbers;
  // Allocated before the timed loop, so the loop measures page writes and reads alone.
  for (int32_t i = 0; i < kPages; ++i) numbers.push_back(manager.FreeSpaceManager().AllocatePage());
  // One page object and its buffer serve all the numbers; only PageNo changes between calls.
  roz::TABSPage page(manager);
  page.AllocBuffer();
  std::memset(page.Data(), 0x5A, static_cast<size_t>(page.DataSize()));
  for (auto _ : state) {
    for (int32_t page_no : numbers) {
      page.PageNo = page_no;
      manager.WritePage(page);
    }
    for (int32_t page_no : numbers) {
      page.PageNo = page_no;
      manager.ReadPage(page);
    }
  }
  // Each page is written once and read once, counted at the full page size: 10,000 * 2 * 4096 =
  // 81,920,000 bytes per iteration.
  state.SetBytesProcessed(state.iterations() * kPages * 2 * 4096);
  manager.CloseDatabase();
  std::filesystem::remove(path);
}
BENCHMARK(BM_WriteReadPages)->DenseRange(-1, 7)->Unit(benchmark::kMillisecond);

void BM_Commit(benchmark::State& state) {
  std::string path = BenchPath();
  roz::TABSDiskPageManager manager;
  manager.CreateDatabase(path, {}, 4096, 8);
  std::vector<int32_t> numbers;
  for (int64_t i = 0; i < state.range(0); ++i) {
    roz::TABSPage* page = manager.AddPage(roz::kSystemSession, roz::ptEmpty);
    // The number is noted before PutPage() hands the page back, as the pointer is not used after
    // that.
    numbers.push_back(page->PageNo);
    manager.PutPage(*page);
  }
  // Commits the new pages up front, so the timed commits deal only with changes to existing ones.
  manager.Commit(roz::kSystemSession);
  for (auto _ : state) {
    for (int32_t page_no : numbers) {
      roz::TABSPage* page = manager.GetPage(roz::kSystemSession, page_no, roz::ptEmpty, false);
      // Changes one byte and marks the page dirty, so each commit has as many modified pages as
      // the argument says.
      ++page->Data()[0];
      page->Dirty = true;
      manager.PutPage(*page);
    }
    manager.Commit(roz::kSystemSession);
  }
  manager.Close();
  manager.CloseDatabase();
  std::filesystem::remove(path);
}
BENCHMARK(BM_Commit)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_AllocateAndFree(benchmark::State& state) {
  std::string path = BenchPath();
  for (auto _ : state) {
    // The database is made and closed inside the timed loop, so both are part of the result and
    // weigh most at the smallest argument.
    roz::TABSDiskPageManager manager;
    manager.CreateDatabase(path, {}, 4096, 8);
    roz::TABSDatabaseFreeSpaceManager& fsm = manager.FreeSpaceManager();
    std::vector<int32_t> numbers;
    numbers.reserve(static_cast<size_t>(state.range(0)));
    for (int64_t i = 0; i < state.range(0); ++i) numbers.push_back(fsm.AllocatePage());
    // Frees in the reverse order of allocation, the last page first.
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) fsm.FreePage(*it);
    manager.CloseDatabase();
  }
  // An allocation and a free count as one item each, so 10,000 pages make 20,000 items.
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
  std::filesystem::remove(path);
}
BENCHMARK(BM_AllocateAndFree)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
