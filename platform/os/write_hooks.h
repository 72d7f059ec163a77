// Test hooks on the writes and syncs of database and journal files.
//
// The database file and its journal report every write, data sync and
// size change here, and the replacement of a database file by its copy
// reports its rename and its folder syncs. Whole-file copies (backups and
// restores of a database file) report their writes and their sync. Normally nothing happens. Tests
// and the probe (only they) may:
// - make the process SIGKILL itself right after its k-th write, rename or
//   folder sync, to stop a commit or a file swap at every step;
// - record every write and sync, to build the file images a power cut
//   could leave;
// - make the n-th write, sync or resize fail with an error number, as a
//   full or failing disk would, once or from then on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::write_hooks {

// Called by the file code right after a write of `count` bytes at `offset`
// went to descriptor `descriptor`, and after each data sync.
void AfterWrite(int descriptor, int64_t offset, const void* data, size_t count);
void AfterSync(int descriptor);
void AfterTruncate(int descriptor, int64_t size);
// Called right after a database file was renamed over another, and after
// a sync of a folder holding database files.
void AfterRename();
void AfterFolderSync();

// Called by the file code just before a write, a data sync or a size
// change (truncate, allocation) of a database or journal file: the error
// number that operation must fail with, 0 to go on.
int BeforeWrite(int descriptor);
int BeforeSync(int descriptor);
int BeforeResize(int descriptor);
// Called by the file code before it opens, creates or removes a database
// or journal file: the error number to fail with, 0 to go on.
int BeforeOpen(const std::string& path);

// What a recorder sees; `file` identifies the file (its inode), so that
// reopened descriptors of one file agree.
struct Event {
  enum class Kind { Write, Sync, Truncate } kind;
  uint64_t file;
  int64_t offset;  // or the new size of a truncate
  std::vector<uint8_t> bytes;
};

// ---- for tests and the probe only ----

// Writes counted since the last reset; the process kills itself with
// SIGKILL right after write number `k` (0 turns it off).
void SetCrashAfterWrites(int64_t k);
int64_t WriteCount();
void ResetWriteCount();
// The same for renames and folder syncs, each counted on its own since its
// reset; 0 turns it off.
void SetCrashAfterRenames(int64_t k);
void SetCrashAfterFolderSyncs(int64_t k);
int64_t RenameCount();
int64_t FolderSyncCount();
void ResetSwapCounts();
// Writes, syncs and resizes are counted together from the call; number
// `n` fails with `error_number` (ENOSPC, EIO...), and with `sticky` so does
// every later one, as on a full disk. 0 turns it off.
void SetFailAt(int64_t n, int error_number, bool sticky);
// Operations counted since the last SetFailAt.
int64_t FaultCount();
// Every later event is appended to `log` (nil stops recording).
void SetRecorder(std::vector<Event>* log);
// Database and journal files outside `folder` are refused with EACCES, so
// that a fuzzed statement naming some other file cannot touch it. Empty
// (the program's setting) allows every path.
void SetFileRoot(const std::string& folder);
// The file identity Event::file gives for a descriptor.
uint64_t FileKey(int descriptor);

}  // namespace platform::write_hooks
