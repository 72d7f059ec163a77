// The program's start routine, the whole of `quote`'s main: options, the
// application object, the single-instance check, the engine, the data
// module and the main window, then the event loop. It also runs under an
// QApplication that already exists (tests), which it then uses.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/main/main_window.h"
#include "platform/ui/prompts/prompts.h"

namespace app {

inline constexpr const char* kProgramTitle = "岚丘电缆报价系统";

struct ProgramOptions {
  std::string data_dir;  // empty: QUOTATION_DATA_DIR or data/ beside the program
  bool help = false;
};

// The options after the program name; nothing and `error` set on bad usage.
std::optional<ProgramOptions> ParseProgramOptions(const std::vector<std::string>& args, std::string& error);

// What a test may put in place of the real thing.
struct StartHooks {
  LoginFunction login;  // empty: the login form (LoginGate)
  platform::Prompts* prompts = nullptr;      // nil: message boxes on screen
  std::function<void(TfrmMain&)> on_shown;  // runs once the window is shown
};

// Exit code: 0 after the main window closed, after a refused login, or when
// another instance took the request; 1 when that instance did not answer;
// 2 on bad usage; kStartRefusedExit when the database is held by another
// program or cannot be written (a box said so).
inline constexpr int kStartRefusedExit = 3;
int StartProgram(int argc, char** argv, const StartHooks& hooks = {});

}  // namespace app
