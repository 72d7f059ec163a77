/*
 * Turns a command line into a call of one registered handler, and its outcome into printed text
 * and an exit code. ProbeCommand constructors fill a shared registry, which RunCommandLine
 * searches by area and then by command. It queues the --answer values in the shared prompts before
 * the handler runs, so questions asked on the way find them in order. Given --serve as the sole
 * argument, main hands control to ServeForkedRuns instead.
 */
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include "app/data/data_module.h"
#include "app/data/error_text.h"
#include "app/startup/data_location.h"
#include "app/startup/init_system.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/sql/sql_startup.h"
#include "tests/app_probe/app_probe.h"
#include "tests/probe/forked_runs.h"

namespace app_probe {

namespace app_probe_main {

struct Entry {
  std::string usage;
  Handler handler;
};

std::map<std::string, std::map<std::string, Entry>>& Registry() {
  // A local static is built on first use, so registration from static objects works whatever order
  // the source files are initialised in.
  static std::map<std::string, std::map<std::string, Entry>> registry;
  return registry;
}

std::string CommandLine(const std::string& area, const std::string& command, const Entry& entry) {
  return "app-probe " + area + (command.empty() ? "" : " " + command) + " " + entry.usage;
}

// An empty area lists every command. The result is the usage exit code, so callers can return it
// directly.
int PrintUsage(const std::string& area = {}) {
  std::cerr << "usage: app-probe <area> [<command>] [args...] [--answer yes|no]...\n";
  for (const auto& [area_name, commands] : Registry()) {
    if (!area.empty() && area != area_name) continue;
    for (const auto& [command, entry] : commands) std::cerr << "  " << CommandLine(area_name, command, entry) << '\n';
  }
  return 2;
}

}  // namespace app_probe_main

ProbeCommand::ProbeCommand(const char* area, const char* command, const char* usage, Handler handler) {
  // Registering the same area and command again replaces the earlier entry.
  app_probe_main::Registry()[area][command] = app_probe_main::Entry{usage, std::move(handler)};
}

int LinePrompts::MessageBox(std::string_view text, int flags) {
  if ((flags & platform::kMbButtonsMask) == platform::kMbYesNo) {
    std::cout << "question " << text << '\n';
    bool yes = true;
    if (!answers_.empty()) {
      yes = answers_.front();
      answers_.pop_front();
    }
    return yes ? platform::kIdYes : platform::kIdNo;
  }
  // Only the error icon gives "alert"; a warning is printed as "info" too.
  std::cout << ((flags & platform::kMbIconMask) == platform::kMbIconError ? "alert " : "info ") << text << '\n';
  return platform::kIdOk;
}

std::optional<std::string> LinePrompts::SaveFileName(const platform::FileDialogRequest& request) {
  std::cout << "dialog " << request.title << '\n';
  return std::nullopt;
}

std::optional<std::string> LinePrompts::OpenFileName(const platform::FileDialogRequest& request) {
  std::cout << "dialog " << request.title << '\n';
  return std::nullopt;
}

bool LinePrompts::OpenWithAssociatedProgram(const std::string&) { return true; }

LinePrompts& ProbePrompts() {
  static LinePrompts prompts;
  return prompts;
}

ProbeEngine::ProbeEngine() {
  roz::RegisterSQLLayer();
  runtime_ = std::make_unique<roz::TABSEngineRuntime>();
  data_ = std::make_unique<app::DataModule>();
}

ProbeEngine::~ProbeEngine() {
  // The data module goes before the runtime it was created after, so the runtime outlives it.
  data_.reset();
  runtime_.reset();
}

void ProbeEngine::Start(const std::string& database_file) { app::InitSystemOn(database_file); }

int64_t ParseInteger(const std::string& text) {
  try {
    size_t used = 0;
    const long long value = std::stoll(text, &used, 10);
    // stoll stops at the first character it can't use: "12x" gives used = 2 against a size of 3
    // and is refused.
    if (used != text.size()) throw UsageError();
    return value;
  } catch (const std::logic_error&) {
    throw UsageError();
  }
}

std::string ShownPath(const std::string& path) {
  const std::string program = app::ProgramFolder();
  if (path.starts_with(program)) return "$BIN/" + path.substr(program.size());
  return path;
}

}  // namespace app_probe

int probe::RunCommandLine(int argc, char** argv) {
  using namespace app_probe;
  using app_probe_main::Registry;
  if (argc < 2) return app_probe_main::PrintUsage();
  auto area = Registry().find(argv[1]);
  if (area == Registry().end()) return app_probe_main::PrintUsage();
  int first = 2;
  // An area with an empty command name takes its arguments from argv[2] on; otherwise argv[2]
  // names the command and they start at argv[3].
  auto command = area->second.find("");
  if (command == area->second.end()) {
    if (argc < 3) return app_probe_main::PrintUsage(argv[1]);
    command = area->second.find(argv[2]);
    if (command == area->second.end()) return app_probe_main::PrintUsage(argv[1]);
    first = 3;
  }
  const std::string usage = app_probe_main::CommandLine(area->first, command->first, command->second);
  Args args;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg != "--answer") {
      args.push_back(arg);
      continue;
    }
    // The value is consumed here, so it never reaches the handler; a missing one becomes empty and
    // fails the check below.
    const std::string answer = i + 1 < argc ? argv[++i] : "";
    if (answer != "yes" && answer != "no") {
      std::cerr << "usage: " << usage << '\n';
      return 2;
    }
    ProbePrompts().QueueAnswer(answer == "yes");
  }
  try {
    const int code = command->second.handler(args);
    std::cout.flush();
    return code;
  } catch (const UsageError&) {
    // UsageError is also a std::exception, so this handler must stay first. Flushing puts the
    // command's output ahead of the usage line.
    std::cout.flush();
    std::cerr << "usage: " << usage << '\n';
    return 2;
  } catch (const std::exception& error) {
    const app::ErrorText text = app::DescribeError(error);
    std::cout << "error " << text.code << ' ' << text.message << std::endl;
    return 1;
  }
}

int main(int argc, char** argv) {
  // The program's logic runs headless here, whatever the display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The golden runners' mode: many commands from one start.
  if (argc == 2 && std::string(argv[1]) == "--serve") return probe::ServeForkedRuns(argv[0]);
  return probe::RunCommandLine(argc, argv);
}
