// TABSStream: the base of the engine's streams, and the exact read, write
// and seek routines that every stored form of the engine goes through.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace roz {

enum class SeekOrigin : uint8_t { Beginning = 0, Current = 1, End = 2 };

class TABSStream {
 public:
  using ProgressCallback = std::function<void(TABSStream& sender, double percent)>;

  TABSStream() = default;
  TABSStream(const TABSStream&) = delete;
  TABSStream& operator=(const TABSStream&) = delete;
  virtual ~TABSStream() = default;

  virtual void SetSize(int64_t new_size) = 0;
  // Copies up to count bytes from the position; returns the bytes copied.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Copies count bytes to the position; returns the bytes stored.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;

  // Hooks kept for callers that want to serialise a stream; nothing locks.
  void Lock() {}
  void Unlock() {}

  int64_t Position() { return Seek(0, SeekOrigin::Current); }
  void SetPosition(int64_t position) { Seek(position, SeekOrigin::Beginning); }
  int64_t Size();
  // Exact transfers; a short one throws platform::EStreamError.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);

  void DoProgress(double percent);
  // Copies the whole stream, from its start, to the destination's position.
  void SaveToStream(TABSStream& destination);
  void LoadFromStream(TABSStream& source);
  // Replaces the content with count bytes of the source taken from start.
  void LoadFromStreamRange(TABSStream& source, int64_t start, int64_t count);

  int32_t BlockSize = 102400;  // chunk of the block copies
  ProgressCallback OnProgress;
  bool Modified = false;  // kept for users of the stream; the stream never reads it
};

// Exact read and write: a short transfer raises EABSException with the
// caller's native code. ReadStreamBuffer returns count.
int32_t ReadStreamBuffer(void* buffer, int32_t count, TABSStream& stream, int32_t native_code);
void WriteStreamBuffer(const void* buffer, int32_t count, TABSStream& stream, int32_t native_code);
// Moves to new_position and raises with the caller's code when the stream
// does not land there.
void SeekStream(TABSStream& stream, int32_t native_code, int64_t new_position);

// A unique name for a temporary file, used as its label in messages; the
// file itself is created unnamed.
void GetTemporaryFileName(std::string& name);

}  // namespace roz
