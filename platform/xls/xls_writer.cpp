/*
 * Builds the whole workbook in memory, then puts it on disk through a temporary file that
 * PendingFile renames over the target. The bytes are synced before the rename, so that after a
 * crash the target's name does not stand for data that had not reached the disk. When a step
 * before the rename throws, PendingFile's destructor removes the temporary file.
 */
#include "platform/xls/xls_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/os/errors.h"
#include "platform/os/file.h"
#include "platform/xls/biff_workbook.h"
#include "platform/xls/compound_file.h"

namespace platform {
namespace {

// The temporary file is removed unless it was renamed into place.
class PendingFile {
 public:
  explicit PendingFile(const std::string& target) {
    // Beside the target, because rename cannot cross file systems.
    std::string pattern = target + ".XXXXXX";
    // mkostemp writes the chosen name over the X's, so it needs a writable buffer ending in NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) throw EOSError(errno, "create temporary file for " + target);
    file_ = File(fd);
    name_.assign(name.data());
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    if (!name_.empty()) ::unlink(name_.c_str());
  }
  File& file() { return file_; }
  void RenameTo(const std::string& target) {
    file_.Close();
    if (::rename(name_.c_str(), target.c_str()) != 0) throw EOSError(errno, "rename to " + target);
    // An empty name tells the destructor that there is nothing to remove.
    name_.clear();
  }

 private:
  File file_;
  std::string name_;
};

}  // namespace

void WriteXls(const std::string& path, const XlsTable& table) {
  const std::vector<uint8_t> stream = BuildWorkbookStream(table);
  const std::vector<uint8_t> head = CompoundFileHead(u"Workbook", stream.size());
  const std::vector<uint8_t> padding(CompoundFileStreamSpan(stream.size()) - stream.size(), 0);

  mode_t mode = 0644;
  struct stat existing;
  if (::stat(path.c_str(), &existing) == 0) mode = existing.st_mode & 07777;

  PendingFile pending(path);
  // mkostemp creates the file with mode 0600, so the wanted mode has to be set; fchmod is not
  // subject to the umask.
  if (::fchmod(pending.file().Descriptor(), mode) != 0) throw EOSError(errno, "chmod " + path);
  pending.file().WriteAt(head.data(), head.size(), 0);
  pending.file().WriteAt(stream.data(), stream.size(), static_cast<int64_t>(head.size()));
  pending.file().WriteAt(padding.data(), padding.size(), static_cast<int64_t>(head.size() + stream.size()));
  pending.file().Sync();
  pending.RenameTo(path);

  // Make the rename itself durable; a failure here loses nothing written.
  try {
    SyncFolder(FolderOf(path));
  } catch (const EOSError&) {
  }
}

}  // namespace platform
