// The grid model at the size of a long price list: 10,000 rows of 40
// columns filled with texts and properties, a footer summing five columns,
// and 1,000 row moves. Reports the bytes the grid holds per cell, from its
// own count and from the heap's.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>

#include "platform/ui/grid/grid_model.h"

namespace {

using platform::Alignment;
using platform::ColorFromBgr;
using platform::GridModel;

constexpr int kRows = 10000;
constexpr int kCols = 40;

size_t HeapInUse() { return mallinfo2().uordblks; }

// Like a specification grid: a bold specification text, numbers in every
// other column, right-aligned, three coloured columns and grey read-only
// cells, alternating row backgrounds as in the quote history.
void Fill(GridModel& grid) {
  GridModel::UpdateScope scope(grid);
  for (int c = 1; c < kCols; ++c) grid.SetCell(c, 0, "材料" + std::to_string(c));
  for (int r = 1; r < kRows; ++r) {
    grid.SetCell(0, r, std::to_string(r));
    grid.SetCell(1, r, "YJV22-0.6/1kV 3*" + std::to_string(r % 300) + "+1*16");
    grid.SetCellBold(1, r, true);
    for (int c = 2; c < kCols; ++c) {
      grid.SetCell(c, r, std::to_string(r % 997) + "." + std::to_string(c % 100));
      grid.SetCellAlignment(c, r, Alignment::Right);
    }
    grid.SetCellFontColor(kCols - 3, r, ColorFromBgr(0xFF0000));
    grid.SetCellFontColor(kCols - 2, r, ColorFromBgr(0xC08000));
    grid.SetCellFontColor(kCols - 1, r, ColorFromBgr(0x008000));
    grid.SetCellBackground(kCols - 3, r, ColorFromBgr(0xE4E4E4));
    grid.SetCellBackground(kCols - 2, r, ColorFromBgr(0xE4E4E4));
    if ((r / 3) % 2 == 1) grid.SetRowBackground(r, ColorFromBgr(0x7CD8C1));
  }
}

void BM_FillGrid(benchmark::State& state) {
  size_t model_bytes = 0;
  size_t heap_bytes = 0;
  for (auto _ : state) {
    size_t before = HeapInUse();
    auto grid = std::make_unique<GridModel>(kCols, kRows);
    Fill(*grid);
    heap_bytes = HeapInUse() - before;
    model_bytes = grid->MemoryBytes();
    benchmark::DoNotOptimize(grid.get());
  }
  constexpr double kCells = double{kRows} * kCols;
  state.counters["model_bytes_per_cell"] = static_cast<double>(model_bytes) / kCells;
  state.counters["heap_bytes_per_cell"] = static_cast<double>(heap_bytes) / kCells;
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_FillGrid)->Unit(benchmark::kMillisecond);

// The same texts with no property set: what the properties above cost.
void BM_FillGridTextsOnly(benchmark::State& state) {
  size_t heap_bytes = 0;
  for (auto _ : state) {
    size_t before = HeapInUse();
    auto grid = std::make_unique<GridModel>(kCols, kRows);
    {
      GridModel::UpdateScope scope(*grid);
      for (int r = 1; r < kRows; ++r) {
        grid->SetCell(0, r, std::to_string(r));
        grid->SetCell(1, r, "YJV22-0.6/1kV 3*" + std::to_string(r % 300) + "+1*16");
        for (int c = 2; c < kCols; ++c) grid->SetCell(c, r, std::to_string(r % 997) + "." + std::to_string(c % 100));
      }
    }
    heap_bytes = HeapInUse() - before;
    benchmark::DoNotOptimize(grid.get());
  }
  state.counters["heap_bytes_per_cell"] = static_cast<double>(heap_bytes) / (double{kRows} * kCols);
}
BENCHMARK(BM_FillGridTextsOnly)->Unit(benchmark::kMillisecond);

// Five footer sums after one cell changed (every sum is taken afresh).
void BM_FooterSum(benchmark::State& state) {
  GridModel grid(kCols, kRows + 1);
  Fill(grid);
  grid.SetFooterVisible(true);
  grid.SetFooterSumColumns({5, 10, 15, 20, 25});
  grid.SetFooterFormat("%.2f");
  int i = 0;
  for (auto _ : state) {
    grid.SetCell(5, 1 + i % (kRows - 1), std::to_string(i));
    ++i;
    for (int col : grid.FooterSumColumns()) benchmark::DoNotOptimize(grid.FooterText(col));
  }
  state.SetItemsProcessed(state.iterations() * 5 * (kRows - 1));
}
BENCHMARK(BM_FooterSum)->Unit(benchmark::kMicrosecond);

// 1,000 moves of a row from the top to the bottom half and back, as the
// move-up/move-down buttons do, each a change of its own.
void BM_MoveRows(benchmark::State& state) {
  GridModel grid(kCols, kRows);
  Fill(grid);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      int from = 1 + (i * 7919) % (kRows - 1);
      int to = 1 + (i * 104729) % (kRows - 1);
      grid.MoveRow(from, to);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_MoveRows)->Unit(benchmark::kMillisecond);

}  // namespace
