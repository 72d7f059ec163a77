// TABSTableLocksFile: lock bytes and record addresses of one table.
#include "engine/storage/locks/table_locks_file.h"

#include <cstring>

#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/storage/pages/page_header.h"

namespace roz {

namespace {

// Places table and record locks as byte locks in one direct file, with offsets computed from the
// kind, the slot and max_connections_. Create and Open set that count, and Close and Delete reset
// it to 0, so the methods that lock or query raise an error until a file is open. Locking and
// querying raise on a bad slot, while unlocking returns false.
constexpr uint8_t kRecordKind = 5;
constexpr uint8_t kExclusiveKind = 6;

constexpr int32_t kBadSlotCode = 20200;

// A closed lock file, by the routine that needed it open.
constexpr int32_t kClosedForIDCode = 10483;
constexpr int32_t kClosedForLockTableCode = 10489;
constexpr int32_t kClosedForUnlockTableCode = 10494;
constexpr int32_t kClosedForQueryCode = 10490;
constexpr int32_t kClosedForLockRecordCode = 10491;
constexpr int32_t kClosedForUnlockRecordCode = 10492;
constexpr int32_t kClosedForRecordQueryCode = 10493;

}  // namespace

TABSTableLocksFile::TABSTableLocksFile(TABSFilePageManager& manager) : file_(manager, ptTableLocks) {}

void TABSTableLocksFile::CheckOpen(int32_t code) const {
  if (file_.StartPageNo == -1) ThrowNilPointer(code);
}

int32_t TABSTableLocksFile::Create(int32_t max_connections) {
  file_.Close();
  // With 10 connections this gives 120 bytes: 60 lock bytes (six kinds of 10 slots), then ten
  // 6-byte record addresses.
  file_.Create(kLockFileBytesPerConnection * max_connections);
  max_connections_ = max_connections;
  return file_.StartPageNo;
}

void TABSTableLocksFile::Delete() {
  file_.Delete();
  max_connections_ = 0;
}

void TABSTableLocksFile::Open(int32_t start_page_no) {
  file_.Open(start_page_no);
  // From the stored size: a lone page's Size is its whole capacity.
  max_connections_ = static_cast<int32_t>(file_.GetSize() / kLockFileBytesPerConnection);
}

void TABSTableLocksFile::Close() {
  file_.Close();
  max_connections_ = 0;
}

int32_t TABSTableLocksFile::GetID() const {
  CheckOpen(kClosedForIDCode);
  return file_.StartPageNo;
}

bool TABSTableLocksFile::LockFile() { return file_.LockFile(); }
bool TABSTableLocksFile::UnlockFile() { return file_.UnlockFile(); }

void TABSTableLocksFile::CheckSlot(int32_t slot) const {
  if (slot < 0 || slot >= max_connections_) {
    throw EABSException(kBadSlotCode,
                        "Cannot set table lock. Try to repair database or to increase number of allowed connections");
  }
}

bool TABSTableLocksFile::LockTable(int32_t slot, uint8_t kind) {
  CheckOpen(kClosedForLockTableCode);
  CheckSlot(slot);
  // Kind 6 would land in the address area: with 10 connections and slot 0 its offset is 60, the
  // first address byte.
  if (kind >= kExclusiveKind) return false;
  // Kind 2, slot 3 of 10 connections locks byte 23.
  return file_.LockByte(kind * max_connections_ + slot);
}

bool TABSTableLocksFile::UnlockTable(int32_t slot, uint8_t kind) {
  CheckOpen(kClosedForUnlockTableCode);
  if (kind >= kExclusiveKind || slot < 0 || slot >= max_connections_) return false;
  return file_.UnlockByte(kind * max_connections_ + slot);
}

bool TABSTableLocksFile::IsLockedByOthers(int32_t slot, uint8_t kind) {
  CheckOpen(kClosedForQueryCode);
  CheckSlot(slot);
  if (kind >= kExclusiveKind) return false;
  int32_t base = kind * max_connections_;
  // The kind's run is queried in two parts around the caller's own byte, so a session's own lock
  // never counts. For kind 1, slot 3 of 10 these are bytes 10 to 12 and 14 to 19.
  return file_.IsRegionLocked(base, slot) ||
         file_.IsRegionLocked(base + slot + 1, max_connections_ - slot - 1);
}

bool TABSTableLocksFile::LockRecord(int32_t slot, const uint8_t* record_address) {
  CheckOpen(kClosedForLockRecordCode);
  CheckSlot(slot);
  // The byte is taken before the address is written, so a failed attempt leaves the slot's stored
  // address as it was. Slot 3 of 10 writes its address at 60 + 18 = 78.
  if (!file_.LockByte(kRecordKind * max_connections_ + slot)) return false;
  file_.DirectWriteBuffer(record_address, RecordID::kSize, 6 * max_connections_ + RecordID::kSize * slot);
  return true;
}

bool TABSTableLocksFile::UnlockRecord(int32_t slot) {
  CheckOpen(kClosedForUnlockRecordCode);
  if (slot < 0 || slot >= max_connections_) return false;
  // The address stays in the file; IsRecordLocked reads addresses only for slots whose byte is
  // locked, so a leftover one is ignored.
  return file_.UnlockByte(kRecordKind * max_connections_ + slot);
}

bool TABSTableLocksFile::IsRecordLocked(int32_t slot, const uint8_t* record_address) {
  CheckOpen(kClosedForRecordQueryCode);
  // One query over the other slots spares the slot-by-slot scan when none of them holds a record
  // lock.
  if (!IsLockedByOthers(slot, kRecordKind)) return false;
  for (int32_t other = 0; other < max_connections_; ++other) {
    if (other == slot || !file_.IsByteLocked(kRecordKind * max_connections_ + other)) continue;
    uint8_t address[RecordID::kSize];
    file_.DirectReadBuffer(address, RecordID::kSize, 6 * max_connections_ + RecordID::kSize * other);
    if (std::memcmp(address, record_address, RecordID::kSize) == 0) return true;
  }
  return false;
}

}  // namespace roz
