// TABSRecordBufferScope: a cursor reading into and writing from another
// record buffer for a while, given the buffer it had back when the scope
// ends, whatever the work inside raised.
//
// The buffer lent is the caller's, or a scratch record of the scope's own
// (RecordSize bytes, zeroed), freed through the cursor (which drops the
// BLOB data it keeps for a record) after the cursor has its own back, or
// a scratch record the caller keeps for the next scope.
#pragma once

#include <cstdint>

#include "engine/core/cursor/cursor.h"

namespace roz {

class TABSRecordBufferScope {
 public:
  struct TScratch {};
  // Whether a scratch record is lent at once or only kept for Lend.
  enum class TLend { Now, Later };

  // Points the cursor at buffer.
  TABSRecordBufferScope(TABSCursor& cursor, uint8_t* buffer) noexcept
      : cursor_(cursor), buffer_(buffer), saved_(cursor.CurrentRecordBuffer) {
    cursor_.CurrentRecordBuffer = buffer_;
  }
  // Points the cursor at a scratch record, now or at each Lend (a writer
  // lends it per operation): `kept` where given (RecordSize bytes that the
  // caller keeps and frees), else one of the scope's own.
  TABSRecordBufferScope(TABSCursor& cursor, TScratch, TLend lend = TLend::Now, uint8_t* kept = nullptr)
      : cursor_(cursor),
        buffer_(kept != nullptr ? kept : cursor.AllocRecordBuffer()),
        saved_(cursor.CurrentRecordBuffer),
        owned_(kept == nullptr) {
    if (lend == TLend::Now) cursor_.CurrentRecordBuffer = buffer_;
  }
  ~TABSRecordBufferScope() {
    cursor_.CurrentRecordBuffer = saved_;
    if (owned_) cursor_.FreeRecordBuffer(buffer_);
  }
  TABSRecordBufferScope(const TABSRecordBufferScope&) = delete;
  TABSRecordBufferScope& operator=(const TABSRecordBufferScope&) = delete;

  // Points the cursor at the scope's buffer (again).
  uint8_t* Lend() noexcept {
    cursor_.CurrentRecordBuffer = buffer_;
    return buffer_;
  }
  uint8_t* Buffer() const noexcept { return buffer_; }

 private:
  TABSCursor& cursor_;
  uint8_t* buffer_;
  uint8_t* saved_;
  bool owned_ = false;
};

}  // namespace roz
