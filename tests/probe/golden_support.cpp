/*
 * Carries a golden case from its command line to the output to compare. The line is split into
 * arguments, "$TMP" in them is replaced by the scratch folder, and ProbeServer sends them down a
 * pipe to one long-lived probe process. Run() waits for the status line before it reads the output
 * file, and every run reuses that file, so runs must follow one another. Once the server is
 * stopped, further runs return -1.
 */
#include "tests/probe/golden_support.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace golden {

std::vector<std::string> SplitArguments(const std::string& text) {
  std::vector<std::string> args;
  std::string current;
  // Tells an empty argument from none: '' sets in_arg and yields an empty string, while repeated
  // blanks yield nothing. Quotes don't end an argument, so a"b c"d is the single argument "ab cd".
  bool in_arg = false;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote) {
      if (c == quote) {
        // Only double quotes honour the backslash; between single quotes it is an ordinary
        // character.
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

ProbeServer::ProbeServer(const std::string& probe) {
  // A reply that can no longer be asked for must not kill the runner.
  ::signal(SIGPIPE, SIG_IGN);
  std::string pattern = (std::filesystem::temp_directory_path() / "roz_golden_out_XXXXXX").string();
  int output = ::mkstemp(pattern.data());
  if (output < 0) return;
  ::close(output);
  output_path_ = pattern;
  int to_server[2];
  int from_server[2];
  // Close-on-exec leaves the server only its dup2 copies. If it also kept the write end of its own
  // input, it would never see that input end.
  if (::pipe2(to_server, O_CLOEXEC) != 0) return;
  if (::pipe2(from_server, O_CLOEXEC) != 0) {
    ::close(to_server[0]);
    ::close(to_server[1]);
    return;
  }
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(to_server[0], STDIN_FILENO);
    ::dup2(from_server[1], STDOUT_FILENO);
    const char* argv[] = {probe.c_str(), "--serve", nullptr};
    ::execv(probe.c_str(), const_cast<char**>(argv));
    ::_exit(127);
  }
  ::close(to_server[0]);
  ::close(from_server[1]);
  requests_ = to_server[1];
  replies_ = from_server[0];
  // A failed fork stores -1, so Run() refuses to start while Stop() still closes the pipe ends.
  pid_ = child;
}

ProbeServer::~ProbeServer() {
  Stop();
  if (!output_path_.empty()) ::unlink(output_path_.c_str());
}

void ProbeServer::Stop() {
  // Closing the request pipe ends the server's input and lets it exit; waiting first would block
  // both sides. The fields are then reset, so a second call does nothing.
  if (requests_ >= 0) ::close(requests_);
  if (replies_ >= 0) ::close(replies_);
  requests_ = replies_ = -1;
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

int ProbeServer::Run(const std::vector<std::string>& args, std::string& output) {
  if (pid_ <= 0) return -1;
  std::string request = output_path_ + '\0' + std::to_string(args.size()) + '\0';
  for (const auto& arg : args) request += arg + '\0';
  for (size_t at = 0; at < request.size();) {
    ssize_t put = ::write(requests_, request.data() + at, request.size() - at);
    if (put <= 0) {
      Stop();
      return -1;
    }
    at += static_cast<size_t>(put);
  }
  std::string reply;
  char c = 0;
  while (::read(replies_, &c, 1) == 1 && c != '\n') reply += c;
  // c keeps the last byte read, so a reply cut off before its newline is told from a complete one.
  if (c != '\n' || reply.empty()) {
    Stop();
    return -1;
  }
  // The status arrives after the child has ended, so its output is complete by now.
  std::ifstream in(output_path_, std::ios::binary);
  output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return std::stoi(reply);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text; otherwise replacing "a" with "aa" would never
  // finish.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "roz_golden_XXXXXX").string();
  // On failure path_ stays empty, which callers can test and which makes the destructor remove
  // nothing.
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void ScratchFolder::MapArguments(std::vector<std::string>& args) const {
  for (auto& arg : args) ReplaceAll(arg, "$TMP", path_);
}

void ScratchFolder::MapOutput(std::string& output) const { ReplaceAll(output, path_, "$TMP"); }

}  // namespace golden
