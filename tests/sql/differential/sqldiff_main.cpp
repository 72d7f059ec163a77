// sqldiff [<seed>] [<count>]: the differential test over any seed and
// number of statements; the scripts of the first mismatches go to stdout.
// Exit 0 when every answer agreed, 1 on a mismatch, 2 on misuse.
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>

#include "tests/sql/differential/differential.h"

int main(int argc, char** argv) {
  if (argc > 3) {
    std::cerr << "usage: sqldiff [<seed>] [<count>]\n";
    return 2;
  }
  roz::sqldiff::RunOptions options;
  try {
    if (argc > 1) options.Seed = std::stoull(argv[1]);
    if (argc > 2) options.Statements = std::stoll(argv[2]);
  } catch (const std::exception&) {
    std::cerr << "usage: sqldiff [<seed>] [<count>]\n";
    return 2;
  }
  // By hand every query is also run again as prepared.
  options.RerunReads = true;
  options.Folder = roz::sqldiff::ScratchFolder() / ("roz_sqldiff_" + std::to_string(getpid()));
  const auto start = std::chrono::steady_clock::now();
  roz::sqldiff::RunSummary summary;
  try {
    summary = roz::sqldiff::Run(options);
  } catch (const std::exception& error) {
    std::cerr << "sqldiff: " << error.what() << '\n';
    std::filesystem::remove_all(options.Folder);
    return 2;
  }
  std::filesystem::remove_all(options.Folder);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << summary.Reports;
  std::cout << "sqldiff seed " << options.Seed << ": " << summary.Statements << " statements, "
            << summary.Mismatches << " mismatches, " << summary.BothRefused << " refused by every side, "
            << seconds << " s\n";
  return summary.Mismatches == 0 ? 0 : 1;
}
