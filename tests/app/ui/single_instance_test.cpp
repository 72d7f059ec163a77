// The single-instance guard with real `quote` processes: a second start is
// answered and ends without touching its data folder, a holder that never
// answers makes it give up after 3 s, and a socket left by a killed run
// does not stop the next start.
#include "app/ui/startup/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QWidget>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <cstdlib>

namespace app {
namespace single_instance_test {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
 protected:
  SingleInstanceTest() {
    // A socket path has room for about 100 bytes: a short folder.
    char name[] = "/tmp/qg-XXXXXX";
    runtime_dir = ::mkdtemp(name) != nullptr ? fs::path(name) : fs::path();
    paths = {(runtime_dir / (std::string(kSingleInstanceName) + ".lock")).string(),
             (runtime_dir / (std::string(kSingleInstanceName) + ".sock")).string()};
  }

  ~SingleInstanceTest() override {
    for (auto& process : started) {
      if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
      }
    }
    std::error_code ignored;
    if (!runtime_dir.empty()) fs::remove_all(runtime_dir, ignored);
  }

  // A `quote` process on its own data folder, finding the guard's files
  // through XDG_RUNTIME_DIR.
  QProcess& StartQuote(const fs::path& data_dir) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime_dir.string()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("QUOTATION_DATA_DIR"));
    process->setProcessEnvironment(environment);
    process->start(QStringLiteral(QUOTE_PROGRAM),
                   {QStringLiteral("--data-dir"), QString::fromStdString(data_dir.string())});
    EXPECT_TRUE(process->waitForStarted(5000));
    started.push_back(std::move(process));
    return *started.back();
  }

  // True once another process holds the lock (polled for at most 30 s).
  bool WaitUntilLockTaken() const {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
      const int fd = ::open(paths.lock_file.c_str(), O_RDWR | O_CLOEXEC);
      if (fd >= 0) {
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        if (!free) return true;
      }
      QThread::msleep(10);
    }
    return false;
  }

  // Lets this process's events run (the guard's server) until the process
  // ends or the time is up; the milliseconds it took.
  static qint64 RunUntilFinished(QProcess& process, int limit_ms) {
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < limit_ms) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      process.waitForFinished(10);
    }
    return timer.elapsed();
  }

  fs::path runtime_dir;
  SingleInstancePaths paths;
  std::vector<std::unique_ptr<QProcess>> started;
};

TEST_F(SingleInstanceTest, NamesTheFilesInTheRuntimeFolderElseWithTheUserId) {
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime_dir.string()));
  const SingleInstancePaths in_runtime = DefaultSingleInstancePaths();
  qunsetenv("XDG_RUNTIME_DIR");
  const SingleInstancePaths in_temp = DefaultSingleInstancePaths();
  if (saved.isNull()) {
    qunsetenv("XDG_RUNTIME_DIR");
  } else {
    qputenv("XDG_RUNTIME_DIR", saved);
  }
  EXPECT_EQ(in_runtime.lock_file, paths.lock_file);
  EXPECT_EQ(in_runtime.socket, paths.socket);
  const std::string stem =
      (fs::temp_directory_path() / kSingleInstanceName).string() + "-" + std::to_string(::getuid());
  EXPECT_EQ(in_temp.lock_file, stem + ".lock");
  EXPECT_EQ(in_temp.socket, stem + ".sock");
}

TEST_F(SingleInstanceTest, FolderTooLongForASocketIsNotUsed) {
  const fs::path deep = runtime_dir / std::string(90, 'd');
  fs::create_directories(deep);
  const QByteArray saved_runtime = qgetenv("XDG_RUNTIME_DIR");
  const QByteArray saved_temp = qgetenv("TMPDIR");
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(deep.string()));
  qputenv("TMPDIR", QByteArray::fromStdString(deep.string()));
  const SingleInstancePaths paths_used = DefaultSingleInstancePaths();
  for (const auto& [name, value] : {std::pair{"XDG_RUNTIME_DIR", saved_runtime}, std::pair{"TMPDIR", saved_temp}}) {
    if (value.isNull()) {
      qunsetenv(name);
    } else {
      qputenv(name, value);
    }
  }
  const std::string stem = "/tmp/" + std::string(kSingleInstanceName) + "-" + std::to_string(::getuid());
  EXPECT_EQ(paths_used.lock_file, stem + ".lock");
  EXPECT_EQ(paths_used.socket, stem + ".sock");
}

TEST_F(SingleInstanceTest, SecondStartIsAnsweredAndEndsWithoutTouchingItsData) {
  SingleInstance first(paths);
  ASSERT_EQ(first.Check(), SingleInstance::Outcome::First);
  QWidget window;
  window.showMinimized();
  first.SetMainWindow(&window);
  // Another window of the program has the focus meanwhile.
  QWidget other;
  other.show();
  other.activateWindow();
  QApplication::processEvents();
  std::vector<qint64> asked;
  QObject::connect(&first, &SingleInstance::activationRequested, [&asked](qint64 pid) { asked.push_back(pid); });

  const fs::path data_dir = runtime_dir / "second_data";
  QProcess& second = StartQuote(data_dir);
  const qint64 pid = second.processId();
  const qint64 elapsed = RunUntilFinished(second, 10000);

  ASSERT_EQ(second.state(), QProcess::NotRunning);
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  EXPECT_LT(elapsed, 3000);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], pid);
  EXPECT_FALSE(window.isMinimized());
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activeWindow(), &window);
  // The second start never reached its data folder.
  EXPECT_FALSE(fs::exists(data_dir));
  EXPECT_FALSE(fs::exists(data_dir / "lxtav"));
}

TEST_F(SingleInstanceTest, SilentHolderMakesTheSecondStartGiveUpAfterThreeSeconds) {
  // Another program holds the lock and accepts connections but never answers.
  const int fd = ::open(paths.lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  QLocalServer silent;
  ASSERT_TRUE(silent.listen(QString::fromStdString(paths.socket)));

  const fs::path data_dir = runtime_dir / "second_data";
  QProcess& second = StartQuote(data_dir);
  QElapsedTimer timer;
  timer.start();
  ASSERT_TRUE(second.waitForFinished(15000));
  const qint64 elapsed = timer.elapsed();
  ::close(fd);

  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 1);
  EXPECT_GE(elapsed, 2800);
  EXPECT_LT(elapsed, 8000);
  const QByteArray error = second.readAllStandardError();
  EXPECT_EQ(error.count('\n'), 1) << error.toStdString();
  EXPECT_FALSE(fs::exists(data_dir));
}

// Binds a Unix socket at the path and closes it without removing the file,
// as a killed process leaves it.
void LeaveStaleSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, path.data(), path.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
  ::close(fd);
  ASSERT_TRUE(fs::exists(path));
}

TEST_F(SingleInstanceTest, StaleSocketDoesNotStopTheNextStart) {
  LeaveStaleSocket(paths.socket);

  // The whole program starts over it and creates its database...
  const fs::path first_data = runtime_dir / "first_data";
  QProcess& first = StartQuote(first_data);
  ASSERT_TRUE(WaitUntilLockTaken());
  // ...and, once its window is up, answers a later start.
  SingleInstance asker(paths);
  EXPECT_EQ(asker.Check(std::chrono::seconds(60)), SingleInstance::Outcome::Answered)
      << first.readAllStandardError().toStdString();
  EXPECT_TRUE(fs::exists(first_data / "lxtav"));

  const fs::path second_data = runtime_dir / "second_data";
  QProcess& second = StartQuote(second_data);
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  EXPECT_FALSE(fs::exists(second_data));
  EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(SingleInstanceTest, GuardGoneLetsTheNextStartBeFirst) {
  {
    SingleInstance first(paths);
    ASSERT_EQ(first.Check(), SingleInstance::Outcome::First);
    SingleInstance second(paths);
    EXPECT_EQ(second.Check(std::chrono::milliseconds(300)), SingleInstance::Outcome::NoAnswer);
  }
  EXPECT_FALSE(fs::exists(paths.socket));
  SingleInstance next(paths);
  EXPECT_EQ(next.Check(), SingleInstance::Outcome::First);
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(paths.socket));
  EXPECT_TRUE(socket.waitForConnected(1000));
}

}  // namespace single_instance_test
}  // namespace app
