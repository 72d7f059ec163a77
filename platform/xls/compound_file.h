// The compound file (structured storage) around a workbook: version 3,
// 512-byte sectors, a root entry and one stream. The stream is padded to
// the mini-stream cutoff so that no mini stream or mini FAT is needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// What comes before the stream: header, FAT (with DIFAT sectors when the
// FAT outgrows the header's 109 slots) and one directory sector. The
// stream follows, zero-padded to CompoundFileStreamSpan(stream_size).
std::vector<uint8_t> CompoundFileHead(const std::u16string& stream_name, size_t stream_size);
size_t CompoundFileStreamSpan(size_t stream_size);

// The whole file in memory.
std::vector<uint8_t> BuildCompoundFile(const std::u16string& stream_name, const std::vector<uint8_t>& stream);

}  // namespace platform
