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

// Runs the probe and collects its stdout; stderr passes through. Returns the
// exit status (128 + signal when killed, -1 when it could not start).
int RunProbe(const std::string& probe, const std::vector<std::string>& args, std::string& output);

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
