// TABSDataSet::PositionScope: the cursor's position and current buffer put
// back as they were found, whatever the work inside raised.
#pragma once

#include "engine/core/memory/memory_manager.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/local/local_cursor.h"

namespace roz {

class TABSDataSet::PositionScope {
 public:
  explicit PositionScope(TABSLocalCursor& cursor)
      : cursor_(cursor), position_(cursor.SavePosition()), buffer_(cursor.CurrentRecordBuffer) {}
  ~PositionScope() {
    cursor_.RestorePosition(position_.get());
    cursor_.CurrentRecordBuffer = buffer_;
  }
  PositionScope(const PositionScope&) = delete;
  PositionScope& operator=(const PositionScope&) = delete;

 private:
  TABSLocalCursor& cursor_;
  MemBlock position_;
  uint8_t* buffer_;
};

}  // namespace roz
