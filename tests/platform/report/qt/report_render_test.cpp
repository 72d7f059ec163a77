// report-render end to end: the PDF it writes, read back with poppler's
// pdftotext and pdffonts.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace report_render_test {

// Owns one temporary directory for the length of a test. The destructor also runs when an ASSERT
// returns early, so a failed test leaves no files behind.
class ScratchDir {
 public:
  ScratchDir() {
    // A writable array, not a literal pointer: mkdtemp puts the name it chose over the X's in
    // place.
    char pattern[] = "/tmp/roz_report_test_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~ScratchDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct CommandRun {
  // Stays -1 unless the command exits by itself, so a run that was killed never passes for status
  // 0.
  int status = -1;
  std::string output;
};

// Standard output only, unless the command redirects its errors itself.
CommandRun RunCommand(const std::string& command) {
  CommandRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  // Output is read to its end before pclose waits, so a command that writes more than the pipe
  // holds cannot block.
  int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Page text without blanks: pdftotext spaces CJK text as it likes.
std::string PageText(const std::string& pdf, int page) {
  // The same number as first and last page picks one page; the closing dash sends the text to
  // standard output.
  CommandRun run =
      RunCommand("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf + "' -");
  std::string text;
  // The dropped bytes are ASCII, so no multi-byte UTF-8 character is cut. Neighbouring cells run
  // together: model, quantity and remark read as "M0001X1.005铜芯".
  for (char c : run.output) {
    if (c != ' ' && c != '\n' && c != '\f') text += c;
  }
  return text;
}

// Counts occurrences that do not overlap. The searched text must not be empty, or the search would
// never move on.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// A4, margins 15: 267 mm inside. Page header 8, title 20 (page 1), column
// header 8 (= max(8, row 7)), footer 8: 31 rows fit on page 1, 34 on the
// others; the summary (20) needs 20 mm under the last row.
std::string Template(const std::string& summary_text = "合计：${param:总金额:#,##0.00}") {
  // The summary text is pasted into the JSON as it is, so quotes or backslashes in it must already
  // be escaped. Rows on page 1 have 267 - 8 - 20 - 8 - 8 = 223 mm, which is 31 rows of 7; without
  // the title it is 243 mm, which is 34.
  return R"json({"format": "quote-report", "version": 1,
 "page": {"size": "A4", "margins_mm": [15, 15, 15, 15], "font_size": 10},
 "bands": {
  "title": {"height_mm": 20, "items": [{"x_mm": 0, "y_mm": 2, "w_mm": 180, "h_mm": 12, "text": "电缆报价单", "align": "center", "font_size": 18, "bold": true}]},
  "pageHeader": {"height_mm": 8, "items": [{"w_mm": 180, "text": "客户：${param:客户}"}]},
  "columnHeader": {"height_mm": 8},
  "detail": {"row_height_mm": 7, "columns": [
     {"field": "型号", "caption": "型号规格", "width_mm": 50},
     {"field": "数量", "caption": "数量", "width_mm": 30, "align": "right", "pattern": "0.00"},
     {"field": "备注", "caption": "备注说明", "width_mm": 60}]},
  "summary": {"height_mm": 20, "items": [{"w_mm": 180, "text": ")json" +
         summary_text + R"json("}]},
  "pageFooter": {"height_mm": 8, "items": [{"w_mm": 180, "text": "第${page}页共${pages}页", "align": "center"}]}
 }})json";
}

// Zero padding and the closing X keep one label from being found inside another, and set the
// number apart from the quantity that follows it.
std::string RowModel(int row) {
  char text[32];
  std::snprintf(text, sizeof text, "M%04dX", row);
  return text;
}

// The total is fixed and does not follow from the rows. Zero rows give an empty "rows" array,
// which is still valid JSON.
std::string Data(int rows) {
  std::string json = R"json({"params": {"客户": "上海岚丘电缆", "总金额": 1234567.125},
 "columns": ["型号", "数量", "备注"], "rows": [)json";
  for (int r = 0; r < rows; ++r) {
    if (r > 0) json += ",";
    // Row 2 becomes ["M0002X", 2.005, "铜芯"]. The nearest double to 2.005 lies just below it, so
    // two decimals taken from the binary value would give 2.00 and not 2.01.
    json += "[\"" + RowModel(r) + "\", " + std::to_string(r) + ".005, \"铜芯\"]";
  }
  return json + "]}";
}

struct Rendered {
  CommandRun run;
  // The path asked for, set whether or not a PDF was written.
  std::string pdf;
  std::string errors;
};

// File names are fixed, so a second call with the same directory overwrites the first call's
// input. Paths go into the command unquoted and must hold no blanks.
Rendered Render(const ScratchDir& dir, const std::string& tpl, const std::string& data) {
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // command starts.
  std::ofstream(dir.File("t.json")) << tpl;
  std::ofstream(dir.File("d.json")) << data;
  // Errors are kept apart: Qt may note things on stderr.
  Rendered r{RunCommand(std::string(REPORT_RENDER) + " " + dir.File("t.json") + " " + dir.File("d.json") + " " +
                        dir.File("out.pdf") + " 2>" + dir.File("err.txt")),
             dir.File("out.pdf"), ""};
  std::ifstream err(dir.File("err.txt"));
  r.errors.assign(std::istreambuf_iterator<char>(err), {});
  return r;
}

TEST(ReportRender, PagesCarryTitleCaptionsEveryRowAndPageNumbers) {
  ScratchDir dir;
  // 31 + 34 + 10 rows: three pages, the summary on the third.
  const int rows = 75;
  Rendered r = Render(dir, Template(), Data(rows));
  ASSERT_EQ(r.run.status, 0) << r.errors;
  EXPECT_EQ(r.run.output, "pages 3\n");
  // Page p holds rows first_row[p - 1] up to, but not including, first_row[p]: page 2 has rows 31
  // to 64.
  const int first_row[] = {0, 31, 65, rows};
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    std::string text = PageText(r.pdf, page);
    EXPECT_EQ(Count(text, "电缆报价单"), page == 1 ? 1 : 0);
    EXPECT_EQ(Count(text, "客户：上海岚丘电缆"), 1);
    // The column header on every page.
    EXPECT_EQ(Count(text, "型号规格"), 1);
    EXPECT_EQ(Count(text, "备注说明"), 1);
    EXPECT_EQ(Count(text, "第" + std::to_string(page) + "页共3页"), 1);
    // Every row is looked for on every page, so a lost row, a repeated one and one on the wrong
    // page all fail.
    for (int row = 0; row < rows; ++row) {
      bool here = row >= first_row[page - 1] && row < first_row[page];
      EXPECT_EQ(Count(text, RowModel(row)), here ? 1 : 0) << RowModel(row);
    }
    EXPECT_EQ(Count(text, "合计：1,234,567.13"), page == 3 ? 1 : 0);
  }
  // Numbers by the column's pattern, rounded half away from zero.
  EXPECT_NE(PageText(r.pdf, 1).find("2.01"), std::string::npos);  // 2.005
}

TEST(ReportRender, SummaryThatDoesNotFitMovesToANewPage) {
  // 95 rows are 31 + 34 + 30, and 98 are 31 + 34 + 33. With no rows, title, captions and summary
  // still make one page.
  struct Case {
    int rows;
    int pages;
    int summary_page;
  };
  // Page 3 with 30 rows leaves 33 mm: the summary fits; with 33 rows only
  // 12 mm are left.
  const Case cases[] = {{95, 3, 3}, {98, 4, 4}, {0, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    ScratchDir dir;
    Rendered r = Render(dir, Template(), Data(c.rows));
    ASSERT_EQ(r.run.status, 0) << r.errors;
    EXPECT_EQ(r.run.output, "pages " + std::to_string(c.pages) + "\n");
    for (int page = 1; page <= c.pages; ++page) {
      std::string text = PageText(r.pdf, page);
      EXPECT_EQ(Count(text, "合计："), page == c.summary_page ? 1 : 0) << page;
      EXPECT_EQ(Count(text, "第" + std::to_string(page) + "页共" + std::to_string(c.pages) + "页"), 1);
    }
    if (c.pages == 4) {
      std::string last = PageText(r.pdf, 4);
      // Row numbers stay below 100 here, so "M00" begins every label.
      EXPECT_EQ(Count(last, "M00"), 0) << "the summary page holds no rows";
    }
  }
}

TEST(ReportRender, UnknownPlaceholdersRenderEmptyAndAreWarned) {
  ScratchDir dir;
  // The brackets make an empty value visible in the page text.
  Rendered r = Render(dir, Template("合计[${param:无此参数}][${nope}][${field:型号}]"), Data(2));
  ASSERT_EQ(r.run.status, 0) << r.errors;
  // The whole output is compared, so an extra warning or another order fails too.
  EXPECT_EQ(r.run.output,
            "pages 1\n"
            "warning: summary item 1: unknown parameter 无此参数\n"
            "warning: summary item 1: unknown placeholder ${nope}\n");
  // The summary's record is the last one.
  EXPECT_NE(PageText(r.pdf, 1).find("合计[][][M0001X]"), std::string::npos) << PageText(r.pdf, 1);
}

// A column that names a pattern prints with the data's pattern of that
// name; without one it prints the value as it comes and warns.
TEST(ReportRender, NamedPatternsComeFromTheData) {
  ScratchDir dir;
  std::string tpl = Template("合计：${param:总金额:金额格式}");
  const std::string fixed = R"("pattern": "0.00")";
  // Only the quantity column has this pattern; the summary names its own inside the placeholder.
  tpl.replace(tpl.find(fixed), fixed.size(), R"("pattern": "金额格式")");
  std::string data = Data(2);
  // Position 1 is just after the opening brace, so the inserted member needs its trailing comma.
  data.insert(1, R"json("patterns": {"金额格式": "#,##0.000"}, )json");
  Rendered r = Render(dir, tpl, data);
  ASSERT_EQ(r.run.status, 0) << r.errors;
  EXPECT_EQ(r.run.output, "pages 1\n");
  const std::string page = PageText(r.pdf, 1);
  EXPECT_NE(page.find("M0001X1.005铜芯"), std::string::npos) << page;
  EXPECT_NE(page.find("合计：1,234,567.125"), std::string::npos) << page;

  r = Render(dir, tpl, Data(2));
  ASSERT_EQ(r.run.status, 0) << r.errors;
  // Two rows use the unknown pattern, yet the column is warned about once.
  EXPECT_EQ(r.run.output,
            "pages 1\n"
            "warning: detail column 数量: unknown number pattern 金额格式\n"
            "warning: summary item 1: unknown number pattern 金额格式\n");
  EXPECT_NE(PageText(r.pdf, 1).find("合计：1234567.125"), std::string::npos) << PageText(r.pdf, 1);
}

TEST(ReportRender, ChineseFontIsEmbedded) {
  ScratchDir dir;
  Rendered r = Render(dir, Template(), Data(3));
  ASSERT_EQ(r.run.status, 0) << r.errors;
  CommandRun fonts = RunCommand("pdffonts '" + r.pdf + "'");
  ASSERT_EQ(fonts.status, 0);
  EXPECT_NE(fonts.output.find("WenQuanYi"), std::string::npos) << fonts.output;
  // Every font line says "emb yes".
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = fonts.output.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(fonts.output.substr(start, nl - start));
  }
  // pdffonts prints two heading lines first. Without a third line the loop below would check
  // nothing and pass.
  ASSERT_GT(lines.size(), 2u);
  for (size_t i = 2; i < lines.size(); ++i) EXPECT_NE(lines[i].find(" yes "), std::string::npos) << lines[i];
}

TEST(ReportRender, BadTemplateRendersNothingAndNamesThePlace) {
  ScratchDir dir;
  std::string tpl = Template();
  // 16 is the length of the replaced text, quotes included.
  tpl.replace(tpl.find("\"align\": \"right\""), 16, "\"align\": \"rigth\"");
  Rendered r = Render(dir, tpl, Data(3));
  EXPECT_EQ(r.run.status, 1);
  // The index counts from 0, so columns[1] is the second column, the quantity.
  EXPECT_NE(r.errors.find("bands.detail.columns[1].align: unknown alignment \"rigth\""), std::string::npos) << r.errors;
  EXPECT_NE(::access(r.pdf.c_str(), F_OK), 0) << "no PDF written";
}

}  // namespace report_render_test
