// Runs one file of golden probe cases and reports every difference.
//
// A case is a line "$ <args>", then the expected stdout lines, then
// "exit <n>". Arguments split at blanks; single or double quotes keep
// blanks, and a backslash takes the next character literally. Lines that
// start with '#' before a case are comments.
//
// "$TMP" in a case's arguments stands for a folder the runner makes fresh
// for the file and removes at the end, so that cases writing files share
// nothing with other runs; in the output the folder reads "$TMP" again.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/probe/golden_support.h"

namespace {

struct GoldenCase {
  int line = 0;
  std::string command_line;
  std::vector<std::string> expected_lines;
  int expected_exit = 0;
};

std::vector<GoldenCase> ReadCases(const std::string& path, bool& ok) {
  std::ifstream in(path);
  ok = static_cast<bool>(in);
  std::vector<GoldenCase> cases;
  std::string line;
  int number = 0;
  GoldenCase* open_case = nullptr;
  while (std::getline(in, line)) {
    ++number;
    if (open_case == nullptr) {
      if (line.empty() || line[0] == '#') continue;
      if (line.rfind("$ ", 0) != 0) {
        std::cerr << path << ":" << number << ": expected a '$ ' line\n";
        ok = false;
        return cases;
      }
      cases.push_back({number, line.substr(2), {}, 0});
      open_case = &cases.back();
    } else if (line.rfind("exit ", 0) == 0) {
      open_case->expected_exit = std::stoi(line.substr(5));
      open_case = nullptr;
    } else {
      open_case->expected_lines.push_back(line);
    }
  }
  if (open_case != nullptr) {
    std::cerr << path << ":" << open_case->line << ": case has no 'exit' line\n";
    ok = false;
  }
  return cases;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: probe_golden_runner <probe> <cases file>\n";
    return 2;
  }
  bool ok = true;
  auto cases = ReadCases(argv[2], ok);
  int failures = ok ? 0 : 1;
  golden::ScratchFolder scratch;
  if (scratch.Path().empty()) {
    std::cerr << "cannot make a temporary folder\n";
    return 1;
  }
  golden::ProbeServer probe(argv[1]);
  for (const auto& golden : cases) {
    std::string output;
    std::vector<std::string> args = golden::SplitArguments(golden.command_line);
    scratch.MapArguments(args);
    int exit_code = probe.Run(args, output);
    scratch.MapOutput(output);
    std::string expected;
    for (const auto& line : golden.expected_lines) expected += line + "\n";
    if (output != expected || exit_code != golden.expected_exit) {
      ++failures;
      std::cerr << argv[2] << ":" << golden.line << ": $ " << golden.command_line << "\n--- expected (exit "
                << golden.expected_exit << ")\n" << expected << "--- got (exit " << exit_code << ")\n"
                << output << "---\n";
    }
  }
  std::cout << cases.size() << " cases, " << failures << " failed\n";
  return failures == 0 ? 0 : 1;
}
