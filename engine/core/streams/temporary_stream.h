// TABSTemporaryStream: data kept in memory until a write would take it past
// 1 MiB, then moved once into an unnamed temporary file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/streams/file_stream.h"
#include "engine/core/streams/memory_stream.h"
#include "engine/core/streams/stream.h"

namespace roz {

enum class KeepInMemory : bool { No = false, Yes = true };

class TABSTemporaryStream : public TABSStream {
 public:
  static constexpr int64_t kSpillThreshold = 1048576;

  explicit TABSTemporaryStream(KeepInMemory keep_in_memory);
  ~TABSTemporaryStream() override = default;

  void SetSize(int64_t new_size) override;
  int32_t Read(void* buffer, int32_t count) override;
  // The only operation that can spill.
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;

  bool InMemory() const { return in_memory_; }
  const std::string& TemporaryFileName() const { return temporary_file_name_; }

 private:
  TABSStream& Inner();

  std::unique_ptr<TABSMemoryStream> memory_stream_;
  std::unique_ptr<TABSFileStream> file_stream_;
  std::string temporary_file_name_;
  bool in_memory_ = true;
  bool keep_in_memory_;
};

}  // namespace roz
