// TABSLocalBLOBStream: pass-through to the compressed stream, with the
// read-only refusals.
#include "engine/datasets/local/local_blob_stream.h"

#include "engine/core/errors/exception.h"

namespace roz {

TABSLocalBLOBStream::TABSLocalBLOBStream(std::unique_ptr<TABSCompressedBLOBStream> compressed, int32_t field_no,
                                         uint8_t open_mode, TABSCursor& cursor)
    : compressed_(std::move(compressed)), field_no_(field_no), open_mode_(open_mode), cursor_(cursor) {
  if (compressed_ == nullptr) throw EABSException(10117, "Nil pointer occured");
  BlockSize = compressed_->BlockSize;
}

TABSLocalBLOBStream::~TABSLocalBLOBStream() { DetachOwner(); }

void TABSLocalBLOBStream::DetachOwner() noexcept {
  ILocalBLOBStreamOwner* owner = owner_;
  owner_ = nullptr;
  if (owner != nullptr) owner->DetachEngineStream();
}

void TABSLocalBLOBStream::SetSize(int64_t new_size) {
  if (open_mode_ == kBlobModeRead) throw EABSException(10116, "Cannot write to read only stream");
  compressed_->SetSize(new_size);
}

int32_t TABSLocalBLOBStream::Read(void* buffer, int32_t count) { return compressed_->Read(buffer, count); }

int32_t TABSLocalBLOBStream::Write(const void* buffer, int32_t count) {
  if (open_mode_ == kBlobModeRead) throw EABSException(10115, "Cannot write to read only stream");
  return compressed_->Write(buffer, count);
}

int64_t TABSLocalBLOBStream::Seek(int64_t offset, SeekOrigin origin) { return compressed_->Seek(offset, origin); }

}  // namespace roz
