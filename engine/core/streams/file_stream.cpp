/*
 * Gives file access through a position held in the object and passed to each positional read and
 * write, so the calls share no system file pointer. Opening failures become engine exceptions,
 * while Read and Write report a caught failure as 0 bytes. Seek and SetSize move the position too.
 */
#include "engine/core/streams/file_stream.h"

#include <algorithm>

#include "engine/core/errors/exception.h"
#include "platform/os/errors.h"
#include "platform/os/temp_file.h"

namespace roz {

namespace {

constexpr int32_t kCannotCreateCode = 10104;
constexpr int32_t kCannotOpenCode = 10105;

}  // namespace

TABSFileStream::TABSFileStream(const std::string& file_name, bool temporary, uint16_t mode)
    : file_name_(file_name), temporary_(temporary) {
  try {
    // Must be tested before the mask below: 65535 & 3 is 3, which would open for reading.
    if (mode == kFileModeCreate) {
      file_ = temporary ? platform::CreateTempFile() : platform::File::Create(file_name);
      return;
    }
    platform::FileAccess access = platform::FileAccess::Read;
    // Mode 0x42 gives 2, read and write.
    switch (mode & 3) {
      case 1: access = platform::FileAccess::Write; break;
      case 2: access = platform::FileAccess::ReadWrite; break;
      default: break;
    }
    file_ = platform::File::Open(file_name, access);
  } catch (const platform::EOSError&) {
    if (mode == kFileModeCreate) {
      throw EABSException(kCannotCreateCode, "Cannot create file. FileName = %s", {file_name});
    }
    throw EABSException(kCannotOpenCode, "Cannot open file. FileName = %s, Mode = %d", {file_name, mode});
  }
}

void TABSFileStream::SetSize(int64_t new_size) {
  file_.Truncate(new_size);
  // Shrinking to 40 pulls a position of 100 back to 40; growing leaves it. A throwing Truncate
  // leaves it unchanged.
  position_ = std::min(position_, new_size);
}

int32_t TABSFileStream::Read(void* buffer, int32_t count) {
  if (count < 1 || position_ < 0) return 0;
  try {
    auto n = static_cast<int32_t>(file_.ReadAt(buffer, static_cast<size_t>(count), position_));
    position_ += n;
    return n;
  } catch (const platform::EOSError&) {
    return 0;
  }
}

int32_t TABSFileStream::Write(const void* buffer, int32_t count) {
  if (count < 1 || position_ < 0) return 0;
  try {
    file_.WriteAt(buffer, static_cast<size_t>(count), position_);
  } catch (const std::runtime_error&) {
    return 0;
  }
  // Reached only once WriteAt has returned, so a failed write can be retried at the same offset.
  position_ += count;
  return count;
}

int64_t TABSFileStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = 0;
  if (origin == SeekOrigin::Current) base = position_;
  // No upper limit applies: offset 10 from the end of a 100-byte file gives 110.
  if (origin == SeekOrigin::End) base = file_.Size();
  int64_t target = 0;
  // A file position cannot go below 0 (or overflow); the pointer then stays.
  if (!__builtin_add_overflow(base, offset, &target) && target >= 0) position_ = target;
  return position_;
}

}  // namespace roz
