// The rollback journal: pre-images before a commit, restore after a crash.
#include "engine/storage/file/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/core/streams/crc32.h"
#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "platform/os/errors.h"
#include "platform/os/write_hooks.h"

namespace roz {
namespace {

constexpr char kMagic[8] = {'R', 'O', 'Z', 'J', 'R', 'N', 'L', '1'};
constexpr uint32_t kVersion = 1;
constexpr size_t kBufferSize = size_t{1} << 20;

enum class RunOf { AnyPages, CommittedPages };

// Where the run of consecutive page numbers that begins at `first` ends:
// after at most `most` pages, and for CommittedPages before a page new to
// the file (it has no pre-image).
size_t RunEnd(std::span<const TABSJournalPage> pages, size_t first, int32_t most, RunOf of) {
  size_t end = first + 1;
  while (end < pages.size() && end - first < static_cast<size_t>(most) &&
         (of == RunOf::AnyPages || pages[end].InCommittedState) && pages[end].PageNo == pages[end - 1].PageNo + 1) {
    ++end;
  }
  return end;
}

[[noreturn]] void RaiseIo(const std::string& path, const char* what, int error) {
  throw EABSException(kJournalIoCode, "Cannot %s journal file '%s'. ErrorCode:%d. ErrorMessage: %s",
                      {what, path, error, std::string(std::strerror(error))})
      .WithOSError(error);
}

}  // namespace

TABSJournal::TABSJournal(std::string database_path, const TABSJournalLayout& layout)
    : database_path_(std::move(database_path)), path_(PathFor(database_path_)), layout_(layout) {}

bool TABSJournal::StillLinked() {
  struct stat opened;
  struct stat named;
  return ::fstat(file_.Descriptor(), &opened) == 0 && ::stat(path_.c_str(), &named) == 0 &&
         opened.st_ino == named.st_ino && opened.st_dev == named.st_dev;
}

bool TABSJournal::OpenExisting() {
  // Another process may have removed the journal since: never keep
  // writing into a name that is gone.
  if (file_.IsOpen() && !StillLinked()) file_ = platform::File();
  if (file_.IsOpen()) return true;
  if (const int refused = platform::write_hooks::BeforeOpen(path_)) RaiseIo(path_, "open", refused);
  const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    // A read-only folder or file: read it if we can.
    const int read_fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (read_fd < 0) RaiseIo(path_, "open", errno);
    file_ = platform::File(read_fd);
    return true;
  }
  file_ = platform::File(fd);
  return true;
}

void TABSJournal::OpenForWriting() {
  if (file_.IsOpen() && !StillLinked()) file_ = platform::File();
  if (file_.IsOpen()) return;
  if (const int refused = platform::write_hooks::BeforeOpen(path_)) RaiseIo(path_, "create", refused);
  mode_t mode = 0644;
  struct stat info;
  if (::stat(database_path_.c_str(), &info) == 0) mode = info.st_mode & 0666;
  bool created = true;
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  }
  if (fd < 0) RaiseIo(path_, "create", errno);
  file_ = platform::File(fd);
  if (created && syncing_) {
    // The new name must survive a power cut before the journal is relied on.
    // A folder that cannot be opened for it (no read permission) still lets
    // the journal work as it did before this sync existed.
    try {
      platform::SyncFolder(platform::FolderOf(path_));
      platform::write_hooks::AfterFolderSync();
    } catch (const platform::EOSError&) {
    }
  }
}

void TABSJournal::Append(const void* bytes, size_t count) {
  crc_ = UpdateBlockCrc32(crc_, bytes, static_cast<int32_t>(count));
  const auto* source = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    if (buffered_ == kBufferSize) FlushBuffer();
    const size_t n = std::min(count, kBufferSize - buffered_);
    std::memcpy(buffer_.get() + buffered_, source, n);
    buffered_ += n;
    source += n;
    count -= n;
  }
}

void TABSJournal::FlushBuffer() {
  if (buffered_ == 0) return;
  if (const int error = platform::write_hooks::BeforeWrite(file_.Descriptor())) RaiseIo(path_, "write", error);
  try {
    file_.WriteAt(buffer_.get(), buffered_, written_);
  } catch (const platform::EOSError& error) {
    RaiseIo(path_, "write", error.ErrorCode());
  }
  platform::write_hooks::AfterWrite(file_.Descriptor(), written_, buffer_.get(), buffered_);
  written_ += static_cast<int64_t>(buffered_);
  last_commit_bytes_ += static_cast<int64_t>(buffered_);
  buffered_ = 0;
}

void TABSJournal::SyncJournal() {
  if (!syncing_) return;
  if (const int error = platform::write_hooks::BeforeSync(file_.Descriptor())) RaiseIo(path_, "sync", error);
  if (::fdatasync(file_.Descriptor()) != 0) RaiseIo(path_, "sync", errno);
  platform::write_hooks::AfterSync(file_.Descriptor());
  ++last_commit_syncs_;
}

void TABSJournal::SyncTarget(TABSJournalTarget& target) {
  if (!syncing_) return;
  target.SyncData();
  ++last_commit_syncs_;
}

void TABSJournal::Empty() {
  if (!file_.IsOpen()) return;
  if (const int error = platform::write_hooks::BeforeResize(file_.Descriptor())) RaiseIo(path_, "truncate", error);
  try {
    file_.Truncate(0);
  } catch (const platform::EOSError& error) {
    RaiseIo(path_, "truncate", error.ErrorCode());
  }
  platform::write_hooks::AfterTruncate(file_.Descriptor(), 0);
}

void TABSJournal::WriteJournal(TABSJournalTarget& target, const uint8_t* header,
                               std::span<const TABSJournalPage> pages) {
  OpenForWriting();
  if (!buffer_) buffer_ = MakeMemBlock(static_cast<int64_t>(kBufferSize));
  buffered_ = 0;
  written_ = 0;
  crc_ = 0;
  uint8_t head[kHeaderSize] = {};
  std::memcpy(head, kMagic, sizeof(kMagic));
  StoreLE<uint32_t>(head + 8, kVersion);
  StoreLE<uint16_t>(head + 12, layout_.PageSize);
  StoreLE<int64_t>(head + 16, layout_.HeaderOffset);
  std::memcpy(head + 24, header, journal_header::kSize);
  Append(head, sizeof(head));

  const int32_t page_size = layout_.PageSize;
  uint8_t* run = RunBuffer();
  uint32_t records = 0;
  size_t i = 0;
  while (i < pages.size()) {
    if (!pages[i].InCommittedState) {
      ++i;
      continue;
    }
    // A run of consecutive page numbers is read in one go.
    const size_t end = RunEnd(pages, i, kRunPages, RunOf::CommittedPages);
    const int32_t count = static_cast<int32_t>(end - i);
    target.ReadAt(run, layout_.PageOffset(pages[i].PageNo), count * page_size);
    for (int32_t k = 0; k < count; ++k) {
      uint8_t number[kRecordHeader];
      StoreLE<int32_t>(number, pages[i + static_cast<size_t>(k)].PageNo);
      Append(number, sizeof(number));
      Append(run + static_cast<size_t>(k) * page_size, static_cast<size_t>(page_size));
      ++records;
    }
    i = end;
  }
  uint8_t count[4];
  StoreLE<uint32_t>(count, records);
  Append(count, sizeof(count));
  uint8_t crc[4];
  StoreLE<uint32_t>(crc, crc_);
  if (buffered_ + 4 > kBufferSize) FlushBuffer();
  std::memcpy(buffer_.get() + buffered_, crc, 4);
  buffered_ += 4;
  FlushBuffer();
  // A longer journal of an earlier, failed write must not survive past ours.
  try {
    if (file_.Size() > written_) {
      if (const int error = platform::write_hooks::BeforeResize(file_.Descriptor())) RaiseIo(path_, "truncate", error);
      file_.Truncate(written_);
      platform::write_hooks::AfterTruncate(file_.Descriptor(), written_);
    }
  } catch (const platform::EOSError& error) {
    RaiseIo(path_, "truncate", error.ErrorCode());
  }
  SyncJournal();
}

uint8_t* TABSJournal::RunBuffer() {
  if (!run_) run_ = MakeMemBlock(int64_t{kRunPages} * layout_.PageSize);
  return run_.get();
}

void TABSJournal::WritePages(TABSJournalTarget& target, std::span<const TABSJournalPage> pages,
                             const TABSJournalPageSource& source) {
  // Neighbours go out in one write: a large commit is mostly runs of
  // adjacent pages, and every write is a system call. A source's bytes last
  // only until its next call, so a run is gathered in the run buffer.
  const size_t page_size = layout_.PageSize;
  auto bytes_of = [&](size_t index) { return pages[index].Bytes != nullptr ? pages[index].Bytes : source(index); };
  size_t i = 0;
  while (i < pages.size()) {
    const size_t end = RunEnd(pages, i, kRunPages, RunOf::AnyPages);
    const int64_t offset = layout_.PageOffset(pages[i].PageNo);
    if (end == i + 1) {
      target.WriteAt(bytes_of(i), offset, layout_.PageSize);
    } else {
      uint8_t* run = RunBuffer();
      for (size_t k = i; k < end; ++k) std::memcpy(run + (k - i) * page_size, bytes_of(k), page_size);
      target.WriteAt(run, offset, static_cast<int32_t>((end - i) * page_size));
    }
    i = end;
  }
}

void TABSJournal::Commit(TABSJournalTarget& target, uint8_t* header, std::span<const TABSJournalPage> pages,
                         const TABSJournalPageSource& source) {
  last_commit_bytes_ = 0;
  last_commit_syncs_ = 0;
  uint8_t saved[journal_header::kSize];
  std::memcpy(saved, header, sizeof(saved));
  WriteJournal(target, header, pages);
  try {
    header[journal_header::kStateOffset] = journal_header::kStateCommitting;
    target.WriteAt(header, layout_.HeaderOffset, journal_header::kSize);
    WritePages(target, pages, source);
    SyncTarget(target);
    StoreLE<uint32_t>(header + journal_header::kCommitCounterOffset,
                      LoadLE<uint32_t>(header + journal_header::kCommitCounterOffset) + 1);
    header[journal_header::kStateOffset] = journal_header::kStateConsistent;
    target.WriteAt(header, layout_.HeaderOffset, journal_header::kSize);
    SyncTarget(target);
  } catch (...) {
    std::memcpy(header, saved, sizeof(saved));
    header[journal_header::kStateOffset] = journal_header::kStateCommitting;
    try {
      Recover(target, header, false);
    } catch (const std::exception& error) {
      throw EABSException(kJournalRollbackFailedCode,
                          "Cannot roll back a failed commit from the journal: %s. The database must be reopened",
                          {std::string(error.what())})
          .WithOSError(OSErrorOf(error));
    }
    throw;
  }
  // The commit point is passed: the journal is stale from here on, and its
  // commit counter says so to any later open. Failing to empty it must not
  // make the caller roll back (and free) pages that are now committed.
  try {
    Empty();
  } catch (const EABSException&) {
  }
}

bool TABSJournal::ReadComplete(MemBlock& contents, int64_t& size) {
  try {
    size = file_.Size();
  } catch (const platform::EOSError& error) {
    RaiseIo(path_, "read", error.ErrorCode());
  }
  const int64_t record = kRecordHeader + static_cast<int64_t>(layout_.PageSize);
  if (size < kHeaderSize + kTrailerSize || (size - kHeaderSize - kTrailerSize) % record != 0) return false;
  contents = MakeMemBlock(size);
  try {
    if (file_.ReadAt(contents.get(), static_cast<size_t>(size), 0) != static_cast<size_t>(size)) return false;
  } catch (const platform::EOSError& error) {
    RaiseIo(path_, "read", error.ErrorCode());
  }
  const uint8_t* bytes = contents.get();
  if (std::memcmp(bytes, kMagic, sizeof(kMagic)) != 0 || LoadLE<uint32_t>(bytes + 8) != kVersion ||
      LoadLE<uint16_t>(bytes + 12) != layout_.PageSize || LoadLE<int64_t>(bytes + 16) != layout_.HeaderOffset) {
    return false;
  }
  const int64_t records = (size - kHeaderSize - kTrailerSize) / record;
  if (LoadLE<uint32_t>(bytes + size - 8) != static_cast<uint64_t>(records)) return false;
  return UpdateBlockCrc32(0, bytes, static_cast<int32_t>(size - 4)) == LoadLE<uint32_t>(bytes + size - 4);
}

bool TABSJournal::IsHot(const uint8_t* current_header) {
  if (!OpenExisting()) return false;
  MemBlock contents;
  int64_t size = 0;
  if (!ReadComplete(contents, size)) return false;
  // Matching counters: the commit point of this journal's commit was not
  // reached. The state byte is not asked: after a power cut the pages may
  // have reached the disk while the state-1 header did not.
  return LoadLE<uint32_t>(contents.get() + 24 + journal_header::kCommitCounterOffset) ==
         LoadLE<uint32_t>(current_header + journal_header::kCommitCounterOffset);
}

void TABSJournal::Restore(TABSJournalTarget& target, const uint8_t* contents, int64_t size, uint8_t* header) {
  const int64_t record = kRecordHeader + static_cast<int64_t>(layout_.PageSize);
  for (int64_t at = kHeaderSize; at + record <= size - kTrailerSize; at += record) {
    const int32_t page_no = LoadLE<int32_t>(contents + at);
    target.WriteAt(contents + at + kRecordHeader, layout_.PageOffset(page_no), layout_.PageSize);
  }
  uint8_t restored[journal_header::kSize];
  std::memcpy(restored, contents + 24, sizeof(restored));
  // The free-space maps were written outside the commit: keep their figures.
  std::memcpy(restored + journal_header::kPageCountOffset, header + journal_header::kPageCountOffset, 8);
  restored[journal_header::kStateOffset] = journal_header::kStateConsistent;
  target.WriteAt(restored, layout_.HeaderOffset, journal_header::kSize);
  target.SyncData();
  std::memcpy(header, restored, sizeof(restored));
}

TABSJournal::Recovery TABSJournal::Recover(TABSJournalTarget& target, uint8_t* header, bool read_only) {
  Recovery result;
  if (!OpenExisting()) return result;
  MemBlock contents;
  int64_t size = 0;
  try {
    size = file_.Size();
  } catch (const platform::EOSError& error) {
    RaiseIo(path_, "read", error.ErrorCode());
  }
  if (size == 0) return result;
  result.Found = true;
  const bool complete = ReadComplete(contents, size);
  const bool hot = complete && LoadLE<uint32_t>(contents.get() + 24 + journal_header::kCommitCounterOffset) ==
                                   LoadLE<uint32_t>(header + journal_header::kCommitCounterOffset);
  if (hot) {
    if (read_only) {
      throw EABSException(kHotJournalReadOnlyCode,
                          "Cannot open database read-only: an interrupted commit must first be rolled back from "
                          "its journal '%s'",
                          {path_});
    }
    Restore(target, contents.get(), size, header);
    result.PagesRestored =
        static_cast<int32_t>((size - kHeaderSize - kTrailerSize) / (kRecordHeader + layout_.PageSize));
  }
  if (!read_only) Empty();
  return result;
}

void TABSJournal::Remove() noexcept {
  file_ = platform::File();
  if (platform::write_hooks::BeforeOpen(path_) != 0) return;
  ::unlink(path_.c_str());
}

}  // namespace roz
