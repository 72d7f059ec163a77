// The shared-string table (SST) of a BIFF8 workbook with its CONTINUE
// breaks: UTF-16 texts; a string's header and first character stay
// together; longer text goes on in a CONTINUE record that starts with the
// option byte again.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/xls/byte_sink.h"

namespace platform {

class SstBuilder {
 public:
  SstBuilder() { pieces_.emplace_back(); }
  // The index of `text`, stored once however often it is asked for.
  uint32_t Add(const std::u16string& text);
  // `text` as the next entry, also when an earlier one holds the same text
  // (a copy of another table keeps its indexes).
  void AddEntry(const std::u16string& text);
  // The SST record and its CONTINUE records.
  void WriteTo(ByteSink& out) const;

 private:
  size_t Free() const;
  void Put(const std::u16string& text);

  std::vector<ByteSink> pieces_;
  std::unordered_map<std::u16string, uint32_t> index_;
  uint32_t entries_ = 0;
  uint32_t total_ = 0;
};

}  // namespace platform
