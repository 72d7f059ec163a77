// The disk BLOB manager: values loaded per record buffer, stored small or
// large in BLOB pages, deleted with their records.
#include "engine/storage/disk/disk_blob_manager.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/core/containers/bit_array.h"
#include "engine/core/values/data_types.h"
#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/core/services/sql_services.h"
#include "engine/core/streams/memory_stream.h"
#include "engine/core/streams/stream.h"
#include "engine/storage/disk/blob_page.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/table/blob_opening.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/pages/page_pin.h"

namespace roz {

namespace {

// Holds blob values in memory between record buffers and blob pages. A blob field's slot in the
// buffer is an address followed by a 32-bit handle, and the handle finds the loaded value in
// `records_`. Reads go through Load, which fetches the value by its address when no handle is set;
// WriteBlob and SetBlobData only leave a value marked Modified, and WriteRecordBlobs later
// replaces the old pages and puts the new address into the slot. Each small entry added or deleted
// is also counted in PageIndex, which Store asks for a page with room. Handles have to be released
// before Close.
constexpr int32_t kBlobInfoSize = 20;

constexpr int32_t kCacheNotReleasedCode = 20150;
constexpr int32_t kUnreadableBlobCode = 20162;
constexpr int32_t kNotOwningStreamCode = 20161;
// GetBlobData and SetBlobData share one code for data that cannot be read or taken.
constexpr int32_t kBadBlobDataCode = 20291;
constexpr int32_t kBlobSizeCode = 20248;
// The check reads a value whole in pieces of at most this size.
constexpr int64_t kWholeReadPiece = 1 << 20;

// One counter serves all managers of the process. 0 means "nothing loaded" in a slot, so the loop
// steps over it when the counter wraps.
uint32_t NewHandle() {
  static std::atomic<uint32_t> last{0};
  uint32_t handle = 0;
  while (handle == 0) handle = ++last;
  return handle;
}

}  // namespace

// The compressed stream takes a reference to the stream that the unique_ptr base owns, so that
// base has to be initialised first. `base` must not be null, as it is dereferenced here.
TABSOwningBLOBStream::TABSOwningBLOBStream(std::unique_ptr<TABSStream> base, BlobOpen open,
                                           const TABSBLOBDescriptor& descriptor)
    : std::unique_ptr<TABSStream>(std::move(base)),
      TABSCompressedBLOBStream(**static_cast<std::unique_ptr<TABSStream>*>(this), ChainTolerance::Strict, open,
                               descriptor) {}

TABSDiskBlobManager::TABSDiskBlobManager(TABSDiskPageManager& page_manager, TABSBaseFieldManager& field_manager,
                                         TABSDiskRecordManager& record_manager)
    : PageIndex(page_manager), page_manager_(page_manager), field_manager_(field_manager),
      record_manager_(record_manager) {
  // The blob fields are picked out once, so the field definitions must be complete when the
  // manager is built; a blob field added later would be skipped by the loops that write and
  // delete.
  const TABSFieldDefs& defs = field_manager_.FieldDefs;
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    if (IsBlobBaseType(defs.GetItem(i).BaseFieldType)) blob_fields_.push_back(i);
  }
}

TABSDiskBlobManager::~TABSDiskBlobManager() = default;

void TABSDiskBlobManager::Close() {
  // A value left here still belongs to some record buffer, and may be a modified one that never
  // reached the pages.
  if (!records_.empty()) throw EABSException(kCacheNotReleasedCode, "Blob cache not released");
}

// The tree's root page number is all that is saved, as four bytes; LoadMetadata must read the same
// four at the same place in the stream.
void TABSDiskBlobManager::SaveMetadata(TABSStream& stream) {
  uint8_t bytes[4];
  StoreLE<uint32_t>(bytes, static_cast<uint32_t>(PageIndex.RootPageNo));
  stream.WriteBuffer(bytes, 4);
}

void TABSDiskBlobManager::LoadMetadata(TABSStream& stream) {
  uint8_t bytes[4];
  stream.ReadBuffer(bytes, 4);
  PageIndex.SetRootPageNo(static_cast<int32_t>(LoadLE<uint32_t>(bytes)));
}

void TABSDiskBlobManager::CreatePageIndex() { PageIndex.CreateTree(kSystemSession); }

int32_t TABSDiskBlobManager::Offset(int32_t field_no) const {
  return field_manager_.FieldDefs.GetItem(field_no).BufferOffset;
}

// A handle that is not in `records_`, such as one in a copied buffer after the original was
// released, counts as not loaded, and the caller falls back to the address.
TABSDiskBlobManager::BlobRecord* TABSDiskBlobManager::Find(const uint8_t* buffer, int32_t field_no) {
  const uint32_t handle = LoadLE<uint32_t>(buffer + Offset(field_no) + BlobAddress::kSize);
  if (handle == 0) return nullptr;
  auto found = records_.find(handle);
  return found == records_.end() ? nullptr : &found->second;
}

// The slot's old handle is overwritten, so a record it still points to must be released first;
// otherwise that record would stay in `records_` with no buffer leading to it, and Close would
// refuse.
TABSDiskBlobManager::BlobRecord& TABSDiskBlobManager::NewRecord(uint8_t* buffer, int32_t field_no) {
  const uint32_t handle = NewHandle();
  BlobRecord& record = records_[handle];
  StoreLE<uint32_t>(buffer + Offset(field_no) + BlobAddress::kSize, handle);
  return record;
}

// Returns null when the field has neither a loaded value nor an address; callers that need a value
// turn that into their own error. A loaded value wins over the address, so changes not yet written
// are seen.
TABSDiskBlobManager::BlobRecord* TABSDiskBlobManager::Load(int32_t session_id, uint8_t* buffer, int32_t field_no) {
  if (BlobRecord* record = Find(buffer, field_no)) return record;
  const BlobAddress address = BlobAddress::Read(buffer + Offset(field_no));
  if (!address.HasValue()) return nullptr;
  // The pages are read into a local record, so an exception leaves neither an entry in `records_`
  // nor a handle in the buffer.
  BlobRecord loaded;
  ReadByAddress(session_id, address, loaded);
  BlobRecord& record = NewRecord(buffer, field_no);
  record = std::move(loaded);
  return &record;
}

void TABSDiskBlobManager::ReadSmall(int32_t session_id, BlobAddress address, BlobRecord& record) {
  TABSPagePin pin = TABSPagePin::Get(page_manager_, session_id, static_cast<int32_t>(address.PageNo), ptTableBlob);
  TABSSmallBlobPage view(*pin);
  TABSBlobHeader header;
  const uint8_t* data = nullptr;
  if (!view.ReadBlob(address.BlobNo, header, data)) return;  // a missing entry reads as empty
  record.BlockCount = header.BlockCount;
  record.Size = header.Size;
  // `data` points into the pinned page, so the bytes are copied before the pin goes out of scope.
  record.Data.assign(data, data + header.StoredSize);
}

void TABSDiskBlobManager::ReadLarge(int32_t session_id, BlobAddress address, BlobRecord& record) {
  TABSBlobHeader header;
  MemBlock bytes = ReadLargeBlob(page_manager_, session_id, address.PageNo, header);
  record.BlockCount = header.BlockCount;
  record.Size = header.Size;
  // An empty value comes back as a null block; the length is then taken as 0 so that the range is
  // empty.
  record.Data.assign(bytes.get(), bytes.get() + (bytes ? header.StoredSize : 0));
}

void TABSDiskBlobManager::ReadByAddress(int32_t session_id, BlobAddress address, BlobRecord& record) {
  if (address.IsLarge()) return ReadLarge(session_id, address, record);
  if (address.BlobNo != kAmbiguousBlobNo) return ReadSmall(session_id, address, record);
  // Number 255 of a file written elsewhere: guess, and try the other kind
  // when the guess fails.
  const bool large = LooksLikeLargeBlob(page_manager_, session_id, address.PageNo);
  try {
    large ? ReadLarge(session_id, address, record) : ReadSmall(session_id, address, record);
  } catch (const std::exception&) {
    // The failed read may have filled part of the record, which must not mix with the second try.
    // An exception from that second try goes to the caller.
    record = BlobRecord{};
    large ? ReadSmall(session_id, address, record) : ReadLarge(session_id, address, record);
  }
}

// The size taken off the counter covers header and stored bytes, the same measure that Store adds,
// so the counter returns to 0 when the last entry goes.
void TABSDiskBlobManager::DeleteSmall(int32_t session_id, BlobAddress address) {
  const auto page_no = static_cast<int32_t>(address.PageNo);
  int32_t size = 0;
  bool empty = false;
  {
    TABSPagePin pin = TABSPagePin::Get(page_manager_, session_id, page_no, ptTableBlob);
    pin->MarkDirty();
    TABSSmallBlobPage view(*pin);
    size = view.DeleteBlob(address.BlobNo);
    empty = view.GetEntryCount() == 0;
  }
  // The pin's scope has ended by now, so the page is not held by this method when it is removed.
  if (empty) page_manager_.RemovePage(session_id, page_no);
  PageIndex.SubtractFromCounter(session_id, {page_no, size});
}

void TABSDiskBlobManager::DeleteByAddress(int32_t session_id, BlobAddress address) {
  if (!address.HasValue()) return;
  if (address.IsLarge()) return DeleteLargeBlob(page_manager_, session_id, address.PageNo);
  if (address.BlobNo != kAmbiguousBlobNo) return DeleteSmall(session_id, address);
  const bool large = LooksLikeLargeBlob(page_manager_, session_id, address.PageNo);
  // A wrong guess shows itself in the checks: DeleteLargeBlob verifies its lists before removing a
  // page, and DeleteBlob throws before moving an entry when number 255 is not there. The other
  // kind can therefore still be tried.
  try {
    large ? DeleteLargeBlob(page_manager_, session_id, address.PageNo) : DeleteSmall(session_id, address);
  } catch (const std::exception&) {
    large ? DeleteSmall(session_id, address) : DeleteLargeBlob(page_manager_, session_id, address.PageNo);
  }
}

// Does not touch the record buffer; the caller writes the returned address into the slot. The
// header's BlobNo stays 0 here, and AddBlob replaces it for a small value.
BlobAddress TABSDiskBlobManager::Store(int32_t session_id, const BlobRecord& record) {
  TABSBlobHeader header;
  header.BlockCount = record.BlockCount;
  header.StoredSize = record.Data.size();
  header.Size = record.Size;
  const int32_t data_size = page_manager_.PageDataSize();
  // With 1000 bytes of page data 975 stored bytes are small, as 975 + 22 + 2 = 999 fits, while 976
  // goes to pages of its own.
  if (!IsSmallBlob(static_cast<int64_t>(record.Data.size()), data_size)) {
    return StoreLargeBlob(page_manager_, session_id, header, record.Data.data());
  }
  const int32_t needed = TABSBlobHeader::kSize + static_cast<int32_t>(record.Data.size());
  int32_t page_no = -1;
  TABSPagePin pin;
  int32_t used = 0;
  if (PageIndex.FindPageWithRoom(session_id, needed, page_no)) {
    pin = TABSPagePin::Get(page_manager_, session_id, page_no, ptTableBlob);
    used = PageIndex.GetUsedBytes(session_id, page_no);
  } else {
    pin = TABSPagePin::Add(page_manager_, session_id, ptTableBlob);
  }
  // AddBlob writes the entry before it marks the page itself, so the page is marked here first.
  pin->MarkDirty();
  TABSSmallBlobPage view(*pin);
  // A new page has no valid entry count yet, and AddBlob would walk entries by it. A page that
  // PageIndex counts as holding nothing is started over in the same way.
  if (used == 0) view.SetEntryCount(0);
  const BlobAddress address = view.AddBlob(header, record.Data.data(), used);
  // Counted only after AddBlob has succeeded, so a failed add does not use up room in the index.
  PageIndex.AddToCounter(session_id, {pin->PageNo, needed});
  return address;
}

// Fields that were not loaded or not changed keep their address and pages. For the others the slot
// must still hold the old address on entry, since that is how the old value is found and deleted.
void TABSDiskBlobManager::WriteRecordBlobs(int32_t session_id, uint8_t* buffer) {
  for (int32_t field_no : blob_fields_) {
    BlobRecord* record = Find(buffer, field_no);
    if (record == nullptr || !record->Modified) continue;
    uint8_t* slot = buffer + Offset(field_no);
    const BlobAddress old = BlobAddress::Read(slot);
    // The old value goes first, so the room it gives back is already counted when Store looks for
    // a page.
    if (old.HasValue()) DeleteByAddress(session_id, old);
    // An empty value takes no page; its slot gets this address with kNoPage.
    BlobAddress address{BlobAddress::kNoPage, BlobAddress::kLargeBlob};
    if (record->Size > 0 || !record->Data.empty()) address = Store(session_id, *record);
    address.Write(slot);
    // The flag has to be cleared before the release, because ReleaseBlob without force keeps
    // modified records.
    record->Modified = false;
    ReleaseBlob(buffer, field_no, TForceRelease::No);
  }
}

void TABSDiskBlobManager::DeleteRecordBlobs(int32_t session_id, uint8_t* buffer) {
  for (int32_t field_no : blob_fields_) {
    // A set bit means that the field is null, and the address in its slot is then not followed.
    if (GetBit(field_no, buffer)) continue;
    uint8_t* slot = buffer + Offset(field_no);
    const BlobAddress address = BlobAddress::Read(slot);
    if (address.HasValue()) DeleteByAddress(session_id, address);
    // A pending change dies with the record; with the flag cleared, WriteRecordBlobs passes it
    // over and an unforced release can drop it.
    if (BlobRecord* record = Find(buffer, field_no)) record->Modified = false;
  }
}

// Passes the stored bytes on as they are, still compressed, with the descriptor needed to unpack
// them. The value stays in `records_` until the buffer's blob is released. For a null field only
// the two counts are zeroed; the descriptor's other settings and the stream are left alone.
void TABSDiskBlobManager::ReadBlobToStream(int32_t session_id, uint8_t* buffer, int32_t field_no,
                                           TABSBLOBDescriptor& descriptor, TABSStream& stream) {
  if (GetBit(field_no, buffer)) {
    descriptor.BlockCount = 0;
    descriptor.UncompressedSize = 0;
    return;
  }
  BlobRecord* record = Load(session_id, buffer, field_no);
  if (record == nullptr) throw EABSException(kUnreadableBlobCode, "Cannot read BLOB field value");
  if (!record->Data.empty()) stream.WriteBuffer(record->Data.data(), static_cast<int32_t>(record->Data.size()));
  descriptor = StoredDescriptor(field_no, *record);
}

// Takes over the stream's compressed bytes without touching the pages. An unmodified stream
// changes nothing, so the stored value and its address stay in force.
void TABSDiskBlobManager::WriteBlob(uint8_t* buffer, int32_t field_no, ILocalBLOBStream& blob_stream) {
  if (!blob_stream.Modified) return;
  // Forced, because an earlier change not yet written is replaced by this one.
  ReleaseBlob(buffer, field_no, TForceRelease::Yes);
  TABSCompressedBLOBStream& compressed = blob_stream.CompressedStream();
  BlobRecord& record = NewRecord(buffer, field_no);
  record.BlockCount = static_cast<uint32_t>(compressed.Descriptor().BlockCount);
  record.Size = compressed.Descriptor().UncompressedSize;
  record.Modified = true;
  // The compressed bytes can be reached only through the stream that owns its base, so any other
  // kind is refused.
  auto* owning = dynamic_cast<TABSOwningBLOBStream*>(&compressed);
  if (owning == nullptr) throw EABSException(kNotOwningStreamCode, "Pointer is nil");
  TABSStream& base = owning->Base();
  const int64_t size = base.Size();
  if (size > 0) {
    record.Data.resize(static_cast<size_t>(size));
    // The base is read from its start, then put back where it stood, so the caller can go on using
    // the stream.
    const int64_t position = base.Position();
    base.SetPosition(0);
    base.ReadBuffer(record.Data.data(), static_cast<int32_t>(size));
    base.SetPosition(position);
  }
  // The uncompressed size decides here: a value of no bytes makes the field null.
  SetBit(blob_stream.Size() == 0, field_no, buffer);
}

// Does nothing when the value was never loaded or was already released, so it may be called
// repeatedly. The handle is zeroed only when the record is erased; a modified one kept without
// force stays reachable through the buffer.
void TABSDiskBlobManager::ReleaseBlob(uint8_t* buffer, int32_t field_no, TForceRelease force) {
  uint8_t* handle_at = buffer + Offset(field_no) + BlobAddress::kSize;
  const uint32_t handle = LoadLE<uint32_t>(handle_at);
  if (handle == 0) return;
  auto found = records_.find(handle);
  if (found == records_.end()) return;
  if (found->second.Modified && force == TForceRelease::No) return;
  records_.erase(found);
  StoreLE<uint32_t>(handle_at, 0);
}

void TABSDiskBlobManager::FreeBlob(uint8_t* buffer, int32_t field_no, TForceRelease force) {
  if (buffer != nullptr) ReleaseBlob(buffer, field_no, force);
}

// The result is 20 bytes of block count, uncompressed size and stored size at 0, 4 and 12, then
// the stored bytes. A null field gives an empty vector, while an empty value that is not null
// gives the 20 bytes alone.
std::vector<uint8_t> TABSDiskBlobManager::GetBlobData(int32_t session_id, uint8_t* buffer, int32_t field_no) {
  if (GetBit(field_no, buffer)) return {};
  BlobRecord* record = Load(session_id, buffer, field_no);
  if (record == nullptr) throw EABSException(kBadBlobDataCode, "Cannot read BLOB field value");
  std::vector<uint8_t> data(kBlobInfoSize + record->Data.size());
  StoreLE<uint32_t>(data.data(), record->BlockCount);
  StoreLE<int64_t>(data.data() + 4, record->Size);
  StoreLE<int64_t>(data.data() + 12, static_cast<int64_t>(record->Data.size()));
  if (!record->Data.empty()) std::memcpy(data.data() + kBlobInfoSize, record->Data.data(), record->Data.size());
  return data;
}

// Takes the layout that GetBlobData returns: 25 bytes must name a stored size of 5. Fewer than 20
// bytes, or a stored size of 0, make the field null.
void TABSDiskBlobManager::SetBlobData(uint8_t* buffer, int32_t field_no, const std::vector<uint8_t>& data) {
  // The old loaded value is dropped before the data is checked, so after an exception the field
  // falls back to its stored address.
  ReleaseBlob(buffer, field_no, TForceRelease::Yes);
  int64_t stored = 0;
  if (data.size() >= static_cast<size_t>(kBlobInfoSize)) {
    stored = LoadLE<int64_t>(data.data() + 12);
    if (stored < 0 || static_cast<size_t>(stored) != data.size() - kBlobInfoSize) {
      throw EABSException(kBadBlobDataCode, "Cannot read BLOB field value");
    }
  }
  BlobRecord& record = NewRecord(buffer, field_no);
  // Set for a null as well, so that WriteRecordBlobs still deletes the old value's pages.
  record.Modified = true;
  if (stored > 0) {
    record.BlockCount = LoadLE<uint32_t>(data.data());
    record.Size = LoadLE<int64_t>(data.data() + 4);
    record.Data.assign(data.begin() + kBlobInfoSize, data.end());
  }
  SetBit(stored == 0, field_no, buffer);
}

// The values are found only through the records' addresses, so this must run while the table's
// records can still be read.
void TABSDiskBlobManager::EmptyTable(int32_t session_id) {
  if (blob_fields_.empty()) return;
  std::vector<uint8_t> buffer(static_cast<size_t>(field_manager_.FieldDefs.GetRecordBufferSize()));
  // Every record in physical order, from before the first.
  TABSNavigationInfo info = RecordAt(RecordID{}, buffer.data());
  info.Mode = grmNext;
  info.Bof = true;
  for (;;) {
    // `info` carries the position from one call to the next, and the same buffer takes each record
    // in turn. Any result other than grOK ends the walk.
    record_manager_.GetRecordByMode(session_id, info);
    if (info.Result != grOK) break;
    DeleteRecordBlobs(session_id, buffer.data());
  }
  // The tree is emptied after the loop, because deleting small values still subtracts from its
  // counters.
  PageIndex.EmptyTree(session_id);
}

void TABSDiskBlobManager::DropTable(int32_t session_id) {
  if (blob_fields_.empty()) return;
  EmptyTable(session_id);
  PageIndex.DropTree(session_id);
}

// The blob header on the pages holds only counts and sizes, so the remaining settings come from
// the field definition. A negative uncompressed size is refused here, before a stream is opened
// with it.
TABSBLOBDescriptor TABSDiskBlobManager::StoredDescriptor(int32_t field_no, const BlobRecord& record) const {
  TABSBLOBDescriptor descriptor = BlobSettingsOf(field_manager_.FieldDefs.GetItem(field_no));
  descriptor.BlockCount = record.BlockCount;
  descriptor.UncompressedSize = record.Size;
  if (descriptor.UncompressedSize < 0) throw EABSException(kBlobSizeCode, "Invalid blob field size");
  return descriptor;
}

// Reads straight from the pages, past `records_`, and leaves the buffer as it is, so the stored
// value is tested even when a loaded one exists. Success is simply the absence of an exception.
void TABSDiskBlobManager::ReadWhole(int32_t session_id, const uint8_t* buffer, int32_t field_no) {
  if (GetBit(field_no, buffer)) return;
  // A field that is not null holds an address: the read finds none else.
  const BlobAddress address = BlobAddress::Read(buffer + Offset(field_no));
  if (!address.HasValue()) throw EABSException(kUnreadableBlobCode, "Cannot read BLOB field value");
  BlobRecord record;
  ReadByAddress(session_id, address, record);
  const TABSBLOBDescriptor descriptor = StoredDescriptor(field_no, record);
  TABSMemoryStream stored;
  if (!record.Data.empty()) stored.WriteBuffer(record.Data.data(), static_cast<int32_t>(record.Data.size()));
  stored.SetPosition(0);
  TABSCompressedBLOBStream value(stored, ChainTolerance::Strict, BlobOpen::Stored, descriptor);
  // Block by block: each is decompressed and its check sum compared.
  std::vector<uint8_t> piece(static_cast<size_t>(std::clamp<int64_t>(value.Size(), 1, kWholeReadPiece)));
  while (value.Read(piece.data(), static_cast<int32_t>(piece.size())) > 0) {
  }
}

}  // namespace roz
