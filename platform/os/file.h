// File: an owned POSIX descriptor with exact, position-explicit reads and
// writes. Descriptors are opened close-on-exec; every transfer uses
// pread/pwrite, so a File keeps no position of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

enum class FileAccess { Read, Write, ReadWrite };

class File {
 public:
  File() = default;
  explicit File(int descriptor) : descriptor_(descriptor) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept : descriptor_(other.Release()) {}
  File& operator=(File&& other) noexcept;
  ~File();

  // Opens an existing file; throws EOSError.
  static File Open(const std::string& path, FileAccess access);
  // Creates (or truncates) a file for reading and writing, mode 0644; throws EOSError.
  static File Create(const std::string& path);
  // Creates a file that must not exist yet (EEXIST otherwise), for reading
  // and writing, mode 0644; throws EOSError.
  static File CreateNew(const std::string& path);

  bool IsOpen() const noexcept { return descriptor_ >= 0; }
  int Descriptor() const noexcept { return descriptor_; }
  int Release() noexcept;
  void Close();

  // Reads up to count bytes at offset; fewer only at the end of the file.
  size_t ReadAt(void* buffer, size_t count, int64_t offset) const;
  // Reads exactly count bytes at offset; a short file throws EStreamError.
  void ReadExactAt(void* buffer, size_t count, int64_t offset) const;
  // Writes all count bytes at offset; throws EOSError.
  void WriteAt(const void* buffer, size_t count, int64_t offset) const;

  int64_t Size() const;
  void Truncate(int64_t size) const;
  void Sync() const;

 private:
  int descriptor_ = -1;
};

// The folder that holds `path` ("." for a bare name, "/" at the root).
std::string FolderOf(const std::string& path);
// Makes the folder's entries (files created, renamed or removed in it)
// durable; throws EOSError.
void SyncFolder(const std::string& folder);
// rename(2): `to` names the file `from` named, replacing any file of that
// name in one step; throws EOSError.
void Rename(const std::string& from, const std::string& to);
// The same, but refused with EEXIST when `to` exists, so nothing is ever
// replaced (renameat2 RENAME_NOREPLACE; where the file system lacks it, a
// link and an unlink, which refuse the same way); throws EOSError.
void RenameNoReplace(const std::string& from, const std::string& to);
// link(2): `to` becomes a second name of the file `from` names; EEXIST
// when `to` exists; throws EOSError.
void Link(const std::string& from, const std::string& to);
// Removes the name; false when there was none; other failures throw
// EOSError.
bool RemoveFile(const std::string& path);

}  // namespace platform
