// Phase C, the login gate: the program is started and its login given up,
// once with Esc and once with a close event. Each start is a process of
// its own (this driver as the program, with --login-gate): it must end with
// exit code 0 soon after, without ever showing a main window.
#include <QMainWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <iostream>

#include "app/ui/startup/start_program.h"
#include "tests/e2e/driver/phases.h"

namespace e2e {

namespace phase_c {

// Sees every window shown in the process.
class ShowWatcher : public QObject {
 public:
  bool main_window_shown = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<QMainWindow*>(watched) != nullptr) main_window_shown = true;
    return QObject::eventFilter(watched, event);
  }
};

Task<> GiveUp(QString how, QElapsedTimer* since) {
  QWidget* login = co_await WaitModal(QStringLiteral("TFRMLOGIN"));
  QPointer<QWidget> guard(login);
  since->start();
  if (how == QLatin1String("esc")) {
    co_await Key(Child<QLineEdit>(login, QStringLiteral("edPassword")), Qt::Key_Escape);
  } else {
    // What the window manager sends for the title bar's close button.
    const auto action = [guard] {
      if (guard) guard->close();
    };
    co_await Later(action);
  }
}

constexpr int kEndMs = 3000;

Task<> LoginGate(QString how) {
  const QString self = QCoreApplication::applicationFilePath();
  QProcess child;
  child.setProcessChannelMode(QProcess::SeparateChannels);
  child.start(self, {QStringLiteral("--login-gate"), how, QStringLiteral("--data-dir"), Run().data_dir});
  co_await WaitFor([&child] { return child.state() == QProcess::NotRunning; }, QStringLiteral("the program to end"));
  const QString out = QString::fromUtf8(child.readAllStandardOutput());
  const QString err = QString::fromUtf8(child.readAllStandardError()).trimmed();
  Expect(child.exitStatus() == QProcess::NormalExit, QStringLiteral("the program crashed: %1").arg(err));
  const QRegularExpressionMatch report =
      QRegularExpression(QStringLiteral("login-gate exit=(-?\\d+) main_shown=(\\d) ms=(\\d+)")).match(out);
  Expect(report.hasMatch(), QStringLiteral("the program gave no report (%1; %2)").arg(out.trimmed(), err));
  Expect(report.captured(1) == QLatin1String("0") && child.exitCode() == 0,
         QStringLiteral("the program ended with %1 (%2)").arg(child.exitCode()).arg(err));
  Expect(report.captured(2) == QLatin1String("0"), QStringLiteral("a main window was shown"));
  const int ms = report.captured(3).toInt();
  Expect(ms <= kEndMs, QStringLiteral("the program took %1 ms to end after the login was given up").arg(ms));
  ExpectNoJournal();
}

}  // namespace phase_c

std::vector<Step> PhaseCSteps() {
  return {
      {"Esc on the login", [] { return phase_c::LoginGate(QStringLiteral("esc")); }},
      {"close event on the login", [] { return phase_c::LoginGate(QStringLiteral("close")); }},
  };
}

int RunLoginGateChild(int, char** argv, const QString& how) {
  phase_c::ShowWatcher watcher;
  qApp->installEventFilter(&watcher);
  QElapsedTimer since;
  Task<> task = phase_c::GiveUp(how, &since);
  QTimer::singleShot(0, [&task] { task.Start([] {}); });
  const QByteArray data_dir = Run().data_dir.toLocal8Bit();
  std::vector<char*> args = {argv[0], const_cast<char*>("--data-dir"), const_cast<char*>(data_dir.constData()),
                             nullptr};
  const int code = app::StartProgram(3, args.data());
  const qint64 ms = since.isValid() ? since.elapsed() : -1;
  qApp->removeEventFilter(&watcher);
  if (task.Error() != nullptr) {
    try {
      std::rethrow_exception(task.Error());
    } catch (const std::exception& error) {
      std::cerr << "login-gate: " << error.what() << std::endl;
    }
  }
  std::cout << "login-gate exit=" << code << " main_shown=" << (watcher.main_window_shown ? 1 : 0)
            << " ms=" << (ms < 0 ? 999999 : ms) << std::endl;
  return code;
}

}  // namespace e2e
