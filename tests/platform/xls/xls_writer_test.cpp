// The .xls writer, checked by reading its files back with FreeXL (our
// reader) and with xlrd (an independent one).
#include "platform/xls/xls_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/os/errors.h"
#include "platform/xls/biff_workbook.h"
#include "platform/xls/compound_file.h"
#include "platform/xls/xls_error.h"
#include "platform/xls/xls_reader.h"
#include "tests/platform/xls/xls_test_support.h"

namespace platform {
namespace xls_writer_test {

using xls_test::ReadWithXlrd;
using xls_test::ScratchDir;
using xls_test::XlrdBook;

// Most tests fill an XlsTable, write it into a ScratchDir with WriteXls, read the file back with
// XlsReader, ReadWithXlrd or both, and compare values, formats, looks and sizes. The table is
// addressed as (column, row) but both readers as (row, column), so indices swap between filling
// and checking. A hidden grid column is left out of the sheet and moves the later ones left. An
// XlsReader needs SelectSheet before its cells are read. Further tests cover failed writes, Resize
// and a compound file built around a padded stream.
std::string LongText(size_t count) {
  std::string text;
  const char* pieces[] = {"电缆", "YJV-", "3×", "95", "铜芯", "\"", "'"};
  for (size_t i = 0; text.size() < count * 2; ++i) text += pieces[i % 7];
  return text;
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): "3×" is three bytes but
// counts 2.
size_t CharCount(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ls -A lists dot files too, so a leftover temporary file counts even under a hidden name; output
// that is not a number gives -1.
int FileCount(const std::string& folder) {
  std::string command = "ls -A '" + folder + "' | wc -l";
  FILE* pipe = ::popen(command.c_str(), "r");
  int count = -1;
  if (std::fscanf(pipe, "%d", &count) != 1) count = -1;
  ::pclose(pipe);
  return count;
}

TEST(XlsWriter, TextsNumbersWidthsAndHiddenColumnsReadBackByBothReaders) {
  const std::string long_text = LongText(300);
  // LongText stops by bytes, not characters: 26 rounds of its seven pieces make 598 bytes, one
  // more piece 604, past the 600 it aims for, and that is 366 characters.
  ASSERT_GT(CharCount(long_text), 255u);
  // Column 2 is hidden and must vanish; the sheet columns are 0, 1, 3, 4.
  struct Case {
    const char* text;  // in the grid
    const char* xlrd_type;
    const char* freexl_text;  // FreeXL gives numbers in their general form
    XlsCellKind freexl_kind;
    const char* format;
  };
  // A plain decimal becomes a number whose format keeps the decimals typed: 12.50 takes 0.00 and
  // 0.5 takes 0.0. A leading zero (007) or a sixteenth digit keeps the cell a text: as a number
  // 007 would lose its zeros, and a double cannot hold every 16-digit number exactly.
  const Case cases[] = {
      {"规格型号", "text", "规格型号", XlsCellKind::Text, "General"},
      {"say \"hi\" and 'bye'", "text", "say \"hi\" and 'bye'", XlsCellKind::Text, "General"},
      {"12.50", "number", "12.5", XlsCellKind::Number, "0.00"},
      {"-3.25", "number", "-3.25", XlsCellKind::Number, "0.00"},
      {"123456789012345", "number", "123456789012345", XlsCellKind::Number, "0"},
      {"0.5", "number", "0.5", XlsCellKind::Number, "0.0"},
      {"007", "text", "007", XlsCellKind::Text, "General"},
      {"1234567890123456", "text", "1234567890123456", XlsCellKind::Text, "General"},
      {"", "empty", "", XlsCellKind::Empty, "General"},
      {"line\nbreak", "text", "line\nbreak", XlsCellKind::Text, "General"},
  };
  const int rows = static_cast<int>(std::size(cases));
  XlsTable table(5, rows + 1);
  table.sheet_name = "报价单";
  // Width 0 hides grid column 2, so grid columns 3 and 4 become sheet columns 2 and 3.
  table.column_widths = {35, 120, 0, 70, 7};
  table.At(0, 0).text = "序号";
  table.At(1, 0).text = "值";
  table.At(2, 0).text = "secret";
  table.At(3, 0).text = long_text;
  table.At(4, 0).text = "尾";
  for (int r = 1; r <= rows; ++r) {
    table.At(0, r).text = std::to_string(r);
    table.At(1, r).text = cases[r - 1].text;
    table.At(2, r).text = "hidden " + std::to_string(r);
    table.At(4, r).text = cases[r - 1].text;
  }

  ScratchDir dir;
  const std::string path = dir.File("out.xls");
  WriteXls(path, table);

  XlrdBook book = ReadWithXlrd(path);
  ASSERT_EQ(book.sheets, std::vector<std::string>{"报价单"});
  EXPECT_EQ(book.cols, 4);
  EXPECT_EQ(book.At(0, 0).value, "序号");
  EXPECT_EQ(book.At(0, 2).value, long_text);
  EXPECT_EQ(book.At(0, 3).value, "尾");
  for (int r = 1; r <= rows; ++r) {
    const Case& c = cases[r - 1];
    SCOPED_TRACE(c.text);
    // Sheet columns 1 and 3 are grid columns 1 and 4, which hold the same text on either side of
    // the hidden one, so a cell left unshifted shows up.
    for (int col : {1, 3}) {
      const auto& cell = book.At(r, col);
      EXPECT_EQ(cell.type, c.xlrd_type);
      EXPECT_EQ(cell.format, c.format);
      if (cell.type == "number") {
        // xlrd hands over the number's repr, so 12.50 comes back as 12.5 and has to be compared by
        // value.
        EXPECT_EQ(std::stod(cell.value), std::stod(c.text));
      } else {
        EXPECT_EQ(cell.value, c.text);
      }
    }
    EXPECT_EQ(book.At(r, 2).type, "empty") << "column 3 of the sheet holds nothing";
  }
  // Widths: pixels × 256 / 7 in units of 1/256 of a '0'.
  const std::pair<int, int> widths[] = {{0, 1280}, {1, 4389}, {2, 2560}, {3, 256}};
  // 35 px give exactly 1280 and 120 px give 4388.57, rounded to 4389. Sheet column 2 has the 70 px
  // of grid column 3, since the 0 px column is gone.
  for (auto [col, width] : widths) {
    ASSERT_TRUE(book.widths.count(col)) << col;
    EXPECT_EQ(book.widths[col].first, width) << col;
    EXPECT_FALSE(book.widths[col].second) << col;
  }
  EXPECT_EQ(book.widths.count(4), 0u);
  for (const auto& [pos, cell] : book.cells) EXPECT_EQ(cell.value.find("hidden"), std::string::npos);

  XlsReader reader(path);
  ASSERT_EQ(reader.SheetNames(), std::vector<std::string>{"报价单"});
  reader.SelectSheet(0);
  EXPECT_EQ(reader.ColumnCount(), 4u);
  EXPECT_EQ(reader.RowCount(), static_cast<uint32_t>(rows + 1));
  EXPECT_EQ(reader.Cell(0, 2).text, long_text);
  for (int r = 1; r <= rows; ++r) {
    const Case& c = cases[r - 1];
    SCOPED_TRACE(c.text);
    for (uint32_t col : {1u, 3u}) {
      XlsCellValue cell = reader.Cell(r, col);
      EXPECT_EQ(cell.kind, c.freexl_kind);
      EXPECT_EQ(cell.text, c.freexl_text);
    }
  }
}

TEST(XlsWriter, NumberCellsHoldTheirValueInTheirOwnFormat) {
  // A number the grid shows rounded keeps its value; the sheet shows it in
  // the grid's pattern. The text beside it is what the grid showed.
  struct Case {
    double number;
    const char* format;  // given
    const char* xlrd_format;
    const char* freexl_text;
  };
  const Case cases[] = {
      {10.125, "0.00", "0.00", "10.125"},  {569.53125, "0.00", "0.00", "569.53125"},
      {2.5, "0", "0", "2.5"},              {0.1234567, "0.000", "0.000", "0.1234567"},
      {-3.25, "", "General", "-3.25"},     {1e-7, "0.000000000", "0.000000000", "1E-7"},
  };
  const int rows = static_cast<int>(std::size(cases));
  XlsTable table(2, rows + 1);
  for (int r = 0; r < rows; ++r) {
    XlsCell& cell = table.At(0, r);
    // This text cannot be read as a number, so a number in the file must have come from
    // cell.number.
    cell.text = "shown " + std::to_string(r);
    cell.number = XlsNumber{cases[r].number, cases[r].format};
    table.At(1, r).text = "12.50";  // a plain decimal text: its own decimals
  }
  // A value no sheet can hold stays the text shown.
  table.At(0, rows).text = "NaN shown";
  table.At(0, rows).number = XlsNumber{std::nan(""), "0.00"};
  ScratchDir dir;
  const std::string path = dir.File("numbers.xls");
  WriteXls(path, table);

  XlrdBook book = ReadWithXlrd(path);
  XlsReader reader(path);
  reader.SelectSheet(0);
  for (int r = 0; r < rows; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(book.At(r, 0).type, "number");
    EXPECT_EQ(std::stod(book.At(r, 0).value), cases[r].number);
    EXPECT_EQ(book.At(r, 0).format, cases[r].xlrd_format);
    EXPECT_EQ(book.At(r, 1).format, "0.00");
    const XlsCellValue cell = reader.Cell(static_cast<uint32_t>(r), 0);
    EXPECT_EQ(cell.kind, XlsCellKind::Number);
    EXPECT_EQ(cell.text, cases[r].freexl_text);
  }
  EXPECT_EQ(book.At(rows, 0).type, "text");
  EXPECT_EQ(book.At(rows, 0).value, "NaN shown");
}

TEST(XlsWriter, TextsHoldingANulReadBackWhole) {
  // FreeXL hands texts out up to their first NUL; the reader gives them whole.
  const std::string with_nul("3×\0 70", 7);
  XlsTable table(2, 2);
  table.At(0, 0).text = with_nul;
  table.At(1, 0).text = "规格";
  // The explicit length keeps the NUL, where the literal alone would end at it. A reader stopping
  // there would see an empty text.
  table.At(0, 1).text = std::string("\0", 1) + "x";
  ScratchDir dir;
  const std::string path = dir.File("nul.xls");
  WriteXls(path, table);
  XlsReader reader(path);
  reader.SelectSheet(0);
  EXPECT_EQ(reader.Cell(0, 0).text, with_nul);
  EXPECT_EQ(reader.Cell(0, 0).kind, XlsCellKind::Text);
  EXPECT_EQ(reader.Cell(0, 1).text, "规格");
  EXPECT_EQ(reader.Cell(1, 0).text, std::string("\0x", 2));
  // Row 1 holds nothing but the text starting with a NUL, so the range reaches it only if that
  // text counts as filled.
  const XlsUsedRange range = reader.UsedRange();
  EXPECT_EQ(range.last_row, 1u);
}

TEST(XlsWriter, CellLooksReadBackByXlrd) {
  XlsTable table(4, 3);
  table.column_widths = {70, 70, 70, 70};
  table.row_heights = {0, 30, 0};
  struct Case {
    int col, row;
    XlsCell cell;
    const char* color;
    int xlrd_align;
  };
  const Case cases[] = {
      {0, 0, {"左", XlsAlign::Left, true, 0x000000, false, false, {}}, "000000", 1},
      {1, 0, {"中", XlsAlign::Center, false, 0x0000FF, true, false, {}}, "0000FF", 2},
      {2, 0, {"右", XlsAlign::Right, true, 0x0080C0, false, true, {}}, "0080C0", 3},
      {3, 0, {"绿", XlsAlign::General, false, 0x008000, false, false, {}}, "008000", 0},
      {0, 1, {"1.50", XlsAlign::Right, false, 0x123456, true, false, {}}, "123456", 3},
      {1, 1, {"", XlsAlign::General, false, 0, true, false, {}}, "000000", 0},
  };
  for (const Case& c : cases) table.At(c.col, c.row) = c.cell;
  ScratchDir dir;
  WriteXls(dir.File("look.xls"), table);
  XlrdBook book = ReadWithXlrd(dir.File("look.xls"));
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.col << "," << c.row);
    const auto& cell = book.At(c.row, c.col);
    EXPECT_EQ(cell.bold, c.cell.bold);
    // The table's color is 0xRRGGBB: 0x0080C0 must return as 0080C0, with red and blue not
    // swapped.
    EXPECT_EQ(cell.color, c.color);
    EXPECT_EQ(cell.align, c.xlrd_align);
    EXPECT_EQ(cell.border, c.cell.border ? 1 : 0);  // thin
    EXPECT_EQ(cell.wrap, c.cell.wrap);
  }
  EXPECT_EQ(book.At(1, 1).type, "blank") << "an empty bordered cell keeps its border";
  EXPECT_EQ(book.At(1, 2).type, "empty");
  ASSERT_TRUE(book.heights.count(1));
  // 30 px × 72 / 96 is 22.5 points, at 20 twips each 450.
  EXPECT_EQ(book.heights[1], 450);  // 30 px at 96 dpi
  // Height 0 leaves the row without a stored height, unlike width 0, which hides a column.
  EXPECT_EQ(book.heights.count(0), 0u);
}

TEST(XlsWriter, LargeGridNeedsContinueRecordsAndManySectors) {
  // Distinct texts so that the SST spans many CONTINUE records, one text
  // long enough to be split itself, and numbers between them.
  const int rows = 3000, cols = 6;
  XlsTable table(cols, rows);
  table.column_widths.assign(cols, 64);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      // Columns 2 and 5 hold numbers, up to 17999.25; a fraction of .25 is exact in binary, so
      // FreeXL's text can be compared with the grid's character for character.
      table.At(c, r).text = c % 3 == 2 ? std::to_string(r * cols + c) + ".25"
                                       : "规格" + std::to_string(r) + "-" + std::to_string(c) + "铜芯";
    }
  }
  // Up to 8221 characters a text spans at most two records wherever it
  // falls, which FreeXL needs.
  std::string huge;
  // Every fifth character is Chinese, so the text needs two-byte characters: 8200 of them are
  // 16400 bytes, more than the 8224 a BIFF8 record holds.
  for (int i = 0; i < 8200; ++i) huge += i % 5 == 0 ? "铜" : std::string(1, static_cast<char>('a' + i % 26));
  table.At(1, 1500).text = huge;
  ScratchDir dir;
  const std::string path = dir.File("large.xls");
  WriteXls(path, table);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_GT(st.st_size, 200 * 512);

  XlrdBook book = ReadWithXlrd(path);
  XlsReader reader(path);
  reader.SelectSheet(0);
  ASSERT_EQ(book.rows, rows);
  ASSERT_EQ(reader.RowCount(), static_cast<uint32_t>(rows));
  int mismatches = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const std::string& text = table.At(c, r).text;
      const auto& x = book.At(r, c);
      XlsCellValue f = reader.Cell(r, c);
      bool number = c % 3 == 2;
      bool ok = number ? (x.type == "number" && std::stod(x.value) == std::stod(text) && f.text == text)
                       : (x.type == "text" && x.value == text && f.text == text);
      // Prints the first four mismatches and just counts the rest, as one misplaced text could
      // fail thousands of the 18000 cells.
      if (!ok && ++mismatches < 5) ADD_FAILURE() << r << "," << c << ": " << x.value << " / " << f.text;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(XlsWriter, TextsLongerThanTwoRecordsReachIndependentReaders) {
  // FreeXL misreads such texts (xls_reader.h); Excel and xlrd do not.
  XlsTable table(1, 3);
  table.At(0, 0).text = "前";
  std::string chinese;
  // 20000 characters of two bytes are 40000 bytes, more than four records of 8224 can hold.
  for (int i = 0; i < 20000; ++i) chinese += i % 2 ? "缆" : "电";
  table.At(0, 1).text = chinese;
  table.At(0, 2).text = "后";
  ScratchDir dir;
  WriteXls(dir.File("long.xls"), table);
  XlrdBook book = ReadWithXlrd(dir.File("long.xls"));
  EXPECT_EQ(book.At(0, 0).value, "前");
  EXPECT_EQ(book.At(1, 0).value, chinese);
  EXPECT_EQ(book.At(2, 0).value, "后");
}

TEST(XlsWriter, CompoundFileBeyondTheHeaderFatSlotsUsesDifatSectors) {
  // 109 FAT sectors map about 7 MB; a larger stream needs DIFAT sectors.
  XlsTable table(2, 2);
  table.At(0, 0).text = "前";
  table.At(1, 1).text = "2.5";
  std::vector<uint8_t> stream = BuildWorkbookStream(table);
  const size_t real_size = stream.size();
  // 8 MiB is 16384 sectors of 512 bytes. A FAT sector maps 128 of them, so the stream alone needs
  // 128 FAT sectors, 19 more than the 109 the header can list.
  stream.resize(8 << 20, 0);  // zero padding after the last EOF, as short streams get
  std::vector<uint8_t> file = BuildCompoundFile(u"Workbook", stream);
  // The header keeps the number of DIFAT sectors as a little-endian field at offset 72; its two
  // low bytes are enough for a file of this size.
  const uint32_t difat_sectors = file[72] | file[73] << 8;
  EXPECT_GE(difat_sectors, 1u);
  ASSERT_GT(real_size, 0u);

  ScratchDir dir;
  const std::string path = dir.File("difat.xls");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  XlsReader reader(path);
  reader.SelectSheet(0);
  EXPECT_EQ(reader.Cell(0, 0).text, "前");
  EXPECT_EQ(reader.Cell(1, 1).text, "2.5");
  XlrdBook book = ReadWithXlrd(path);
  EXPECT_EQ(book.At(0, 0).value, "前");
}

TEST(XlsWriter, FailuresLeaveTheOldFileAndNoTemporaryFile) {
  ScratchDir dir;
  const std::string path = dir.File("keep.xls");
  std::ofstream(path) << "the user's old workbook";
  ::chmod(path.c_str(), 0640);

  // Too large: refused before anything is written.
  XlsTable too_wide(257, 1);
  // A BIFF8 sheet has 256 columns at most. The folder count below must still be 1, so a temporary
  // file left behind would be noticed.
  EXPECT_THROW(WriteXls(path, too_wide), XlsError);
  EXPECT_EQ(ReadFile(path), "the user's old workbook");
  EXPECT_EQ(FileCount(dir.Path()), 1);

  // A write that fails midway (file size limit): the old file stays.
  XlsTable big(4, 2000);
  big.column_widths.assign(4, 64);
  for (int r = 0; r < 2000; ++r) big.At(0, r).text = "行" + std::to_string(r);
  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Past the limit the kernel sends SIGXFSZ, which ends the process by default; ignored, it makes
  // the write fail with an error code instead. It must be ignored before the limit drops.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Lowers the soft limit alone, for the whole process, so it can be raised again below; a lowered
  // hard limit could not be raised again without privileges.
  small.rlim_cur = 16384;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_THROW(WriteXls(path, big), EOSError);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(ReadFile(path), "the user's old workbook");
  EXPECT_EQ(FileCount(dir.Path()), 1);

  // A good write replaces it and keeps its permissions.
  WriteXls(path, big);
  XlsReader reader(path);
  reader.SelectSheet(0);
  EXPECT_EQ(reader.Cell(1999, 0).text, "行1999");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(FileCount(dir.Path()), 1);
}

TEST(XlsTable, ResizeKeepsCellsWidthsAndHeights) {
  XlsTable table(3, 3);
  table.At(0, 0).text = "a";
  table.At(2, 2).text = "c";
  table.At(1, 1).bold = true;
  table.column_widths = {10, 0, 30};
  table.row_heights = {5, 6, 7};
  // Columns come first: 3 by 3 becomes 2 columns by 4 rows. Cells keep their column and row, the
  // third column and its "c" are dropped, and the new row gets height 0.
  table.Resize(2, 4);
  EXPECT_EQ(table.At(0, 0).text, "a");
  EXPECT_TRUE(table.At(1, 1).bold);
  EXPECT_EQ(table.At(1, 3).text, "");
  EXPECT_EQ(table.column_widths, (std::vector<int>{10, 0}));
  EXPECT_EQ(table.row_heights, (std::vector<int>{5, 6, 7, 0}));
  table.Resize(3, 1);
  EXPECT_EQ(table.At(2, 0).text, "");
  // The column that comes back gets -1, not its former 30 and not 0, which would hide it.
  EXPECT_EQ(table.column_widths, (std::vector<int>{10, 0, -1}));

  // Widths and heights left short by the caller are defaults, not a crash.
  table.column_widths.clear();
  table.row_heights.clear();
  ScratchDir dir;
  WriteXls(dir.File("short.xls"), table);
  XlsReader reader(dir.File("short.xls"));
  reader.SelectSheet(0);
  EXPECT_EQ(reader.ColumnCount(), 3u);
  EXPECT_EQ(reader.Cell(0, 0).text, "a");
}

TEST(XlsWriter, SheetNamesAreMadeLegal) {
  struct Case {
    const char* given;
    const char* written;
  };
  const Case cases[] = {
      {"", "Sheet1"},
      {"a/b:c[d]*?\\", "a_b_c_d____"},
      {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二",
       "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    XlsTable table(1, 1);
    table.sheet_name = c.given;
    table.At(0, 0).text = "x";
    WriteXls(dir.File("name.xls"), table);
    EXPECT_EQ(XlsReader(dir.File("name.xls")).SheetNames(), std::vector<std::string>{c.written});
  }
}

}  // namespace xls_writer_test
}  // namespace platform
