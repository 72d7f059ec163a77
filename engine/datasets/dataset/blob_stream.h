// TABSBLOBStream: the stream a dataset hands to a BLOB field. It owns one
// engine stream of the dataset's cursor while the cursor lets it; the caller
// owns the stream.
//
// Write mode starts empty without marking anything modified, so that a
// stream freed without writing leaves the field as it was. Writes are
// gathered into whole blocks before they reach the engine stream: small
// appends to a compressed BLOB are slow. When the cursor closes the engine
// stream first it detaches this stream, whose reads, writes and seeks then
// transfer nothing, and whose destructor no longer reaches the dataset.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/streams/stream.h"
#include "engine/datasets/local/local_blob_stream.h"
#include "platform/db/blob_field_stream.h"
#include "platform/db/field.h"

namespace roz {

class TABSDataSet;

class TABSBLOBStream final : public TABSStream, public platform::BlobStream, public ILocalBLOBStreamOwner {
 public:
  // A mode other than Read on a read-only dataset raises 10106.
  TABSBLOBStream(platform::Field& field, platform::BlobMode mode, TABSDataSet& dataset);
  ~TABSBLOBStream() override;

  bool HasEngineStream() const { return engine_ != nullptr; }

  // TABSStream
  void SetSize(int64_t new_size) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;

  // platform::BlobStream
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, platform::SeekOrigin origin) override;
  int64_t Size() override;

  void DetachEngineStream() noexcept override;

 private:
  // Hands the gathered bytes to the engine stream; a short write raises the
  // platform's stream write error.
  void Flush();

  platform::Field& field_;
  TABSDataSet& dataset_;
  TABSLocalBLOBStream* engine_ = nullptr;  // owned by the cursor's list
  std::vector<uint8_t> pending_;
};

}  // namespace roz
