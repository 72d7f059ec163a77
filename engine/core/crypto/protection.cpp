// TProtection: chain upkeep and the buffer, stream, file and text coding
// shared by every cipher and hash.
#include "engine/core/crypto/protection.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "engine/core/crypto/cipher_errors.h"
#include "engine/core/crypto/text_codecs.h"
#include "platform/os/errors.h"

namespace roz {
namespace {

// Runs data through a chain of protections, in which the base methods pass each call to the next
// link. Text and file coding end in CodeStream, which puts StartCoding and FinishCoding around
// CodePieces; CodeWholeBuffer does the same for memory. CodePieces reads pieces of at most
// kPieceSize bytes and gives each to the virtual CodeChunk. One progress callback, behind a lock,
// serves the whole process.
constexpr int32_t kPieceSize = 4096;

struct ProgressSlot {
  std::mutex lock;
  TProtectionProgress progress;
};

ProgressSlot& Progress() {
  static ProgressSlot slot;
  return slot;
}

void ReportProgress(TProtection& sender, int32_t current, int32_t maximum) {
  TProtectionProgress progress;
  {
    // The callback is copied under the lock and called outside it, so it may itself call
    // SetProtectionProgress without a deadlock.
    std::lock_guard guard(Progress().lock);
    progress = Progress().progress;
  }
  if (progress) progress(sender, current, maximum);
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  // Spaces alone give an empty string; tabs are not trimmed.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The same file: an existing Dest with Source's device and inode, else
// the same name.
bool SameFile(const std::string& source, const std::string& dest) {
  struct stat source_status {};
  struct stat dest_status {};
  if (::stat(dest.c_str(), &dest_status) == 0) {
    // Dest exists, so device and inode decide alone: two hard links to one file count as the same,
    // and a Source on which stat fails counts as different.
    return ::stat(source.c_str(), &source_status) == 0 && source_status.st_dev == dest_status.st_dev &&
           source_status.st_ino == dest_status.st_ino;
  }
  return source == dest;
}

void OpenOrRaise(std::fstream& stream, const std::string& name, std::ios::openmode mode) {
  // Cleared so that an older error isn't reported; a failed open that sets none is reported as
  // ENOENT.
  errno = 0;
  stream.open(name, mode | std::ios::binary);
  if (!stream.is_open()) throw platform::EOSError(errno != 0 ? errno : ENOENT, "Cannot open file \"" + name + "\"");
}

// Reads up to Count bytes at the current position; 0 at the end.
int32_t ReadPiece(std::iostream& stream, char* piece, int32_t count) {
  stream.read(piece, count);
  const auto got = static_cast<int32_t>(stream.gcount());
  if (stream.bad()) throw platform::EStreamError("Stream read error");
  // A short last read sets eof and fail, which would make later writes on the same stream fail.
  stream.clear();
  return got;
}

void WritePiece(std::iostream& stream, const char* piece, int32_t count) {
  stream.write(piece, count);
  if (!stream) throw platform::EStreamError("Stream write error");
}

}  // namespace

void SetProtectionProgress(TProtectionProgress progress) {
  std::lock_guard guard(Progress().lock);
  Progress().progress = std::move(progress);
}

void ClearProtectionProgress() { SetProtectionProgress(nullptr); }

TProtection::TProtection(std::shared_ptr<TProtection> protection) { SetProtection(std::move(protection)); }

TProtection::~TProtection() = default;

void TProtection::SetProtection(std::shared_ptr<TProtection> value) {
  if (value == protection_) return;
  // Walks the links behind value; finding this object there would make the forwarded calls go
  // round for ever. The old link stays in place if this throws.
  for (const TProtection* link = value.get(); link != nullptr; link = link->protection_.get()) {
    if (link == this) throw EProtection(kCircularProtection);
  }
  protection_ = std::move(value);
}

void TProtection::StartCoding(TPAction action) {
  if (protection_) protection_->StartCoding(action);
}

void TProtection::FinishCoding(TPAction action) {
  if (protection_) protection_->FinishCoding(action);
}

void TProtection::CodeChunk(void* buffer, int32_t size, TPAction action) {
  if (protection_) protection_->CodeChunk(buffer, size, action);
}

int32_t TProtection::CodeWholeBuffer(void* buffer, int32_t size, TPAction action) {
  StartCoding(action);
  CodeChunk(buffer, size, action);
  FinishCoding(action);
  return size;
}

void TProtection::CodeStream(std::iostream* source, std::iostream* dest, int32_t data_size, TPAction action) {
  if (source == nullptr) return;
  // No Dest means coding in place.
  if (dest == nullptr) dest = source;
  // A negative size means the whole stream from its start; otherwise coding begins at the current
  // position.
  if (data_size < 0) {
    source->seekg(0, std::ios::end);
    data_size = static_cast<int32_t>(source->tellg());
    source->seekg(0, std::ios::beg);
  }
  StartCoding(action);
  ReportProgress(*this, 0, data_size);
  std::unique_ptr<char[]> piece(new char[kPieceSize]);
  try {
    CodePieces(*source, *dest, data_size, action, piece.get());
  } catch (...) {
    ReportProgress(*this, 0, 0);
    // Finished on failure too, so the chain isn't left in the middle of a run; progress 0 of 0 is
    // reported at the end either way.
    FinishCoding(action);
    throw;
  }
  ReportProgress(*this, 0, 0);
  FinishCoding(action);
}

void TProtection::CodePieces(std::iostream& source_stream, std::iostream& dest_stream, int32_t data_size,
                             TPAction action, char* piece) {
  std::iostream* source = &source_stream;
  std::iostream* dest = &dest_stream;
  const int32_t total = data_size;
  if (action == ActCalc) {
    while (data_size > 0) {
      const int32_t got = ReadPiece(*source, piece, std::min(data_size, kPieceSize));
      // The stream may hold less than data_size; that ends the loop without an error.
      if (got == 0) break;
      CodeChunk(piece, got, ActCalc);
      data_size -= got;
      ReportProgress(*this, total - data_size, total);
    }
    return;
  }
  // Both positions are set before each access, so Source and Dest may be
  // one stream.
  // One stream has one position (std streams keep two).
  std::streamoff source_position = source->tellg();
  std::streamoff dest_position = dest == source ? source_position : std::streamoff(dest->tellp());
  while (data_size > 0) {
    source->seekg(source_position);
    const int32_t got = ReadPiece(*source, piece, std::min(data_size, kPieceSize));
    if (got == 0) break;
    // In place with 5000 bytes from position 0, the pieces are 0 to 4095 and 4096 to 4999, each
    // written back where it was read.
    source_position = source->tellg();
    CodeChunk(piece, got, action);
    dest->seekp(dest_position);
    WritePiece(*dest, piece, got);
    dest_position = dest->tellp();
    data_size -= got;
    ReportProgress(*this, total - data_size, total);
  }
}

void TProtection::CodeFile(const std::string& source, const std::string& dest, TPAction action) {
  // A blank Dest means in place, except for ActCalc, which writes nothing and can open Source
  // read-only. This must be settled before any open, as trunc would empty a Dest that is also
  // Source.
  const bool separate = !SameFile(source, dest) && (!Trimmed(dest).empty() || action == ActCalc);
  std::fstream source_stream;
  std::fstream dest_stream;
  std::fstream* target = &source_stream;
  if (separate) {
    OpenOrRaise(source_stream, source, std::ios::in);
    if (action != ActCalc) {
      OpenOrRaise(dest_stream, dest, std::ios::in | std::ios::out | std::ios::trunc);
      target = &dest_stream;
    }
  } else {
    OpenOrRaise(source_stream, source, std::ios::in | std::ios::out);
  }
  source_stream.seekg(0, std::ios::end);
  const auto size = static_cast<int32_t>(source_stream.tellg());
  source_stream.seekg(0, std::ios::beg);
  CodeStream(&source_stream, target, size, action);
  if (target == &dest_stream) {
    const std::streamoff end = dest_stream.tellp();
    // Closed first so that buffered bytes are in the file before file_size looks.
    dest_stream.close();
    if (end >= 0 && std::filesystem::file_size(dest) > static_cast<uintmax_t>(end)) {
      std::filesystem::resize_file(dest, static_cast<uintmax_t>(end));
    }
  }
}

std::string TProtection::CodeText(const std::string& source, TPAction action, int32_t format) {
  if (source.empty()) return {};
  // Only the coded side is in text form: decoding converts before the coding, the other actions
  // convert the result.
  std::string bytes = action == ActDecode
                          ? TextToBytes(source.data(), static_cast<int32_t>(source.size()), format)
                          : source;
  std::stringstream memory(std::move(bytes), std::ios::in | std::ios::out | std::ios::binary);
  memory.seekg(0, std::ios::end);
  const auto size = static_cast<int32_t>(memory.tellg());
  memory.seekg(0, std::ios::beg);
  CodeStream(&memory, &memory, size, action);
  std::string result = memory.str();
  if (action == ActDecode) return result;
  return BytesToText(result.data(), static_cast<int32_t>(result.size()), format);
}

}  // namespace roz
