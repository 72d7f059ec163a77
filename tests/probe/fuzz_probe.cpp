// The fuzz targets run on given inputs, to reproduce a finding or a
// sanitizer report outside libFuzzer:
//
//   probe fuzz sql <input-file>      lex <commands> <tokens> | lex error <code>
//                                    run ok <RowsAffected> | run rows <n> | run error <code>
//                                    temp <n>
//   probe fuzz dbfile <input-file>   open ok <tables> | open error <code>
//                                    table <name> rows <n> indexes <k> ok | table <name> error <code>
//                                    write ok | write error <code>
//   probe fuzz replay <sql|dbfile> <folder>
//                                    <file> ok | <file> error <code>, in name order
//                                    inputs <n> errors <e>
//
// <code> is the engine error's code, "-" for one without. The exit status
// is 0 whatever the engine answered.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_targets.h"
#include "tests/probe/probe.h"

namespace probe {
namespace {

std::string ReadInput(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError();
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const uint8_t* Bytes(const std::string& input) { return reinterpret_cast<const uint8_t*>(input.data()); }

const ProbeCommand kSql("fuzz", "sql", "<input-file>", [](const Args& args) -> int {
  if (args.size() != 1) throw UsageError();
  const std::string input = ReadInput(args[0]);
  std::cout << roz::fuzz::SqlOutcomeText(roz::fuzz::RunSqlInput(Bytes(input), input.size()));
  return 0;
});

const ProbeCommand kDbfile("fuzz", "dbfile", "<input-file>", [](const Args& args) -> int {
  if (args.size() != 1) throw UsageError();
  const std::string input = ReadInput(args[0]);
  std::cout << roz::fuzz::DbfileOutcomeText(roz::fuzz::RunDbfileInput(Bytes(input), input.size()));
  return 0;
});

const ProbeCommand kReplay("fuzz", "replay", "<sql|dbfile> <folder>", [](const Args& args) -> int {
  if (args.size() != 2 || (args[0] != "sql" && args[0] != "dbfile")) throw UsageError();
  if (!std::filesystem::is_directory(args[1])) throw UsageError();
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(args[1])) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  int64_t errors = 0;
  for (const std::filesystem::path& file : files) {
    const std::string input = ReadInput(file.string());
    const std::string code =
        args[0] == "sql" ? roz::fuzz::SqlErrorCode(roz::fuzz::RunSqlInput(Bytes(input), input.size()))
                         : roz::fuzz::DbfileErrorCode(roz::fuzz::RunDbfileInput(Bytes(input), input.size()));
    std::cout << file.filename().string() << (code.empty() ? " ok" : " error " + code) << '\n';
    if (!code.empty()) ++errors;
  }
  std::cout << "inputs " << files.size() << " errors " << errors << '\n';
  return 0;
});

}  // namespace
}  // namespace probe
