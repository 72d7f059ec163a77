// Helpers of the .xls tests: a scratch folder and xlrd's view of a file.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace platform::xls_test {

// Gives the .xls tests a throwaway folder and a second opinion on written files. A ScratchDir owns
// a fresh folder from its constructor to its destructor, which deletes it with its contents, so
// paths made in it must not be used later. ReadWithXlrd runs a Python script on a file and fills
// an XlrdBook from its tab-separated lines: SplitTabs cuts a line first and Unescape decodes the
// free-text fields afterwards, so an escaped tab inside a value does not split it.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/roz_xls_test_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~ScratchDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A backslash before t or n gives a tab or a newline, before another character that character
// itself, so two backslashes give one; a backslash at the very end is kept.
inline std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char c = text[++i];
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One cell as xlrd sees it (xlrd_dump.py).
struct XlrdCell {
  std::string type;  // empty, text, number, blank
  std::string format;
  bool bold = false;
  std::string color;  // RRGGBB
  int align = 0;
  bool wrap = false;
  int border = 0;
  std::string value;  // text, or Python's repr of the number
};

struct XlrdBook {
  std::vector<std::string> sheets;
  std::map<std::pair<int, int>, XlrdCell> cells;  // (row, col)
  int rows = 0;
  int cols = 0;
  std::map<int, std::pair<int, bool>> widths;  // col -> (width, hidden)
  std::map<int, int> heights;                  // row -> twips

  // A cell the dump did not list reads as an empty default cell, so a test may ask for an absent
  // position.
  const XlrdCell& At(int row, int col) const {
    static const XlrdCell kEmpty{"empty", "General", false, "000000", 0, false, 0, ""};
    auto it = cells.find({row, col});
    return it == cells.end() ? kEmpty : it->second;
  }
};

inline std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, '\t')) parts.push_back(part);
  // getline yields no part after a closing tab: "a\t" would give one part, not two, and a cell
  // line with an empty value would lack its field 10.
  if (!line.empty() && line.back() == '\t') parts.emplace_back();
  return parts;
}

inline XlrdBook ReadWithXlrd(const std::string& path) {
  std::string command = std::string(SYSTEM_PYTHON) + " " XLS_TEST_DIR "/xlrd_dump.py '" + path + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen");
  std::string output;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int status = ::pclose(pipe);
  // The 2>&1 above puts Python's own messages into output, so the exception carries them.
  if (status != 0) throw std::runtime_error("xlrd failed on " + path + ":\n" + output);
  XlrdBook book;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    auto p = SplitTabs(line);
    if (p.empty()) continue;
    if (p[0] == "sheet") {
      book.sheets.push_back(Unescape(p.at(1)));
    } else if (p[0] == "cell") {
      int r = std::stoi(p.at(1)), c = std::stoi(p.at(2));
      book.cells[{r, c}] = XlrdCell{p.at(3),        Unescape(p.at(4)),  p.at(5) == "1",    p.at(6), std::stoi(p.at(7)),
                                    p.at(8) == "1", std::stoi(p.at(9)), Unescape(p.at(10))};
      book.rows = std::max(book.rows, r + 1);
      book.cols = std::max(book.cols, c + 1);
    } else if (p[0] == "width") {
      book.widths[std::stoi(p.at(1))] = {std::stoi(p.at(2)), p.at(3) == "1"};
    } else if (p[0] == "height") {
      book.heights[std::stoi(p.at(1))] = std::stoi(p.at(2));
    }
  }
  return book;
}

}  // namespace platform::xls_test
