// TABSDatabaseJournalTarget: the journal's view of a database file, so
// that a commit's pre-images are read from and restored into the file as
// stored (enciphered pages stay enciphered).
#pragma once

#include "engine/storage/file/database_file.h"
#include "engine/storage/file/journal.h"

namespace roz {

class TABSDatabaseJournalTarget : public TABSJournalTarget {
 public:
  explicit TABSDatabaseJournalTarget(TABSDatabaseFile& file) : file_(file) {}
  void ReadAt(void* buffer, int64_t offset, int32_t count) override {
    file_.ReadBuffer(buffer, kTargetReadCode, offset, count);
  }
  void WriteAt(const void* buffer, int64_t offset, int32_t count) override {
    file_.WriteBuffer(buffer, kTargetWriteCode, offset, count);
  }
  void SyncData() override { file_.FlushFileBuffers(); }

 private:
  static constexpr int32_t kTargetReadCode = 10474;
  static constexpr int32_t kTargetWriteCode = 10475;

  TABSDatabaseFile& file_;
};

}  // namespace roz
