/*
 * Forwards stream calls to an inner memory stream until Write finds the data too large, then
 * copies content and position into a temporary file and forwards to that from then on.
 */
#include "engine/core/streams/temporary_stream.h"

namespace roz {

TABSTemporaryStream::TABSTemporaryStream(KeepInMemory keep_in_memory)
    : memory_stream_(std::make_unique<TABSMemoryStream>()), keep_in_memory_(keep_in_memory == KeepInMemory::Yes) {}

TABSStream& TABSTemporaryStream::Inner() {
  if (in_memory_) return *memory_stream_;
  return *file_stream_;
}

void TABSTemporaryStream::SetSize(int64_t new_size) { Inner().SetSize(new_size); }

int32_t TABSTemporaryStream::Read(void* buffer, int32_t count) { return Inner().Read(buffer, count); }

int64_t TABSTemporaryStream::Seek(int64_t offset, SeekOrigin origin) { return Inner().Seek(offset, origin); }

int32_t TABSTemporaryStream::Write(const void* buffer, int32_t count) {
  // The test adds count to the size, not to the position, so overwriting can spill too: at 1048576
  // bytes, rewriting 1 byte does.
  if (in_memory_ && !keep_in_memory_ && memory_stream_->Size() + count > kSpillThreshold) {
    std::string name;
    GetTemporaryFileName(name);
    auto file = std::make_unique<TABSFileStream>(name, true, kFileModeCreate);
    file->LoadFromStream(*memory_stream_);
    file->SetPosition(memory_stream_->Position());
    // The members change only after the copy succeeds, so Inner keeps returning the memory stream
    // if the copy throws.
    file_stream_ = std::move(file);
    temporary_file_name_ = name;
    memory_stream_.reset();
    in_memory_ = false;
  }
  return Inner().Write(buffer, count);
}

}  // namespace roz
