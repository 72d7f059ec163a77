// TABSFileStream: a stream over a file descriptor with a position of its
// own. A temporary file stream is an unnamed file that vanishes with its
// descriptor; its name is only a label for messages.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/streams/stream.h"
#include "platform/os/file.h"

namespace roz {

// Open modes: access in the low two bits (0 read, 1 write, 2 read and
// write); the sharing bits 0x10-0x40 are accepted and ignored.
inline constexpr uint16_t kFileModeCreate = 65535;

class TABSFileStream : public TABSStream {
 public:
  // Mode kFileModeCreate creates the file (an unnamed one when temporary,
  // raising 10104); a lower mode opens the existing file (10105).
  TABSFileStream(const std::string& file_name, bool temporary, uint16_t mode);
  ~TABSFileStream() override = default;

  // Changes the size; a failure raises platform::EOSError.
  void SetSize(int64_t new_size) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;

  const std::string& FileName() const { return file_name_; }
  bool IsTemporary() const { return temporary_; }

 private:
  platform::File file_;
  std::string file_name_;
  bool temporary_;
  int64_t position_ = 0;
};

}  // namespace roz
