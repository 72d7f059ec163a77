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
#include "tests/platform/xls/biff_test_records.h"
#include "tests/platform/xls/xls_test_support.h"

namespace platform {
namespace xls_formula_test {

using namespace biff_test_records;

// One sheet "公式" with row 0: 12.5, "宽度", TRUE, #DIV/0!, a text result
// without its STRING, an empty text; row 1: a plain number and `padding`
// blank cells to push the stream past the mini stream.
std::vector<uint8_t> FormulaWorkbook(int padding) {
  Sheet sheet{u"公式", 2 + static_cast<uint32_t>(padding > 0 ? 1 : 0), 6, {}};
  ByteSink& cells = sheet.cells;
  PutRecord(cells, 0x0006, Formula(0, 0, NumberResult(12.5)));
  PutRecord(cells, 0x0006, Formula(0, 1, SpecialResult(0, 0)));
  PutRecord(cells, 0x0207, StringRecord(u"宽度"));
  PutRecord(cells, 0x0006, Formula(0, 2, SpecialResult(1, 1)));
  PutRecord(cells, 0x0006, Formula(0, 3, SpecialResult(2, 0x07)));
  PutRecord(cells, 0x0006, Formula(0, 4, SpecialResult(0, 0)));  // no STRING follows
  PutRecord(cells, 0x0006, Formula(0, 5, SpecialResult(3, 0)));
  PutRecord(cells, 0x0203, Number(1, 0, 3.25));
  for (int i = 0; i < padding; ++i) PutRecord(cells, 0x0201, CellStart(2, static_cast<uint16_t>(i % 6)));
  return WorkbookStream({sheet});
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
        {5, XlsCellKind::Empty, ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.col);
      const XlsCellValue cell = reader.Cell(0, c.col);
      EXPECT_EQ(cell.kind, c.kind);
      EXPECT_EQ(cell.text, c.text);
      EXPECT_EQ(IsXlsErrorText(cell.text), c.kind == XlsCellKind::Error);
    }
    EXPECT_EQ(reader.Cell(1, 0).text, "3.25");
    // Every formula counts as used, the one without a result too; an
    // empty text is an empty cell.
    const XlsUsedRange range = reader.UsedRange();
    EXPECT_EQ(range.last_column, 4u);
    EXPECT_EQ(range.last_row, 1u);
  }
}

}  // namespace xls_formula_test
}  // namespace platform
