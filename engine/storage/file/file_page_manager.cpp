// TABSFilePageManager: the header, the database and tables locks, the
// file's size, and direct page bytes and byte locks, at the places the
// file layout (database_file_layout.h) gives.
#include "engine/storage/file/file_page_manager.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "engine/core/cursor/base_session.h"
#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/file/free_space_manager.h"
#include "engine/storage/file/retry_lock.h"
#include "engine/storage/pages/page_header.h"

namespace roz {

namespace {

constexpr int32_t kWriteHeaderNotOpenCode = 10460;
constexpr int32_t kWriteHeaderCode = 10462;
constexpr int32_t kReadRawCode = 10474;
constexpr int32_t kWriteRawCode = 10475;
constexpr int32_t kReadRangeCode = 10476;
constexpr int32_t kWriteRangeCode = 10477;
constexpr int32_t kWriteVersionCode = 20198;

constexpr int32_t kLastVersion = 0x7FFFFFFC;

static_assert(kSystemSession == TABSBaseSession::kSystemSessionID, "the engine's own session has one number");

}  // namespace

TABSDatabaseLockHolder::TABSDatabaseLockHolder(TABSFilePageManager& manager, int32_t code, int32_t tries)
    : manager_(manager) {
  if (!RetryLock(tries < 0 ? kLockTries : tries, kLockDelayMs, [&] { return manager_.LockDatabase(); },
                 manager_.Waiter())) {
    throw EABSException(code, "Database is locked");
  }
}

TABSDatabaseLockHolder::~TABSDatabaseLockHolder() { manager_.UnlockDatabase(); }

TABSFilePageManager::TABSFilePageManager(TABSLockWaiter* waiter)
    : waiter_(waiter != nullptr ? *waiter : DefaultLockWaiter()), file_(&waiter_) {}

TABSFilePageManager::~TABSFilePageManager() = default;

void TABSFilePageManager::RaiseNotOpen() {
  throw EABSException(kNotOpenCode, "Error - database file is not opened.");
}

void TABSFilePageManager::CheckHeader(const TABSDatabaseHeader& header) const {
  bool valid = header.HeaderSize == kHeaderSize && header.PageSize >= kMinPageSize &&
               header.PagesPerExtent >= 1 && std::isfinite(header.Version) && header.PageCount >= 0 &&
               header.LastUsedPageNo >= -1 && header.LastUsedPageNo < header.PageCount &&
               header.PageCount <= kMaxPageNo + 1;
  // Once open, the page size cannot change under us.
  if (valid && PageSize() != 0 && file_.Opened() && free_space_ && header.PageSize != PageSize()) valid = false;
  if (!valid) throw EABSException(kBadFormatCode, "Invalid database format");
}

void TABSFilePageManager::ReadHeader() {
  if (!file_.Opened()) RaiseNotOpen();
  uint8_t bytes[kHeaderSize] = {};
  file_.ReadBuffer(bytes, kReadHeaderCode, layout_.HeaderOffset(), kHeaderSize);
  TABSDatabaseHeader header;
  header.Load(bytes);
  CheckHeader(header);
  if (std::memcmp(header.Signature.data(), kDatabaseSignature, kSignatureSize) != 0 ||
      header.PagesPerExtent != header_.PagesPerExtent || header.Encrypted != header_.Encrypted) {
    throw EABSException(kBadFormatCode, "Invalid database format");
  }
  header_ = header;
}

void TABSFilePageManager::WriteHeader(bool) {
  if (!file_.Opened()) throw EABSException(kWriteHeaderNotOpenCode, "Error - database file is not opened.");
  uint8_t bytes[kHeaderSize];
  header_.Store(bytes);
  WritableFile().WriteBuffer(bytes, kWriteHeaderCode, layout_.HeaderOffset(), kHeaderSize);
}

bool TABSFilePageManager::LockDatabase() {
  if (database_lock_count_ == 0 && !file_.LockByte(1, layout_.DatabaseLockOffset())) return false;
  ++database_lock_count_;
  return true;
}

bool TABSFilePageManager::UnlockDatabase() {
  if (database_lock_count_ <= 0) return false;
  if (--database_lock_count_ > 0) return true;
  return file_.UnlockByte(1, layout_.DatabaseLockOffset());
}

bool TABSFilePageManager::LockTables() { return file_.LockByte(1, layout_.TablesLockOffset()); }
bool TABSFilePageManager::UnlockTables() { return file_.UnlockByte(1, layout_.TablesLockOffset()); }

void TABSFilePageManager::GrowFile(int32_t pages) {
  if (pages <= 0) return;
  if (int64_t{header_.PageCount} + pages - 1 > kMaxPageNo) {
    throw EABSException(kGrowLimitCode, "Cannot grow database file beyond %d pages", {kMaxPageNo + 1});
  }
  WritableFile().ReserveSize(PageOffset(0) + (int64_t{header_.PageCount} + pages) * PageSize());
  header_.PageCount += pages;
}

void TABSFilePageManager::TruncateFile(int32_t pages) {
  if (pages <= 0 || pages > header_.PageCount) return;
  // The smaller count goes to the header before the file is cut: a crash in
  // between leaves a file longer than its header says, which is harmless.
  header_.PageCount -= pages;
  if (header_.LastUsedPageNo >= header_.PageCount) header_.LastUsedPageNo = header_.PageCount - 1;
  WriteHeader(true);
  WritableFile().SetSize(PageOffset(0) + int64_t{header_.PageCount} * PageSize());
}

void TABSFilePageManager::ReadRaw(void* buffer, int32_t page_no, int32_t count, int32_t offset_in_page) {
  if (offset_in_page < 0 || count < 0 || offset_in_page + count > PageSize()) {
    throw EABSException(kReadRangeCode, "Error - invalid page offset = %d, page size = %d",
                        {offset_in_page, PageSize()});
  }
  file_.ReadBuffer(buffer, kReadRawCode, PageOffset(page_no) + offset_in_page, count);
}

void TABSFilePageManager::WriteRaw(const void* buffer, int32_t page_no, int32_t count, int32_t offset_in_page) {
  if (offset_in_page < 0 || count < 0 || offset_in_page + count > PageSize()) {
    throw EABSException(kWriteRangeCode, "Error - invalid page offset = %d, page size = %d",
                        {offset_in_page, PageSize()});
  }
  WritableFile().WriteBuffer(buffer, kWriteRawCode, PageOffset(page_no) + offset_in_page, count);
}

bool TABSFilePageManager::LockPageByte(int32_t page_no, int32_t offset_in_page) {
  return file_.LockByte(1, PageOffset(page_no) + offset_in_page);
}

bool TABSFilePageManager::UnlockPageByte(int32_t page_no, int32_t offset_in_page) {
  return file_.UnlockByte(1, PageOffset(page_no) + offset_in_page);
}

bool TABSFilePageManager::IsPageByteLocked(int32_t page_no, int32_t offset_in_page) {
  return file_.IsByteLocked(PageOffset(page_no) + offset_in_page);
}

bool TABSFilePageManager::IsPageRegionLocked(int32_t page_no, int32_t offset_in_page, int32_t count) {
  return file_.IsRegionLocked(count, PageOffset(page_no) + offset_in_page);
}

int32_t TABSFilePageManager::ReadPageVersion(int32_t page_no) {
  uint8_t bytes[4];
  if (!file_.ReadBuffer(bytes, PageOffset(page_no) + page_header::kVersionOffset, 4)) return kFreedPageVersion;
  return LoadLE<int32_t>(bytes);
}

void TABSFilePageManager::WritePageVersion(int32_t page_no, int32_t version) {
  uint8_t bytes[4];
  StoreLE<int32_t>(bytes, version);
  WritableFile().WriteBuffer(bytes, kWriteVersionCode, PageOffset(page_no) + page_header::kVersionOffset, 4);
}

void TABSFilePageManager::AdvanceVersion(uint8_t* header) {
  int32_t version = page_header::Version(header);
  page_header::SetVersion(header, version < 0 || version >= kLastVersion ? 0 : version + 1);
}

void TABSFilePageManager::WriteMapPageBytes(TABSPage& page, int32_t data_offset, int32_t count) {
  // Map pages are stored plain, so the cached bytes are the stored ones.
  assert(free_space_ != nullptr && free_space_->IsServicePage(page.PageNo));
  if (data_offset < 0 || count < 0 || data_offset + count > PageDataSize()) {
    throw EABSException(kWriteRangeCode, "Error - invalid page offset = %d, page size = %d", {data_offset, PageSize()});
  }
  AdvanceVersion(page.Header());
  // An allocation changes a bit or two of a map page: writing the whole
  // page each time wrote the file's size again over a bulk load. One write
  // from the version on keeps the count of writes, and so the points a
  // crash can stop at, as they were.
  const int32_t first = page_header::kVersionOffset;
  const int32_t end = PageHeaderSize() + data_offset + count;
  WritableFile().WriteBuffer(page.Buffer() + first, kWritePageCode, PageOffset(page.PageNo) + first, end - first);
}

void TABSFilePageManager::CheckNotFailed() const {
  if (failed_) {
    throw EABSException(kDatabaseFailedCode,
                        "Cannot write to database: an earlier commit failed and could not be rolled back. The "
                        "database must be reopened");
  }
}

TABSDatabaseFile& TABSFilePageManager::WritableFile() {
  // After a commit that could be neither finished nor rolled back, only the
  // next open may decide from the journal what the file holds: any write
  // before that (a page freed by the rollback of the session, a header)
  // could tear committed data.
  CheckNotFailed();
  return file_;
}

void TABSFilePageManager::RaiseReadOnly() const {
  if (in_use_elsewhere_) {
    throw EABSException(kReadOnlyDatabaseCode,
                        "Cannot change database '%s': another program is using it, so it was opened read-only. "
                        "Close the other program and open the database again",
                        {file_.FileName});
  }
  throw EABSException(kReadOnlyDatabaseCode, "Cannot change database '%s': it was opened read-only", {file_.FileName});
}

}  // namespace roz
