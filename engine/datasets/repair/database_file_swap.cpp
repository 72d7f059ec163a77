/*
 * Replaces a database file by a finished copy through a rename, so that the database's name leads
 * either to the old file or to the complete new one. The copy is synced and verified first, then
 * both files are checked for use in this program and held against other programs. Only then are
 * leftover journals removed and the copy renamed, with folder syncs keeping those steps in order
 * on disk.
 */
#include "engine/datasets/repair/database_file_swap.h"

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>

#include "engine/core/errors/exception.h"
#include "engine/datasets/local/local_database_registry.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/local/local_session.h"
#include "engine/storage/file/database_file.h"
#include "engine/storage/file/journal.h"
#include "platform/os/errors.h"
#include "platform/os/file.h"
#include "platform/os/write_hooks.h"

namespace roz {

namespace {

[[noreturn]] void RaiseFailed(const std::string& database_file, const std::string& copy_file, const std::string& why) {
  throw EABSException(kSwapFailedCode, "Cannot replace database file '%s' by '%s': %s",
                      {database_file, copy_file, why});
}

// The copy's contents and its folder entry must be on disk before the rename; otherwise a power
// loss could leave the database's name on a file whose data was never written.
void SyncCopy(const std::string& copy_file, const std::string& database_file) {
  try {
    const platform::File copy = platform::File::Open(copy_file, platform::FileAccess::Read);
    // A nonzero result from the hook is an error number and is reported as if the fsync itself had
    // failed.
    if (const int error = platform::write_hooks::BeforeSync(copy.Descriptor())) {
      throw platform::EOSError(error, "fsync " + copy_file);
    }
    copy.Sync();
    platform::write_hooks::AfterSync(copy.Descriptor());
    platform::SyncFolder(platform::FolderOf(copy_file));
    platform::write_hooks::AfterFolderSync();
  } catch (const platform::EOSError& error) {
    RaiseFailed(database_file, copy_file, error.what());
  }
}

// Without a running engine nothing can be open here, and Current is not asked for one. The probe
// session is never opened; it only carries the file name to the registry.
bool RegisteredHere(const std::string& file) {
  if (!TABSLocalEngine::Running()) return false;
  TABSLocalSession probe;
  probe.DatabaseFileName = file;
  return TABSLocalEngine::Current().Registry().FileIsOpen(probe);
}

// Opens the file as an exclusive open does; another process's hold is
// reported with `in_use_code`.
void Hold(TABSDatabaseFile& hold, const std::string& file, int32_t in_use_code, const char* what) {
  try {
    hold.OpenFile(file, 1, 0);
  } catch (const EABSException&) {
    // Only a hold by another program gets the caller's code; a missing or damaged file, say, keeps
    // its own error.
    if (!hold.InUseElsewhere) throw;
    throw EABSException(in_use_code, "Cannot replace database file: %s '%s' is in use by another program",
                        {what, file});
  }
}

// Removes the file; false when there was none.
bool RemoveIfThere(const std::string& file, const std::string& database_file, const std::string& copy_file) {
  if (::unlink(file.c_str()) == 0) return true;
  // Saved at once, since later calls may overwrite errno.
  const int error = errno;
  if (error == ENOENT) return false;
  RaiseFailed(database_file, copy_file, platform::EOSError(error, "unlink " + file).what());
}

}  // namespace

void SwapInDatabaseCopy(const std::string& copy_file, const std::string& database_file,
                        const std::function<void()>& verify) {
  std::error_code ignored;
  // The second test finds one file under two names, such as a link. Its error is ignored: a path
  // that cannot be examined counts as different, and the sync below reports a missing copy.
  if (copy_file == database_file || std::filesystem::equivalent(copy_file, database_file, ignored)) {
    throw EABSException(kSwapSameFileCode, "Cannot replace database file '%s' by itself", {database_file});
  }
  SyncCopy(copy_file, database_file);
  // If this throws, neither file has been touched. A file it leaves open in this program is caught
  // by the check that follows.
  if (verify) verify();
  for (const std::string* file : {&database_file, &copy_file}) {
    if (RegisteredHere(*file)) {
      throw EABSException(kSwapFileOpenHereCode, "Cannot replace database file '%s': '%s' is open in this program",
                          {database_file, *file});
    }
  }
  // Both holds stay in scope until the function ends, so they span the journal removal and the
  // rename.
  TABSDatabaseFile database_hold;
  TABSDatabaseFile copy_hold;
  Hold(database_hold, database_file, kSwapFileInUseCode, "the file");
  Hold(copy_hold, copy_file, kSwapCopyInUseCode, "its copy");

  // A journal left beside the new file would be taken for its own.
  const std::string folder = platform::FolderOf(database_file);
  bool removed = RemoveIfThere(TABSJournal::PathFor(copy_file), database_file, copy_file);
  // The call stands left of the || so that it runs even when the copy's journal was already
  // removed; the other way round it would be skipped.
  removed = RemoveIfThere(TABSJournal::PathFor(database_file), database_file, copy_file) || removed;
  try {
    if (removed) {
      // The removals reach the disk before the rename can.
      platform::SyncFolder(folder);
      platform::write_hooks::AfterFolderSync();
    }
    platform::Rename(copy_file, database_file);
  } catch (const platform::EOSError& error) {
    RaiseFailed(database_file, copy_file, error.what());
  }
  platform::write_hooks::AfterRename();
  try {
    platform::SyncFolder(folder);
  } catch (const platform::EOSError& error) {
    // The copy is in place; only its durability is in doubt.
    RaiseFailed(database_file, copy_file, std::string("the file was replaced, but ") + error.what());
  }
  platform::write_hooks::AfterFolderSync();
}

}  // namespace roz
