// "数据导入" on a program database: the row, column and norm checks and
// their marks, the inserts (numbering, decimals, NULLs, hostile texts), all
// or nothing when a check or the engine fails, and the drop-down's list.
#include <gtest/gtest.h>

#include <cerrno>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/data/error_text.h"
#include "app/import/import_form.h"
#include "platform/os/write_hooks.h"
#include "tests/app/helpers/helpers_fixture.h"
#include "tests/app/import/import_fixture.h"

namespace app {
namespace import_data_test {

using import_fixture::ImportTest;
using import_fixture::TextRows;
using platform::Color;

// Cells are addressed as (column, row). SetGrid puts its first text row into grid row 1, the
// materials, and its first text column into grid column 1, the specifications. Data rows and norm
// columns therefore both start at 2, and row 0 and column 0 carry the marks and headings.
class ImportData : public ImportTest {
 protected:
  // A refused row is marked by the background of its cell in column 0, a refused column by that of
  // its cell in row 0, and a single cell by its font colour. An empty optional means no mark.
  std::optional<Color> RowMark(int row) { return form_.advgrid.CellBackground(0, row); }
  std::optional<Color> ColumnMark(int col) { return form_.advgrid.CellBackground(col, 0); }
  std::optional<Color> CellMark(int col, int row) { return form_.advgrid.CellFontColor(col, row); }
  std::string Success(int count) {
    return "在型号【YJV】下成功导入了【" + std::to_string(count) + "】个规格。";
  }
};

TEST_F(ImportData, ChecksMarkRowsAndColumnsAndWriteNothing) {
  // One byte over the limit of 100; the row of 100 letters b in the same grid is the other side of
  // that limit.
  const std::string too_long(101, 'a');
  // Grid rows 2 to 7 hold the six specifications, so the over-long one stands in row 5, the number
  // its message gives. Every norm is a plain 1, which leaves the specifications and the materials
  // as the reasons for refusal.
  SetGrid({{"", "铜", "护套", "", "不存在", "钢带", "绝缘料", "绝缘料"},
           {"", "1", "1", "1", "1", "1", "1", "1"},
           {"3×2.5", "1", "1", "1", "1", "1", "1", "1"},
           {"3×4", "1", "1", "1", "1", "1", "1", "1"},
           {too_long, "1", "1", "1", "1", "1", "1", "1"},
           {"3×6", "1", "1", "1", "1", "1", "1", "1"},
           {std::string(100, 'b'), "1", "1", "1", "1", "1", "1", "1"}});
  // A mark left from an earlier run goes when the row passes.
  form_.advgrid.SetCellBackground(0, 4, TfrmImport::kRowMark);
  // Counts of all tables, not just the consumption table, so a stray write elsewhere shows too.
  const auto counts = RowCounts();
  const TfrmImport::ImportResult result = form_.btnImportToDataBaseClick();
  EXPECT_EQ(result.written, 0);
  // A refusal by the checks leaves both flags false; error is kept for failures while writing or
  // before the checks can run.
  EXPECT_FALSE(result.checked);
  EXPECT_FALSE(result.error);
  // Only the over-long row's reason needs words; the marks tell the rest.
  EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{std::string(TfrmImport::kImportFailed) +
                                                            "\n第5行：【规格】过长，最多可输入100个字节。"}));
  EXPECT_TRUE(form_.ImportToDataBaseEnabled);
  EXPECT_EQ(RowCounts(), counts);

  const std::optional<Color> blue = TfrmImport::kRowMark;
  // Empty; the model's own in this standard; only in standard 2 (passes);
  // over-long; another model's (passes); 100 bytes exactly (passes).
  const std::vector<std::optional<Color>> rows = {blue, blue, std::nullopt, blue, std::nullopt, std::nullopt};
  // Index 0 of the list is grid row 2, hence the offset; the column loop further down shifts the
  // same way.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(RowMark(static_cast<int>(i) + 2), rows[i]) << "row " << i + 2;

  const std::optional<Color> red = TfrmImport::kColumnMark;
  // 铜 passes; 护套 outside the composition; empty; unknown; 钢带 with a
  // column that is no norm column; 绝缘料 twice.
  const std::vector<std::optional<Color>> cols = {std::nullopt, red, red, red, red, red, red};
  for (size_t i = 0; i < cols.size(); ++i) EXPECT_EQ(ColumnMark(static_cast<int>(i) + 2), cols[i]) << "col " << i + 2;
  // The field names are written into row 0 even though the import is refused. A material outside
  // the composition leaves its heading empty, while 钢带 shows FBOM99 in spite of its red mark.
  EXPECT_EQ(form_.advgrid.Cell(2, 0), "FBOM1");
  EXPECT_EQ(form_.advgrid.Cell(3, 0), "");
  EXPECT_EQ(form_.advgrid.Cell(6, 0), "FBOM99");
  EXPECT_EQ(form_.advgrid.Cell(7, 0), "FBOM2");
}

TEST_F(ImportData, NormsTheGridWouldRefuseStopTheImport) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // The norm rule of the grid: a number from 0 to 1e9; formula cells without
  // a usable result are no number either.
  const Case bad[] = {{"abc", "不是数字"},     {"1e999", "不是数字"}, {"nan", "不是数字"},
                      {"inf", "不是数字"},     {"0x10", "不是数字"},  {"1,5", "不是数字"},
                      {"--1", "不是数字"},     {"-5", "小于0"},       {"1e308", "超过1000000000"},
                      {"#DIV/0!", "不是数字"}, {"#无计算结果", "不是数字"}};
  for (const Case& c : bad) {
    const char* text = c.text;
    SCOPED_TRACE(text);
    prompts_.Reset();
    // The text under test sits in column 3 of row 2. The neighbours are a good norm, an empty one
    // and another good one, so exactly one cell may be marked; an empty norm is no error.
    SetGrid({{"", "铜", "绝缘料"}, {"新规格", "1.5", text}, {"第二", "", "2"}});
    const auto counts = RowCounts();
    const TfrmImport::ImportResult result = form_.btnImportToDataBaseClick();
    EXPECT_EQ(result.written, 0);
    EXPECT_EQ(RowCounts(), counts);
    // The message counts rows and columns as the grid does, so the first norm of the second
    // material is row 2, column 3.
    EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{std::string(TfrmImport::kImportFailed) +
                                                              "\n第2行第3列的定额【" + text + "】" + c.reason +
                                                              "，定额必须是0至1000000000之间的数字。"}));
    EXPECT_EQ(CellMark(3, 2), TfrmImport::kCellMark);
    EXPECT_EQ(CellMark(2, 2), std::nullopt);
    EXPECT_EQ(CellMark(3, 3), std::nullopt);
    EXPECT_TRUE(form_.ImportToDataBaseEnabled);
  }
}

TEST_F(ImportData, AFormulaWithoutAUsableResultIsNoSpecification) {
  // The third specification is good and stays unmarked, yet it is not written either: one refused
  // row holds back the whole sheet.
  SetGrid({{"", "铜"}, {"#DIV/0!", "1"}, {"#无计算结果", "2"}, {"好", "3"}});
  const auto counts = RowCounts();
  EXPECT_EQ(form_.btnImportToDataBaseClick().written, 0);
  EXPECT_EQ(RowMark(2), TfrmImport::kRowMark);
  EXPECT_EQ(RowMark(3), TfrmImport::kRowMark);
  EXPECT_EQ(RowMark(4), std::nullopt);
  EXPECT_EQ(RowCounts(), counts);
  EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{std::string(TfrmImport::kImportFailed) +
                                                            "\n第2行：【规格】是错误值【#DIV/0!】，不能作为规格。"
                                                            "\n第3行：【规格】是错误值【#无计算结果】，不能作为规格。"}));
}

TEST_F(ImportData, TextsTheCodePageCannotHoldAreNamedAndMarked) {
  struct Case {
    import_fixture::TextRows grid;
    std::vector<std::pair<int, int>> cells;  // (col, row) marked
    std::vector<int> rows;                   // rows marked
    std::vector<int> cols;                   // columns marked
    std::string reasons;
  };
  // The third case fixes the order of the reasons: refused rows first, then the material, then the
  // norm. Its header 铜😀 is cell (2,1), its specifications are (1,2) and (1,3), and the x is (2,2).
  // An unsavable specification marks its row and its cell, an unsavable material its column and
  // its cell, and a bad norm the cell alone.
  const Case cases[] = {
      {{{"", "铜"}, {"3×10", "1"}, {"3×16😀", "2"}}, {{1, 3}}, {3}, {}, "第3行：【规格】中含有无法保存的字符：😀"},
      {{{"", "铜", "绝缘料한"}, {"3×10", "1", "2"}}, {{3, 1}}, {}, {3}, "【原材料】中含有无法保存的字符：한"},
      // Every refused row is named, the first material and the first norm
      // that is no number too.
      {{{"", "铜😀", "绝缘料"}, {"3×10한", "x", "1"}, {"3×16😀", "1", "2"}},
       {{2, 1}, {1, 2}, {1, 3}, {2, 2}},
       {2, 3},
       {2},
       "第2行：【规格】中含有无法保存的字符：한\n第3行：【规格】中含有无法保存的字符：😀\n"
       "【原材料】中含有无法保存的字符：😀\n"
       "第2行第2列的定额【x】不是数字，定额必须是0至1000000000之间的数字。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reasons);
    prompts_.Reset();
    SetGrid(c.grid);
    const auto counts = RowCounts();
    const TfrmImport::ImportResult result = form_.btnImportToDataBaseClick();
    EXPECT_EQ(result.written, 0);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(RowCounts(), counts);
    EXPECT_EQ(prompts_.Messages(),
              (std::vector<std::string>{std::string(TfrmImport::kImportFailed) + "\n" + c.reasons}));
    EXPECT_TRUE(form_.ImportToDataBaseEnabled);
    // Walks the whole grid rather than the listed cells, so a mark too many fails as well as one
    // missing. Row 0 and column 0 hold no texts of the sheet and are left out.
    for (int r = 1; r < form_.advgrid.RowCount(); ++r) {
      for (int col = 1; col < form_.advgrid.ColCount(); ++col) {
        const bool marked = std::find(c.cells.begin(), c.cells.end(), std::make_pair(col, r)) != c.cells.end();
        EXPECT_EQ(CellMark(col, r), marked ? std::optional<Color>(TfrmImport::kCellMark) : std::nullopt)
            << col << "," << r;
      }
    }
    // Starts at 2 because row 1 holds the materials and has no specification to refuse.
    for (int r = 2; r < form_.advgrid.RowCount(); ++r) {
      const bool marked = std::find(c.rows.begin(), c.rows.end(), r) != c.rows.end();
      EXPECT_EQ(RowMark(r), marked ? std::optional<Color>(TfrmImport::kRowMark) : std::nullopt) << r;
    }
    for (int col = 2; col < form_.advgrid.ColCount(); ++col) {
      const bool marked = std::find(c.cols.begin(), c.cols.end(), col) != c.cols.end();
      EXPECT_EQ(ColumnMark(col), marked ? std::optional<Color>(TfrmImport::kColumnMark) : std::nullopt) << col;
    }
  }
  // Once the texts are mended in place the marks go and the rows go in.
  form_.advgrid.SetCell(1, 2, "3×10");
  // The grid is still that of the last case. Its four faulty cells are replaced and nothing is
  // reloaded, so the next click has to check afresh.
  form_.advgrid.SetCell(1, 3, "3×16");
  form_.advgrid.SetCell(2, 1, "铜");
  form_.advgrid.SetCell(2, 2, "1");
  prompts_.Reset();
  EXPECT_EQ(form_.btnImportToDataBaseClick().written, 2);
  EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{Success(2)}));
  // The four cells that were marked in the last case; a passing run must clear them.
  for (const auto& [col, row] : std::vector<std::pair<int, int>>{{2, 1}, {1, 2}, {1, 3}, {2, 2}}) {
    EXPECT_EQ(CellMark(col, row), std::nullopt) << col << "," << row;
  }
}

TEST_F(ImportData, RefusedSpecificationsAreNamedWithTheirReasons) {
  struct Case {
    const char* name;
    import_fixture::TextRows grid;
    bool boolean;  // row 3's specification held a Boolean
    std::string reasons;
  };
  const std::string long_text(101, 'a');
  // Row 2 is good in each case and row 3 is the refused one. The NUL text needs its length given,
  // since a string built from the literal alone would end at the NUL: one byte for 3, two for ×,
  // the NUL, and three for the rest make 7. The space after \0 also keeps the digits from joining
  // the escape.
  const Case cases[] = {
      {"a duplicate in the sheet", {{"", "铜"}, {"3×10", "1"}, {"3×10", "2"}}, false, "第3行：规格【3×10】与第2行重复。"},
      {"101 bytes", {{"", "铜"}, {"3×10", "1"}, {long_text, "2"}}, false, "第3行：【规格】过长，最多可输入100个字节。"},
      {"a NUL", {{"", "铜"}, {"3×10", "1"}, {std::string("3×\0 70", 7), "2"}}, false,
       "第3行：【规格】中含有无法保存的字符：\\0"},
      {"a Boolean", {{"", "铜"}, {"3×10", "1"}, {"TRUE", "2"}}, true, "第3行：【规格】是逻辑值【TRUE】，不能作为规格。"},
      {"an error value", {{"", "铜"}, {"3×10", "1"}, {"#DIV/0!", "2"}}, false,
       "第3行：【规格】是错误值【#DIV/0!】，不能作为规格。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompts_.Reset();
    SetGrid(c.grid);
    // The tag, not the text, makes the cell a Boolean. Without it the same four letters are a
    // valid specification, as the end of the test shows.
    if (c.boolean) form_.advgrid.SetCellTag(1, 3, kBooleanCellTag);
    const auto counts = RowCounts();
    const TfrmImport::ImportResult result = form_.btnImportToDataBaseClick();
    EXPECT_EQ(result.written, 0);
    EXPECT_FALSE(result.checked);
    EXPECT_EQ(RowCounts(), counts);
    EXPECT_EQ(prompts_.Messages(),
              (std::vector<std::string>{std::string(TfrmImport::kImportFailed) + "\n" + c.reasons}));
    EXPECT_EQ(RowMark(2), std::nullopt);
    EXPECT_EQ(RowMark(3), TfrmImport::kRowMark);
  }
  // The text "TRUE" typed as a specification is one.
  prompts_.Reset();
  SetGrid({{"", "铜"}, {"TRUE", "1"}});
  EXPECT_EQ(form_.btnImportToDataBaseClick().written, 1);
  EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{Success(1)}));
}

TEST_F(ImportData, ManyRefusedRowsAreCountedAfterTheFirstOnes) {
  import_fixture::TextRows grid = {{"", "铜"}};
  // Row 2 holds the first copy, so rows 3 to kNamedRows + 4 are duplicates, kNamedRows + 2 of
  // them. The message names the first kNamedRows, up to row kNamedRows + 2, and counts the
  // remaining 2.
  for (int i = 0; i < TfrmImport::kNamedRows + 3; ++i) grid.push_back({"同一规格", "1"});
  SetGrid(grid);
  EXPECT_EQ(form_.btnImportToDataBaseClick().written, 0);
  ASSERT_EQ(prompts_.Messages().size(), 1u);
  const std::string message = prompts_.Messages()[0];
  EXPECT_NE(message.find("第3行：规格【同一规格】与第2行重复。"), std::string::npos);
  EXPECT_NE(message.find("第" + std::to_string(TfrmImport::kNamedRows + 2) + "行："), std::string::npos);
  // The first row past the limit must not be named; it is covered by the count at the end.
  EXPECT_EQ(message.find("第" + std::to_string(TfrmImport::kNamedRows + 3) + "行："), std::string::npos);
  EXPECT_NE(message.find("……另有2行规格不能导入，见蓝色行号。"), std::string::npos);
}

TEST_F(ImportData, RowsGoInAfterTheLargestIdsWithTheirNorms) {
  // Covers an empty norm, one with blanks around it, and two that need rounding to 2 decimals:
  // 12.345 becomes 12.35 and 1.005 becomes 1.01.
  SetGrid({{"", "铜", "绝缘料", "铝"},
           {"3×10", "12.345", "", " 7 "},
           {"3×16", "", "0.5", "1.005"},
           {"3×25", "1", "1", "1"}});
  form_.edxiaoshuweishu = 2;
  const TfrmImport::ImportResult result = form_.btnImportToDataBaseClick();
  ASSERT_FALSE(result.error);
  EXPECT_EQ(result.written, 3);
  EXPECT_EQ(result.columns, (std::vector<std::string>{"FBOM1", "FBOM2", "FBOM3"}));
  EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{Success(3)}));
  // FModelID goes on from 900, the largest in the table, although that row belongs to model 11.
  // FIndex goes on from 7, the largest of YJV itself, and not from the 40 of model 11. FBOM4 and
  // Flirun have no column in the sheet and stay empty.
  const auto rows = Rows(
      "select FModelID,FClassID,FGuige,FStandardID,FIndex,FHide,FBOM1,FBOM2,FBOM3,FBOM4,Flirun from lxConsume "
      "where FModelID>900 order by FModelID");
  EXPECT_EQ(rows, (import_fixture::TextRows{{"901", "10", "3×10", "1", "8", "0", "12.35", "", "7", "", ""},
                                        {"902", "10", "3×16", "1", "9", "0", "", "0.5", "1.01", "", ""},
                                        {"903", "10", "3×25", "1", "10", "0", "1", "1", "1", "", ""}}));
  // An empty norm has to be stored as NULL. The row texts above show it as an empty string, so the
  // database is asked directly; of the new rows just 3×10 lacks FBOM2.
  EXPECT_EQ(Value("select count(*) from lxConsume where FModelID>900 and FBOM2 is null"), "1");
  EXPECT_EQ(form_.advgrid.Cell(2, 0), "FBOM1");
  EXPECT_EQ(form_.advgrid.Cell(4, 0), "FBOM3");
}

TEST_F(ImportData, TheHeaderShowsItsNormColumnsWhole) {
  SetGrid({{"", "铜"}, {"3×10", "1"}});
  form_.advgrid.AutoSizeColumns();  // as the sheet's loading sizes it, for the material's name
  // Taken before the import writes FBOM1 above the short name 铜; the column must have grown
  // afterwards to hold the longer heading.
  const int sized_for_name = form_.advgrid.ColWidth(2);
  ASSERT_FALSE(form_.btnImportToDataBaseClick().error);
  EXPECT_EQ(form_.advgrid.Cell(2, 0), "FBOM1");
  EXPECT_GT(form_.advgrid.ColWidth(2), sized_for_name);
}

TEST_F(ImportData, DecimalsRoundHalfAwayFromZero) {
  struct Case {
    int decimals;
    const char* cell;
    double stored;
  };
  // Rounding has to follow the decimal digits, not the binary value. As doubles, 1.005 and 2.675
  // lie slightly below the half and would give 1.00 and 2.67. Likewise 2.5 must give 3 and 0.25
  // must give 0.3, where rounding half to even would give 2 and 0.2.
  const Case cases[] = {
      {0, "2.5", 3},           {0, "3.5", 4},          {0, "0.49", 0},
      {1, "0.25", 0.3},        {2, "1.005", 1.01},       {2, "2.675", 2.68},
      {3, "0.0005", 0.001},    {5, "3.141592653", 3.14159}, {9, "1.1234567895", 1.12345679},
      {9, "7", 7},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    // Rows from earlier rounds stay in the table, and a specification the model already has is
    // refused, so each round uses a new one: S1, S2 and so on.
    const std::string spec = "S" + std::to_string(++n);
    SetGrid({{"", "铜"}, {spec, c.cell}});
    form_.edxiaoshuweishu = c.decimals;
    ASSERT_EQ(form_.btnImportToDataBaseClick().written, 1);
    EXPECT_DOUBLE_EQ(std::stod(Value("select FBOM1 from lxConsume where FGuige=:s", {{"s", spec}})), c.stored);
  }
  // The pattern has one 0 after the point for each decimal, and no point at all for 0 decimals.
  EXPECT_EQ(ImportPattern(0), "0");
  EXPECT_EQ(ImportPattern(2), "0.00");
  EXPECT_EQ(ImportPattern(9), "0.000000000");
}

TEST_F(ImportData, HostileCellsAreStoredUnchanged) {
  // The material's name is itself an SQL fragment. It still has to be matched as plain text to its
  // field FBOM4.
  import_fixture::TextRows grid = {{"", std::string(kHostileMaterial)}};
  for (const char* text : helpers_fixture::kHostileTexts) grid.push_back({text, "1"});
  SetGrid(grid);
  auto counts = RowCounts();
  const TfrmImport::ImportResult result = form_.btnImportToDataBaseClick();
  ASSERT_FALSE(result.error);
  const int64_t hostile = static_cast<int64_t>(std::size(helpers_fixture::kHostileTexts));
  EXPECT_EQ(result.written, hostile);
  EXPECT_EQ(result.columns, (std::vector<std::string>{"FBOM4"}));
  // Just the consumption table may grow, by one row for each text. Had a text run as SQL, the
  // count of some other table would likely differ.
  counts["lxConsume"] += hostile;
  EXPECT_EQ(RowCounts(), counts);
  for (const char* text : helpers_fixture::kHostileTexts) {
    // The text is passed as a parameter, so a row is found only if it was stored exactly as given.
    EXPECT_EQ(Value("select FBOM4 from lxConsume where FClassID=10 and FGuige=:s", {{"s", std::string(text)}}), "1")
        << text;
  }
}

TEST_F(ImportData, AnEngineErrorMidwayWritesNothing) {
  // The second row's FIndex no longer fits the column.
  Exec("update lxConsume set FIndex=2147483646 where FModelID=500");
  // With the largest FIndex at 2147483646, the first row gets 2147483647, the last value a signed
  // 32-bit column holds, and the second would need 2147483648. The failure thus comes after one
  // insert, which has to be undone.
  SetGrid({{"", "铜"}, {"一", "1"}, {"二", "2"}});
  const auto counts = RowCounts();
  const TfrmImport::ImportResult result = form_.btnImportToDataBaseClick();
  EXPECT_EQ(result.written, 0);
  ASSERT_TRUE(result.error);
  // An engine error shows the bare headline; the reason is left to the error in the result.
  EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{std::string(TfrmImport::kImportFailed)}));
  EXPECT_EQ(RowCounts(), counts);
  EXPECT_TRUE(form_.ImportToDataBaseEnabled);
  // Once the cause is gone the same grid goes in whole.
  Exec("update lxConsume set FIndex=7 where FModelID=500");
  prompts_.Reset();
  EXPECT_EQ(form_.btnImportToDataBaseClick().written, 2);
  // The row the fixture put in for YJV plus the two new ones.
  EXPECT_EQ(Value("select count(*) from lxConsume where FClassID=10"), "3");
}

TEST_F(ImportData, AFullDiskIsExplainedAndWritesNothing) {
  SetGrid({{"", "铜"}, {"一", "1"}, {"二", "2"}});
  const auto counts = RowCounts();
  // From here the writes fail with the system's code for a full disk.
  platform::write_hooks::SetFailAt(1, ENOSPC, true);
  const TfrmImport::ImportResult result = form_.btnImportToDataBaseClick();
  // Switched off before the first check, because a failed ASSERT leaves the test at once and would
  // carry the failure into later tests.
  platform::write_hooks::SetFailAt(0, 0, false);
  EXPECT_EQ(result.written, 0);
  ASSERT_EQ(prompts_.Messages().size(), 1u);
  const std::string message = prompts_.Messages()[0];
  EXPECT_TRUE(message.starts_with(std::string(TfrmImport::kImportFailed) + "\n")) << message;
  // The text around the reason is left open; the headline, the line break after it and the
  // disk-full sentence are what must be there.
  EXPECT_NE(message.find("失败：磁盘空间已满。\n"), std::string::npos) << message;
  EXPECT_EQ(RowCounts(), counts);
  prompts_.Reset();
  EXPECT_EQ(form_.btnImportToDataBaseClick().written, 2);
}

TEST_F(ImportData, TheCurrentStandardsTableDecides) {
  // The two specifications change roles against standard 1: 3×4 is already in lxConsume2 and is
  // refused, while 3×2.5 exists just in lxConsume and passes.
  SysParas.StandardID = "2";
  SysParas.ConsumeTable = "lxConsume2";
  SetGrid({{"", "铜"}, {"3×4", "1"}, {"3×2.5", "2"}});
  EXPECT_EQ(form_.btnImportToDataBaseClick().written, 0);
  EXPECT_EQ(RowMark(2), TfrmImport::kRowMark);
  EXPECT_EQ(RowMark(3), std::nullopt);
  // Selects the refused row 2 and deletes it, so that 3×2.5 remains as the one row to import.
  form_.advgrid.SetSelection({1, 2, 1, 2});
  form_.sbdeleterowClick();
  prompts_.Reset();
  EXPECT_EQ(form_.btnImportToDataBaseClick().written, 1);
  // Id and index both follow the single row in lxConsume2, which has 1 and 1. The larger numbers
  // in lxConsume play no part.
  EXPECT_EQ(Rows("select FModelID,FStandardID,FIndex from lxConsume2 where FGuige='3×2.5'"),
            (import_fixture::TextRows{{"2", "2", "2"}}));
  // A table that is no consumption table is refused before anything runs.
  SysParas.ConsumeTable = "lxquote";
  prompts_.Reset();
  const TfrmImport::ImportResult refused = form_.btnImportToDataBaseClick();
  // Here error is set, unlike after a refused check, and the prompt carries no reason beyond the
  // headline.
  EXPECT_TRUE(refused.error);
  EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{std::string(TfrmImport::kImportFailed)}));
}

TEST_F(ImportData, TheDropDownListsTheCompositionOnceInOrder) {
  // The second entry has index 7, behind all others, but 铜 keeps the place of its first entry and
  // is listed once.
  AddRelate(10, 21, "FBOM6", 7);  // 铜 a second time
  // The order is that of FIndex, not of the material ids. 钢带 is listed although its field is no
  // norm column; 护套 belongs to model 11 and is missing.
  const std::vector<std::string> expected = {"绝缘料", "铜", "钢带", "铝", std::string(kHostileMaterial), "填充"};
  EXPECT_EQ(form_.MaterialNames(), expected);
  SetGrid({{"", "铜"}, {"3×10", "1"}});
  const platform::CellEditor editor = form_.advgrid.EditorFor(2, 1);
  EXPECT_EQ(editor.type, platform::EditorType::ListCombo);
  EXPECT_EQ(editor.items, expected);
  // The drop-down belongs to the material row; the norm cell below it in the same column is edited
  // as plain text.
  EXPECT_EQ(form_.advgrid.EditorFor(2, 2).type, platform::EditorType::Plain);
}

}  // namespace import_data_test
}  // namespace app
