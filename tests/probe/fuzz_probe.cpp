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
//   probe fuzz damage <count> <first seed> <seed file>... [--keep <folder>]
//                                    finding <file>.<seed>: <damage>: table <t> read error <code>
//                                    files <n> opened <o> tables <t> passed <p> files-passed <f>
//                                    reads-failed-after-check <r>
//
// <code> is the engine error's code, "-" for one without. The exit status
// is 0 whatever the engine answered, except for damage: 1 when a table the
// check passed failed to read (--keep writes those damaged files there).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/dbfile_damage.h"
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

const ProbeCommand kDamage("fuzz", "damage", "<count> <first seed> <seed file>... [--keep <folder>]",
                           [](const Args& args) -> int {
  if (args.size() < 3) throw UsageError();
  const int64_t count = ParseInteger(args[0]);
  const int64_t first = ParseInteger(args[1]);
  std::vector<std::filesystem::path> seeds;
  std::filesystem::path keep;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--keep") {
      if (i + 1 == args.size()) throw UsageError();
      keep = args[++i];
    } else if (std::filesystem::is_regular_file(args[i])) {
      seeds.emplace_back(args[i]);
    } else {
      throw UsageError();
    }
  }
  if (count < 1 || first < 0 || seeds.empty()) throw UsageError();
  const roz::fuzz::DamageReplay replay = roz::fuzz::ReplayDamage(seeds, count, static_cast<uint64_t>(first), keep);
  for (const std::string& finding : replay.Findings) std::cout << "finding " << finding << '\n';
  std::cout << "files " << replay.Files << " opened " << replay.Opened << " tables " << replay.Tables << " passed "
            << replay.TablesPassed << " files-passed " << replay.FilesPassed << "\nreads-failed-after-check "
            << replay.ReadsFailed << '\n';
  return replay.ReadsFailed == 0 ? 0 : 1;
});

}  // namespace
}  // namespace probe
