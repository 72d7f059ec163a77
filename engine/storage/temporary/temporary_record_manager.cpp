// TABSTemporaryRecordManager: appends into the memory block or the spill
// file, reads, navigation by insertion number.
#include "engine/storage/temporary/temporary_record_manager.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "engine/core/errors/exception.h"
#include "engine/core/streams/stream.h"

namespace roz {

namespace {

constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();
constexpr int64_t kMaxBufferBytes = int64_t{1} << 30;
constexpr int64_t kMaxRecordNo = (int64_t{1} << 48) - 1;

constexpr int32_t kRecordSizeCode = 10124;
constexpr int32_t kWriteCode = 10125;
constexpr int32_t kRecordCountCode = 10126;
constexpr int32_t kRetrieveCode = 10127;
constexpr int32_t kSpillSeekCode = 10128;
constexpr int32_t kReadSeekCode = 10129;
constexpr int32_t kReadCode = 10130;

}  // namespace

int64_t TemporaryRecordNo(RecordID record_id) {
  return static_cast<int64_t>(record_id.PageNo) | (static_cast<int64_t>(record_id.RecordNo) << 32);
}

RecordID TemporaryRecordID(int64_t record_no) {
  auto low = static_cast<uint64_t>(record_no) & 0xFFFFFFFFFFFFu;
  return RecordID{static_cast<uint32_t>(low), static_cast<uint16_t>(low >> 32)};
}

int32_t TABSTemporaryRecordManager::ComputeMaxInMemory(int32_t record_size) {
  if (record_size <= 0) return 0;
  int64_t records = MemoryManager().GetAvailableMemory() / 10 / record_size;
  return static_cast<int32_t>(std::clamp<int64_t>(records, 0, kMaxCount));
}

TABSTemporaryRecordManager::TABSTemporaryRecordManager(int32_t record_size, const TABSTemporaryRecordOptions& options)
    : record_size_(record_size),
      max_in_memory_(ComputeMaxInMemory(record_size)),
      grow_by_(std::max(options.GrowBy, 1)),
      in_memory_(options.InMemory == TTempPagesInMemory::Yes) {
  if (record_size <= 0) throw EABSException(kRecordSizeCode, "Invalid record size = %d", {record_size});
  RecordBufferSize = record_size;
  // One write (and one read-ahead) moves at least 64 KiB, at most 1 GiB.
  int64_t records = std::max<int64_t>(std::max(options.WriteBufferRecords, 1),
                                      (kMinBufferBytes + record_size - 1) / record_size);
  records = std::max<int64_t>(1, std::min(records, kMaxBufferBytes / record_size));
  write_buffer_records_ = static_cast<int32_t>(records);
}

TABSTemporaryRecordManager::~TABSTemporaryRecordManager() = default;

TABSFileStream& TABSTemporaryRecordManager::SpillStream() {
  if (spill_ == nullptr) {
    std::string label;
    GetTemporaryFileName(label);
    spill_ = std::make_unique<TABSFileStream>(label, true, kFileModeCreate);
  }
  return *spill_;
}

void TABSTemporaryRecordManager::EmptyTable(int32_t) {
  RecordCount = 0;
  pending_count_ = 0;
  // The first block stays for the rows that come next: a work table
  // emptied is mostly one kept for its next run, and the block is small.
  if (chunks_.size() > 1) {
    memory_capacity_ = static_cast<int32_t>(chunks_[1].First);
    chunks_.resize(1);
  } else if (chunks_.empty()) {
    memory_capacity_ = 0;
  }
  in_memory_count_ = 0;
  spill_.reset();  // the unnamed file goes with its descriptor
  read_count_ = 0;
  undo_.Open = false;
}

void TABSTemporaryRecordManager::SaveUndoPoint() {
  undo_ = {true, RecordCount, in_memory_count_, pending_count_};
}

void TABSTemporaryRecordManager::RestoreUndoPoint() noexcept {
  if (!undo_.Open) return;
  undo_.Open = false;
  RecordCount = undo_.RecordCount;
  in_memory_count_ = undo_.InMemoryCount;
  pending_count_ = undo_.PendingCount;
  // The taken-back record may have been read ahead; its number comes again.
  read_count_ = 0;
}

void TABSTemporaryRecordManager::FlushPending() {
  if (pending_count_ == 0) return;
  if (pending_count_ > write_buffer_records_) {
    throw EABSException(kRecordCountCode, "Invalid record count = %d. Limit is %d", {pending_count_, write_buffer_records_});
  }
  TABSFileStream& spill = SpillStream();
  SeekStream(spill, kSpillSeekCode, FileOffset(RecordCount - pending_count_));
  int64_t bytes = int64_t{pending_count_} * record_size_;
  if (spill.Write(write_buffer_.get(), static_cast<int32_t>(bytes)) != bytes) {
    throw EABSException(kWriteCode, "Error writing to stream");
  }
  ++spill_writes_;
  pending_count_ = 0;
  // Those records are in the file now, also for a failed operation's undo.
  if (undo_.Open && undo_.RecordCount == RecordCount) undo_.PendingCount = 0;
}

void TABSTemporaryRecordManager::GrowBlock() {
  // Most work tables hold a few rows: the first block is a few KiB, and
  // the blocks double up to the least growth, then grow by half.
  const int64_t first = std::min<int64_t>(grow_by_, std::max<int64_t>(kFirstBlockRecords, kFirstBlockBytes / record_size_));
  const int64_t growth = memory_capacity_ == 0
                             ? first
                             : std::max<int64_t>(std::min<int64_t>(grow_by_, memory_capacity_), memory_capacity_ / 2);
  int64_t wanted = int64_t{memory_capacity_} + growth;
  wanted = std::min(wanted, in_memory_ ? kMaxCount : int64_t{max_in_memory_});
  if (wanted <= memory_capacity_) throw EABSException(kRetrieveCode, "Error retreiving record");
  chunks_.push_back({MakeMemBlock((wanted - memory_capacity_) * record_size_), memory_capacity_});
  memory_capacity_ = static_cast<int32_t>(wanted);
}

uint8_t* TABSTemporaryRecordManager::InMemoryRecord(int64_t n) const {
  const Chunk& last = chunks_.back();
  if (n >= last.First) return last.Block.get() + (n - last.First) * record_size_;
  // Blocks grow by half the capacity, so there are few of them.
  auto after = std::upper_bound(chunks_.begin(), chunks_.end(), n,
                                [](int64_t number, const Chunk& chunk) { return number < chunk.First; });
  const Chunk& chunk = *std::prev(after);
  return chunk.Block.get() + (n - chunk.First) * record_size_;
}

void TABSTemporaryRecordManager::Append(const uint8_t* buffer) {
  if (RecordCount >= kMaxRecordNo) throw EABSException(kRecordCountCode, "Invalid record count = %d. Limit is %d",
                                                         {RecordCount, kMaxRecordNo});
  bool to_file = false;
  if (in_memory_count_ >= memory_capacity_) {
    if (!in_memory_ && memory_capacity_ >= max_in_memory_) {
      to_file = true;
    } else {
      GrowBlock();
    }
  }
  if (to_file) {
    // Made on the first spill: most work tables never need it. Short of
    // memory, one record at a time still works.
    if (write_buffer_ == nullptr) {
      try {
        write_buffer_ = MakeMemBlock(int64_t{write_buffer_records_} * record_size_);
      } catch (const EABSException&) {
        write_buffer_ = MakeMemBlock(record_size_);
        write_buffer_records_ = 1;
      }
    }
    SpillStream();
    if (pending_count_ >= write_buffer_records_) FlushPending();
    std::memcpy(write_buffer_.get() + int64_t{pending_count_} * record_size_, buffer,
                static_cast<size_t>(record_size_));
    ++pending_count_;
  } else {
    std::memcpy(InMemoryRecord(RecordCount), buffer, static_cast<size_t>(record_size_));
    ++in_memory_count_;
  }
  ++RecordCount;
}

bool TABSTemporaryRecordManager::InsertRecord(int32_t, const uint8_t* buffer, RecordID& record_id) {
  int64_t record_no = RecordCount;
  try {
    Append(buffer);
  } catch (...) {
    // A work table short of memory or spill room refuses the row; the
    // append kept no part of it.
    return false;
  }
  record_id = TemporaryRecordID(record_no);
  return true;
}

bool TABSTemporaryRecordManager::UpdateRecord(int32_t, const uint8_t*, RecordID) { return false; }
bool TABSTemporaryRecordManager::DeleteRecord(int32_t, RecordID) { return false; }

void TABSTemporaryRecordManager::ReadRecord(int64_t n, uint8_t* buffer) {
  if (n < 0 || n >= RecordCount) throw EABSException(kRetrieveCode, "Error retreiving record");
  if (in_memory_ || n < max_in_memory_) {
    if (n >= in_memory_count_) throw EABSException(kRetrieveCode, "Error retreiving record");
    std::memcpy(buffer, InMemoryRecord(n), static_cast<size_t>(record_size_));
    return;
  }
  int64_t first_pending = RecordCount - pending_count_;
  if (n >= first_pending) {
    // Still in the write buffer: no need to touch the file.
    std::memcpy(buffer, write_buffer_.get() + (n - first_pending) * record_size_, static_cast<size_t>(record_size_));
    return;
  }
  if (spill_ == nullptr) throw EABSException(kRetrieveCode, "Error retreiving record");
  if (read_buffer_ == nullptr) {
    try {
      read_buffer_ = MakeMemBlock(int64_t{write_buffer_records_} * record_size_);
    } catch (const EABSException&) {
      // Short of memory: no read-ahead, the record is read by itself.
      SeekStream(*spill_, kReadSeekCode, FileOffset(n));
      ReadStreamBuffer(buffer, record_size_, *spill_, kReadCode);
      ++spill_reads_;
      return;
    }
  }
  if (n < read_first_ || n >= read_first_ + read_count_) {
    // Read ahead in the direction of the walk: backward when the record
    // just before the cached ones is wanted.
    int64_t start = n;
    if (read_count_ > 0 && n == read_first_ - 1) start = std::max<int64_t>(max_in_memory_, n - write_buffer_records_ + 1);
    int64_t count = std::min<int64_t>(write_buffer_records_, first_pending - start);
    read_count_ = 0;
    SeekStream(*spill_, kReadSeekCode, FileOffset(start));
    ReadStreamBuffer(read_buffer_.get(), static_cast<int32_t>(count * record_size_), *spill_, kReadCode);
    ++spill_reads_;
    read_first_ = start;
    read_count_ = static_cast<int32_t>(count);
  }
  std::memcpy(buffer, read_buffer_.get() + (n - read_first_) * record_size_, static_cast<size_t>(record_size_));
}

void TABSTemporaryRecordManager::GetRecordByMode(int32_t, TABSNavigationInfo& info) {
  info.Result = grOK;
  int64_t n = TemporaryRecordNo(info.Position);
  if (RecordCount == 0) {
    info.Result = grEOF;
    return;
  }
  if (info.Bof) {
    if (info.Mode == grmNext) {
      n = 0;
      info.Bof = false;
    } else {
      info.Result = info.Mode == grmCurrent ? grError : grBOF;
    }
  } else if (info.Eof) {
    if (info.Mode == grmPrior) {
      n = RecordCount - 1;
      info.Eof = false;
    } else {
      info.Result = info.Mode == grmCurrent ? grError : grEOF;
    }
  } else {
    switch (info.Mode) {
      case grmCurrent:
        if (n < 0 || n >= RecordCount) info.Result = grError;
        break;
      case grmNext:
        if (n >= RecordCount - 1) {
          info.Result = grEOF;
        } else {
          ++n;
        }
        break;
      case grmPrior:
        if (n <= 0) {
          info.Result = grBOF;
        } else {
          --n;
        }
        break;
    }
  }
  if (info.Result != grOK) return;
  try {
    if (info.Buffer != nullptr) ReadRecord(n, info.Buffer);
  } catch (const EABSException&) {
    info.Result = grError;
    return;
  }
  info.Position = TemporaryRecordID(n);
}

int32_t TABSTemporaryRecordManager::CompareRecordIDs(RecordID a, RecordID b) {
  int64_t na = TemporaryRecordNo(a);
  int64_t nb = TemporaryRecordNo(b);
  return na < nb ? -1 : na > nb ? 1 : 0;
}

int64_t TABSTemporaryRecordManager::EstimateRecNo(int32_t, RecordID record_id) {
  int64_t n = TemporaryRecordNo(record_id);
  return n < RecordCount ? n + 1 : -1;
}

}  // namespace roz
