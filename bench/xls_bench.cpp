// A 10,000 × 40 grid to an .xls workbook and back: the writer alone, and
// FreeXL reading every cell of the written file.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/xls/xls_reader.h"
#include "platform/xls/xls_writer.h"

namespace {

// Both rate counters multiply by these constants: one pass handles 10,000 × 40 = 400,000 cells.
constexpr int kRows = 10000;
constexpr int kColumns = 40;

// A quote-like grid: a third numbers, the rest texts with Chinese, many
// of them repeated (as specifications and units are).
platform::XlsTable MakeTable() {
  // The table takes the column before the row, here and in At, while the reader's Cell takes the
  // row first.
  platform::XlsTable table(kColumns, kRows);
  table.column_widths.assign(kColumns, 64);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      platform::XlsCell& cell = table.At(c, r);
      if (c % 3 == 0) {
        // Row 2, column 3 gives 2 * 7 + 3 = 17, hence the text "17.3".
        cell.text = std::to_string(r * 7 + c) + "." + std::to_string(c % 100);
        cell.align = platform::XlsAlign::Right;
      } else if (c % 3 == 1) {
        // Row numbers wrap at 500, so each text occurs 20 times down its column.
        cell.text = "YJV22-" + std::to_string(r % 500) + "×" + std::to_string(c) + "铜芯";
      } else {
        cell.text = "规格" + std::to_string(r) + "-" + std::to_string(c);
        cell.bold = r == 0;
      }
    }
  }
  return table;
}

// The process id keeps benchmark runs in separate processes from sharing a file.
std::string BenchPath() { return "/tmp/roz_xls_bench_" + std::to_string(::getpid()) + ".xls"; }

void BM_WriteXls(benchmark::State& state) {
  platform::XlsTable table = MakeTable();
  std::string path = BenchPath();
  for (auto _ : state) platform::WriteXls(path, table);
  struct stat st {};
  ::stat(path.c_str(), &st);
  state.counters["file_MB"] = static_cast<double>(st.st_size) / (1 << 20);
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kRows * kColumns, benchmark::Counter::kIsRate);
  ::unlink(path.c_str());
}
BENCHMARK(BM_WriteXls)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadXls(benchmark::State& state) {
  std::string path = BenchPath();
  // Writes its own input, so this benchmark does not depend on BM_WriteXls having run.
  platform::WriteXls(path, MakeTable());
  size_t bytes = 0;
  for (auto _ : state) {
    // Opening the workbook is inside the loop and so is part of the measured time.
    platform::XlsReader reader(path);
    reader.SelectSheet(0);
    for (uint32_t r = 0; r < reader.RowCount(); ++r) {
      for (uint32_t c = 0; c < reader.ColumnCount(); ++c) bytes += reader.Cell(r, c).text.size();
    }
  }
  // Using the sum keeps the cell reads from being optimized away.
  benchmark::DoNotOptimize(bytes);
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kRows * kColumns, benchmark::Counter::kIsRate);
  ::unlink(path.c_str());
}
BENCHMARK(BM_ReadXls)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
