// Phase A, a second start while the program runs: the real program, started
// as a user would start it again, finds the running one, brings its window
// forward and ends without touching any data folder.
#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <memory>

#include "tests/e2e/driver/phases.h"

namespace e2e {

namespace phase_a_second {

// The running program answers at once; the second start must end well
// inside this.
constexpr int kEndMs = 3000;

Task<> SecondInstance() {
  QWidget* main = co_await WaitWindow(QStringLiteral("TfrmMain"));
  // Offscreen has no window manager to minimise it: the program's own call.
  main->showMinimized();
  co_await WaitFor([main] { return main->isMinimized(); }, QStringLiteral("the main window to be minimised"));

  // A folder that does not exist: the second start must never make it.
  const QString elsewhere = QDir(Run().artifacts).filePath(QStringLiteral("second-start-data"));
  QDir(elsewhere).removeRecursively();
  const QString program = QDir(Run().bin_dir).filePath(QStringLiteral("quote"));
  Expect(QFileInfo(program).isExecutable(), QStringLiteral("%1 is missing").arg(program));

  // Started and waited for from the event loop: the running program answers
  // the second start in this same loop, so nothing here may block.
  auto process = std::make_shared<QProcess>();
  process->setProcessEnvironment(QProcessEnvironment::systemEnvironment());  // the same XDG_RUNTIME_DIR
  process->setProgram(program);
  process->setArguments({QStringLiteral("--data-dir"), elsewhere});
  QElapsedTimer clock;
  clock.start();
  process->start();
  const auto started = [process] { return process->state() != QProcess::Starting; };
  co_await WaitFor(started, QStringLiteral("%1 to start").arg(program), kEndMs);
  const auto ended = [process] { return process->state() == QProcess::NotRunning; };
  try {
    co_await WaitFor(ended, QStringLiteral("the second start to end"), kEndMs);
  } catch (const StepFailure&) {
    process->kill();
    process->waitForFinished(1000);
    throw;
  }
  const qint64 took = clock.elapsed();
  const QString errors = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
  Expect(process->exitStatus() == QProcess::NormalExit,
         QStringLiteral("the second start crashed (%1)").arg(errors));
  Expect(process->exitCode() == 0,
         QStringLiteral("the second start ended with %1 (%2)").arg(process->exitCode()).arg(errors));
  Expect(took <= kEndMs, QStringLiteral("the second start took %1 ms").arg(took));
  Expect(!QFileInfo::exists(elsewhere), QStringLiteral("the second start made %1").arg(elsewhere));

  // The first program brought its window back and made it the active one.
  co_await WaitFor([main] { return !main->isMinimized(); }, QStringLiteral("the main window to be restored"), kEndMs);
  co_await WaitFor([main] { return QApplication::activeWindow() == main; },
                   QStringLiteral("the main window to be the active window (active: %1)")
                       .arg(FormName(QApplication::activeWindow())),
                   kEndMs);
  Expect(main->isVisible(), QStringLiteral("the main window is hidden"));
  Shot(main);
}

}  // namespace phase_a_second

std::vector<Step> PhaseASecondInstanceSteps() { return {{"second instance", phase_a_second::SecondInstance}}; }

}  // namespace e2e
