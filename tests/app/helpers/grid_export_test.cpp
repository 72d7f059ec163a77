// Grids to .xls files, read back through the workbook reader: texts,
// numbers, hidden columns; the file name rules; the overwrite question;
// cancelling; failed writes that keep the old file.
#include "app/helpers/grid_export.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/startup/sys_paras.h"
#include "platform/ui/grid/grid_model.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "platform/xls/xls_reader.h"
#include "tests/support/temporary_folder.h"

namespace app {
namespace grid_export_test {

using platform::ScriptedPrompts;

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The first sheet's used range as rows of "<kind>:<text>" cells.
struct Sheet {
  std::string name;
  std::vector<std::vector<std::string>> cells;
};

Sheet ReadBack(const std::string& path) {
  platform::XlsReader reader(path);
  Sheet sheet;
  sheet.name = reader.SheetNames().at(0);
  reader.SelectSheet(0);
  platform::XlsUsedRange range = reader.UsedRange();
  // The loops below include the last row and column, so without this return an empty sheet would
  // still yield one cell.
  if (range.empty) return sheet;
  // Starts at row 0 and not at the first used row, so positions in cells match positions on the
  // sheet.
  for (uint32_t row = 0; row <= range.last_row; ++row) {
    std::vector<std::string>& cells = sheet.cells.emplace_back();
    for (uint32_t col = 0; col <= range.last_column; ++col) {
      platform::XlsCellValue value = reader.Cell(row, col);
      // Number and Integer share "n:" because the tests care that a value is numeric, not how the
      // file encodes it. An empty cell has no prefix and reads as "".
      const char* kind = value.kind == platform::XlsCellKind::Text     ? "t:"
                         : value.kind == platform::XlsCellKind::Empty  ? ""
                         : value.kind == platform::XlsCellKind::Number ? "n:"
                         : value.kind == platform::XlsCellKind::Integer ? "n:"
                                                                         : "?:";
      cells.push_back(kind + value.text);
    }
  }
  return sheet;
}

class GridExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash lets tests form a path by appending a bare file name.
    dir_ = folder_.Make("roz_grid_export_").string() + "/";
    SysParas = TSysParas();
    SysParas.AppDir = dir_;
    grid_.SetColCount(4);
    grid_.SetRowCount(3);
    const char* texts[3][4] = {{"", "名称", "隐藏", "数量"},
                               {"1", "铜芯电缆 YJV-0.6/1kV", "secret", "12.5"},
                               {"2", "O'Brien;--", "x", "-3"}};
    for (int row = 0; row < 3; ++row) {
      // The grid takes the column first, while the array is indexed by row first.
      for (int col = 0; col < 4; ++col) grid_.SetCell(col, row, texts[row][col]);
    }
    // Width 0 is what hides a column; kWritten below therefore lacks 隐藏 and its values.
    grid_.SetColWidth(2, 0);
    grid_.SetCellAlignment(3, 1, platform::Alignment::Right);
    grid_.SetCellBold(1, 0, true);
  }
  // SysParas is global, so it is reset here to keep later tests from seeing a folder that is gone.
  void TearDown() override { SysParas = TSysParas(); }

  ExportResult Export(const std::string& file_name, const std::string& sheet = "报价单") {
    return ExportGridToExcel(grid_, TSAVEGRID{file_name, sheet}, prompts_);
  }

  // Sorted because directory iteration has no fixed order. Listing the whole folder also reveals
  // temporary files left by an export.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Texts that look like numbers, such as "12.5" and "-3", are expected as numeric cells, while
  // the mixed text stays text.
  const std::vector<std::vector<std::string>> kWritten = {{"", "t:名称", "t:数量"},
                                                          {"n:1", "t:铜芯电缆 YJV-0.6/1kV", "n:12.5"},
                                                          {"n:2", "t:O'Brien;--", "n:-3"}};

  roz::test::TemporaryFolder folder_;
  std::string dir_;
  platform::GridModel grid_;
  ScriptedPrompts prompts_;
};

TEST_F(GridExportTest, DialogThenWriteThenOpen) {
  // The chosen name has no extension, so this also checks that .XLS is added to a name from the
  // dialog.
  prompts_.QueueFileName(dir_ + "报价");
  const ExportResult result = Export("");
  EXPECT_TRUE(result.confirmed);
  EXPECT_TRUE(result.written);
  EXPECT_EQ(result.file, dir_ + "报价.XLS");

  const auto& records = prompts_.Records();
  // The save dialog and the opening are the only prompts: the file is new, so there is no
  // overwrite question.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, ScriptedPrompts::Kind::SaveDialog);
  EXPECT_EQ(records[0].request.title, "保存");
  EXPECT_EQ(records[0].request.filter, "Excel文件（*.XLS）|*.XLS");
  EXPECT_EQ(records[0].request.folder, dir_);
  EXPECT_EQ(records[0].request.file_name, "");
  EXPECT_EQ(records[1].kind, ScriptedPrompts::Kind::OpenFile);
  EXPECT_EQ(records[1].text, result.file);

  const Sheet sheet = ReadBack(result.file);
  EXPECT_EQ(sheet.name, "报价单");
  EXPECT_EQ(sheet.cells, kWritten);  // the hidden column is left out
}

TEST_F(GridExportTest, ExtensionRule) {
  struct Row {
    const char* given;
    const char* written;
  };
  // A name is kept when it ends in .xls in whatever case; otherwise .XLS is appended. The dot
  // matters: ".xls" is kept but "xls" becomes "xls.XLS". Only the very end counts, so "e.XLS.bak"
  // gets another extension.
  const Row rows[] = {
      {"a", "a.XLS"},           {"b.xls", "b.xls"},         {"c.XlS", "c.XlS"},
      {"d.xlsx", "d.xlsx.XLS"}, {"e.XLS.bak", "e.XLS.bak.XLS"}, {"报价单.xls", "报价单.xls"},
      {".xls", ".xls"},         {"xls", "xls.XLS"},
  };
  for (const Row& row : rows) {
    prompts_.Reset();
    const ExportResult result = Export(dir_ + row.given);
    EXPECT_EQ(result.file, dir_ + row.written);
    EXPECT_TRUE(result.written) << row.given;
    EXPECT_TRUE(std::filesystem::exists(dir_ + row.written)) << row.given;
    // A named file skips the dialog.
    ASSERT_EQ(prompts_.Records().size(), 1u);
    EXPECT_EQ(prompts_.Records()[0].kind, ScriptedPrompts::Kind::OpenFile);
  }
  // Blanks around a name, given or chosen, are not part of it.
  prompts_.Reset();
  EXPECT_EQ(Export("  " + dir_ + "f.xls  ").file, dir_ + "f.xls");
  prompts_.QueueFileName(" " + dir_ + "g ");
  // A name of blanks counts as no name, so the dialog is shown and its queued answer is trimmed
  // and completed.
  EXPECT_EQ(Export(" ").file, dir_ + "g.XLS");
}

TEST_F(GridExportTest, OverwriteOnlyAfterYes) {
  const std::string file = dir_ + "old.xls";
  WriteBytes(file, "old bytes");
  const std::string question = "文件 " + file + " 已经存在，是否覆盖文件？";

  prompts_.QueueAnswer(platform::kIdNo);
  ExportResult result = Export(file);
  // Choosing a file counts as confirmed even when the overwrite is then declined; only written
  // tells whether a file was produced.
  EXPECT_TRUE(result.confirmed);
  EXPECT_FALSE(result.written);
  EXPECT_EQ(FileBytes(file), "old bytes");
  EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{question});
  EXPECT_EQ(prompts_.Records().size(), 1u);  // nothing opened
  EXPECT_EQ(prompts_.Records()[0].flags, platform::kMbYesNo | platform::kMbDefButton2);  // 否 by default

  prompts_.Reset();
  prompts_.QueueAnswer(platform::kIdYes);
  result = Export(file);
  EXPECT_TRUE(result.written);
  EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{question});
  EXPECT_EQ(ReadBack(file).cells, kWritten);
  // The old file is replaced under its own name, with nothing else left beside it.
  EXPECT_EQ(Entries(), std::vector<std::string>{"old.xls"});
}

TEST_F(GridExportTest, CancelWritesNothing) {
  // An empty optional plays the user closing the save dialog without a choice.
  prompts_.QueueFileName(std::nullopt);
  const ExportResult result = Export("");
  EXPECT_FALSE(result.confirmed);
  EXPECT_FALSE(result.written);
  EXPECT_EQ(prompts_.Records().size(), 1u);
  EXPECT_TRUE(Entries().empty());
}

// Lets no file of the process grow past a few bytes, as a full or
// unwritable disk would (the permission bits alone do not stop root).
class FileSizeLimit {
 public:
  // The order matters: the signal is ignored before the limit drops, because SIGXFSZ ends the
  // process by default. Once ignored, a write past the limit simply fails with an error the export
  // can report.
  FileSizeLimit() {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered. The hard limit stays as saved, so the destructor may raise
    // the soft one again without privileges.
    limit.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Lifts the limit before bringing the old signal handler back, so no write can meet both the low
  // limit and the default action. The limit covers the whole process, so an instance should live
  // only around the export.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  sighandler_t old_handler_ = SIG_DFL;
};

TEST_F(GridExportTest, FailedWritesNameTheFileAndKeepTheOldOne) {
  const std::string file = dir_ + "kept.xls";
  WriteBytes(file, "old bytes");
  {
    // Without write permission an ordinary user cannot create files in the folder. Root ignores
    // that, so the size limit makes the write fail there.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    FileSizeLimit limit;
    prompts_.QueueAnswer(platform::kIdYes);
    const ExportResult result = Export(file);
    // Permissions must come back before the test ends, or the temporary folder could not be
    // emptied.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    EXPECT_TRUE(result.confirmed);
    EXPECT_FALSE(result.written);
  }
  ASSERT_EQ(prompts_.Records().size(), 2u);  // the question, then the error; nothing opened
  EXPECT_EQ(prompts_.Records()[1].flags, platform::kMbIconError);
  EXPECT_NE(prompts_.Records()[1].text.find(file), std::string::npos) << prompts_.Records()[1].text;
  EXPECT_EQ(FileBytes(file), "old bytes");
  // No partly written file may remain next to the old one.
  EXPECT_EQ(Entries(), std::vector<std::string>{"kept.xls"});

  // A grid wider than a sheet.
  prompts_.Reset();
  // An .xls sheet has at most 256 columns, so 300 cannot be stored. The overwrite question still
  // comes first, which is why an answer is queued and two messages are expected.
  grid_.SetColCount(300);
  prompts_.QueueAnswer(platform::kIdYes);
  const ExportResult result = Export(file);
  EXPECT_FALSE(result.written);
  ASSERT_EQ(prompts_.Messages().size(), 2u);
  EXPECT_NE(prompts_.Messages()[1].find(file), std::string::npos);
  EXPECT_EQ(FileBytes(file), "old bytes");
}

TEST_F(GridExportTest, TableKeepsTheGridsLook) {
  grid_.SetCellFontColor(1, 1, platform::ColorFromBgr(0x0000FF));
  grid_.SetRowHeight(2, 30);
  grid_.SetFooterVisible(true);
  // Column 3 holds 12.5 and -3, so the footer shows 9.50. The row count is raised to four next,
  // which leaves the data in rows 1 and 2 and the last row for the sum.
  grid_.SetFooterSumColumns({3});
  grid_.SetRowCount(4);
  const platform::XlsTable table = GridToXlsTable(grid_, "S");
  EXPECT_EQ(table.sheet_name, "S");
  EXPECT_EQ(table.ColumnCount(), 4);
  EXPECT_EQ(table.RowCount(), 4);
  // The table still has the hidden column, marked by width 0; it is missing only from the file
  // read back. 64 is the width of columns that were never set, and -1 below marks rows without a
  // height of their own.
  EXPECT_EQ(table.column_widths, (std::vector<int>{64, 64, 0, 64}));
  EXPECT_EQ(table.row_heights, (std::vector<int>{-1, -1, 30, -1}));
  // At takes the column first, like the grid. The colour set as BGR 0x0000FF is red, which the
  // table holds as RGB 0xFF0000.
  EXPECT_EQ(table.At(1, 1).font_color, 0xFF0000u);
  EXPECT_TRUE(table.At(1, 0).bold);
  EXPECT_EQ(table.At(3, 1).align, platform::XlsAlign::Right);
  EXPECT_EQ(table.At(1, 1).align, platform::XlsAlign::Left);
  EXPECT_TRUE(table.At(0, 0).border);
  EXPECT_EQ(table.At(3, 3).text, "9.50");  // the footer's sum
}

}  // namespace grid_export_test
}  // namespace app
