/*
 * Reads one request at a time, forks a child to run it, waits for the child and writes its status
 * as a line before taking the next. One RequestReader serves the whole loop, because it may
 * already hold bytes of later requests. The parent runs no command itself, and a malformed or
 * cut-off request ends the loop like the end of input.
 */
#include "tests/probe/forked_runs.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace probe {
namespace {

// Reads NUL-ended texts from a descriptor without any buffering that a
// forked child would inherit.
class RequestReader {
 public:
  explicit RequestReader(int fd) : fd_(fd) {}

  // Returns false at end of input or on a read error, even if part of a text has arrived. Bytes
  // after the NUL stay in the buffer for the next call.
  bool Next(std::string& text) {
    text.clear();
    for (;;) {
      if (at_ == size_) {
        ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
        if (got <= 0) return false;
        at_ = 0;
        size_ = static_cast<size_t>(got);
      }
      char c = buffer_[at_++];
      if (c == '\0') return true;
      text += c;
    }
  }

 private:
  int fd_;
  char buffer_[4096];
  size_t at_ = 0;
  size_t size_ = 0;
};

bool ReadRequest(RequestReader& reader, std::string& output_path, std::vector<std::string>& args) {
  std::string count_text;
  if (!reader.Next(output_path) || !reader.Next(count_text)) return false;
  char* end = nullptr;
  long count = std::strtol(count_text.c_str(), &end, 10);
  // "12x" is refused because parsing stops at the "x". The limit is checked before the vector is
  // sized from the count.
  if (*end != '\0' || count < 0 || count > 10000) return false;
  args.assign(static_cast<size_t>(count), {});
  for (auto& arg : args) {
    if (!reader.Next(arg)) return false;
  }
  return true;
}

[[noreturn]] void RunChild(const char* program, const std::string& output_path, std::vector<std::string>& args) {
  int output = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // With /dev/null as stdin, the command cannot consume requests meant for the server.
  int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (output < 0 || nothing < 0 || ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(nothing, STDIN_FILENO) < 0) {
    ::_exit(127);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // exit, not _exit: static destructors and the leak check run as after a
  // fresh start.
  std::exit(RunCommandLine(static_cast<int>(argv.size() - 1), argv.data()));
}

bool WriteAll(int fd, const std::string& text) {
  // A pipe may accept fewer bytes than offered, so writing resumes after those taken.
  for (size_t at = 0; at < text.size();) {
    ssize_t put = ::write(fd, text.data() + at, text.size() - at);
    if (put <= 0) return false;
    at += static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

int ServeForkedRuns(const char* program) {
  RequestReader reader(STDIN_FILENO);
  std::string output_path;
  std::vector<std::string> args;
  while (ReadRequest(reader, output_path, args)) {
    pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) RunChild(program, output_path, args);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    // A child ended by signal 9 is reported as 137.
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!WriteAll(STDOUT_FILENO, std::to_string(code) + "\n")) return 1;
  }
  return 0;
}

}  // namespace probe
