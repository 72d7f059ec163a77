// TABSLocalBLOBStream: the engine-side stream over one BLOB value of a
// cursor's current record, and the interface through which the cursor
// speaks to the dataset stream that wraps it.
//
// The storage engine makes the stream (TABSTableData::OpenBlob) and the
// cursor keeps it in its list until the field's BLOB is closed. Reads,
// writes, seeks and size changes pass to the compressed stream it owns; a
// stream opened for reading refuses writes and size changes. Modified is set
// by the owner after a write that transferred data, so that a stream opened
// and closed without writing stores nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/compression/compressed_blob_stream.h"
#include "engine/core/services/sql_services.h"

namespace roz {

// BLOB open modes.
inline constexpr uint8_t kBlobModeWrite = 0;
inline constexpr uint8_t kBlobModeRead = 1;
inline constexpr uint8_t kBlobModeReadWrite = 2;

inline bool IsWritableBlobMode(uint8_t mode) { return mode == kBlobModeWrite || mode == kBlobModeReadWrite; }

// The dataset-side holder of an engine stream. Its holder decides its
// lifetime; when the cursor closes the engine stream first, it detaches the
// owner, whose reads and writes then transfer nothing. An owner closes its
// field's BLOB through the cursor when it is destroyed while still attached.
class ILocalBLOBStreamOwner {
 public:
  virtual ~ILocalBLOBStreamOwner() = default;
  virtual void DetachEngineStream() noexcept = 0;
};

class TABSLocalBLOBStream final : public ILocalBLOBStream {
 public:
  TABSLocalBLOBStream(std::unique_ptr<TABSCompressedBLOBStream> compressed, int32_t field_no, uint8_t open_mode,
                      TABSCursor& cursor);
  ~TABSLocalBLOBStream() override;

  void SetSize(int64_t new_size) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;

  TABSCompressedBLOBStream& CompressedStream() override { return *compressed_; }
  int32_t FieldNo() const override { return field_no_; }
  uint8_t OpenMode() const override { return open_mode_; }
  TABSCursor& Cursor() const override { return cursor_; }

  ILocalBLOBStreamOwner* Owner() const { return owner_; }
  void SetOwner(ILocalBLOBStreamOwner* owner) { owner_ = owner; }
  // Tells the owner that this stream goes away and forgets it.
  void DetachOwner() noexcept;

 private:
  std::unique_ptr<TABSCompressedBLOBStream> compressed_;
  int32_t field_no_;
  uint8_t open_mode_;
  TABSCursor& cursor_;
  ILocalBLOBStreamOwner* owner_ = nullptr;  // not owned
};

}  // namespace roz
