/*
 * Finds a program in the folders of a PATH value and launches it through a double fork. The search
 * goes program by program, so an earlier name in any folder beats a later name in the first
 * folder. The launcher learns the outcome from two sources: the exit status of the middle process
 * and a pipe that closes by itself when exec succeeds.
 */
#include "app/main/calculator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace app {

std::optional<std::string> FindCalculator(std::string_view path) {
  for (const char* program : kCalculatorPrograms) {
    std::string_view rest = path;
    while (true) {
      // Without a further colon this is npos, and substr then takes all that is left, so the last
      // folder needs no case of its own.
      const size_t colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      // An empty entry would mean the working directory; never start from there.
      if (!folder.empty()) {
        std::string candidate(folder);
        if (candidate.back() != '/') candidate += '/';
        candidate += program;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
          return candidate;
        }
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return std::nullopt;
}

bool StartDetached(const std::string& program) {
  // A pipe tells the parent whether exec went through: it closes on exec.
  int status_pipe[2];
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) return false;
  char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(status_pipe[0]);
    ::close(status_pipe[1]);
    return false;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    ::close(status_pipe[0]);
    ::setsid();
    // The middle process exits at once, so the waitpid below is short and the program is left
    // without our process as its parent.
    const pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      if (null > 2) ::close(null);
    }
    ::execv(program.c_str(), argv);
    const char failed = 1;
    [[maybe_unused]] const ssize_t written = ::write(status_pipe[1], &failed, 1);
    ::_exit(127);
  }
  ::close(status_pipe[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The parent's write end is closed by now; otherwise the read would wait forever for the end of
  // file.
  char failed = 0;
  ssize_t got = 0;
  do {
    got = ::read(status_pipe[0], &failed, 1);
  } while (got < 0 && errno == EINTR);
  ::close(status_pipe[0]);
  // Zero bytes read means exec closed the pipe; one byte means exec failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

}  // namespace app
