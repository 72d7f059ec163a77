// TABSDiskBlobManager: the BLOB values of one open disk table.
//
// A BLOB field of a record buffer holds 10 bytes: the 6-byte BlobAddress of
// the stored value, then a u32 handle (little-endian) of the value loaded
// into memory, 0 for none. Handles are unique in the process and are looked
// up in the manager's Records: a handle not there is ignored, so a copied
// or stale buffer never reaches freed memory.
//
// Stored values are small entries of shared BLOB pages (found by free room
// through the BLOB-page tree) or large values on pages of their own
// (blob_page.h). Every page goes through the caller's session.
//
// BLOB data record of GetBlobData / SetBlobData (little-endian; empty for a
// null value), as the other engines use it:
//   0   u32    block count
//   4   Int64  uncompressed size
//   12  Int64  stored size n
//   20  n      the stored bytes
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/compression/compressed_blob_stream.h"
#include "engine/core/values/record_address.h"
#include "engine/storage/btree/btree_page_index.h"

namespace roz {

class ILocalBLOBStream;
class TABSBaseFieldManager;
class TABSDiskPageManager;
class TABSDiskRecordManager;
class TABSStream;


// Release a modified value too, or only one already stored.
enum class TForceRelease : bool { No = false, Yes = true };

// A compressed BLOB stream that owns its base stream.
class TABSOwningBLOBStream : private std::unique_ptr<TABSStream>, public TABSCompressedBLOBStream {
 public:
  TABSOwningBLOBStream(std::unique_ptr<TABSStream> base, BlobOpen open, const TABSBLOBDescriptor& descriptor);
  TABSStream& Base() { return **static_cast<std::unique_ptr<TABSStream>*>(this); }
};

class TABSDiskBlobManager {
 public:
  TABSDiskBlobManager(TABSDiskPageManager& page_manager, TABSBaseFieldManager& field_manager,
                      TABSDiskRecordManager& record_manager);
  // Frees what is left silently; Close reports it.
  ~TABSDiskBlobManager();
  TABSDiskBlobManager(const TABSDiskBlobManager&) = delete;
  TABSDiskBlobManager& operator=(const TABSDiskBlobManager&) = delete;

  // 20150 "Blob cache not released" while values are still loaded.
  void Close();

  void SaveMetadata(TABSStream& stream);
  void LoadMetadata(TABSStream& stream);
  void CreatePageIndex();
  void EmptyTable(int32_t session_id);
  void DropTable(int32_t session_id);

  // Stores every modified value of a record being posted; addresses into
  // the buffer.
  void WriteRecordBlobs(int32_t session_id, uint8_t* buffer);
  // Deletes the stored values of a record being deleted.
  void DeleteRecordBlobs(int32_t session_id, uint8_t* buffer);
  // The stored bytes into the stream; the descriptor gets block count and size.
  void ReadBlobToStream(int32_t session_id, uint8_t* buffer, int32_t field_no, TABSBLOBDescriptor& descriptor,
                        TABSStream& stream);
  void WriteBlob(uint8_t* buffer, int32_t field_no, ILocalBLOBStream& blob_stream);
  void FreeBlob(uint8_t* buffer, int32_t field_no, TForceRelease force);
  void ReleaseBlob(uint8_t* buffer, int32_t field_no, TForceRelease force);
  std::vector<uint8_t> GetBlobData(int32_t session_id, uint8_t* buffer, int32_t field_no);
  void SetBlobData(uint8_t* buffer, int32_t field_no, const std::vector<uint8_t>& data);

  int32_t LoadedCount() const { return static_cast<int32_t>(records_.size()); }
  bool HasBlobFields() const { return !blob_fields_.empty(); }
  // The table's BLOB fields, in field order.
  const std::vector<int32_t>& BlobFields() const { return blob_fields_; }
  // Reads the field's stored value whole as a read of the field does: its
  // pages, its size, its block chain and every block, decompressed and
  // checked; raises what that read would. Nothing for a null field. Loads
  // nothing into the manager.
  void ReadWhole(int32_t session_id, const uint8_t* buffer, int32_t field_no);

  TABSBTreeBlobPageIndex PageIndex;

 private:
  struct BlobRecord {
    uint32_t BlockCount = 0;
    int64_t Size = 0;
    bool Modified = false;
    std::vector<uint8_t> Data;
  };
  int32_t Offset(int32_t field_no) const;
  BlobRecord* Find(const uint8_t* buffer, int32_t field_no);
  BlobRecord& NewRecord(uint8_t* buffer, int32_t field_no);
  BlobRecord* Load(int32_t session_id, uint8_t* buffer, int32_t field_no);
  void ReadByAddress(int32_t session_id, BlobAddress address, BlobRecord& record);
  // The descriptor the stored value opens with; 20248 for a size below 0.
  TABSBLOBDescriptor StoredDescriptor(int32_t field_no, const BlobRecord& record) const;
  void ReadSmall(int32_t session_id, BlobAddress address, BlobRecord& record);
  void ReadLarge(int32_t session_id, BlobAddress address, BlobRecord& record);
  void DeleteByAddress(int32_t session_id, BlobAddress address);
  void DeleteSmall(int32_t session_id, BlobAddress address);
  BlobAddress Store(int32_t session_id, const BlobRecord& record);

  TABSDiskPageManager& page_manager_;
  TABSBaseFieldManager& field_manager_;
  TABSDiskRecordManager& record_manager_;
  std::vector<int32_t> blob_fields_;
  std::unordered_map<uint32_t, BlobRecord> records_;
};

}  // namespace roz
