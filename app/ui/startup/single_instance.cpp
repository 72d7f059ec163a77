// The single-instance lock and the local socket conversation.
#include "app/ui/startup/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <iostream>

namespace app {

namespace {

// Longest line either side accepts; anything longer is not ours.
constexpr qint64 kMaxLine = 64;

std::string Line(char kind) { return std::string(1, kind) + " " + std::to_string(::getpid()) + "\n"; }

// "<kind> <pid>" with a positive pid; the pid or -1.
qint64 ParseLine(const QByteArray& line, char kind) {
  const QByteArray text = line.trimmed();
  if (text.size() < 3 || text[0] != kind || text[1] != ' ') return -1;
  bool ok = false;
  const qint64 pid = text.mid(2).toLongLong(&ok);
  return ok && pid > 0 ? pid : -1;
}

}  // namespace

SingleInstancePaths DefaultSingleInstancePaths() {
  const std::string name = kSingleInstanceName;
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists()) {
    const std::string folder = runtime.toStdString();
    SingleInstancePaths paths{folder + "/" + name + ".lock", folder + "/" + name + ".sock"};
    if (paths.socket.size() <= kMaxSocketPath) return paths;
  }
  // The temporary folder is shared by every user: the user id keeps the
  // names apart.
  const std::string suffix = "-" + std::to_string(::getuid());
  std::string stem = QDir::tempPath().toStdString() + "/" + name + suffix;
  if (stem.size() + 5 > kMaxSocketPath) stem = "/tmp/" + name + suffix;
  return {stem + ".lock", stem + ".sock"};
}

SingleInstance::SingleInstance(SingleInstancePaths paths) : paths_(std::move(paths)) {}

SingleInstance::~SingleInstance() {
  if (server_ != nullptr) server_->close();  // removes the socket file
  if (lock_fd_ >= 0) ::close(lock_fd_);      // releases the lock
}

SingleInstance::Outcome SingleInstance::Check(std::chrono::milliseconds limit) {
  // No symbolic link is followed: in a shared temporary folder another user
  // could plant one.
  lock_fd_ = ::open(paths_.lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) {
    // Without a lock the program still runs; only the guard is lost.
    std::cerr << "quote: cannot open the lock file " << paths_.lock_file << ": " << std::strerror(errno) << "\n";
    return Outcome::First;
  }
  struct stat owner {};
  if (::fstat(lock_fd_, &owner) != 0 || owner.st_uid != ::getuid()) {
    // Another user's file in a shared folder must not decide whether this
    // user's program runs.
    std::cerr << "quote: the lock file " << paths_.lock_file << " belongs to another user\n";
    ::close(lock_fd_);
    lock_fd_ = -1;
    return Outcome::First;
  }
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
    Serve();
    return Outcome::First;
  }
  const int error = errno;
  ::close(lock_fd_);
  lock_fd_ = -1;
  if (error != EWOULDBLOCK) {
    std::cerr << "quote: cannot lock " << paths_.lock_file << ": " << std::strerror(error) << "\n";
    return Outcome::First;
  }
  return Ask(limit);
}

void SingleInstance::Serve() {
  // Only the lock's holder gets here, so a socket file left by a start that
  // ended without cleaning up is stale.
  const QString name = QString::fromStdString(paths_.socket);
  QLocalServer::removeServer(name);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name)) {
    std::cerr << "quote: cannot listen on " << paths_.socket << ": " << server_->errorString().toStdString() << "\n";
    return;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Answer(socket); });
      if (socket->canReadLine()) Answer(socket);
    }
  });
}

void SingleInstance::Answer(QLocalSocket* socket) {
  if (!socket->canReadLine()) {
    if (socket->bytesAvailable() > kMaxLine) socket->abort();
    return;
  }
  const qint64 pid = ParseLine(socket->readLine(kMaxLine), '2');
  if (pid < 0) {
    socket->abort();
    return;
  }
  if (window_) BringForward(*window_);
  emit activationRequested(pid);
  const std::string answer = Line('1');
  socket->write(answer.data(), static_cast<qint64>(answer.size()));
  socket->disconnectFromServer();  // after the answer is written
}

SingleInstance::Outcome SingleInstance::Ask(std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  auto remaining_ms = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
  };
  const QString name = QString::fromStdString(paths_.socket);
  const std::string request = Line('2');
  // The holder may still be on its way to listening: try again until the
  // time is up.
  while (remaining_ms() > 0) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(std::min(remaining_ms(), 200))) {
      QThread::msleep(static_cast<unsigned long>(std::min(remaining_ms(), 50)));
      continue;
    }
    socket.write(request.data(), static_cast<qint64>(request.size()));
    if (!socket.waitForBytesWritten(remaining_ms())) continue;
    QByteArray answer;
    while (remaining_ms() > 0 && !answer.contains('\n') && answer.size() <= kMaxLine) {
      if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(remaining_ms())) break;
      answer += socket.readAll();
    }
    if (ParseLine(answer.left(answer.indexOf('\n') + 1), '1') > 0) return Outcome::Answered;
    if (socket.state() == QLocalSocket::ConnectedState) break;  // a server that does not answer
    QThread::msleep(static_cast<unsigned long>(std::min(remaining_ms(), 50)));
  }
  return Outcome::NoAnswer;
}

void SingleInstance::BringForward(QWidget& window) {
  if (window.isMinimized()) {
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
  }
  // Restored or not, the window the user asked for is the one to type into.
  window.raise();
  window.activateWindow();
}

}  // namespace app
