// A forked child process and the pipes a test talks to it through, both
// released on every path: a check that fails (or throws) half-way leaves
// no child running and no descriptor open.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace roz::test {

// A pipe whose two ends close with the object. A child inherits both ends;
// each side closes the end it does not use, so that a reader sees the end
// of the stream once the writer is gone.
class ChildPipe {
 public:
  ChildPipe() {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~ChildPipe() {
    CloseRead();
    CloseWrite();
  }
  ChildPipe(const ChildPipe&) = delete;
  ChildPipe& operator=(const ChildPipe&) = delete;

  bool Valid() const { return fds_[0] >= 0 && fds_[1] >= 0; }
  int ReadEnd() const { return fds_[0]; }
  int WriteEnd() const { return fds_[1]; }
  void CloseRead() { Close(fds_[0]); }
  void CloseWrite() { Close(fds_[1]); }

  // Writes or reads one value of plain bytes whole; false on an error or,
  // for a read, at the end of the stream.
  template <typename T>
  bool Send(const T& value) const {
    static_assert(std::is_trivially_copyable_v<T>);
    return Transfer(fds_[1], const_cast<T*>(&value), sizeof(T), true);
  }
  template <typename T>
  bool Receive(T& value) const {
    static_assert(std::is_trivially_copyable_v<T>);
    return Transfer(fds_[0], &value, sizeof(T), false);
  }

 private:
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  static bool Transfer(int fd, void* data, size_t size, bool write) {
    if (fd < 0) return false;
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
      const ssize_t done = write ? ::write(fd, bytes, size) : ::read(fd, bytes, size);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return false;
      bytes += done;
      size -= static_cast<size_t>(done);
    }
    return true;
  }

  int fds_[2];
};

// A child forked to run `work`, which never returns into the test: the
// child ends with the int that `work` returns (0 for a void one), or with
// kThrew when it throws. The object reaps the child; one still running
// when the object goes is killed first.
class ChildProcess {
 public:
  static constexpr int kThrew = 125;

  template <typename Work>
  explicit ChildProcess(Work&& work) : pid_(::fork()) {
    if (pid_ != 0) return;
    int code = kThrew;
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
        work();
        code = 0;
      } else {
        code = static_cast<int>(work());
      }
    } catch (...) {
    }
    // No exit handlers: the parent's state (its test run, its files) is
    // not the child's to flush or remove.
    std::_Exit(code);
  }
  ~ChildProcess() {
    if (Started() && !reaped_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  void Kill(int signal = SIGKILL) const {
    if (Started() && !reaped_) ::kill(pid_, signal);
  }

  // Waits for the child to end; its wait status, -1 when there is no child.
  int Wait() {
    if (!Started()) return -1;
    while (!reaped_) {
      if (::waitpid(pid_, &status_, 0) == pid_) {
        reaped_ = true;
      } else if (errno != EINTR) {
        status_ = -1;
        reaped_ = true;
      }
    }
    return status_;
  }
  // After waiting: the exit code, or -1 when the child did not exit.
  int ExitCode() {
    const int status = Wait();
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // After waiting: whether `signal` ended the child.
  bool KilledBy(int signal) {
    const int status = Wait();
    return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal;
  }
  // After waiting: "exit 3", "signal 9" or "no child", for failure messages.
  std::string Describe() {
    const int status = Wait();
    if (status == -1) return "no child";
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
  int status_ = -1;
};

// A child that takes hold of something the test needs another process to
// hold (a database file open, a table lock), tells the test a status byte
// once it holds it, and keeps it until the test releases it or ends. The
// work calls `held(status)`, which returns when the test lets go, and then
// lets go itself. Errors stay in the child: one before `held` reports
// kFailed, so the test never waits on a child that gave up.
class HoldingChild {
 public:
  static constexpr char kFailed = 'x';
  using Held = std::function<void(char status)>;

  template <typename Work>
  explicit HoldingChild(Work&& work)
      : child_([this, &work] {
          // The test's ends: the release is the end of that stream.
          ready_.CloseRead();
          release_.CloseWrite();
          bool reported = false;
          const Held held = [this, &reported](char status) {
            reported = true;
            ready_.Send(status);
            char ignored = 0;
            release_.Receive(ignored);
          };
          try {
            work(held);
          } catch (...) {
            if (!reported) ready_.Send(kFailed);
          }
        }) {
    ready_.CloseWrite();
    release_.CloseRead();
  }
  ~HoldingChild() { release_.CloseWrite(); }
  HoldingChild(const HoldingChild&) = delete;
  HoldingChild& operator=(const HoldingChild&) = delete;

  bool Started() const { return pipes_made_ && child_.Started(); }
  // Waits for the child's status; 0 when it ended without one.
  char Status() {
    if (status_ == 0 && !ready_.Receive(status_)) status_ = 0;
    return status_;
  }
  // Lets the child go past its `held` and end.
  void Release() { release_.CloseWrite(); }
  // After a release: as ChildProcess's.
  int ExitCode() { return child_.ExitCode(); }
  std::string Describe() { return child_.Describe(); }

 private:
  // Made before the child, which inherits them.
  ChildPipe ready_;
  ChildPipe release_;
  bool pipes_made_ = ready_.Valid() && release_.Valid();
  ChildProcess child_;
  char status_ = 0;
};

}  // namespace roz::test
