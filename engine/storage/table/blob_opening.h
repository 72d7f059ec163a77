// TABSBlobOpening: what every engine's OpenBlob starts from
// (TABSTableData::BeginOpenBlob), before it reads the stored value in its
// own way and wraps the work stream in its compressed stream.
#pragma once

#include <memory>

#include "engine/core/compression/compressed_blob_stream.h"
#include "engine/core/streams/temporary_stream.h"

namespace roz {

class TABSFieldDef;

// A stored value of the field opens with the field's block size and
// compression; the value adds its block count and size.
TABSBLOBDescriptor BlobSettingsOf(const TABSFieldDef& field);

struct TABSBlobOpening {
  const TABSFieldDef* Field = nullptr;
  // The empty stream the blob is read into and written in.
  std::unique_ptr<TABSTemporaryStream> Work;
  // The field's block size and compression; the engine adds the stored
  // value's block count and size when it reads one.
  TABSBLOBDescriptor Descriptor;
  // The stored value is to be read: an opening to read, of a record buffer
  // whose field is not null.
  bool ReadStored = false;
  // Stored once the engine read it into Work.
  BlobOpen Open = BlobOpen::Empty;
};

}  // namespace roz
