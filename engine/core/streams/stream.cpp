/*
 * Builds size queries, exact transfers and block copies on the virtual Read, Write, Seek and
 * SetSize. Both copy directions move data through one heap buffer of BlockSize bytes and treat a
 * short transfer as an error that carries the position, size and byte counts. They note the
 * positions of both streams first and put them back after the last block. The free functions give
 * the same exactness to callers that bring their own error code.
 */
#include "engine/core/streams/stream.h"

#include <algorithm>
#include <memory>

#include "engine/core/errors/exception.h"
#include "platform/os/errors.h"
#include "platform/os/temp_file.h"

namespace roz {
namespace {

constexpr int32_t kSaveBlockSizeCode = 10418;
constexpr int32_t kSaveReadCode = 10146;
constexpr int32_t kSaveWriteCode = 10147;
constexpr int32_t kLoadBlockSizeCode = 10419;
constexpr int32_t kLoadReadCode = 10148;
constexpr int32_t kLoadWriteCode = 10149;

// The throws list their four values in the order of these placeholders.
constexpr const char* kReadMessage = "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
constexpr const char* kWriteMessage =
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";

}  // namespace

int64_t TABSStream::Size() {
  // Moves the position to the end and back, so a subclass's Seek must return the resulting
  // position for the answer to be right.
  int64_t position = Seek(0, SeekOrigin::Current);
  int64_t size = Seek(0, SeekOrigin::End);
  Seek(position, SeekOrigin::Beginning);
  return size;
}

void TABSStream::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count) throw platform::EStreamError("Stream read error");
}

void TABSStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw platform::EStreamError("Stream write error");
}

void TABSStream::DoProgress(double percent) {
  if (OnProgress) OnProgress(*this, percent);
}

void TABSStream::SaveToStream(TABSStream& destination) {
  if (BlockSize == 0) throw EABSException(kSaveBlockSizeCode, "Stream block size = 0 is not allowed");
  int64_t own_position = Position();
  int64_t destination_position = destination.Position();
  SetPosition(0);
  int64_t copied = 0;
  DoProgress(0);
  // The amount is fixed before the loop: with 250000 bytes and the default block size the rounds
  // copy 102400, 102400 and 45200 bytes, and progress reports 40.96, 81.92 and 100. An empty
  // stream skips the loop and with it the division by Size().
  int64_t total = Size();
  auto buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(BlockSize));
  while (copied < total) {
    auto n = static_cast<int32_t>(std::min<int64_t>(BlockSize, total - copied));
    int64_t read_at = Position();
    int32_t got = Read(buffer.get(), n);
    if (got != n) throw EABSException(kSaveReadCode, kReadMessage, {read_at, Size(), n, got});
    int64_t write_at = destination.Position();
    int32_t put = destination.Write(buffer.get(), n);
    if (put != n) throw EABSException(kSaveWriteCode, kWriteMessage, {write_at, destination.Size(), n, put});
    copied += n;
    DoProgress(static_cast<double>(copied) / static_cast<double>(Size()) * 100);
  }
  SetPosition(own_position);
  // The destination ends where it began, not behind the copied bytes, so a caller that appends
  // more must seek first.
  destination.SetPosition(destination_position);
  DoProgress(100);
}

void TABSStream::LoadFromStream(TABSStream& source) { LoadFromStreamRange(source, 0, source.Size()); }

void TABSStream::LoadFromStreamRange(TABSStream& source, int64_t start, int64_t count) {
  if (BlockSize == 0) throw EABSException(kLoadBlockSizeCode, "Stream block size = 0 is not allowed");
  int64_t own_position = Position();
  int64_t source_position = source.Position();
  source.SetPosition(start);
  // Emptying comes before the copy, so shorter new content leaves no old tail, and the source must
  // be another stream.
  SetSize(0);
  SetPosition(0);
  DoProgress(0);
  auto buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(BlockSize));
  const int64_t end = start + count;
  for (int64_t at = source.Position(); at < end; at = source.Position()) {
    auto n = static_cast<int32_t>(std::min<int64_t>(BlockSize, end - at));
    int32_t got = source.Read(buffer.get(), n);
    if (got != n) throw EABSException(kLoadReadCode, kReadMessage, {at, source.Size(), n, got});
    int64_t write_at = Position();
    int32_t put = Write(buffer.get(), n);
    if (put != n) throw EABSException(kLoadWriteCode, kWriteMessage, {write_at, Size(), n, put});
    // Measured against the whole source, not the range: loading bytes 300 to 399 of 1000 in one
    // block reports 40 before the final 100.
    DoProgress(static_cast<double>(source.Position()) / static_cast<double>(source.Size()) * 100);
  }
  SetPosition(own_position);
  source.SetPosition(source_position);
  DoProgress(100);
}

int32_t ReadStreamBuffer(void* buffer, int32_t count, TABSStream& stream, int32_t native_code) {
  int64_t position = stream.Position();
  int32_t got = stream.Read(buffer, count);
  if (got < count) throw EABSException(native_code, kReadMessage, {position, stream.Size(), count, got});
  return count;
}

void WriteStreamBuffer(const void* buffer, int32_t count, TABSStream& stream, int32_t native_code) {
  int64_t position = stream.Position();
  int32_t put = stream.Write(buffer, count);
  if (put < count) throw EABSException(native_code, kWriteMessage, {position, stream.Size(), count, put});
}

void SeekStream(TABSStream& stream, int32_t native_code, int64_t new_position) {
  int64_t old_position = stream.Position();
  stream.SetPosition(new_position);
  // SetPosition discards what Seek returns, so the position is read back; a TABSMemoryStream
  // stores any target and so passes this test.
  if (stream.Position() != new_position) {
    throw EABSException(native_code, "Cannot set stream position to %d. Position = %d, Size = %d",
                        {new_position, old_position, stream.Size()});
  }
}

void GetTemporaryFileName(std::string& name) { name = platform::TempFileLabel("ROZ"); }

}  // namespace roz
