// TABSDiskPageManager: create and open, pages with versions and
// encryption, commit under the database lock, object ids and trimming, at
// the places the file layout (file/database_file_layout.h) gives.
#include "engine/storage/disk/disk_page_manager.h"

#include <algorithm>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "engine/core/errors/best_effort.h"
#include "engine/core/errors/exception.h"
#include "engine/core/streams/crc32.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/file/database_journal_target.h"
#include "engine/storage/file/free_space_manager.h"
#include "engine/storage/pages/page_header.h"
#include "engine/storage/file/retry_lock.h"
#include "engine/storage/pages/table_pages_cache_manager.h"
#include "platform/os/random.h"

namespace roz {

namespace {

constexpr int32_t kCreateInUseCode = 10461;
// The open refusal and the header write (file_page_manager.cpp) share
// their number.
constexpr int32_t kOpenInUseCode = 10462;
constexpr int32_t kBadSignatureCode = 10470;
constexpr int32_t kCommitLockedCode = 20213;
constexpr int32_t kOpenLockedCode = 20230;
constexpr int32_t kFileLockedCode = 20232;  // freeing a page, trimming the file
constexpr int32_t kPageCountLockedCode = 20236;
constexpr int32_t kObjectIdNotOpenCode = 30399;
constexpr int32_t kReadObjectIdCode = 30400;
constexpr int32_t kObjectIdLockedCode = 30401;
constexpr int32_t kWriteObjectIdCode = 30404;
constexpr int32_t kWriteFirstObjectIdCode = 30406;
constexpr int32_t kWriteCheckBlockCode = 30438;
constexpr int32_t kReadCheckBlockCode = 30439;
constexpr int32_t kReadBlock20Code = 30442;
constexpr int32_t kWriteBlock20Code = 30444;
constexpr int32_t kWrongPasswordCode = 30445;
constexpr int32_t kDecryptFailedCode = 30446;

constexpr uint8_t kStateConsistent = 2;  // else 1: a commit was under way

}  // namespace

TABSDiskPageManager::TABSDiskPageManager(TABSLockWaiter* waiter)
    : TABSFilePageManager(waiter), pages_cache_manager_(std::make_unique<TABSDiskTablePagesCacheManager>()) {}

TABSDiskPageManager::~TABSDiskPageManager() { CloseQuietly(); }

void TABSDiskPageManager::MakeCoder(uint8_t cipher_id, const std::string& password) {
  coder_ = std::make_unique<TBufferCoder>(cipher_id, password);
  cipher_id_ = cipher_id;
  scratch_ = MakeMemBlock(PageSize());
}

void TABSDiskPageManager::CreateDatabase(const std::string& file_name, const TABSPassword& password,
                                         uint16_t page_size, uint16_t pages_per_extent) {
  if (file_.Opened()) throw EABSException(kCreateInUseCode, "Error - database file %s is in use.", {file_name});
  bool encrypted = !password.Password.empty();
  if (encrypted && password.Algorithm >= kCipherAlgorithmCount) {
    throw EABSException(kUnknownCipherCode, "Unknown encryption algorithm: %d", {password.Algorithm});
  }
  if (page_size < kMinPageSize || pages_per_extent < 1) throw EABSException(kBadFormatCode, "Invalid database format");
  SetPageSize(page_size, kDiskPageHeaderSize);
  layout_.Reset(0);
  read_only_ = false;
  Exclusive = false;
  MultiUser = false;
  file_.AllowLocksDisabled = true;
  file_.CreateFile(file_name);
  try {
    // A journal left by an earlier file of this name belongs to nothing now.
    MakeJournal(file_name);
    journal_->Remove();
    header_ = TABSDatabaseHeader{};
    std::memcpy(header_.Signature.data(), kDatabaseSignature, kSignatureSize);
    header_.PageSize = page_size;
    header_.PagesPerExtent = pages_per_extent;
    header_.Encrypted = encrypted ? 255 : 0;
    coder_.reset();
    if (encrypted) MakeCoder(password.Algorithm, password.Password);
    uint8_t check[kCheckBlockSize];
    FillCheckBlock(check, coder_.get(), password.Algorithm);
    WriteHeader(true);
    file_.WriteBuffer(check, kWriteCheckBlockCode, layout_.CheckBlockOffset(), kCheckBlockSize);
    uint8_t block20[kBlock20Size] = {};
    StoreLE<uint16_t>(block20, kBlock20Size);
    file_.WriteBuffer(block20, kWriteBlock20Code, layout_.Block20Offset(), kBlock20Size);
    uint8_t next_id[4] = {};
    if (file_.LockByte(1, layout_.NextObjectIDOffset())) {
      ScopeGuard unlock([&] { file_.UnlockByte(1, layout_.NextObjectIDOffset()); });
      file_.WriteBuffer(next_id, kWriteFirstObjectIdCode, layout_.NextObjectIDOffset(), 4);
    }
    free_space_ = std::make_unique<TABSDatabaseFreeSpaceManager>(*this);
  } catch (...) {
    CloseQuietly();
    throw;
  }
}

void TABSDiskPageManager::OpenDatabase(const std::string& file_name, const TABSPassword& password, bool& read_only,
                                       bool& repair_needed, bool exclusive, bool& multi_user) {
  if (file_.Opened()) throw EABSException(kOpenInUseCode, "Error - database file %s is in use.", {file_name});
  repair_needed = false;
  in_use_elsewhere_ = false;
  if (!read_only && !TABSDatabaseFile::TestWritable(file_name, multi_user && !exclusive)) {
    read_only = true;
    multi_user = false;
    in_use_elsewhere_ = true;
  }
  Exclusive = exclusive;
  if (exclusive) multi_user = false;
  MultiUser = multi_user;
  read_only_ = read_only;
  uint8_t access = read_only ? 0 : 1;
  uint8_t share = read_only ? 1 : (exclusive ? 0 : 1);
  file_.AllowLocksDisabled = read_only || exclusive || !multi_user;
  layout_.Reset(0);
  try {
    file_.OpenFile(file_name, access, share);
  } catch (const EABSException&) {
    if (read_only || !file_.InUseElsewhere) throw;
    // Another process took the file between the test and the open: read it
    // as any later process of a file in use does.
    read_only = true;
    multi_user = false;
    MultiUser = false;
    read_only_ = true;
    in_use_elsewhere_ = true;
    file_.AllowLocksDisabled = true;
    file_.OpenFile(file_name, 0, 1);
  }
  try {
    if (file_.LocksDisabled && !file_.AllowLocksDisabled) {
      throw EABSException(kNoLockingMultiUserCode,
                          "Cannot open database '%s' in multi-user mode: the file system does not support "
                          "byte-range locks",
                          {file_name});
    }
    // The lock byte moves with the header: find it first, then read the
    // header again under the lock.
    layout_.Reset(TABSDatabaseFileLayout::FindHeader(file_));
    failed_ = false;
    {
      TABSDatabaseLockHolder lock(*this, kOpenLockedCode);
      TABSDatabaseJournalTarget target_for_open(file_);
      uint8_t bytes[kHeaderSize] = {};
      file_.ReadBuffer(bytes, kReadHeaderCode, layout_.HeaderOffset(), kHeaderSize);
      header_.Load(bytes);
      if (std::memcmp(header_.Signature.data(), kDatabaseSignature, kSignatureSize) != 0) {
        throw EABSException(kBadSignatureCode, "Invalid file format. Found signature: '%s', expected: '%s'",
                            {header_.SignatureHex(), kDatabaseSignature});
      }
      CheckHeader(header_);
      open_header_state_ = header_.State;
      SetPageSize(header_.PageSize, kDiskPageHeaderSize);
      MakeJournal(file_name);
      open_recovered_pages_ = -1;
      const TABSJournal::Recovery recovery = journal_->Recover(target_for_open, bytes, read_only);
      if (recovery.PagesRestored >= 0) {
        open_recovered_pages_ = recovery.PagesRestored;
        header_.Load(bytes);
        CheckHeader(header_);
      }
      repair_needed = header_.State != kStateConsistent || header_.Version < 2.99;
    }
    uint8_t check[kCheckBlockSize] = {};
    file_.ReadBuffer(check, kReadCheckBlockCode, layout_.CheckBlockOffset(), kCheckBlockSize);
    coder_.reset();
    if (IsEncrypted()) {
      uint8_t cipher_id = check[2];
      if (cipher_id >= kCipherAlgorithmCount) throw EABSException(kBadFormatCode, "Invalid database format");
      MakeCoder(cipher_id, password.Password);
      if (!CheckBlockMatches(check, *coder_)) {
        throw EABSException(kWrongPasswordCode, "Cannot open database because incorrect password");
      }
    }
    if (LoadLE<uint16_t>(check) != kCheckBlockSize) throw EABSException(kBadFormatCode, "Invalid database format");
    uint8_t block20[2] = {};
    file_.ReadBuffer(block20, kReadBlock20Code, layout_.Block20Offset(), 2);
    if (LoadLE<uint16_t>(block20) != kBlock20Size) throw EABSException(kBadFormatCode, "Invalid database format");
    // A file cut short (by a crash while it shrank or grew) needs repair.
    if (file_.GetSize() < PageOffset(0) + int64_t{header_.PageCount} * PageSize()) repair_needed = true;
    free_space_ = std::make_unique<TABSDatabaseFreeSpaceManager>(*this);
  } catch (...) {
    CloseQuietly();
    throw;
  }
}

void TABSDiskPageManager::MakeJournal(const std::string& file_name) {
  TABSJournalLayout layout;
  layout.HeaderOffset = layout_.HeaderOffset();
  layout.PagesOffset = layout_.PagesOffset();
  layout.PageSize = PageSize();
  journal_ = std::make_unique<TABSJournal>(file_name, layout);
  journal_->SetSyncing(commit_syncs_);
}

void TABSDiskPageManager::SetCommitSyncs(bool on) {
  const bool flush = on && !commit_syncs_ && file_.Opened() && !read_only_;
  commit_syncs_ = on;
  if (journal_ != nullptr) journal_->SetSyncing(on);
  // A failed sync leaves the file marked unsynced: the next flush tries again.
  if (flush) file_.FlushFileBuffers();
}

void TABSDiskPageManager::RemoveJournalIfIdle() noexcept {
  if (journal_ == nullptr) return;
  BestEffort("an empty journal left behind is harmless", [&] {
    // Another process may be between its journal and its commit point: the
    // journal goes only when it is empty and no commit can start.
    if (!read_only_ && file_.Opened() && LockDatabase()) {
      ScopeGuard unlock([&] { UnlockDatabase(); });
      struct stat info;
      if (::stat(journal_->Path().c_str(), &info) == 0 && info.st_size == 0) journal_->Remove();
    }
  });
  journal_.reset();
}

void TABSDiskPageManager::CloseQuietly() noexcept {
  journal_.reset();
  free_space_.reset();
  coder_.reset();
  scratch_.reset();
  database_lock_count_ = 0;
  last_object_id_ = 0;
  BestEffort("a destructor never throws; a failed open raises its own error", [&] {
    if (file_.Opened()) file_.CloseFile();
  });
}

void TABSDiskPageManager::CloseDatabase() {
  // What was committed without syncs reaches the disk before the file goes.
  BestEffort("the file closes anyway; whoever needs it durable syncs it first",
             [this] { SetCommitSyncs(true); });
  RemoveJournalIfIdle();
  failed_ = false;
  free_space_.reset();
  coder_.reset();  // wipes the key schedule
  scratch_.reset();
  database_lock_count_ = 0;
  last_object_id_ = 0;
  if (file_.Opened()) file_.CloseFile();
}

int32_t TABSDiskPageManager::GetNextObjectID() {
  if (!file_.Opened()) throw EABSException(kObjectIdNotOpenCode, "Error - database file is not opened.");
  if (!RetryLock(kLockTries, kLockDelayMs, [&] { return file_.LockByte(1, layout_.NextObjectIDOffset()); }, waiter_)) {
    throw EABSException(kObjectIdLockedCode, "Cannot get NextObjectID. File area is Locked.");
  }
  ScopeGuard unlock([&] { file_.UnlockByte(1, layout_.NextObjectIDOffset()); });
  uint8_t bytes[4];
  file_.ReadBuffer(bytes, kReadObjectIdCode, layout_.NextObjectIDOffset(), 4);
  uint32_t id = LoadLE<uint32_t>(bytes) + 1;
  if (!read_only_) {
    StoreLE<uint32_t>(bytes, id);
    WritableFile().WriteBuffer(bytes, kWriteObjectIdCode, layout_.NextObjectIDOffset(), 4);
  } else {
    // The file cannot record the id: stay above every id this process gave.
    id += static_cast<uint32_t>(platform::RtlRandom(10000));
    if (last_object_id_ != 0 && static_cast<int32_t>(id) <= last_object_id_) id = static_cast<uint32_t>(last_object_id_) + 1;
  }
  last_object_id_ = static_cast<int32_t>(id);
  return static_cast<int32_t>(id);
}

void TABSDiskPageManager::TrimFile() {
  TABSDatabaseLockHolder lock(*this, kFileLockedCode);
  ReadHeader();
  int32_t cut = header_.PageCount - 1 - header_.LastUsedPageNo;
  while (cut > 0 && free_space_ && free_space_->IsServicePage(int64_t{header_.PageCount} - cut - 1)) --cut;
  if (cut > 0) TruncateFile(cut);
  if (free_space_) free_space_->LoadHeader();
}

int32_t TABSDiskPageManager::GetPageCount() {
  // Walks bound themselves by the page count at every step, so a single try
  // would fail them whenever another process commits or reads it too.
  TABSDatabaseLockHolder lock(*this, kPageCountLockedCode, kLockTries);
  ReadHeader();
  return header_.PageCount;
}

bool TABSDiskPageManager::IsPageVersionCurrent(int32_t session_id, TABSPage& page) {
  if (!MultiUser) return true;
  uint32_t current = 0;
  uint32_t stamp = 0;
  return pages_cache_manager_->GetCurrentStamp(session_id, current) && page.GetSessionStamp(session_id, stamp) &&
         stamp == current;
}

void TABSDiskPageManager::StorePageVersion(int32_t session_id, TABSPage& page) {
  if (!MultiUser) return;
  uint32_t current = 0;
  if (pages_cache_manager_->GetCurrentStamp(session_id, current)) page.SetSessionStamp(session_id, current);
}

void TABSDiskPageManager::ReloadIfChanged(TABSPage& page) {
  if (!MultiUser) return;
  int32_t version = ReadPageVersion(page.PageNo);
  if (version != kFreedPageVersion && version != page_header::Version(page.Header())) {
    ReadPage(page);
  } else {
    page_header::SetVersion(page.Header(), version);
  }
}

void TABSDiskPageManager::AllocatePage(TABSPage& page) {
  if (read_only_) RaiseReadOnly();
  // The memory first: a page marked used in the maps with no buffer to
  // hold it would be lost to the file.
  page.AllocBuffer();
  page.PageNo = FreeSpaceManager().AllocatePage();
}

void TABSDiskPageManager::FreePage(int32_t page_no) {
  if (read_only_) RaiseReadOnly();
  TABSDatabaseFreeSpaceManager& free_space = FreeSpaceManager();
  free_space.CheckNotServicePage(page_no);
  TABSDatabaseLockHolder lock(*this, kFileLockedCode);
  WritePageVersion(page_no, kFreedPageVersion);
  free_space.FreePage(page_no);
}

bool TABSDiskPageManager::IsPlainPage(const TABSPage& page) {
  return coder_ == nullptr || !page.Encrypt || FreeSpaceManager().IsServicePage(page.PageNo);
}

bool TABSDiskPageManager::ReadPage(TABSPage& page) {
  // The read fills the whole buffer or raises.
  if (page.Buffer() == nullptr) page.AllocBufferForRead();
  file_.ReadBuffer(page.Buffer(), kReadFailedCode, PageOffset(page.PageNo), PageSize());
  if (!IsPlainPage(page)) {
    uint8_t* header = page.Header();
    // One coder per database: a page marked with another cipher is damage.
    bool ok = page_header::CipherId(header) == cipher_id_;
    if (ok) {
      coder_->DecodeBuffer(page.Data(), PageDataSize());
      ok = UpdateBlockCrc32(0, page.Data(), PageDataSize()) == page_header::Crc(header);
    }
    if (!ok) throw EABSException(kDecryptFailedCode, "Decrypt page error. Check CRC failed. PageNo: %d", {page.PageNo});
  }
  page.JustRead = true;
  return true;
}

const uint8_t* TABSDiskPageManager::StoredBytes(TABSPage& page) {
  uint8_t* header = page.Header();
  AdvanceVersion(header);
  const uint8_t* out = page.Buffer();
  if (!IsPlainPage(page)) {
    page_header::SetCipherId(header, cipher_id_);
    page_header::SetCrc(header, UpdateBlockCrc32(0, page.Data(), PageDataSize()));
    // The cached page keeps its plain data whatever the write does.
    std::memcpy(scratch_.get(), page.Buffer(), PageSize());
    coder_->EncodeBuffer(scratch_.get() + PageHeaderSize(), PageDataSize());
    out = scratch_.get();
  }
  return out;
}

void TABSDiskPageManager::WritePage(TABSPage& page) {
  WritableFile().WriteBuffer(StoredBytes(page), kWritePageCode, PageOffset(page.PageNo), PageSize());
}

void TABSDiskPageManager::RemovePage(int32_t session_id, int32_t page_no) {
  FreeSpaceManager().CheckNotServicePage(page_no);
  TABSPageManager::RemovePage(session_id, page_no);
}

void TABSDiskPageManager::CheckPageToRead(int32_t page_no) {
  // Map pages never enter the cache (their manager reads them itself, and
  // allocation never hands one out), so only a number about to be read
  // needs the check: a pin of a cached page skips its two divisions.
  FreeSpaceManager().CheckNotServicePage(page_no);
}

void TABSDiskPageManager::Commit(int32_t session_id) {
  last_commit_durable_ = false;
  const TABSSessionPages* pages = FindSessionPages(session_id);
  if (pages == nullptr || !pages->HasChanges()) return;
  if (read_only_) RaiseReadOnly();
  CheckNotFailed();
  // Everything that can refuse, before anything is written.
  CommitCheck(session_id);
  // The database byte, released on every path; a commit that died before
  // its commit point is rolled back first.
  TABSDatabaseLockHolder lock(*this, kCommitLockedCode);
  RecoverHotJournal();
  ReadHeader();
  WriteThroughJournal(*pages);
  // The pages are on disk: the cache takes them as committed.
  CommitAdopt(session_id);
  // Only now are removed pages freed: a crash here leaks them.
  const int32_t page_count = header_.PageCount;
  const int32_t last_used = header_.LastUsedPageNo;
  if (const TABSSessionPages* left = FindSessionPages(session_id); left != nullptr && !left->RemovedPages.empty()) {
    // The lock is held throughout: one header read and write for them all.
    TABSDatabaseFreeSpaceManager::FreeBatch batch(FreeSpaceManager());
    CommitFree(session_id);
    batch.Finish();
  }
  if (header_.PageCount != page_count || header_.LastUsedPageNo != last_used) {
    WriteHeader(false);
    return;
  }
  // The frees rewrote the header with the bytes of the commit point: what
  // a power cut may drop of them leaves a page marked used that nothing
  // refers to, never a page in use marked free.
  last_commit_durable_ = true;
}

void TABSDiskPageManager::WriteThroughJournal(const TABSSessionPages& pages) {
  // Pages the session allocated held nothing of the committed state and
  // need no pre-image.
  std::vector<int32_t> added(pages.AddedPages.begin(), pages.AddedPages.end());
  std::sort(added.begin(), added.end());
  std::vector<TABSJournalPage> journal_pages;
  std::vector<TABSPage*> resident;  // nil for a page in the spill file
  ForEachPageToWrite(pages.SessionID, [&](int32_t page_no, TABSPage* page) {
    TABSJournalPage& entry = journal_pages.emplace_back();
    entry.PageNo = page_no;
    entry.InCommittedState = !std::binary_search(added.begin(), added.end(), page_no);
    resident.push_back(page);
  });
  // Each page's stored bytes are made as it is written: a plain page goes
  // from its own buffer, which the cache keeps unchanged until the commit
  // ends, an enciphered one through the scratch page, a spilled one is read
  // back into one page first. The commit holds no second copy of the set.
  TABSPage spilled(*this);
  const TABSJournalPageSource source = [&](size_t index) -> const uint8_t* {
    TABSPage* page = resident[index];
    if (page == nullptr) {
      LoadSpilledPage(pages.SessionID, journal_pages[index].PageNo, spilled);
      page = &spilled;
    }
    return StoredBytes(*page);
  };
  uint8_t header[kHeaderSize];
  header_.Store(header);
  TABSDatabaseJournalTarget target(file_);
  try {
    // Pre-images, pages, commit point, empty journal; a failure rolls the
    // file back.
    journal_->Commit(target, header, journal_pages, source);
  } catch (const EABSException& error) {
    if (error.NativeError() == kJournalRollbackFailedCode) failed_ = true;
    throw;
  }
  header_.Load(header);
}

std::string TABSDiskPageManager::SpillFolder() const {
  // The database's own folder: its file system holds the database, so it
  // is a disk, where the temporary folder may be memory.
  if (!file_.Opened() || read_only_) return {};
  return platform::FolderOf(file_.FileName);
}

void TABSDiskPageManager::EncodeSpilled(const TABSPage& page, uint8_t* bytes) {
  if (!IsPlainPage(page)) coder_->EncodeBuffer(bytes + PageHeaderSize(), PageDataSize());
}

void TABSDiskPageManager::DecodeSpilled(TABSPage& page) {
  if (!IsPlainPage(page)) coder_->DecodeBuffer(page.Data(), PageDataSize());
}

int32_t TABSDiskPageManager::RecoverHotJournal() {
  if (journal_ == nullptr) return -1;
  uint8_t bytes[kHeaderSize] = {};
  file_.ReadBuffer(bytes, kReadHeaderCode, layout_.HeaderOffset(), kHeaderSize);
  TABSDatabaseJournalTarget target(file_);
  const TABSJournal::Recovery recovery = journal_->Recover(target, bytes, read_only_);
  if (recovery.PagesRestored < 0) return -1;
  header_.Load(bytes);
  DropCleanPages();
  if (free_space_) free_space_->LoadHeader();
  return recovery.PagesRestored;
}

void TABSDiskPageManager::RecoverLeftJournal() {
  if (journal_ == nullptr || read_only_ || database_lock_count_ > 0) return;
  struct stat info;
  if (::stat(journal_->Path().c_str(), &info) != 0 || info.st_size == 0) return;
  // A live writer holds the byte through its commit point.
  if (!LockDatabase()) return;
  ScopeGuard unlock([this] { UnlockDatabase(); });
  RecoverHotJournal();
}

}  // namespace roz
