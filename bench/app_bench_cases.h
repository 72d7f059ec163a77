// Cases of app_bench kept in source files of their own (app_bench_*.cpp),
// each registered with a static AppBenchCase. Once the bench's database is
// filled, the case's setup runs on it; its work is timed under its name and
// the statements of one run are printed with the others; a ratio of two
// cases is printed after the figures.
#pragma once

#include <functional>
#include <string>

namespace app {
class DataModule;
}  // namespace app

namespace platform {
class GridModel;
}  // namespace platform

namespace roz::bench {

struct AppBenchCase {
  AppBenchCase(std::string name, std::function<void(app::DataModule&)> setup, std::function<void()> work);
  // With `prepare`, run untimed before the case is timed (and before its
  // statements are noted); the program's data is connected to the bench's
  // database again afterwards.
  AppBenchCase(std::string name, std::function<void(app::DataModule&)> setup, std::function<void()> prepare,
               std::function<void()> work);
};

// After the figures: "<label> ours=<µs> <other label>=<µs> ratio=<ours/other>"
// of two cases timed in the same run.
struct AppBenchRatio {
  AppBenchRatio(std::string label, std::string ours_case, std::string other_label, std::string other_case);
};

// One filled line of a quote's lines grid, as the save cases save it: the
// texts given, the prices and amounts the same on every line.
struct QuoteLineTexts {
  std::string model, guige, qty, remark;
};
void FillQuoteLine(platform::GridModel& grid, int row, const QuoteLineTexts& line);

}  // namespace roz::bench
