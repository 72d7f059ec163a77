// Runs one golden SQL script (tests/sql/<topic>.sqltest) and reports every
// difference.
//
// The file's blocks run in order, in one fresh folder that "$TMP" stands
// for; "$TMP/test.db" is the script's database. Lines beginning with '#'
// between blocks are comments, blank lines between blocks are ignored.
//
//   $ <probe arguments>          a probe block: the expected stdout lines,
//   <expected lines>             then "exit <n>"
//   exit <n>
//
//   sql [<sql run options>] [--sorted]    an SQL block: the SQL text, a line
//   <SQL text lines>                      "----", the expected stdout lines,
//   ----                                  then "exit <n>"
//   <expected lines>
//   exit <n>
//
// An SQL block runs "probe sql run $TMP/test.db <options> -f <its text>".
// With --sorted (the runner's own option) the row lines between the header
// and "rows <n>" are compared as sorted lists. Output and exit status are
// compared exactly.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/probe/golden_support.h"

namespace {

struct Block {
  int line = 0;
  bool is_sql = false;
  std::string command_line;  // the probe arguments, or the sql options
  std::vector<std::string> sql_lines;
  std::vector<std::string> expected_lines;
  int expected_exit = 0;
};

bool ReadBlocks(const std::string& path, std::vector<Block>& blocks) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << path << ": cannot read\n";
    return false;
  }
  enum class Part { Between, Sql, Expected } part = Part::Between;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (part == Part::Between) {
      if (line.empty() || line[0] == '#') continue;
      Block block;
      block.line = number;
      if (line.rfind("$ ", 0) == 0) {
        block.command_line = line.substr(2);
        part = Part::Expected;
      } else if (line == "sql" || line.rfind("sql ", 0) == 0) {
        block.is_sql = true;
        block.command_line = line.size() > 3 ? line.substr(4) : std::string();
        part = Part::Sql;
      } else {
        std::cerr << path << ":" << number << ": expected a '$ ' or 'sql' line\n";
        return false;
      }
      blocks.push_back(std::move(block));
    } else if (part == Part::Sql) {
      if (line == "----") {
        part = Part::Expected;
      } else {
        blocks.back().sql_lines.push_back(line);
      }
    } else if (line.rfind("exit ", 0) == 0) {
      blocks.back().expected_exit = std::stoi(line.substr(5));
      part = Part::Between;
    } else {
      blocks.back().expected_lines.push_back(line);
    }
  }
  if (part != Part::Between) {
    std::cerr << path << ":" << blocks.back().line << ": block has no "
              << (part == Part::Sql ? "'----'" : "'exit'") << " line\n";
    return false;
  }
  return true;
}

std::vector<std::string> Lines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The row lines between the header and "rows <n>" in order.
void SortRows(std::vector<std::string>& lines) {
  for (size_t end = 1; end < lines.size(); ++end) {
    if (lines[end].rfind("rows ", 0) == 0) {
      std::sort(lines.begin() + 1, lines.begin() + static_cast<std::ptrdiff_t>(end));
      return;
    }
  }
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: sqltest_runner <probe> <script>\n";
    return 2;
  }
  const std::string script = argv[2];
  std::vector<Block> blocks;
  int failures = ReadBlocks(script, blocks) ? 0 : 1;
  golden::ScratchFolder scratch;
  if (scratch.Path().empty()) {
    std::cerr << "cannot make a temporary folder\n";
    return 1;
  }
  golden::ProbeServer probe(argv[1]);
  for (const Block& block : blocks) {
    std::vector<std::string> args = golden::SplitArguments(block.command_line);
    bool sorted = false;
    if (block.is_sql) {
      std::erase_if(args, [&](const std::string& arg) { return arg == "--sorted" && (sorted = true); });
      const std::string text_file = scratch.Path() + "/block_" + std::to_string(block.line) + ".sql";
      std::ofstream(text_file, std::ios::binary) << Joined(block.sql_lines);
      args.insert(args.begin(), {"sql", "run", "$TMP/test.db"});
      args.push_back("-f");
      args.push_back(text_file);
    }
    scratch.MapArguments(args);
    std::string output;
    const int exit_code = probe.Run(args, output);
    scratch.MapOutput(output);
    std::vector<std::string> got = Lines(output);
    std::vector<std::string> expected = block.expected_lines;
    if (sorted) {
      SortRows(got);
      SortRows(expected);
    }
    if (got != expected || exit_code != block.expected_exit) {
      ++failures;
      std::cerr << script << ":" << block.line << ": " << (block.is_sql ? "sql " : "$ ") << block.command_line << "\n";
      for (const auto& line : block.sql_lines) std::cerr << "  " << line << "\n";
      std::cerr << "--- expected (exit " << block.expected_exit << ")\n"
                << Joined(block.expected_lines) << "--- got (exit " << exit_code << ")\n"
                << output << "---\n";
    }
  }
  std::cout << blocks.size() << " blocks, " << failures << " failed\n";
  return failures == 0 ? 0 : 1;
}
