// Checks of a shown top-level window and its screenshot: that the shot is
// not blank, that the window lies inside the screen, and that no caption is
// cut off by the widget that shows it. The end-to-end run applies them to
// every window it meets; `app-probe grab --check` to every form it renders.
#pragma once

#include <string>
#include <vector>

class QImage;
class QRect;
class QWidget;

namespace screen_check {

struct Findings {
  bool blank = false;                // the shot has only a handful of colours
  bool off_screen = false;           // the window's frame is not inside `screen`
  std::vector<std::string> clipped;  // "<window>/<widget objectName or class>: <text>"
                                     // (exempted entries already left out)
  bool ok() const { return !blank && !off_screen && clipped.empty(); }
};

// Checks a shown top-level window and its grab(): every visible QLabel
// without word wrap and every visible QAbstractButton whose text (mnemonic
// '&' removed) is wider than the room its widget gives it, every column
// caption of a visible horizontal header and every text of a table cell on
// screen wider than its column, minus the exemption list kept in
// screen_check.cpp, each entry with its reason. A grid's captions and cells
// are reported under the grid's name. Two visible sibling controls that
// cover each other are reported as "<window>/<one>: overlaps <other>".
Findings Check(const QWidget& window, const QImage& shot, const QRect& screen);

// One line per finding for clipped.txt / a FAIL reason.
std::string Describe(const Findings& findings);

}  // namespace screen_check
