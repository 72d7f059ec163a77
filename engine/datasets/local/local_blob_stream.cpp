// TABSLocalBLOBStream: pass-through to the compressed stream, with the
// read-only refusals.
#include "engine/datasets/local/local_blob_stream.h"

#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"

namespace roz {

namespace {

constexpr int32_t kNilCompressedCode = 10117;
constexpr int32_t kReadOnlySetSizeCode = 10116;
constexpr int32_t kReadOnlyWriteCode = 10115;

constexpr const char* kReadOnlyMessage = "Cannot write to read only stream";

}  // namespace

TABSLocalBLOBStream::TABSLocalBLOBStream(std::unique_ptr<TABSCompressedBLOBStream> compressed, int32_t field_no,
                                         uint8_t open_mode, TABSCursor& cursor)
    : compressed_(std::move(compressed)), field_no_(field_no), open_mode_(open_mode), cursor_(cursor) {
  // The test looks at the member, since the parameter has been moved from, and must precede the
  // BlockSize read below.
  if (compressed_ == nullptr) ThrowNilPointer(kNilCompressedCode);
  BlockSize = compressed_->BlockSize;
}

// The owner is told while compressed_ still exists, because members are destroyed only after this
// body.
TABSLocalBLOBStream::~TABSLocalBLOBStream() { DetachOwner(); }

void TABSLocalBLOBStream::DetachOwner() noexcept {
  // owner_ is cleared before the call, so a DetachOwner reached again from the callback finds null
  // and does nothing. A repeated call is harmless for the same reason.
  ILocalBLOBStreamOwner* owner = owner_;
  owner_ = nullptr;
  if (owner != nullptr) owner->DetachEngineStream();
}

void TABSLocalBLOBStream::SetSize(int64_t new_size) {
  // Only mode 1 is refused, before the compressed stream is touched; modes 0 and 2 pass. Write
  // makes the same test under its own code.
  if (open_mode_ == kBlobModeRead) throw EABSException(kReadOnlySetSizeCode, kReadOnlyMessage);
  compressed_->SetSize(new_size);
}

int32_t TABSLocalBLOBStream::Read(void* buffer, int32_t count) { return compressed_->Read(buffer, count); }

int32_t TABSLocalBLOBStream::Write(const void* buffer, int32_t count) {
  if (open_mode_ == kBlobModeRead) throw EABSException(kReadOnlyWriteCode, kReadOnlyMessage);
  return compressed_->Write(buffer, count);
}

int64_t TABSLocalBLOBStream::Seek(int64_t offset, SeekOrigin origin) { return compressed_->Seek(offset, origin); }

}  // namespace roz
