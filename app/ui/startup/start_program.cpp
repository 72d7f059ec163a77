// The start routine.
#include "app/ui/startup/start_program.h"

#include <QApplication>
#include <iostream>
#include <memory>

#include "app/data/data_module.h"
#include "app/startup/data_location.h"
#include "app/startup/database_at_start.h"
#include "app/startup/database_hold.h"
#include "app/ui/common/error_report.h"
#include "app/ui/settings/about_dialog.h"
#include "app/ui/settings/login_dialog.h"
#include "app/ui/startup/qt_engine_prompts.h"
#include "app/ui/startup/single_instance.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/sql/sql_startup.h"
#include "platform/ui/qt/qt_prompts.h"
#include "platform/ui/qt/qt_translations.h"
#include "platform/ui/qt/window_placement.h"

namespace app {

namespace {

constexpr const char* kUsage =
    "usage: quote [--data-dir <folder>]\n"
    "  --data-dir <folder>  keep the database in <folder>/lxtav (created when missing);\n"
    "                       default: $QUOTATION_DATA_DIR, else data/ beside the program\n";

// Puts the default prompts back when the run ends, whatever way.
class PromptsScope {
 public:
  explicit PromptsScope(platform::Prompts& prompts) { SetErrorPrompts(&prompts); }
  ~PromptsScope() {
    if (roz::TABSEngineRuntime::Running()) roz::TABSEngineRuntime::InstallPrompts(nullptr);
    SetErrorPrompts(nullptr);
  }
  PromptsScope(const PromptsScope&) = delete;
  PromptsScope& operator=(const PromptsScope&) = delete;
};

int Run(const ProgramOptions& options, const StartHooks& hooks) {
  // Before anything touches the data folder or the database.
  SingleInstance guard;
  switch (guard.Check()) {
    case SingleInstance::Outcome::First:
      break;
    case SingleInstance::Outcome::Answered:
      return 0;
    case SingleInstance::Outcome::NoAnswer:
      std::cerr << "quote: another instance is running but did not answer within 3 s\n";
      return 1;
  }
  if (!options.data_dir.empty()) SetDataFolder(options.data_dir);

  platform::QtPrompts on_screen;
  platform::Prompts& prompts = hooks.prompts != nullptr ? *hooks.prompts : on_screen;
  roz::RegisterSQLLayer();
  roz::TABSEngineRuntime runtime;
  PromptsScope prompts_scope(prompts);
  roz::TABSEngineRuntime::InstallPrompts(std::make_unique<QtEnginePrompts>(prompts));

  // The hold on the database file goes when the run ends, after the file
  // is closed.
  struct HoldRelease {
    ~HoldRelease() { ReleaseDatabaseHold(); }
  } hold_release;
  DataModule data;
  // Another program on the same file, or a file that cannot be written:
  // said, and the run ends before anything reads the file.
  const std::string refusal = CheckDatabaseAtStart(DatabaseFile());
  if (!refusal.empty()) {
    prompts.Error(refusal);
    return kStartRefusedExit;
  }
  LoginFunction login = hooks.login;
  if (!login) login = [&prompts](QWidget& owner) { return LoginGate(owner, prompts); };
  TfrmMain window(prompts, login);
  // Kept hidden for the whole run.
  TfrmSHOWMESSAGE message_window;
  if (!window.ShowMain()) {
    // A refused login: nothing was shown, the file is closed at once.
    data.Disconnect();
    return 0;
  }
  guard.SetMainWindow(&window);
  if (hooks.on_shown) hooks.on_shown(window);
  return QApplication::exec();
}

}  // namespace

std::optional<ProgramOptions> ParseProgramOptions(const std::vector<std::string>& args, std::string& error) {
  ProgramOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--data-dir") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = "--data-dir needs a folder";
        return std::nullopt;
      }
      options.data_dir = args[++i];
    } else if (arg.rfind("--data-dir=", 0) == 0 && arg.size() > 11) {
      options.data_dir = arg.substr(11);
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else {
      error = "unknown option " + arg;
      return std::nullopt;
    }
  }
  return options;
}

int StartProgram(int argc, char** argv, const StartHooks& hooks) {
  // Qt takes its own options (-platform ...) out of argv here.
  std::unique_ptr<QuoteApplication> own_application;
  if (QCoreApplication::instance() == nullptr) own_application = std::make_unique<QuoteApplication>(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(kProgramTitle));
  if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    // Qt's calendars and the dates its dialogs show speak Chinese with the
    // rest; the program's own numbers and dates never go through QLocale.
    // Without the catalogue Qt's dialogs stay English; nothing else changes.
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    platform::InstallQtTranslations(*application, chinese);
    platform::WindowPlacement::Install(*application);
  }

  std::string error;
  const std::optional<ProgramOptions> options =
      ParseProgramOptions(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), error);
  if (!options) {
    std::cerr << "quote: " << error << "\n" << kUsage;
    return 2;
  }
  if (options->help) {
    std::cout << kUsage;
    return 0;
  }
  try {
    return Run(*options, hooks);
  } catch (const std::exception& failure) {
    // Only what comes before the window gets here (the engine, the data
    // module): the program cannot run without them.
    ReportError(failure);
    return 1;
  }
}

}  // namespace app
