// The FreeXL wrapper on workbooks made by xlwt (fixtures/make_fixtures.py):
// cell kinds and texts, sheet names, used ranges, and clear errors for
// files it cannot read.
#include "platform/xls/xls_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/xls/xls_test_support.h"

namespace platform {
namespace xls_reader_test {

std::string Fixture(const std::string& name) { return std::string(XLS_TEST_DIR) + "/fixtures/" + name; }

TEST(XlsReader, CellKindsAndTexts) {
  XlsReader reader(Fixture("kinds.xls"));
  ASSERT_EQ(reader.SheetNames(), std::vector<std::string>{"kinds"});
  reader.SelectSheet(0);
  EXPECT_EQ(reader.RowCount(), 4u);
  EXPECT_EQ(reader.ColumnCount(), 5u);
  struct Case {
    uint32_t row, col;
    XlsCellKind kind;
    std::string text;
  };
  const Case cases[] = {
      {0, 0, XlsCellKind::Text, "文本"},
      {0, 1, XlsCellKind::Integer, "42"},
      {0, 2, XlsCellKind::Number, "3.25"},
      {0, 3, XlsCellKind::Number, "-1234567.5"},
      {0, 4, XlsCellKind::Number, "0.3"},  // 0.30000000000000004 in 15 digits
      {1, 0, XlsCellKind::Date, "2024-03-05"},
      {1, 1, XlsCellKind::DateTime, "2024-03-05 14:30:15"},
      {1, 2, XlsCellKind::Time, "08:05:09"},
      // A merged range: the text in its first cell, the others empty.
      {2, 0, XlsCellKind::Text, "合并单元格"},
      {2, 1, XlsCellKind::Empty, ""},
      {2, 2, XlsCellKind::Empty, ""},
      // xlwt stores an empty text as every formula's result, which the
      // cell shows as any empty text.
      {3, 0, XlsCellKind::Empty, ""},
      {3, 1, XlsCellKind::Text, "  "},
      {3, 2, XlsCellKind::Text, "say \"hi\""},
      {3, 4, XlsCellKind::Empty, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "row " << c.row << " col " << c.col);
    XlsCellValue cell = reader.Cell(c.row, c.col);
    EXPECT_EQ(cell.kind, c.kind);
    EXPECT_EQ(cell.text, c.text);
  }
}

TEST(XlsReader, SheetNamesInOrderAndUsedRanges) {
  XlsReader reader(Fixture("sheets.xls"));
  ASSERT_EQ(reader.SheetNames(), (std::vector<std::string>{"规格", "材料定额", "空"}));

  reader.SelectSheet(0);
  // Blank texts at A1 and G10 do not count.
  XlsUsedRange range = reader.UsedRange();
  EXPECT_FALSE(range.empty);
  EXPECT_EQ(range.first_row, 2u);
  EXPECT_EQ(range.last_row, 4u);
  EXPECT_EQ(range.first_column, 1u);
  EXPECT_EQ(range.last_column, 3u);
  EXPECT_EQ(reader.Cell(4, 2).text, "1.5");

  reader.SelectSheet(1);
  range = reader.UsedRange();
  EXPECT_FALSE(range.empty);
  EXPECT_EQ(range.last_row, 0u);
  EXPECT_EQ(reader.Cell(0, 0).text, "x");

  reader.SelectSheet(2);
  EXPECT_TRUE(reader.UsedRange().empty);
  EXPECT_EQ(reader.RowCount(), 0u);
}

TEST(XlsReader, ErrorsCarryFreeXlCodes) {
  struct Case {
    const char* file;
    int code;
  };
  const Case cases[] = {
      {"missing.xls", -1},    // FREEXL_FILE_NOT_FOUND
      {"not_biff.xls", -10},  // FREEXL_CFBF_INVALID_SIGNATURE
      {"truncated.xls", -8},  // FREEXL_CFBF_READ_ERROR
      {"damaged.xls", -14},   // FREEXL_BIFF_INVALID_BOF: FreeXL itself finds no BOF and no sheet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      XlsReader reader(Fixture(c.file));
      ADD_FAILURE() << "opened";
    } catch (const XlsError& e) {
      EXPECT_EQ(e.Code(), c.code);
      EXPECT_NE(std::string(e.what()).find(c.file), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("FreeXL " + std::to_string(c.code)), std::string::npos) << e.what();
    }
  }
}

TEST(XlsReader, MisuseIsAnErrorNotAGuess) {
  XlsReader reader(Fixture("kinds.xls"));
  try {
    reader.Cell(0, 0);
    ADD_FAILURE() << "read without a selected sheet";
  } catch (const XlsError& e) {
    EXPECT_EQ(e.Code(), -19);
  }
  try {
    reader.SelectSheet(1);
    ADD_FAILURE() << "selected a sheet that is not there";
  } catch (const XlsError& e) {
    EXPECT_EQ(e.Code(), -18);
  }
  reader.SelectSheet(0);
  try {
    reader.Cell(4, 0);
    ADD_FAILURE() << "read past the last row";
  } catch (const XlsError& e) {
    EXPECT_EQ(e.Code(), -22);
  }
}

}  // namespace xls_reader_test
}  // namespace platform
