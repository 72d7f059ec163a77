/*
 * Buffers writes between a BLOB field and the engine stream that the dataset opens for it. Writes
 * gather in one pending block; reading, seeking, resizing and asking the size flush that block
 * first, so the engine stream's position and length include it. The 64-bit platform calls are cut
 * into 32-bit engine calls. Once the engine stream is gone, through a detach or because none was
 * opened, the calls return zero or do nothing.
 */
#include "engine/datasets/dataset/blob_stream.h"

#include <algorithm>

#include "engine/core/errors/exception.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/local/local_cursor.h"
#include "platform/os/errors.h"

namespace roz {

namespace {

constexpr int32_t kReadOnlyDataSetCode = 10106;

}  // namespace

TABSBLOBStream::TABSBLOBStream(platform::Field& field, platform::BlobMode mode, TABSDataSet& dataset)
    : field_(field), dataset_(dataset) {
  if (mode != platform::BlobMode::Read && dataset.ReadOnly()) {
    throw EABSException(kReadOnlyDataSetCode, "Dataset is in read only mode");
  }
  ILocalBLOBStream* opened = dataset.OpenFieldBlob(field, mode);
  engine_ = dynamic_cast<TABSLocalBLOBStream*>(opened);
  if (engine_ == nullptr) return;
  // At least 1: with a block of 0 the loop in Write would take no bytes per turn and never end.
  BlockSize = std::max(engine_->BlockSize, 1);
  engine_->SetOwner(this);
  // Directly on the engine stream: starting empty is no change of its own.
  if (mode == platform::BlobMode::Write) engine_->SetSize(engine_->Seek(0, SeekOrigin::Current));
}

TABSBLOBStream::~TABSBLOBStream() {
  if (engine_ == nullptr) return;
  try {
    // Comes before Modified is read below, because a flush that writes bytes sets it.
    Flush();
  } catch (const std::exception& error) {
    // The bytes that did not reach the engine are lost; say so.
    try {
      dataset_.ReportException(error);
    } catch (...) {
    }
  }
  TABSLocalBLOBStream* engine = engine_;
  const bool modified = engine->Modified;
  // The owner is cleared before the close, so that closing the engine stream cannot call
  // DetachEngineStream on an object under destruction. Modified was saved above because the engine
  // stream is not touched after the close.
  engine->SetOwner(nullptr);
  engine_ = nullptr;
  try {
    dataset_.CloseFieldBlob(field_);
    if (modified) {
      field_.SetModified(true);
      dataset_.SendDataEvent(platform::DataEvent::FieldChange, &field_);
    }
  } catch (const std::exception& error) {
    try {
      dataset_.ReportException(error);
    } catch (...) {
    }
  }
}

void TABSBLOBStream::DetachEngineStream() noexcept {
  // What was gathered still goes in before the cursor stores the stream.
  try {
    Flush();
  } catch (...) {
  }
  engine_ = nullptr;
  pending_.clear();
}

void TABSBLOBStream::Flush() {
  if (pending_.empty() || engine_ == nullptr) return;
  const auto count = static_cast<int32_t>(pending_.size());
  const int32_t written = engine_->Write(pending_.data(), count);
  // Cleared before the short write is raised, so a later flush, such as the destructor's, does not
  // send the same bytes again.
  pending_.clear();
  if (written > 0) engine_->Modified = true;
  if (written != count) throw platform::EStreamError("Stream write error");
}

void TABSBLOBStream::SetSize(int64_t new_size) {
  if (engine_ == nullptr) return;
  Flush();
  engine_->SetSize(new_size);
  // A resize the engine did not carry out in full does not mark the field's data as changed.
  if (engine_->Size() == new_size) engine_->Modified = true;
}

int32_t TABSBLOBStream::Read(void* buffer, int32_t count) {
  if (engine_ == nullptr) return 0;
  Flush();
  return engine_->Read(buffer, count);
}

int32_t TABSBLOBStream::Write(const void* buffer, int32_t count) {
  if (engine_ == nullptr || count <= 0) return 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  const auto block = static_cast<size_t>(BlockSize);
  if (pending_.capacity() < block) pending_.reserve(block);
  size_t left = static_cast<size_t>(count);
  while (left > 0) {
    // Fills the current block, then whole blocks, and keeps the rest. With a block of 100 and 70
    // bytes pending, a write of 250 takes 30, 100 and 100, each followed by a flush, and leaves 20
    // pending.
    const size_t take = std::min(left, block - pending_.size());
    pending_.insert(pending_.end(), bytes, bytes + take);
    bytes += take;
    left -= take;
    if (pending_.size() == block) Flush();
  }
  return count;
}

int64_t TABSBLOBStream::Seek(int64_t offset, SeekOrigin origin) {
  if (engine_ == nullptr) return 0;
  // The pending bytes belong at the position before the move.
  Flush();
  return engine_->Seek(offset, origin);
}

int64_t TABSBLOBStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (done < count) {
    // A count of 3,000,000,000 goes as 2,147,483,647 and then 852,516,353. A short read does not
    // end the loop; only one that gives nothing does.
    const auto chunk = static_cast<int32_t>(std::min<int64_t>(count - done, INT32_MAX));
    const int32_t read = Read(static_cast<void*>(bytes + done), chunk);
    if (read <= 0) break;
    done += read;
  }
  return done;
}

int64_t TABSBLOBStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    const auto chunk = static_cast<int32_t>(std::min<int64_t>(count - done, INT32_MAX));
    const int32_t written = Write(static_cast<const void*>(bytes + done), chunk);
    if (written <= 0) break;
    done += written;
  }
  return done;
}

int64_t TABSBLOBStream::Seek(int64_t offset, platform::SeekOrigin origin) {
  switch (origin) {
    case platform::SeekOrigin::Begin: return Seek(offset, SeekOrigin::Beginning);
    case platform::SeekOrigin::Current: return Seek(offset, SeekOrigin::Current);
    case platform::SeekOrigin::End: return Seek(offset, SeekOrigin::End);
  }
  return 0;
}

int64_t TABSBLOBStream::Size() {
  if (engine_ == nullptr) return 0;
  Flush();
  return engine_->Size();
}

}  // namespace roz
