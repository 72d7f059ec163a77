// What the golden runners share: splitting a case's argument line, running
// the probe with its stdout collected, and a scratch folder per file that
// "$TMP" stands for.
//
// Arguments split at blanks; single or double quotes keep blanks, and a
// backslash takes the next character literally (inside double quotes too).
#pragma once

#include <string>
#include <vector>

namespace golden {

std::vector<std::string> SplitArguments(const std::string& text);

// One started probe that runs each command in a child of its own
// (`probe --serve`, tests/probe/forked_runs.h): a file's commands pay for one
// sanitized start instead of one each.
class ProbeServer {
 public:
  explicit ProbeServer(const std::string& probe);
  ~ProbeServer();
  ProbeServer(const ProbeServer&) = delete;
  ProbeServer& operator=(const ProbeServer&) = delete;

  // Runs one command and collects its stdout; stderr passes through. Returns
  // the exit status (128 + signal when killed, -1 when the server is gone).
  int Run(const std::vector<std::string>& args, std::string& output);

 private:
  void Stop();

  int pid_ = -1;
  int requests_ = -1;
  int replies_ = -1;
  std::string output_path_;
};

void ReplaceAll(std::string& text, const std::string& from, const std::string& to);

// A fresh folder under the system's temporary folder, removed with the
// object; the path is empty when it could not be made.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& Path() const { return path_; }

  // "$TMP" in an argument becomes the folder.
  void MapArguments(std::vector<std::string>& args) const;
  // The folder in the output reads "$TMP" again.
  void MapOutput(std::string& output) const;

 private:
  std::string path_;
};

}  // namespace golden
