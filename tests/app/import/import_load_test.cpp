// Choosing a workbook and loading a sheet: the sheet list, the used range
// at grid (0, 0), and workbooks the reader refuses, each giving the box,
// no sheets or no grid, and nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/helpers/grid_export.h"
#include "app/import/import_form.h"
#include "app/import/import_grid.h"
#include "tests/app/import/import_fixture.h"
#include "tests/platform/xls/biff_test_records.h"

namespace app {
namespace import_load_test {

using import_fixture::GridTexts;
using import_fixture::ImportTest;
using import_fixture::TextRows;
using import_fixture::WriteWorkbook;

// Takes the import form from a workbook on disk to its grid and, in the later tests, on to the
// database. A workbook is a fixture, one written by WriteWorkbook, raw bytes or a book built
// record by record. Choosing it fills the sheet list, and loading reads the selected sheet into
// the grid, tidied and numbered. The dialog's answers are queued in prompts_ before the step that
// asks for them, and the messages gather there too, so tests reset it before a step whose messages
// they check. Row counts taken before and after show that a refusal wrote nothing.
std::string Fixture(const std::string& name) { return std::string(XLS_FIXTURE_DIR) + "/" + name; }

// Replaces a file already at the path. Binary mode keeps the bytes as given, and the stream closes
// on return, so the form can read the finished file straight away.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

class ImportLoad : public ImportTest {
 protected:
  // Goes straight to the form's own step and so needs no queued file name; the dialog has its own
  // test below.
  void Choose(const std::string& file) { form_.ChooseWorkbook(file); }
};

TEST_F(ImportLoad, SheetsInWorkbookOrderWithChineseNames) {
  Choose(Fixture("sheets.xls"));
  EXPECT_EQ(form_.cbsheetname, (std::vector<std::string>{"规格", "材料定额", "空"}));
  // The first sheet is selected as soon as the list is filled, so loading works without a further
  // choice.
  EXPECT_EQ(form_.SheetIndex, 0);
  EXPECT_TRUE(prompts_.Messages().empty());
  // The extension test ignores case; another extension leaves the list empty.
  const std::string upper = PathOf("BOOK.XLS");
  std::filesystem::copy_file(Fixture("sheets.xls"), upper);
  Choose(upper);
  EXPECT_EQ(form_.cbsheetname.size(), 3u);
  const std::string other = PathOf("book.xlsx");
  // The bytes are those of the workbook that was just read, so only the name can be the reason for
  // the empty list. The name is still shown, and no box appears.
  std::filesystem::copy_file(Fixture("sheets.xls"), other);
  Choose(other);
  EXPECT_TRUE(form_.cbsheetname.empty());
  EXPECT_EQ(form_.edexcelname, other);
  EXPECT_TRUE(prompts_.Messages().empty());
}

TEST_F(ImportLoad, TheDialogChoosesAndCancelChangesNothing) {
  // The answer must be queued before the click, because the dialog is answered during it.
  prompts_.QueueFileName(Fixture("sheets.xls"));
  form_.sbselectexcelClick();
  EXPECT_EQ(prompts_.Records().at(0).request.filter, "EXCEL文件|*.XLS");
  EXPECT_EQ(form_.cbsheetname.size(), 3u);
  // An empty optional stands for a cancelled dialog. The double click on the file name opens the
  // same dialog, and both the name and the sheet list survive the cancel.
  prompts_.QueueFileName(std::nullopt);
  form_.edexcelnameDblClick();
  EXPECT_EQ(form_.edexcelname, Fixture("sheets.xls"));
  EXPECT_EQ(form_.cbsheetname.size(), 3u);
}

TEST_F(ImportLoad, UsedRangeBelowAndRightOfA1LandsAtTheGridsCorner) {
  const std::string book = PathOf("offset.xls");
  // The texts start at C3, so the used range is C3 to E5. Its blank corner C3 lands at grid (1,
  // 1), 铜 from D3 at (2, 1) and 3×2.5 from C4 at (1, 2); the empty rows and columns before C3
  // leave no trace.
  WriteWorkbook(book, {{},
                       {},
                       {"", "", "", "铜", "绝缘料"},
                       {"", "", "3×2.5", "10", "5.25"},
                       {"", "", "3×4", "12", ""}});
  Choose(book);
  ASSERT_TRUE(form_.btnImportToAdvGridClick());
  EXPECT_EQ(GridTexts(form_.advgrid), (TextRows{{"", "规格", "2", "3"},
                                            {"1", "", "铜", "绝缘料"},
                                            {"2", "3×2.5", "10", "5.25"},
                                            {"3", "3×4", "12", ""}}));
  // A loaded sheet is what makes the database button available.
  EXPECT_TRUE(form_.ImportToDataBaseEnabled);
  EXPECT_TRUE(form_.ImportToAdvGridEnabled);
}

TEST_F(ImportLoad, NothingChosenAsksThenOpensTheDialog) {
  // The queued cancel serves the dialog that follows the message. That it was used up, checked at
  // the end, is the proof that the dialog did open.
  prompts_.QueueFileName(std::nullopt);
  EXPECT_FALSE(form_.btnImportToAdvGridClick());
  EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{std::string(TfrmImport::kChooseFirst)}));
  EXPECT_TRUE(prompts_.AllAnswersUsed());
}

TEST_F(ImportLoad, UnreadableWorkbooksGiveTheBoxAndNoSheets) {
  // A good workbook, and copies of it damaged in a few places.
  const std::string good = PathOf("good.xls");
  WriteWorkbook(good, {{"", "铜"}, {"3×2.5", "10"}});
  const std::string bytes = AppDataTest::FileBytes(good);
  std::string flipped = bytes;
  // Inverting all bits changes a byte whatever its value, so each of the four places is sure to
  // differ from the good workbook.
  for (size_t at : {size_t{0}, size_t{7}, size_t{0x30}, bytes.size() / 2}) flipped[at] = static_cast<char>(~flipped[at]);
  WriteBytes(PathOf("flipped.xls"), flipped);
  WriteBytes(PathOf("empty.xls"), "");
  WriteBytes(PathOf("text.xls"), "规格,铜\n3×2.5,10\n");
  // These four bytes open a ZIP archive, the container of the newer .xlsx format, here under the
  // old extension.
  WriteBytes(PathOf("zip.xls"), std::string("PK\x03\x04", 4) + std::string(200, 'x'));
  // The list runs from a file that does not exist, through files that are no workbook, to damaged
  // and cut-off ones. All must end the same way for the user.
  const std::string files[] = {PathOf("missing.xls"), PathOf("empty.xls"),   PathOf("text.xls"),
                               PathOf("zip.xls"),     PathOf("flipped.xls"), Fixture("damaged.xls"),
                               Fixture("truncated.xls"), Fixture("not_biff.xls")};
  const auto counts = RowCounts();
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    // Without the reset the messages of earlier files would still be there, and the check for
    // exactly one box would fail from the second file on.
    prompts_.Reset();
    Choose(file);
    EXPECT_TRUE(form_.cbsheetname.empty());
    // -1 means that no sheet is selected. It also shows that nothing is left over from a file
    // chosen before.
    EXPECT_EQ(form_.SheetIndex, -1);
    EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{std::string(TfrmImport::kLoadFailed)}));
  }
  EXPECT_EQ(RowCounts(), counts);
}

TEST_F(ImportLoad, DamageAnywhereNeverCrashes) {
  // Single flipped bytes all through a workbook: either it reads or it
  // gives the box; loading a listed sheet does the same.
  const std::string good = PathOf("good.xls");
  WriteWorkbook(good, {{"", "铜", "绝缘料"}, {"3×2.5", "10", "5"}, {"3×4", "11", "6"}});
  const std::string bytes = AppDataTest::FileBytes(good);
  const std::string path = PathOf("hit.xls");
  // Every 37th byte is hit in turn, at 0, 37, 74 and so on, each time in a fresh copy of the good
  // workbook, so the damage does not add up.
  for (size_t at = 0; at < bytes.size(); at += 37) {
    std::string damaged = bytes;
    // XOR with a value other than zero changes the byte in each case, so no round tests an
    // undamaged file.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    WriteBytes(path, damaged);
    prompts_.Reset();
    Choose(path);
    // An empty list must come with exactly one box. With no sheet there is nothing to load, so the
    // round ends here.
    if (form_.cbsheetname.empty()) {
      EXPECT_EQ(prompts_.Messages().size(), 1u) << at;
      continue;
    }
    // The result is left open, since a hit may spoil the sheet or merely alter a text. What must
    // hold either way is that the load button is usable again afterwards.
    form_.btnImportToAdvGridClick();
    EXPECT_TRUE(form_.ImportToAdvGridEnabled);
  }
}

TEST_F(ImportLoad, ASheetThatCannotBeLoadedKeepsTheGrid) {
  const std::string book = PathOf("book.xls");
  WriteWorkbook(book, {{"", "铜"}, {"3×2.5", "10"}});
  Choose(book);
  ASSERT_TRUE(form_.btnImportToAdvGridClick());
  const TextRows before = GridTexts(form_.advgrid);
  // The file disappears between choosing and the second load. Loading reads the workbook from disk
  // again, so this is enough to make it fail while the sheet list is still filled.
  std::filesystem::remove(book);
  prompts_.Reset();
  EXPECT_FALSE(form_.btnImportToAdvGridClick());
  EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{std::string(TfrmImport::kLoadFailed)}));
  EXPECT_EQ(GridTexts(form_.advgrid), before);
  // The old texts stay visible, but they no longer belong to a successful load, so they cannot be
  // sent to the database. Loading stays possible for another try.
  EXPECT_FALSE(form_.ImportToDataBaseEnabled);
  EXPECT_TRUE(form_.ImportToAdvGridEnabled);
}

TEST_F(ImportLoad, ARoundTripThroughTheExportGivesTheSameTexts) {
  // The header row and number column left empty: the sheet then reads as a
  // user's sheet does, its first used row and column from B2.
  const TextRows texts = {{"", "", "", ""},
                      {"", "", "铜", "绝缘料"},
                      {"", "O'Brien; --", "12.50", "7"},
                      {"", "3×4", "0.125", ""}};
  // The model takes columns before rows, and SetCell likewise, while the texts are indexed by row
  // first.
  platform::GridModel grid(4, 4);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) grid.SetCell(c, r, texts[static_cast<size_t>(r)][static_cast<size_t>(c)]);
  }
  TSAVEGRID request;
  request.FileName = PathOf("round.xls");
  request.SheetName = "导出";
  ASSERT_TRUE(ExportGridToExcel(grid, request, prompts_).written);
  prompts_.Reset();
  Choose(PathOf("round.xls"));
  ASSERT_EQ(form_.cbsheetname, (std::vector<std::string>{"导出"}));
  ASSERT_TRUE(form_.btnImportToAdvGridClick());
  // "12.50" went out as a number and reads back as its value.
  EXPECT_EQ(GridTexts(form_.advgrid), (TextRows{{"", "规格", "2", "3"},
                                            {"1", "", "铜", "绝缘料"},
                                            {"2", "O'Brien; --", "12.5", "7"},
                                            {"3", "3×4", "0.125", ""}}));
}

// Workbooks another program writes, built record by record: small ones,
// in the compound file's mini stream.
class ImportOtherWriters : public ImportLoad {
 protected:
  // The shared argument carries the shared string table for cells that refer to it by index. It
  // stays empty for books whose texts are written in the cells themselves.
  std::string Book(const std::string& name, const platform::biff_test_records::Sheet& sheet,
                   const platform::ByteSink& shared = platform::ByteSink()) {
    using namespace platform::biff_test_records;
    const std::string path = PathOf(name);
    WriteFile(path, MiniStreamFile(WorkbookStream({sheet}, shared)));
    return path;
  }
};

TEST_F(ImportOtherWriters, ConstantErrorAndBooleanCellsAreNoNorms) {
  using namespace platform::biff_test_records;
  // What pasting the values of erring or comparing formulas leaves.
  Sheet sheet{u"定额", 4, 3, {}};
  PutRecord(sheet.cells, 0x0204, Label(0, 1, u"铜"));
  PutRecord(sheet.cells, 0x0204, Label(0, 2, u"绝缘料"));
  PutRecord(sheet.cells, 0x0204, Label(1, 0, u"3×10"));
  // The last argument decides how the value is read: as an error code when true, as a logical
  // value when false. So 0x07 shows as #DIV/0! and the 1 in the next record as TRUE.
  PutRecord(sheet.cells, 0x0205, BoolErr(1, 1, 0x07, true));
  PutRecord(sheet.cells, 0x0205, BoolErr(1, 2, 1, false));
  PutRecord(sheet.cells, 0x0204, Label(2, 0, u"3×16"));
  PutRecord(sheet.cells, 0x0203, Number(2, 1, 1.5));
  PutRecord(sheet.cells, 0x0205, BoolErr(2, 2, 0, false));
  PutRecord(sheet.cells, 0x0204, Label(3, 0, u"3×25"));
  PutRecord(sheet.cells, 0x0205, BoolErr(3, 1, 0x2A, true));
  PutRecord(sheet.cells, 0x0203, Number(3, 2, 2));
  Choose(Book("boolerr.xls", sheet));
  ASSERT_TRUE(form_.btnImportToAdvGridClick());
  EXPECT_EQ(GridTexts(form_.advgrid), (TextRows{{"", "规格", "2", "3"},
                                            {"1", "", "铜", "绝缘料"},
                                            {"2", "3×10", "#DIV/0!", "TRUE"},
                                            {"3", "3×16", "1.5", "FALSE"},
                                            {"4", "3×25", "#N/A", "2"}}));
  const auto counts = RowCounts();
  prompts_.Reset();
  // One bad norm stops the whole import: 1.5 and 2 are good numbers, yet they are not written
  // either.
  EXPECT_EQ(form_.btnImportToDataBaseClick().written, 0);
  EXPECT_EQ(RowCounts(), counts);
  // The message names only the first bad cell, while the marks checked below cover all four.
  EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{std::string(TfrmImport::kImportFailed) +
                                                            "\n第2行第2列的定额【#DIV/0!】不是数字，"
                                                            "定额必须是0至1000000000之间的数字。"}));
  const std::optional<platform::Color> red = TfrmImport::kCellMark;
  // Indexed from the first norm at grid (2, 2), so marks[1][0] is the 1.5 in row 3, which stays
  // unmarked beside the red FALSE.
  const std::optional<platform::Color> marks[3][2] = {{red, red}, {std::nullopt, red}, {red, std::nullopt}};
  for (int r = 2; r <= 4; ++r) {
    for (int c = 2; c <= 3; ++c) EXPECT_EQ(form_.advgrid.CellFontColor(c, r), marks[r - 2][c - 2]) << c << "," << r;
  }
}

TEST_F(ImportOtherWriters, SpecificationsThatCannotGoInAreNamedAndNothingIsWritten) {
  using namespace platform::biff_test_records;
  Sheet sheet{u"定额", 8, 2, {}};
  PutRecord(sheet.cells, 0x0204, Label(0, 1, u"铜"));
  PutRecord(sheet.cells, 0x0204, Label(1, 0, u"3×10"));
  // Record row 2 becomes grid row 3 and repeats the specification of grid row 2. Only the later
  // one is refused.
  PutRecord(sheet.cells, 0x0204, Label(2, 0, u"3×10"));
  // One character over the limit: each a is one byte, so this makes 101 bytes against the 100
  // allowed.
  PutRecord(sheet.cells, 0x0204, Label(3, 0, std::u16string(101, u'a')));
  // The length is passed because the text would otherwise end at the NUL. The space after \0
  // matters too: without it, \070 would be read as a single character. In UTF-8 the × takes two
  // bytes, so the six characters become the seven compared below.
  PutRecord(sheet.cells, 0x0204, Label(4, 0, std::u16string(u"3×\0 70", 6)));
  PutRecord(sheet.cells, 0x0205, BoolErr(5, 0, 1, false));
  PutRecord(sheet.cells, 0x0205, BoolErr(6, 0, 0x07, true));
  PutRecord(sheet.cells, 0x0204, Label(7, 0, u"TRUE"));  // a text, which may be a specification
  // Each specification gets a valid norm. A row without one would be tidied away at loading, and a
  // bad one would add a refusal of its own.
  for (uint16_t row = 1; row <= 7; ++row) PutRecord(sheet.cells, 0x0203, Number(row, 1, row));
  Choose(Book("refused.xls", sheet));
  ASSERT_TRUE(form_.btnImportToAdvGridClick());
  // The NUL and what follows it reach the grid.
  EXPECT_EQ(form_.advgrid.Cell(1, 5), std::string("3×\0 70", 7));
  const auto counts = RowCounts();
  prompts_.Reset();
  const TfrmImport::ImportResult result = form_.btnImportToDataBaseClick();
  EXPECT_EQ(result.written, 0);
  EXPECT_EQ(RowCounts(), counts);
  // Unlike the norms, refused specifications are listed in full, one line per row in grid order,
  // each with its own reason.
  EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{std::string(TfrmImport::kImportFailed) +
                                                            "\n第3行：规格【3×10】与第2行重复。"
                                                            "\n第4行：【规格】过长，最多可输入100个字节。"
                                                            "\n第5行：【规格】中含有无法保存的字符：\\0"
                                                            "\n第6行：【规格】是逻辑值【TRUE】，不能作为规格。"
                                                            "\n第7行：【规格】是错误值【#DIV/0!】，不能作为规格。"}));
  // Row 2 holds the first 3×10 and row 8 the text TRUE; both are acceptable and stay unmarked. The
  // mark sits on the number column, at column 0.
  for (int row = 2; row <= 8; ++row) {
    const bool refused = row >= 3 && row <= 7;
    EXPECT_EQ(form_.advgrid.CellBackground(0, row),
              refused ? std::optional<platform::Color>(TfrmImport::kRowMark) : std::nullopt)
        << row;
  }
}

TEST_F(ImportOtherWriters, EmptyTextCellsAreEmptyCells) {
  using namespace platform::biff_test_records;
  // An empty shared string, an empty LABEL and a formula whose result is
  // an empty text (=IF(A1="","",...)), each where a norm would be.
  platform::ByteSink shared;
  // The cells refer to these texts by position: 0 and 1 are the materials, 2 is 3×10 and 3 is the
  // empty text used at record row 1, column 2.
  PutRecord(shared, 0x00FC, Sst({u"铜", u"绝缘料", u"3×10", u""}));
  Sheet sheet{u"定额", 4, 3, {}};
  PutRecord(sheet.cells, 0x00FD, LabelSst(0, 1, 0));
  PutRecord(sheet.cells, 0x00FD, LabelSst(0, 2, 1));
  PutRecord(sheet.cells, 0x00FD, LabelSst(1, 0, 2));
  PutRecord(sheet.cells, 0x0203, Number(1, 1, 1.5));
  PutRecord(sheet.cells, 0x00FD, LabelSst(1, 2, 3));
  PutRecord(sheet.cells, 0x0204, Label(2, 0, u"3×16"));
  PutRecord(sheet.cells, 0x0204, Label(2, 1, u""));
  PutRecord(sheet.cells, 0x0203, Number(2, 2, 4));
  PutRecord(sheet.cells, 0x0204, Label(3, 0, u"3×25"));
  PutRecord(sheet.cells, 0x0203, Number(3, 1, 2));
  // The third kind of empty text, stored as a formula's result instead of as a text cell.
  PutRecord(sheet.cells, 0x0006, Formula(3, 2, SpecialResult(3, 0)));
  Choose(Book("empty.xls", sheet, shared));
  EXPECT_EQ(form_.cbsheetname, (std::vector<std::string>{"定额"}));
  ASSERT_TRUE(form_.btnImportToAdvGridClick());
  EXPECT_EQ(GridTexts(form_.advgrid), (TextRows{{"", "规格", "2", "3"},
                                            {"1", "", "铜", "绝缘料"},
                                            {"2", "3×10", "1.5", ""},
                                            {"3", "3×16", "", "4"},
                                            {"4", "3×25", "2", ""}}));
  prompts_.Reset();
  // All three rows go in although each lacks a norm: an empty norm is accepted, where the logical
  // and error values above were refused.
  EXPECT_EQ(form_.btnImportToDataBaseClick().written, 3);
  EXPECT_EQ(Rows("select FGuige,FBOM1,FBOM2 from lxConsume where FModelID>900 order by FModelID"),
            (TextRows{{"3×10", "1.5", ""}, {"3×16", "", "4"}, {"3×25", "2", ""}}));
  // Rows shows a null as an empty text, so this count is needed to tell that the missing norms
  // were stored as null. Each of the three rows has one.
  EXPECT_EQ(Value("select count(*) from lxConsume where FModelID>900 and (FBOM1 is null or FBOM2 is null)"), "3");
}

}  // namespace import_load_test
}  // namespace app
