#include "platform/os/file_copy.h"

#include <cerrno>
#include <memory>

#include "platform/os/errors.h"
#include "platform/os/guid.h"
#include "platform/os/write_hooks.h"

namespace platform {

int64_t CopyFileData(const File& source, const File& target) {
  const auto buffer = std::make_unique<char[]>(kCopyBufferSize);
  int64_t offset = 0;
  for (;;) {
    const size_t count = source.ReadAt(buffer.get(), kCopyBufferSize, offset);
    if (count == 0) break;
    if (const int error = write_hooks::BeforeWrite(target.Descriptor())) throw EOSError(error, "write");
    target.WriteAt(buffer.get(), count, offset);
    write_hooks::AfterWrite(target.Descriptor(), offset, buffer.get(), count);
    offset += static_cast<int64_t>(count);
  }
  if (const int error = write_hooks::BeforeSync(target.Descriptor())) throw EOSError(error, "fsync");
  target.Sync();
  write_hooks::AfterSync(target.Descriptor());
  return offset;
}

File CreateUniqueFile(const std::string& folder, const std::string& prefix, std::string& path) {
  // A GUID is unique enough that a clash means a file someone else made on
  // purpose; a few tries cover that.
  for (int attempt = 0;; ++attempt) {
    std::string name = folder + "/" + prefix + GuidToString(NewGuid());
    // The messages name the folder: the unique part means nothing to anyone.
    if (const int refused = write_hooks::BeforeOpen(name)) throw EOSError(refused, "create a file in " + folder);
    try {
      File file = File::CreateNew(name);
      path = std::move(name);
      return file;
    } catch (const EOSError& error) {
      if (error.ErrorCode() != EEXIST || attempt == 3) throw EOSError(error.ErrorCode(), "create a file in " + folder);
    }
  }
}

}  // namespace platform
