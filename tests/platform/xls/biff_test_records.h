// Workbooks built record by record, for cells the program's own writer
// never makes (formulas, constant Boolean and error cells, empty texts):
// the records, a BIFF8 workbook stream of one or more sheets, and the two
// compound-file layouts (a small workbook lives in the mini stream).
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/xls/byte_sink.h"
#include "platform/xls/compound_file.h"

namespace platform::biff_test_records {

inline ByteSink Bof(uint16_t kind) {
  ByteSink b;
  b.PutU16(0x0600);
  b.PutU16(kind);
  b.PutU16(0x0DBB);
  b.PutU16(0x07CC);
  b.PutU32(0);
  b.PutU32(0x0006);
  return b;
}

// Row, column and the default cell XF: the start of every cell record.
inline ByteSink CellStart(uint16_t row, uint16_t col) {
  ByteSink b;
  b.PutU16(row);
  b.PutU16(col);
  b.PutU16(15);
  return b;
}

// A FORMULA record with its 8 result bytes and a constant as the formula.
inline ByteSink Formula(uint16_t row, uint16_t col, const std::vector<uint8_t>& result) {
  ByteSink b = CellStart(row, col);
  b.PutBytes(result.data(), 8);
  b.PutU16(0);
  b.PutU32(0);
  b.PutU16(3);  // tokens: ptgInt 1
  b.PutU8(0x1E);
  b.PutU16(1);
  return b;
}

inline std::vector<uint8_t> NumberResult(double value) {
  std::vector<uint8_t> bytes(8);
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}
// Result kinds: 0 text (a STRING record follows), 1 Boolean, 2 error, 3 empty text.
inline std::vector<uint8_t> SpecialResult(uint8_t kind, uint8_t value) { return {kind, 0, value, 0, 0, 0, 0xFF, 0xFF}; }

inline ByteSink StringRecord(const std::u16string& text) {
  ByteSink b;
  b.PutU16(static_cast<uint16_t>(text.size()));
  b.PutU8(1);
  b.PutUtf16(text);
  return b;
}

inline ByteSink Number(uint16_t row, uint16_t col, double value) {
  ByteSink b = CellStart(row, col);
  b.Put(value);
  return b;
}

// BOOLERR: a constant Boolean (is_error false) or error code.
inline ByteSink BoolErr(uint16_t row, uint16_t col, uint8_t value, bool is_error) {
  ByteSink b = CellStart(row, col);
  b.PutU8(value);
  b.PutU8(is_error ? 1 : 0);
  return b;
}

inline ByteSink LabelSst(uint16_t row, uint16_t col, uint32_t index) {
  ByteSink b = CellStart(row, col);
  b.PutU32(index);
  return b;
}

// LABEL with its text in UTF-16.
inline ByteSink Label(uint16_t row, uint16_t col, const std::u16string& text) {
  ByteSink b = CellStart(row, col);
  b.PutU16(static_cast<uint16_t>(text.size()));
  b.PutU8(1);
  b.PutUtf16(text);
  return b;
}

// One SST entry in UTF-16 without runs or extension.
inline void PutSstEntry(ByteSink& body, const std::u16string& text) {
  body.PutU16(static_cast<uint16_t>(text.size()));
  body.PutU8(1);
  body.PutUtf16(text);
}

// An SST record holding `texts`.
inline ByteSink Sst(const std::vector<std::u16string>& texts) {
  ByteSink b;
  b.PutU32(static_cast<uint32_t>(texts.size()));
  b.PutU32(static_cast<uint32_t>(texts.size()));
  for (const std::u16string& text : texts) PutSstEntry(b, text);
  return b;
}

struct Sheet {
  std::u16string name;
  uint32_t rows = 0;  // DIMENSIONS: rows and columns past the last cell
  uint16_t cols = 0;
  ByteSink cells;     // the cell records, written by PutRecord
};

// A BIFF8 workbook stream: globals (UTF-16 code page, the 16 XFs FreeXL
// looks cell formats up in, one BOUNDSHEET per sheet, then `shared`: the
// SST and the records around it as the caller writes them) and the sheets.
inline std::vector<uint8_t> WorkbookStream(const std::vector<Sheet>& sheets, const ByteSink& shared = ByteSink()) {
  ByteSink globals;
  PutRecord(globals, 0x0809, Bof(0x0005));
  ByteSink codepage;
  codepage.PutU16(1200);
  PutRecord(globals, 0x0042, codepage);
  for (int i = 0; i < 16; ++i) {
    ByteSink xf;
    xf.PutZeros(20);
    PutRecord(globals, 0x00E0, xf);
  }
  std::vector<size_t> positions;
  for (const Sheet& sheet : sheets) {
    positions.push_back(globals.Size() + 4);
    ByteSink boundsheet;
    boundsheet.PutU32(0);
    boundsheet.PutU16(0);
    boundsheet.PutU8(static_cast<uint8_t>(sheet.name.size()));
    boundsheet.PutU8(1);
    boundsheet.PutUtf16(sheet.name);
    PutRecord(globals, 0x0085, boundsheet);
  }
  globals.PutBytes(shared.Bytes().data(), shared.Size());
  PutRecord(globals, 0x000A, ByteSink());
  for (size_t i = 0; i < sheets.size(); ++i) {
    globals.PutAt<uint32_t>(positions[i], static_cast<uint32_t>(globals.Size()));
    PutRecord(globals, 0x0809, Bof(0x0010));
    ByteSink dims;
    dims.PutU32(0);
    dims.PutU32(sheets[i].rows);
    dims.PutU16(0);
    dims.PutU16(sheets[i].cols);
    dims.PutU16(0);
    PutRecord(globals, 0x0200, dims);
    globals.PutBytes(sheets[i].cells.Bytes().data(), sheets[i].cells.Size());
    PutRecord(globals, 0x000A, ByteSink());
  }
  return globals.Take();
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The project's writer always pads past the mini stream; a small file from
// another program keeps its workbook in the mini stream.
inline std::vector<uint8_t> MiniStreamFile(const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> file(512 * 5, 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(file.data() + at, &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(file.data() + at, &v, 2); };
  const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(file.data(), signature, 8);
  put16(0x18, 0x3E);
  put16(0x1A, 3);
  put16(0x1C, 0xFFFE);
  put16(0x1E, 9);
  put16(0x20, 6);
  put32(0x2C, 1);  // FAT in sector 0
  put32(0x30, 1);  // directory in sector 1
  put32(0x38, 4096);
  put32(0x3C, 2);  // mini FAT in sector 2
  put32(0x40, 1);
  put32(0x44, 0xFFFFFFFE);
  for (size_t i = 0; i < 109; ++i) put32(0x4C + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
  const size_t mini_sectors = (stream.size() + 63) / 64;
  const size_t container_sectors = (mini_sectors * 64 + 511) / 512;
  file.resize(512 * (4 + container_sectors), 0);
  // FAT: 0 FAT, 1 directory, 2 mini FAT, 3.. the mini stream's container.
  const size_t fat = 512;
  auto fat_entry = [&](size_t i, uint32_t v) { std::memcpy(file.data() + fat + 4 * i, &v, 4); };
  for (size_t i = 0; i < 128; ++i) fat_entry(i, 0xFFFFFFFF);
  fat_entry(0, 0xFFFFFFFD);
  fat_entry(1, 0xFFFFFFFE);
  fat_entry(2, 0xFFFFFFFE);
  for (size_t i = 0; i < container_sectors; ++i) {
    fat_entry(3 + i, i + 1 == container_sectors ? 0xFFFFFFFE : static_cast<uint32_t>(4 + i));
  }
  auto entry = [&](size_t index, const std::u16string& name, uint8_t type, uint32_t start, uint32_t size) {
    uint8_t* e = file.data() + 1024 + 128 * index;
    for (size_t i = 0; i < name.size(); ++i) std::memcpy(e + 2 * i, &name[i], 2);
    const uint16_t bytes = static_cast<uint16_t>(2 * (name.size() + 1));
    std::memcpy(e + 64, &bytes, 2);
    e[66] = type;
    e[67] = 1;
    const uint32_t none = 0xFFFFFFFF;
    std::memcpy(e + 68, &none, 4);
    std::memcpy(e + 72, &none, 4);
    std::memcpy(e + 76, index == 0 ? "\x01\x00\x00\x00" : "\xFF\xFF\xFF\xFF", 4);
    std::memcpy(e + 116, &start, 4);
    std::memcpy(e + 120, &size, 4);
  };
  entry(0, u"Root Entry", 5, 3, static_cast<uint32_t>(mini_sectors * 64));
  entry(1, u"Workbook", 2, 0, static_cast<uint32_t>(stream.size()));
  for (size_t i = 2; i < 4; ++i) std::memcpy(file.data() + 1024 + 128 * i + 116, "\xFE\xFF\xFF\xFF", 4);
  for (size_t i = 0; i < 128; ++i) {
    const uint32_t next = i + 1 < mini_sectors ? static_cast<uint32_t>(i + 1) : (i + 1 == mini_sectors ? 0xFFFFFFFE : 0xFFFFFFFF);
    std::memcpy(file.data() + 1536 + 4 * i, &next, 4);
  }
  std::memcpy(file.data() + 2048, stream.data(), stream.size());
  return file;
}

}  // namespace platform::biff_test_records
