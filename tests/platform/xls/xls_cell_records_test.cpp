// Cells FreeXL misreads or refuses, in workbooks built record by record:
// constant Boolean and error cells (BOOLERR), which it gives as 1 and 0,
// and texts of no characters (an empty shared string or LABEL), for which
// it opens no workbook at all. Each reads as what it is.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/xls/byte_sink.h"
#include "platform/xls/compound_file.h"
#include "platform/xls/empty_text_mend.h"
#include "platform/xls/xls_reader.h"
#include "tests/platform/xls/biff_test_records.h"
#include "tests/platform/xls/xls_test_support.h"

namespace platform {
namespace xls_cell_records_test {

using namespace biff_test_records;

struct Expected {
  uint32_t row, col;
  XlsCellKind kind;
  std::string text;
};

void ExpectCells(const XlsReader& reader, const std::vector<Expected>& cells) {
  for (const Expected& c : cells) {
    SCOPED_TRACE(::testing::Message() << "row " << c.row << " col " << c.col);
    const XlsCellValue cell = reader.Cell(c.row, c.col);
    EXPECT_EQ(cell.kind, c.kind);
    EXPECT_EQ(cell.text, c.text);
  }
}

// Both compound-file layouts of one stream.
struct Layout {
  const char* name;
  std::vector<uint8_t> file;
};
std::vector<Layout> Layouts(const std::vector<uint8_t>& stream) {
  return {{"mini.xls", MiniStreamFile(stream)}, {"big.xls", BuildCompoundFile(u"Workbook", stream)}};
}

TEST(XlsCellRecords, ConstantBooleanAndErrorCells) {
  Sheet sheet{u"定额", 3, 3, {}};
  PutRecord(sheet.cells, 0x0203, Number(0, 0, 1.5));
  PutRecord(sheet.cells, 0x0205, BoolErr(0, 1, 1, false));
  PutRecord(sheet.cells, 0x0205, BoolErr(0, 2, 0, false));
  PutRecord(sheet.cells, 0x0205, BoolErr(1, 0, 0x07, true));
  PutRecord(sheet.cells, 0x0205, BoolErr(1, 1, 0x2A, true));
  PutRecord(sheet.cells, 0x0205, BoolErr(1, 2, 0x24, true));
  PutRecord(sheet.cells, 0x0205, BoolErr(2, 2, 0, true));
  xls_test::ScratchDir dir;
  for (const Layout& layout : Layouts(WorkbookStream({sheet}))) {
    SCOPED_TRACE(layout.name);
    WriteFile(dir.File(layout.name), layout.file);
    XlsReader reader(dir.File(layout.name));
    reader.SelectSheet(0);
    ExpectCells(reader, {{0, 0, XlsCellKind::Number, "1.5"},
                         {0, 1, XlsCellKind::Boolean, "TRUE"},
                         {0, 2, XlsCellKind::Boolean, "FALSE"},
                         {1, 0, XlsCellKind::Error, "#DIV/0!"},
                         {1, 1, XlsCellKind::Error, "#N/A"},
                         {1, 2, XlsCellKind::Error, "#NUM!"},
                         {2, 0, XlsCellKind::Empty, ""},
                         {2, 2, XlsCellKind::Error, "#NULL!"}});
    EXPECT_TRUE(IsXlsErrorText(reader.Cell(1, 1).text));
    EXPECT_FALSE(IsXlsErrorText(reader.Cell(0, 2).text));
    EXPECT_EQ(reader.UsedRange().last_row, 2u);
  }
}

// Shared strings: "规格", "", "铜", an empty one with the rich-text and
// extension flags, then "ab" whose characters run on into a CONTINUE
// record in 8-bit form; an EXTSST after them. Sheet "一": texts, both kinds
// of empty text cell, numbers after them. Sheet "二": an empty LABEL
// first, then "铜".
std::vector<uint8_t> EmptyTextWorkbook() {
  ByteSink shared;
  ByteSink sst;
  sst.PutU32(9);
  sst.PutU32(5);
  PutSstEntry(sst, u"规格");
  PutSstEntry(sst, u"");
  PutSstEntry(sst, u"铜");
  sst.PutU16(0);
  sst.PutU8(0x0C);  // runs and extension
  sst.PutU16(1);
  sst.PutU32(4);
  sst.PutZeros(4 + 4);
  sst.PutU16(2);
  sst.PutU8(1);
  sst.PutUtf16(u"a");
  PutRecord(shared, 0x00FC, sst);
  ByteSink rest;
  rest.PutU8(0);  // the remaining character in 8-bit form
  rest.PutU8('b');
  PutRecord(shared, 0x003C, rest);
  ByteSink extsst;
  extsst.PutU16(8);
  extsst.PutU32(0x1234);
  extsst.PutU16(12);
  extsst.PutU16(0);
  PutRecord(shared, 0x00FF, extsst);

  Sheet first{u"一", 3, 4, {}};
  PutRecord(first.cells, 0x00FD, LabelSst(0, 0, 0));
  PutRecord(first.cells, 0x00FD, LabelSst(0, 1, 1));
  PutRecord(first.cells, 0x0204, Label(0, 2, u""));
  PutRecord(first.cells, 0x0203, Number(0, 3, 2.5));
  PutRecord(first.cells, 0x00FD, LabelSst(1, 0, 2));
  PutRecord(first.cells, 0x00FD, LabelSst(1, 1, 3));
  PutRecord(first.cells, 0x00FD, LabelSst(1, 2, 4));
  PutRecord(first.cells, 0x0204, Label(1, 3, u"长度"));
  PutRecord(first.cells, 0x0203, Number(2, 3, 7));
  Sheet second{u"二", 1, 2, {}};
  PutRecord(second.cells, 0x0204, Label(0, 0, u""));
  PutRecord(second.cells, 0x00FD, LabelSst(0, 1, 2));
  return WorkbookStream({first, second}, shared);
}

TEST(XlsCellRecords, EmptyTextsAreEmptyCells) {
  xls_test::ScratchDir dir;
  for (const Layout& layout : Layouts(EmptyTextWorkbook())) {
    SCOPED_TRACE(layout.name);
    WriteFile(dir.File(layout.name), layout.file);
    XlsReader reader(dir.File(layout.name));
    EXPECT_EQ(reader.SheetNames(), (std::vector<std::string>{"一", "二"}));
    reader.SelectSheet(0);
    EXPECT_EQ(reader.RowCount(), 3u);
    EXPECT_EQ(reader.ColumnCount(), 4u);
    ExpectCells(reader, {{0, 0, XlsCellKind::Text, "规格"},
                         {0, 1, XlsCellKind::Empty, ""},
                         {0, 2, XlsCellKind::Empty, ""},
                         {0, 3, XlsCellKind::Number, "2.5"},
                         {1, 0, XlsCellKind::Text, "铜"},
                         {1, 1, XlsCellKind::Empty, ""},
                         {1, 2, XlsCellKind::Text, "ab"},
                         {1, 3, XlsCellKind::Text, "长度"},
                         {2, 3, XlsCellKind::Number, "7"}});
    reader.SelectSheet(1);
    ExpectCells(reader, {{0, 0, XlsCellKind::Empty, ""}, {0, 1, XlsCellKind::Text, "铜"}});
    const XlsUsedRange range = reader.UsedRange();
    EXPECT_EQ(range.first_column, 1u);
  }
}

TEST(XlsCellRecords, AWorkbookWithoutEmptyTextsIsNotMended) {
  Sheet sheet{u"一", 1, 1, {}};
  PutRecord(sheet.cells, 0x0204, Label(0, 0, u"x"));
  ByteSink shared;
  PutRecord(shared, 0x00FC, Sst({u"规格", u"铜"}));
  EXPECT_FALSE(MendEmptyTexts(WorkbookStream({sheet}, shared)));
  // An SST that does not hold together is left to FreeXL's own error.
  ByteSink broken;
  ByteSink sst = Sst({u"", u"铜"});
  sst.PutAt<uint32_t>(4, 3);
  PutRecord(broken, 0x00FC, sst);
  EXPECT_FALSE(MendEmptyTexts(WorkbookStream({sheet}, broken)));
}

TEST(XlsCellRecords, FormulasGivingAnEmptyTextAreEmptyCells) {
  // =IF(A1="","",...) stores result kind 3 and no STRING record; a STRING
  // of no characters says the same.
  Sheet sheet{u"公式", 1, 3, {}};
  PutRecord(sheet.cells, 0x0006, Formula(0, 0, SpecialResult(3, 0)));
  PutRecord(sheet.cells, 0x0006, Formula(0, 1, SpecialResult(0, 0)));
  PutRecord(sheet.cells, 0x0207, StringRecord(u""));
  PutRecord(sheet.cells, 0x0006, Formula(0, 2, NumberResult(4)));
  xls_test::ScratchDir dir;
  WriteFile(dir.File("f.xls"), MiniStreamFile(WorkbookStream({sheet})));
  XlsReader reader(dir.File("f.xls"));
  reader.SelectSheet(0);
  EXPECT_EQ(reader.Cell(0, 0).kind, XlsCellKind::Empty);
  EXPECT_EQ(reader.Cell(0, 1).text, "");
  EXPECT_EQ(reader.Cell(0, 2).text, "4");
  const XlsUsedRange range = reader.UsedRange();
  EXPECT_EQ(range.first_column, 2u);
  EXPECT_EQ(range.last_column, 2u);
}

}  // namespace xls_cell_records_test
}  // namespace platform
