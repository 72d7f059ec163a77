// SingleInstance: one running program per user. The first start holds an
// exclusive lock on a file and listens on a local socket beside it; a later
// start finds the lock taken, asks the holder over the socket to bring its
// main window forward, and ends. All of it happens before the program
// touches its data folder or database.
//
// The conversation is one line each way: the asking start writes
// "2 <pid>\n", the holder answers "1 <pid>\n" after restoring (when
// minimised) or raising its window.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <cstddef>
#include <string>

namespace app {

// The lock file and socket of one user.
struct SingleInstancePaths {
  std::string lock_file;
  std::string socket;
};

inline constexpr const char* kSingleInstanceName = "{EDE428A1-69D1-478A-9DE3-8B3628FB4360}";

// A socket's path has room for 107 bytes; a longer folder is not used.
inline constexpr size_t kMaxSocketPath = 100;

// In $XDG_RUNTIME_DIR (private to the user) when set, else in the
// temporary folder with the user id in the names (in /tmp when the
// temporary folder's path is too long for a socket).
SingleInstancePaths DefaultSingleInstancePaths();

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Outcome {
    First,     // this start holds the lock and answers later starts
    Answered,  // another instance runs and brought its window forward
    NoAnswer,  // another instance holds the lock but did not answer in time
  };

  static constexpr std::chrono::milliseconds kAnswerLimit{3000};

  explicit SingleInstance(SingleInstancePaths paths = DefaultSingleInstancePaths());
  ~SingleInstance() override;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock or asks its holder, waiting at most `limit` in all for
  // the answer. Call once.
  Outcome Check(std::chrono::milliseconds limit = kAnswerLimit);

  // The window a later start brings forward (nil: only the signal).
  void SetMainWindow(QWidget* window) { window_ = window; }

  // Brings a window forward: restored when minimised, raised and
  // activated.
  static void BringForward(QWidget& window);

 signals:
  // A later start asked; `pid` is its process id.
  void activationRequested(qint64 pid);

 private:
  void Serve();
  void Answer(class QLocalSocket* socket);
  Outcome Ask(std::chrono::milliseconds limit);

  SingleInstancePaths paths_;
  int lock_fd_ = -1;
  QLocalServer* server_ = nullptr;
  QPointer<QWidget> window_;
};

}  // namespace app
