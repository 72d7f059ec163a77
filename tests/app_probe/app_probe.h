// The program's test tool: a command-line door into the program's logic,
// headless, for golden tests and by hand.
//
//   app-probe <area> [<command>] [args...] [--answer yes|no]...
//
// Each area lives in its own file <area>_commands.cpp and registers its
// commands with a static ProbeCommand object; an area with one command
// registers it under the empty command name and takes its arguments
// directly (app-probe sysparas <db>). A command prints UTF-8 lines to
// stdout and returns the exit code; a UsageError prints the usage line on
// stderr and exits 2; any other error prints "error <code> <message>" (the
// program's shared error text) and exits 1.
//
// Message boxes go to ProbePrompts(): a question prints "question <text>"
// and takes the next --answer (yes when none is left), an information box
// prints "info <text>", an error box "alert <text>".
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/prompts/prompts.h"

namespace roz {
class TABSEngineRuntime;
}  // namespace roz

namespace app {
class DataModule;
}  // namespace app

namespace app_probe {

using Args = std::vector<std::string>;  // the arguments after <area> [<command>]
using Handler = std::function<int(const Args&)>;

class UsageError : public std::runtime_error {
 public:
  UsageError() : std::runtime_error("usage") {}
};

struct ProbeCommand {
  // `command` empty: the area's only command.
  ProbeCommand(const char* area, const char* command, const char* usage, Handler handler);
};

// The prompts of the command: printed, and answered from the --answer
// options.
class LinePrompts : public platform::Prompts {
 public:
  void QueueAnswer(bool yes) { answers_.push_back(yes); }

  int MessageBox(std::string_view text, int flags) override;
  // No file dialog is shown: each prints "dialog <title>" and cancels.
  std::optional<std::string> SaveFileName(const platform::FileDialogRequest& request) override;
  std::optional<std::string> OpenFileName(const platform::FileDialogRequest& request) override;
  // Nothing is opened.
  bool OpenWithAssociatedProgram(const std::string& path) override;

 private:
  std::deque<bool> answers_;
};

LinePrompts& ProbePrompts();

// The engine and the data module of one command: the SQL layer registered,
// one engine runtime, the current data module.
class ProbeEngine {
 public:
  ProbeEngine();
  ~ProbeEngine();
  ProbeEngine(const ProbeEngine&) = delete;
  ProbeEngine& operator=(const ProbeEngine&) = delete;

  app::DataModule& Data() { return *data_; }
  // The start routine on the file (made when missing).
  void Start(const std::string& database_file);

 private:
  std::unique_ptr<roz::TABSEngineRuntime> runtime_;
  std::unique_ptr<app::DataModule> data_;
};

int64_t ParseInteger(const std::string& text);  // throws UsageError

// The program's folder reads "$BIN/" in output, so that golden cases hold
// for every build tree.
std::string ShownPath(const std::string& path);

}  // namespace app_probe
