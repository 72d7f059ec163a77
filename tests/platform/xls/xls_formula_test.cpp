// Formula cells read by their cached result: workbooks built here record by
// record, one formula of each result kind, in both sector layouts of the
// compound file (a small workbook lives in the mini stream).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/xls/byte_sink.h"
#include "platform/xls/compound_file.h"
#include "platform/xls/xls_reader.h"
#include "tests/platform/xls/xls_test_support.h"

namespace platform {
namespace xls_formula_test {

void Put(ByteSink& out, uint16_t type, const ByteSink& body) {
  out.PutU16(type);
  out.PutU16(static_cast<uint16_t>(body.Size()));
  out.PutBytes(body.Bytes().data(), body.Size());
}

ByteSink Bof(uint16_t kind) {
  ByteSink b;
  b.PutU16(0x0600);
  b.PutU16(kind);
  b.PutU16(0x0DBB);
  b.PutU16(0x07CC);
  b.PutU32(0);
  b.PutU32(0x0006);
  return b;
}

// A FORMULA record with its 8 result bytes and a constant as the formula.
ByteSink Formula(uint16_t row, uint16_t col, const std::vector<uint8_t>& result) {
  ByteSink b;
  b.PutU16(row);
  b.PutU16(col);
  b.PutU16(15);  // the default cell XF
  b.PutBytes(result.data(), 8);
  b.PutU16(0);
  b.PutU32(0);
  b.PutU16(3);  // tokens: ptgInt 1
  b.PutU8(0x1E);
  b.PutU16(1);
  return b;
}

std::vector<uint8_t> NumberResult(double value) {
  std::vector<uint8_t> bytes(8);
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}
std::vector<uint8_t> SpecialResult(uint8_t kind, uint8_t value) { return {kind, 0, value, 0, 0, 0, 0xFF, 0xFF}; }

ByteSink StringRecord(const std::u16string& text) {
  ByteSink b;
  b.PutU16(static_cast<uint16_t>(text.size()));
  b.PutU8(1);
  b.PutUtf16(text);
  return b;
}

// One sheet "公式" with row 0: 12.5, "宽度", TRUE, #DIV/0!, a text result
// without its STRING, the "empty" result; row 1: a plain number and
// `padding` blank cells to push the stream past the mini stream.
std::vector<uint8_t> FormulaWorkbook(int padding) {
  ByteSink globals;
  Put(globals, 0x0809, Bof(0x0005));
  ByteSink codepage;
  codepage.PutU16(1200);
  Put(globals, 0x0042, codepage);
  for (int i = 0; i < 16; ++i) {  // the XFs FreeXL looks cell formats up in
    ByteSink xf;
    xf.PutZeros(20);
    Put(globals, 0x00E0, xf);
  }
  const size_t boundsheet_at = globals.Size() + 4;
  ByteSink boundsheet;
  boundsheet.PutU32(0);
  boundsheet.PutU16(0);
  boundsheet.PutU8(2);
  boundsheet.PutU8(1);
  boundsheet.PutUtf16(u"公式");
  Put(globals, 0x0085, boundsheet);
  Put(globals, 0x000A, ByteSink());

  ByteSink sheet;
  Put(sheet, 0x0809, Bof(0x0010));
  ByteSink dims;
  dims.PutU32(0);
  dims.PutU32(2 + static_cast<uint32_t>(padding > 0 ? 1 : 0));
  dims.PutU16(0);
  dims.PutU16(6);
  dims.PutU16(0);
  Put(sheet, 0x0200, dims);
  Put(sheet, 0x0006, Formula(0, 0, NumberResult(12.5)));
  Put(sheet, 0x0006, Formula(0, 1, SpecialResult(0, 0)));
  Put(sheet, 0x0207, StringRecord(u"宽度"));
  Put(sheet, 0x0006, Formula(0, 2, SpecialResult(1, 1)));
  Put(sheet, 0x0006, Formula(0, 3, SpecialResult(2, 0x07)));
  Put(sheet, 0x0006, Formula(0, 4, SpecialResult(0, 0)));  // no STRING follows
  Put(sheet, 0x0006, Formula(0, 5, SpecialResult(3, 0)));
  ByteSink number;
  number.PutU16(1);
  number.PutU16(0);
  number.PutU16(15);
  number.Put(3.25);
  Put(sheet, 0x0203, number);
  for (int i = 0; i < padding; ++i) {
    ByteSink blank;
    blank.PutU16(2);
    blank.PutU16(static_cast<uint16_t>(i % 6));
    blank.PutU16(15);
    Put(sheet, 0x0201, blank);
  }
  Put(sheet, 0x000A, ByteSink());

  std::vector<uint8_t> stream = globals.Take();
  const uint32_t sheet_at = static_cast<uint32_t>(stream.size());
  std::memcpy(stream.data() + boundsheet_at, &sheet_at, 4);
  stream.insert(stream.end(), sheet.Bytes().begin(), sheet.Bytes().end());
  return stream;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The project's writer always pads past the mini stream; a small file from
// another program keeps its workbook in the mini stream.
std::vector<uint8_t> MiniStreamFile(const std::vector<uint8_t>& stream) {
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

TEST(XlsFormula, CachedResultsOfEveryKind) {
  xls_test::ScratchDir dir;
  struct Layout {
    const char* name;
    std::vector<uint8_t> file;
  };
  const Layout layouts[] = {
      {"mini.xls", MiniStreamFile(FormulaWorkbook(0))},
      {"big.xls", BuildCompoundFile(u"Workbook", FormulaWorkbook(600))},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    WriteFile(dir.File(layout.name), layout.file);
    XlsReader reader(dir.File(layout.name));
    ASSERT_EQ(reader.SheetNames(), std::vector<std::string>{"公式"});
    reader.SelectSheet(0);
    struct Case {
      uint32_t col;
      XlsCellKind kind;
      std::string text;
    };
    const Case cases[] = {
        {0, XlsCellKind::Number, "12.5"},
        {1, XlsCellKind::Text, "宽度"},
        {2, XlsCellKind::Boolean, "TRUE"},
        {3, XlsCellKind::Error, "#DIV/0!"},
        {4, XlsCellKind::Error, std::string(kXlsNoResultText)},
        {5, XlsCellKind::Error, std::string(kXlsNoResultText)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.col);
      const XlsCellValue cell = reader.Cell(0, c.col);
      EXPECT_EQ(cell.kind, c.kind);
      EXPECT_EQ(cell.text, c.text);
      EXPECT_EQ(IsXlsErrorText(cell.text), c.kind == XlsCellKind::Error);
    }
    EXPECT_EQ(reader.Cell(1, 0).text, "3.25");
    // Every formula counts as used, the ones without a result too.
    const XlsUsedRange range = reader.UsedRange();
    EXPECT_EQ(range.last_column, 5u);
    EXPECT_EQ(range.last_row, 1u);
  }
}

}  // namespace xls_formula_test
}  // namespace platform
