// TABSMemoryRecordManager: slots, deleted bits, navigation and record numbers.
#include "engine/storage/memory/memory_record_manager.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/core/memory/scope_guard.h"

namespace roz {

namespace {

// Keeps an in-memory table's records in one flat array with a deleted bit per slot, and finds them
// by slot, by step or by record number. Inserts go after the last live slot and deletes only set a
// bit, so navigation and counting read the bits a 64-bit word at a time. Bounds, record count and
// bits must change together. An operation that may still fail takes an undo point first; the first
// slot it changes is then noted, and a restore puts that slot and the counters back.
constexpr int64_t kMaxSlots = std::numeric_limits<int32_t>::max();

// A record size of 0, or a table that cannot grow any more.
constexpr int32_t kRecordSizeCode = 10011;

int64_t WordCount(int64_t slots) { return (slots + 63) / 64; }

}  // namespace

// A step below 1 becomes 1, because Grow on an empty array adds exactly the step and would
// otherwise stay at 0 slots.
TABSMemoryRecordManager::TABSMemoryRecordManager(int32_t record_buffer_size, int32_t grow_step)
    : grow_step_(std::max(grow_step, 1)) {
  if (record_buffer_size <= 0 && !DesignModeFlag) {
    throw EABSException(kRecordSizeCode, "Invalid record size = %d", {record_buffer_size});
  }
  RecordBufferSize = record_buffer_size;
}

TABSMemoryRecordManager::~TABSMemoryRecordManager() = default;

void TABSMemoryRecordManager::EmptyTable(int32_t) {
  records_.reset();
  deleted_bits_.reset();
  capacity_ = 0;
  RecordCount = 0;
  first_slot_ = 0;
  last_slot_ = 0;
  // An undo point left open would let a later restore bring back bounds and counts of records
  // whose memory is gone.
  undo_.Open = false;
}

bool TABSMemoryRecordManager::Deleted(int64_t slot) const {
  return (DeletedWord(slot / 64) >> (slot % 64)) & 1u;
}

// Loading little-endian makes bit slot % 64 of the word the same bit that SetDeleted reaches by
// byte: slot 70 is bit 6 of word 1 and also bit 6 of byte 8.
uint64_t TABSMemoryRecordManager::DeletedWord(int64_t word) const {
  return LoadLE<uint64_t>(deleted_bits_.get() + word * 8);
}

void TABSMemoryRecordManager::SetDeleted(int64_t slot, bool deleted) {
  uint8_t& byte = deleted_bits_.get()[slot / 8];
  const auto mask = static_cast<uint8_t>(1u << (slot % 8));
  byte = deleted ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

// The count is tested first because an empty table keeps both bounds at 0 and may have no bit
// array at all.
bool TABSMemoryRecordManager::IsLive(int64_t slot) const {
  return RecordCount > 0 && slot >= first_slot_ && slot <= last_slot_ && !Deleted(slot);
}

const uint8_t* TABSMemoryRecordManager::RecordAt(int64_t slot) const { return IsLive(slot) ? Slot(slot) : nullptr; }

void TABSMemoryRecordManager::Grow() {
  if (capacity_ >= kMaxSlots) throw EABSException(kRecordSizeCode, "Invalid record size = %d", {RecordBufferSize});
  // Geometric growth keeps a long run of inserts linear; GrowStep is the least.
  int64_t wanted = capacity_ + std::max<int64_t>(grow_step_, capacity_ / 2);
  // With a step of 1000 the capacity runs 1000, 2000, 3000, 4500; the cap keeps slot numbers
  // within int32_t.
  wanted = std::min(wanted, kMaxSlots);
  int64_t record_bytes = std::max<int64_t>(wanted * RecordBufferSize, 1);
  // The new bits must be clear: those slots hold no record yet and none was deleted.
  uint8_t* bits = deleted_bits_.release();
  // The block is out of its owner while it may move; the guard hands back whatever the pointer
  // holds at exit, also when a later allocation throws.
  ScopeGuard keep_bits([this, &bits] { deleted_bits_.reset(bits); });
  if (bits == nullptr) {
    bits = static_cast<uint8_t*>(MemoryManager().AllocMem(WordCount(wanted) * 8));
  } else {
    MemoryManager().ReallocMemZero(bits, WordCount(wanted) * 8);
  }
  uint8_t* records = records_.release();
  ScopeGuard keep_records([this, &records] { records_.reset(records); });
  if (records == nullptr) {
    records = static_cast<uint8_t*>(MemoryManager().GetMem(record_bytes));
  } else {
    MemoryManager().ReallocMem(records, ZeroTail::No, record_bytes);
  }
  // Set only after both blocks have grown, so a failed allocation leaves the old capacity, which
  // both blocks still cover.
  capacity_ = static_cast<int32_t>(wanted);
}

void TABSMemoryRecordManager::SaveUndoPoint() {
  if (undo_bytes_ == nullptr && RecordBufferSize > 0) undo_bytes_ = MakeMemBlock(RecordBufferSize);
  undo_.Open = true;
  undo_.Slot = -1;
  undo_.BytesKept = false;
  undo_.FirstSlot = first_slot_;
  undo_.LastSlot = last_slot_;
  undo_.NoDeletions = no_deletions_;
  undo_.RecordCount = RecordCount;
  undo_.ChangeCount = ChangeCount;
}

// Only the first slot of an operation is noted. Inserts and deletes skip the bytes: an insert's
// slot held no live record, and a delete changes nothing but the bit.
void TABSMemoryRecordManager::NoteSlot(int64_t slot, bool keep_bytes) {
  if (!undo_.Open || undo_.Slot != -1) return;
  undo_.Slot = slot;
  undo_.SlotDeleted = Deleted(slot);
  undo_.BytesKept = keep_bytes && undo_bytes_ != nullptr;
  if (undo_.BytesKept) std::memcpy(undo_bytes_.get(), Slot(slot), static_cast<size_t>(RecordBufferSize));
}

// A grown array is not shrunk back; the restored bounds simply exclude the new slots.
void TABSMemoryRecordManager::RestoreUndoPoint() noexcept {
  if (!undo_.Open) return;
  undo_.Open = false;
  if (undo_.Slot >= 0 && undo_.Slot < capacity_) {
    if (undo_.BytesKept) std::memcpy(Slot(undo_.Slot), undo_bytes_.get(), static_cast<size_t>(RecordBufferSize));
    SetDeleted(undo_.Slot, undo_.SlotDeleted);
  }
  first_slot_ = undo_.FirstSlot;
  last_slot_ = undo_.LastSlot;
  no_deletions_ = undo_.NoDeletions;
  RecordCount = undo_.RecordCount;
  ChangeCount = undo_.ChangeCount;
}

bool TABSMemoryRecordManager::InsertRecord(int32_t, const uint8_t* buffer, RecordID& record_id) {
  int64_t slot = RecordCount != 0 ? int64_t{last_slot_} + 1 : 0;
  // Growing comes before NoteSlot, which reads the slot's deleted bit and so needs the slot to
  // exist.
  if (slot >= capacity_) Grow();
  NoteSlot(slot, false);
  std::memcpy(Slot(slot), buffer, static_cast<size_t>(RecordBufferSize));
  SetDeleted(slot, false);
  ++RecordCount;
  if (slot < first_slot_) first_slot_ = static_cast<int32_t>(slot);
  if (slot > last_slot_) last_slot_ = static_cast<int32_t>(slot);
  ++ChangeCount;
  record_id = RecordID{static_cast<uint32_t>(slot), 0};
  return true;
}

bool TABSMemoryRecordManager::UpdateRecord(int32_t, const uint8_t* buffer, RecordID record_id) {
  int64_t slot = static_cast<int32_t>(record_id.PageNo);
  if (!IsLive(slot)) return false;
  NoteSlot(slot, true);
  std::memcpy(Slot(slot), buffer, static_cast<size_t>(RecordBufferSize));
  ++ChangeCount;
  return true;
}

bool TABSMemoryRecordManager::DeleteRecord(int32_t, RecordID record_id) {
  int64_t slot = static_cast<int32_t>(record_id.PageNo);
  if (!IsLive(slot)) return false;
  NoteSlot(slot, false);
  SetDeleted(slot, true);
  --RecordCount;
  if (RecordCount > 0) {
    // Records remain, so the search finds a live slot and cannot return -1. With live slots 0, 3
    // and 9, deleting 0 moves the first slot to 3.
    if (slot == first_slot_) first_slot_ = static_cast<int32_t>(NextLive(slot));
    if (slot == last_slot_) last_slot_ = static_cast<int32_t>(PriorLive(slot));
  } else {
    first_slot_ = 0;
    last_slot_ = 0;
  }
  no_deletions_ = false;
  ++ChangeCount;
  return true;
}

// Shifting out the bits below s leaves the trailing zeros as the distance to the next live slot.
// From slot 4 with 5 to 69 deleted, word 0 gives nothing, s becomes 64, and word 1 has 6 trailing
// zeros, so slot 70 is found.
int64_t TABSMemoryRecordManager::NextLive(int64_t slot) const {
  int64_t s = slot + 1;
  if (s < first_slot_) s = first_slot_;
  while (s <= last_slot_) {
    uint64_t live = ~DeletedWord(s / 64) >> (s % 64);
    if (live != 0) {
      int64_t found = s + std::countr_zero(live);
      // Slots above the last one that were never used have clear bits and look live, hence the
      // test against the bound.
      return found <= last_slot_ ? found : -1;
    }
    s = (s / 64 + 1) * 64;
  }
  return -1;
}

// The mirror of NextLive: the shift brings slot s to the top bit, so leading zeros are the
// distance down. For s = 69 the shift is 58; if 64 to 69 are all deleted, the search goes on at
// 63.
int64_t TABSMemoryRecordManager::PriorLive(int64_t slot) const {
  int64_t s = slot - 1;
  if (s > last_slot_) s = last_slot_;
  while (s >= first_slot_ && s >= 0) {
    int shift = 63 - static_cast<int>(s % 64);
    uint64_t live = ~DeletedWord(s / 64) << shift;
    if (live != 0) {
      int64_t found = s - std::countl_zero(live);
      return found >= first_slot_ ? found : -1;
    }
    s = (s / 64) * 64 - 1;
  }
  return -1;
}

// On a result other than grOK the position and the buffer stay as they were. Next and prior may
// start from a deleted slot, so a cursor whose record went can still move; grmCurrent needs a live
// one.
void TABSMemoryRecordManager::GetRecordByMode(int32_t, TABSNavigationInfo& info) {
  info.Result = grOK;
  int64_t found = -1;
  if (RecordCount == 0) {
    info.Result = grEOF;
  } else if (info.Bof) {
    if (info.Mode == grmNext) {
      found = first_slot_;
      info.Bof = false;
    } else {
      info.Result = info.Mode == grmCurrent ? grError : grBOF;
    }
  } else if (info.Eof) {
    if (info.Mode == grmPrior) {
      found = last_slot_;
      info.Eof = false;
    } else {
      info.Result = info.Mode == grmCurrent ? grError : grEOF;
    }
  } else {
    int64_t s = static_cast<int32_t>(info.Position.PageNo);
    switch (info.Mode) {
      case grmCurrent:
        if (IsLive(s)) {
          found = s;
        } else {
          info.Result = grError;
        }
        break;
      case grmNext:
        found = s >= int64_t{capacity_} - 1 ? -1 : NextLive(s);
        if (found < 0) info.Result = grEOF;
        break;
      case grmPrior:
        found = s < 1 ? -1 : PriorLive(s);
        if (found < 0) info.Result = grBOF;
        break;
    }
  }
  if (info.Result != grOK) return;
  info.Position = RecordID{static_cast<uint32_t>(found), 0};
  if (info.Buffer != nullptr) std::memcpy(info.Buffer, Slot(found), static_cast<size_t>(RecordBufferSize));
}

int32_t TABSMemoryRecordManager::CompareRecordIDs(RecordID a, RecordID b) {
  auto slot_a = static_cast<int32_t>(a.PageNo);
  auto slot_b = static_cast<int32_t>(b.PageNo);
  return slot_a < slot_b ? -1 : slot_a > slot_b ? 1 : 0;
}

int64_t TABSMemoryRecordManager::EstimateRecNo(int32_t, RecordID record_id) {
  int64_t slot = static_cast<int32_t>(record_id.PageNo);
  if (RecordCount == 0 || slot < first_slot_ || slot > last_slot_) return -1;
  if (RecordCount == 1) return 1;
  double estimate = static_cast<double>(slot - first_slot_) / static_cast<double>(RecordCount) *
                    static_cast<double>(last_slot_ - first_slot_);
  return std::clamp<int64_t>(std::llround(estimate) + 1, 1, RecordCount);
}

int64_t TABSMemoryRecordManager::RecNoToSlot(int64_t n) const {
  if (n < 0 || n >= RecordCount) return -1;
  // Until the first deletion, records fill the slots from 0 without gaps, so n is the slot itself.
  if (no_deletions_) return n;
  // Whole words while the live slots counted stay at or below n, then the
  // word that holds the record bit by bit.
  int64_t remaining = n;
  for (int64_t word = 0; word < WordCount(capacity_); ++word) {
    uint64_t live = ~DeletedWord(word);
    int64_t count = std::popcount(live);
    if (count <= remaining) {
      remaining -= count;
      continue;
    }
    // With slots 2 and 5 deleted, n = 4 passes live bits 0, 1, 3 and 4 and stops at 6. The
    // countdown runs only on live bits.
    for (int bit = 0; bit < 64; ++bit) {
      if (((live >> bit) & 1u) != 0 && remaining-- == 0) return word * 64 + bit;
    }
  }
  return -1;
}

int64_t TABSMemoryRecordManager::SlotToRecNo(int64_t slot) const {
  if (slot < 0 || slot >= capacity_) return -1;
  if (no_deletions_) return slot + 1;
  if (RecordCount == 0) return 0;
  // Slots above LastSlot hold no record, whatever their bits say.
  int64_t last = std::min<int64_t>(slot, last_slot_);
  int64_t count = 0;
  for (int64_t word = 0; word < last / 64; ++word) count += std::popcount(~DeletedWord(word));
  // The slot itself is counted too: for slot 69, six bits of word 1 are taken with mask 0x3F. All
  // 64 bits need their own case, as shifting a 64-bit value by 64 is undefined.
  int bits = static_cast<int>(last % 64) + 1;
  uint64_t mask = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
  count += std::popcount(~DeletedWord(last / 64) & mask);
  return count;
}

}  // namespace roz
