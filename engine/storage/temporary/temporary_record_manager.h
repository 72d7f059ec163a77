// TABSTemporaryRecordManager: the append-only records of a temporary table.
//
// Records are kept whole in record-buffer form. The first MaxInMemory of
// them (a tenth of the available memory) live in one memory block; record
// n at or above MaxInMemory lives in an unnamed spill file at byte
// (n - MaxInMemory) x RecordSize, written through a buffer of at least
// 64 KiB and read with read-ahead. In-memory mode keeps every record in the
// block. The RecordID of a record is its 0-based insertion number as a
// little-endian 48-bit number in the 6 bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/streams/file_stream.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/storage/table/table_data.h"
#include "engine/storage/temporary/temporary_page_manager.h"

namespace roz {

// The insertion number of a temporary record and back.
int64_t TemporaryRecordNo(RecordID record_id);
RecordID TemporaryRecordID(int64_t record_no);

// How a temporary record manager holds its records.
struct TABSTemporaryRecordOptions {
  int32_t WriteBufferRecords = 10;  // the least; raised to fill 64 KiB
  int32_t GrowBy = 1000;            // the least growth of the memory block
  TTempPagesInMemory InMemory = TTempPagesInMemory::No;
};

class TABSTemporaryRecordManager : public TABSBaseRecordManager {
 public:
  static constexpr int64_t kMinBufferBytes = 65536;
  // The first memory block: this many bytes, at least this many records.
  static constexpr int64_t kFirstBlockBytes = 4096;
  static constexpr int64_t kFirstBlockRecords = 16;

  // A record size of 0 raises 10124.
  TABSTemporaryRecordManager(int32_t record_size, const TABSTemporaryRecordOptions& options);
  ~TABSTemporaryRecordManager() override;

  // Keeps the first memory block for the next rows.
  void EmptyTable(int32_t session_id) override;
  // Appends; any failure answers False and keeps no part of the record.
  bool InsertRecord(int32_t session_id, const uint8_t* buffer, RecordID& record_id) override;
  // Temporary records are never changed or removed.
  bool UpdateRecord(int32_t session_id, const uint8_t* buffer, RecordID record_id) override;
  bool DeleteRecord(int32_t session_id, RecordID record_id) override;
  void GetRecordByMode(int32_t session_id, TABSNavigationInfo& info) override;
  int32_t CompareRecordIDs(RecordID a, RecordID b) override;
  int64_t EstimateRecNo(int32_t session_id, RecordID record_id) override;

  // Reads record n into the buffer; raises on a failed read.
  void ReadRecord(int64_t n, uint8_t* buffer);

  // The counts before an append, put back when the operation failed.
  void SaveUndoPoint();
  void RestoreUndoPoint() noexcept;
  // The operation succeeded: nothing to put back.
  void ReleaseUndoPoint() noexcept { undo_.Open = false; }

  int32_t RecordSize() const { return record_size_; }
  int32_t MaxInMemory() const { return max_in_memory_; }
  int32_t InMemoryCount() const { return in_memory_count_; }
  int32_t MemoryCapacity() const { return memory_capacity_; }
  int32_t PendingCount() const { return pending_count_; }
  int32_t WriteBufferRecords() const { return write_buffer_records_; }
  bool InMemory() const { return in_memory_; }
  int64_t RecordsInFile() const { return RecordCount - in_memory_count_; }
  bool HasSpillFile() const { return spill_ != nullptr; }
  // Write operations on the spill file so far (each a whole buffer).
  int64_t SpillWrites() const { return spill_writes_; }
  int64_t SpillReads() const { return spill_reads_; }

  // A tenth of the available memory in records, clamped to 0..INT32_MAX.
  static int32_t ComputeMaxInMemory(int32_t record_size);

 private:
  void Append(const uint8_t* buffer);
  void GrowBlock();
  uint8_t* InMemoryRecord(int64_t n) const;
  void FlushPending();
  int64_t FileOffset(int64_t n) const { return (n - max_in_memory_) * record_size_; }
  TABSFileStream& SpillStream();

  int32_t record_size_;
  int32_t write_buffer_records_;
  int32_t in_memory_count_ = 0;
  // The records in memory, in blocks that are added and never moved:
  // growing one block would copy every record held so far at each step.
  struct Chunk {
    MemBlock Block;
    int64_t First = 0;  // record number of the block's first record
  };
  std::vector<Chunk> chunks_;
  int32_t memory_capacity_ = 0;
  MemBlock write_buffer_;
  int32_t pending_count_ = 0;
  std::unique_ptr<TABSFileStream> spill_;
  int32_t max_in_memory_;
  int32_t grow_by_;
  bool in_memory_;

  // Read-ahead of the spill file: records read_first_ .. read_first_ + read_count_ - 1.
  MemBlock read_buffer_;
  int64_t read_first_ = 0;
  int32_t read_count_ = 0;

  int64_t spill_writes_ = 0;
  int64_t spill_reads_ = 0;

  struct UndoPoint {
    bool Open = false;
    int64_t RecordCount = 0;
    int32_t InMemoryCount = 0;
    int32_t PendingCount = 0;
  } undo_;
};

}  // namespace roz
