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
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct GoldenCase {
  int line = 0;
  std::string command_line;
  std::vector<std::string> expected_lines;
  int expected_exit = 0;
};

std::vector<std::string> SplitArguments(const std::string& text) {
  std::vector<std::string> args;
  std::string current;
  bool in_arg = false;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else if (c == '\\' && quote == '"' && i + 1 < text.size()) {
        current += text[++i];
      } else {
        current += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_arg = true;
    } else if (c == '\\' && i + 1 < text.size()) {
      current += text[++i];
      in_arg = true;
    } else if (c == ' ' || c == '\t') {
      if (in_arg) args.push_back(current);
      current.clear();
      in_arg = false;
    } else {
      current += c;
      in_arg = true;
    }
  }
  if (in_arg) args.push_back(current);
  return args;
}

// Runs the probe and collects its stdout; stderr passes through.
int RunProbe(const std::string& probe, const std::vector<std::string>& args, std::string& output) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(probe.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(probe.c_str(), argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, got);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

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

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "roz_golden_XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: probe_golden_runner <probe> <cases file>\n";
    return 2;
  }
  bool ok = true;
  auto cases = ReadCases(argv[2], ok);
  int failures = ok ? 0 : 1;
  ScratchFolder scratch;
  if (scratch.Path().empty()) {
    std::cerr << "cannot make a temporary folder\n";
    return 1;
  }
  for (const auto& golden : cases) {
    std::string output;
    std::vector<std::string> args = SplitArguments(golden.command_line);
    for (auto& arg : args) ReplaceAll(arg, "$TMP", scratch.Path());
    int exit_code = RunProbe(argv[1], args, output);
    ReplaceAll(output, scratch.Path(), "$TMP");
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
