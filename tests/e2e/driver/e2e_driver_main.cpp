// quote-e2e: the real program under a driver. It makes the application
// object, installs the driver's timers and the recorder of opened files,
// and calls the program's own start routine, so the single-instance guard,
// the database, the login, the prompts and the event loop are the
// program's own. One process runs one phase.
#include <QDesktopServices>
#include <QFontDatabase>
#include <QUrl>
#include <cstdlib>
#include <iostream>

#include "app/ui/common/error_report.h"
#include "app/ui/startup/start_program.h"
#include "tests/e2e/driver/phases.h"

namespace e2e {

namespace e2e_main {

constexpr const char* kUsage =
    "usage: quote-e2e --phase <A|B|C> --data-dir <folder> --artifacts <folder> --bin-dir <folder>\n"
    "       quote-e2e --login-gate <esc|close> --data-dir <folder>\n";

// Receives what the program asks the desktop to open.
class UrlRecorder : public QObject {
  Q_OBJECT

 public slots:
  void open(const QUrl& url) { Run().opened_urls << url.toLocalFile(); }
};

struct Options {
  QString phase;
  QString login_gate;
};

std::vector<Step> StepsOf(const QString& phase) {
  std::vector<Step> steps;
  auto add = [&steps](std::vector<Step> more) {
    for (Step& step : more) steps.push_back(std::move(step));
  };
  if (phase == QLatin1String("A")) {
    add(PhaseAStartSteps());
    add(PhaseACatalogueSteps());
    add(PhaseAQuoteSteps());
    add(PhaseAFileSteps());
    add(PhaseAAdminSteps());
    add(PhaseAEndSteps());
  } else if (phase == QLatin1String("B")) {
    add(PhaseBSteps());
  } else if (phase == QLatin1String("C")) {
    add(PhaseCSteps());
  }
  return steps;
}

void Emit(const QString& line, double seconds) {
  std::cout << line.toStdString() << std::endl;
  QFile out(QDir(Run().artifacts).filePath(QStringLiteral("steps.txt")));
  if (out.open(QIODevice::Append | QIODevice::Text)) {
    out.write(QStringLiteral("%1\t%2 s\n").arg(line).arg(seconds, 0, 'f', 2).toUtf8());
  }
}

// A phase that hangs (an action that never returns) ends here.
constexpr int kPhaseLimitMs = 8 * 60 * 1000;

void StartWatchdog() {
  QTimer::singleShot(kPhaseLimitMs, [] {
    RunContext& run = Run();
    ShotFailure();
    Emit(QStringLiteral("FAIL %1 %2: the phase took longer than %3 minutes")
             .arg(run.step_id, run.step_name)
             .arg(kPhaseLimitMs / 60000),
         run.step_clock.elapsed() / 1000.0);
    std::_Exit(1);
  });
}

// Phase C runs no program of its own: the steps start processes.
int RunWithoutProgram(const QString& phase) {
  StartWatchdog();
  Task<bool> task = RunSteps(phase, StepsOf(phase));
  bool passed = false;
  QTimer::singleShot(0, [&] {
    task.Start([&] {
      passed = !task.Error() && Run().passed;
      QCoreApplication::exit(0);
    });
  });
  QApplication::exec();
  return passed ? 0 : 1;
}

int RunProgram(const QString& phase, const char* program) {
  StartWatchdog();
  Task<bool> task = RunSteps(phase, StepsOf(phase));
  bool finished = false;
  QTimer::singleShot(0, [&] {
    task.Start([&] {
      finished = true;
      if (Run().passed && !Run().step_after) {
        std::cout << "FAIL " << Run().phase.toStdString() << "0 phase: the steps ended with the program running"
                  << std::endl;
        std::_Exit(1);
      }
      if (!Run().passed) {
        // A step failed with the program in any state (a modal dialog may
        // be open): its line and screenshot are written, the run ends here.
        std::cout.flush();
        std::_Exit(1);
      }
    });
  });
  const QByteArray data_dir = Run().data_dir.toLocal8Bit();
  std::vector<char*> args = {const_cast<char*>(program), const_cast<char*>("--data-dir"),
                             const_cast<char*>(data_dir.constData())};
  int argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  const int exit_code = app::StartProgram(argc, args.data());
  RunContext& run = Run();
  if (finished && !run.step_after) return run.passed ? 0 : 1;
  // The program ended while a step ran: right only for a step that ends it.
  const double seconds = run.step_clock.elapsed() / 1000.0;
  const QString head = QStringLiteral("%1 %2").arg(run.step_id, run.step_name);
  if (!run.step_after) {
    Emit(QStringLiteral("FAIL %1: the program ended during the step (exit code %2)").arg(head).arg(exit_code), seconds);
    return 1;
  }
  try {
    run.step_after(exit_code);
  } catch (const std::exception& error) {
    Emit(QStringLiteral("FAIL %1: %2").arg(head, QString::fromStdString(error.what())), seconds);
    return 1;
  }
  Emit(QStringLiteral("ok %1").arg(head), run.step_clock.elapsed() / 1000.0);
  return 0;
}

}  // namespace e2e_main

}  // namespace e2e

int main(int argc, char** argv) {
  using namespace e2e;
  e2e_main::Options options;
  RunContext& run = Run();
  for (int i = 1; i + 1 < argc; i += 2) {
    const QString key = QString::fromLocal8Bit(argv[i]);
    const QString value = QString::fromLocal8Bit(argv[i + 1]);
    if (key == QLatin1String("--phase")) {
      options.phase = value;
    } else if (key == QLatin1String("--login-gate")) {
      options.login_gate = value;
    } else if (key == QLatin1String("--data-dir")) {
      run.data_dir = value;
    } else if (key == QLatin1String("--artifacts")) {
      run.artifacts = value;
    } else if (key == QLatin1String("--bin-dir")) {
      run.bin_dir = value;
    } else {
      std::cerr << e2e_main::kUsage;
      return 2;
    }
  }
  if (run.data_dir.isEmpty() || (options.phase.isEmpty() == options.login_gate.isEmpty())) {
    std::cerr << e2e_main::kUsage;
    return 2;
  }
  int qt_argc = 1;
  app::QuoteApplication application(qt_argc, argv);
  if (!options.login_gate.isEmpty()) return RunLoginGateChild(argc, argv, options.login_gate);
  if (QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty()) {
    std::cout << "FAIL " << options.phase.toStdString() << "0 fonts: no font for Simplified Chinese" << std::endl;
    return 1;
  }
  e2e_main::UrlRecorder recorder;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
  if (options.phase == QLatin1String("C")) return e2e_main::RunWithoutProgram(options.phase);
  const int code = e2e_main::RunProgram(options.phase, argv[0]);
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  return code;
}

#include "e2e_driver_main.moc"
