// The compound file (structured storage) around a workbook: version 3,
// 512-byte sectors, a root entry and one stream. The stream is padded to
// the mini-stream cutoff so that no mini stream or mini FAT is needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The whole file: header, FAT (with DIFAT sectors when the FAT outgrows
// the header's 109 slots), one directory sector and the stream's sectors.
std::vector<uint8_t> BuildCompoundFile(const std::u16string& stream_name, std::vector<uint8_t> stream);

}  // namespace platform
