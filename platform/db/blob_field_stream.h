// BlobStream: the stream through which a dataset hands out the content of a
// BLOB, memo or graphic field (DataSet::CreateBlobStream). Each record
// source implements it over its own storage.
#pragma once

#include <cstdint>

namespace platform {

enum class BlobMode : uint8_t { Read, Write, ReadWrite };

enum class SeekOrigin : uint8_t { Begin, Current, End };

class BlobStream {
 public:
  virtual ~BlobStream() = default;

  // Bytes moved; fewer than asked at the end of the content.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // The new position.
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  virtual int64_t Size() = 0;
  virtual void SetSize(int64_t size) = 0;
};

}  // namespace platform
