// The screenshot checks on small windows built here: which captions count
// as cut off, when a shot is blank, when a window leaves the screen.
#include "tests/e2e/screen_check/screen_check.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRect>
#include <QTableWidget>
#include <QToolButton>
#include <QWidget>
#include <string>

namespace screen_check_test {

// These tests run the check on real widgets that are shown, laid out and grabbed in the test
// itself, then compare the findings with exact strings or counts. Most of them build a Shown
// window, add one or more widgets to it and call its Check(), which may be repeated after a
// change. Widths are derived from the application font's own metrics, so the expectations do not
// hang on one font's pixel sizes. This fixed rectangle stands in for the real screen, so the
// off-screen result depends on window geometry alone.
const QRect kScreen(0, 0, 1600, 1000);

// A window holding one widget at a fixed width, shown and painted, below a
// title with room to spare (so the shot is never blank).
struct Shown {
  // The window must stay declared before the title. Members die in reverse order, so the title
  // leaves its parent first; otherwise the window would delete a child that was never allocated on
  // the heap.
  QWidget window;
  QLabel title{QString::fromUtf8("报价单"), &window};
  explicit Shown(const char* name = "frmTest") {
    window.setObjectName(QString::fromLatin1(name));
    window.setGeometry(100, 100, 400, 200);
    title.setObjectName(QStringLiteral("lblTitle"));
    // The title takes y 100 to 139, while Add places its widget at y 10 to 39, so the two do not
    // cover each other.
    title.setGeometry(10, 100, 300, 40);
  }
  // The window becomes the parent and so the owner: callers pass a fresh heap widget and do not
  // delete it. Add widgets before the first Check(), because setParent leaves a widget hidden
  // until it or its parent is shown.
  template <class W>
  W* Add(W* widget, int width, const char* name = "wText") {
    widget->setParent(&window);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(10, 10, width, 30);
    return widget;
  }
  // Showing comes first because only visible widgets are checked, and the pending events are
  // handled so that layout has settled before the grab. Each call takes a new shot, so a test can
  // alter a widget and check again.
  screen_check::Findings Check() {
    window.show();
    QApplication::processEvents();
    return screen_check::Check(window, window.grab().toImage(), kScreen);
  }
};

// Width in pixels of the text exactly as given: a '&' or a tag in it counts too, so callers pass
// the text as it should be drawn.
int Advance(const QString& text) { return QFontMetrics(QApplication::font()).horizontalAdvance(text); }

// Each case gets its own window, so one label's finding cannot leak into the next. Half the room
// of the twelve-character caption holds about six characters, which cuts the caption but leaves
// space for a line of two.
TEST(ScreenCheck, LabelsAreCutWhenTheirTextIsWiderThanTheirRoom) {
  const QString caption = QString::fromUtf8("批量计算表格中的产品成本");
  const int needed = Advance(caption);
  struct Case {
    const char* what;
    QString text;
    int width;
    bool word_wrap;
    bool cut;
  } cases[] = {
      {"fits", caption, needed + 20, false, false},
      {"too narrow", caption, needed / 2, false, true},
      {"too narrow but wraps", caption, needed / 2, true, false},
      {"widest line decides", caption + QLatin1Char('\n') + QLatin1Char('x'), needed / 2, false, true},
      {"short lines fit", QString::fromUtf8("成本\n价格"), needed / 2, false, false},
      {"rich text measured as shown", QString::fromUtf8("<b>") + caption + QString::fromUtf8("</b>"), needed / 2,
       false, true},
      {"rich text tags take no room", QString::fromUtf8("<font color=red>成本</font>"), Advance(QString::fromUtf8("成本")) + 8,
       false, false},
      {"empty", QString(), 1, false, false},
  };
  for (const Case& c : cases) {
    Shown shown;
    auto* label = shown.Add(new QLabel(c.text), c.width);
    label->setWordWrap(c.word_wrap);
    const screen_check::Findings findings = shown.Check();
    EXPECT_EQ(findings.clipped.size(), c.cut ? 1u : 0u) << c.what;
    // ok() also demands that the shot is not blank and the window is on screen, so this covers
    // more than the count above.
    EXPECT_EQ(findings.ok(), !c.cut) << c.what;
    // EXPECT does not stop the test, so the list is tested again before its first entry is read.
    // The reported text is the label's own, with line breaks and tags kept.
    if (c.cut && !findings.clipped.empty()) {
      EXPECT_EQ(findings.clipped[0], "frmTest/wText: " + c.text.toStdString()) << c.what;
    }
  }
}

TEST(ScreenCheck, ALabelDrawsItsMnemonicOnlyWithABuddy) {
  const QString caption = QString::fromUtf8("用户(&U):");
  const int shown = Advance(QString::fromUtf8("用户(U):"));
  // The case below proves something only if the '&' has a width of its own in this font.
  ASSERT_LT(shown, Advance(caption));
  {
    Shown with_buddy;
    auto* label = with_buddy.Add(new QLabel(caption), shown);
    // The buddy makes QLabel treat '&' as a mnemonic mark and not draw it, so the width of the
    // shorter text is enough.
    label->setBuddy(with_buddy.Add(new QLineEdit, 100, "edUser"));
    // Add put both widgets at (10, 10); moving the label to y 50 to 79 keeps it clear of the edit
    // and of the title.
    label->move(10, 50);
    const screen_check::Findings findings = with_buddy.Check();
    EXPECT_TRUE(findings.ok()) << screen_check::Describe(findings);
  }
  {
    Shown without;
    // With no buddy the '&' is drawn as an ordinary character, and the same width is now too
    // small.
    without.Add(new QLabel(caption), shown);
    EXPECT_EQ(without.Check().clipped.size(), 1u);
  }
}

TEST(ScreenCheck, ButtonsLeaveRoomForTheirBevelAndIndicator) {
  const QString caption = QString::fromUtf8("打印预览(同时保存此单)");
  const int needed = Advance(caption);
  {
    Shown shown;
    shown.Add(new QPushButton(caption), needed + 40);
    EXPECT_TRUE(shown.Check().ok());
  }
  {
    // The text alone fits the widget; the bevel's padding does not.
    Shown shown;
    shown.Add(new QPushButton(caption), needed);
    EXPECT_FALSE(shown.Check().ok());
  }
  {
    // The mnemonic's '&' is not drawn, so it takes no room.
    Shown shown;
    shown.Add(new QPushButton(QString::fromUtf8("保存(&S)")), Advance(QString::fromUtf8("保存(S)")) + 30);
    const screen_check::Findings findings = shown.Check();
    EXPECT_TRUE(findings.ok()) << screen_check::Describe(findings);
  }
  {
    // A check box's indicator sits beside its text.
    Shown shown;
    // Four spare pixels would do for the text alone, but not for the indicator beside it.
    shown.Add(new QCheckBox(caption), needed + 4);
    EXPECT_FALSE(shown.Check().ok());
  }
  {
    Shown shown;
    shown.Add(new QCheckBox(caption), needed + 60);
    EXPECT_TRUE(shown.Check().ok());
  }
}

// The table has no name and sits inside a named plain widget, so the expected entries also show
// that findings go under the outer grid's name. One table is reused throughout, and each step must
// first cure the cut made by the step before.
TEST(ScreenCheck, AGridsCaptionsAndCellsNeedTheirColumnsWidth) {
  const QString caption = QString::fromUtf8("个人成本价");
  Shown shown;
  auto* grid = shown.Add(new QWidget, 380, "advgrid");
  // Add gave a height of 30; 80 makes room for the header and a row, and still ends above the
  // title at y 100.
  grid->setGeometry(10, 10, 380, 80);
  auto* table = new QTableWidget(2, 2, grid);
  table->setGeometry(0, 0, 380, 80);
  table->setHorizontalHeaderLabels({caption, QString::fromUtf8("利润")});
  // Only this column is too narrow, so exactly one finding is due; the second has 100 pixels for
  // its short caption.
  table->setColumnWidth(0, Advance(caption) / 2);
  table->setColumnWidth(1, 100);
  screen_check::Findings findings = shown.Check();
  ASSERT_EQ(findings.clipped.size(), 1u) << screen_check::Describe(findings);
  EXPECT_EQ(findings.clipped[0], "frmTest/advgrid: " + caption.toStdString());

  table->setColumnWidth(0, Advance(caption) + 20);
  findings = shown.Check();
  EXPECT_TRUE(findings.ok()) << screen_check::Describe(findings);

  // A cell's text is cut to "…" the same way.
  const QString spec = QString::fromUtf8("3×2.5+1×1.5");
  // The table takes ownership of the item.
  table->setItem(0, 1, new QTableWidgetItem(spec));
  table->setColumnWidth(1, Advance(spec) / 2);
  findings = shown.Check();
  ASSERT_EQ(findings.clipped.size(), 1u) << screen_check::Describe(findings);
  EXPECT_EQ(findings.clipped[0], "frmTest/advgrid: " + spec.toStdString());
  table->setColumnWidth(1, Advance(spec) + 20);
  EXPECT_TRUE(shown.Check().ok());

  table->setColumnWidth(0, 0);  // a hidden column shows nothing to cut
  EXPECT_TRUE(shown.Check().ok());
}

TEST(ScreenCheck, ControlsThatCoverEachOtherOverlap) {
  Shown shown;
  auto* save = shown.Add(new QPushButton(QString::fromUtf8("保存")), 80, "btnSave");
  auto* exit = shown.Add(new QPushButton(QString::fromUtf8("退出")), 80, "btnExit");
  // The first button covers x 10 to 89 and this one now x 60 to 139, so they share 30 pixels. The
  // pair is reported once, under the button added later.
  exit->move(60, 10);
  screen_check::Findings findings = shown.Check();
  ASSERT_EQ(findings.clipped.size(), 1u) << screen_check::Describe(findings);
  EXPECT_EQ(findings.clipped[0], "frmTest/btnExit: overlaps btnSave");
  exit->move(100, 10);
  EXPECT_TRUE(shown.Check().ok());
  // A control inside another is its child, not its sibling.
  exit->setParent(save);
  exit->setGeometry(2, 2, 20, 10);
  exit->setText(QString());
  exit->show();
  EXPECT_TRUE(shown.Check().ok()) << screen_check::Describe(shown.Check());
}

TEST(ScreenCheck, HiddenAndUnnamedWidgets) {
  const QString caption = QString::fromUtf8("价格变更记录");
  {
    Shown shown;
    // An explicit hide() outlasts the window's show(), so this label stays unseen although 5
    // pixels would cut its text.
    shown.Add(new QLabel(caption), 5)->hide();
    EXPECT_TRUE(shown.Check().ok());
  }
  {
    // A widget without a name is reported by its class.
    Shown shown;
    shown.Add(new QLabel(caption), 5, "");
    const screen_check::Findings findings = shown.Check();
    ASSERT_EQ(findings.clipped.size(), 1u);
    EXPECT_EQ(findings.clipped[0], "frmTest/QLabel: " + caption.toStdString());
  }
}

// Check is called directly here, because the shot has to differ from what the window really looks
// like.
TEST(ScreenCheck, BlankShotsAndWindowsOffTheScreen) {
  QImage plain(200, 100, QImage::Format_RGB32);
  plain.fill(Qt::lightGray);
  QWidget window;
  window.setObjectName(QStringLiteral("frmTest"));
  window.setGeometry(100, 100, 200, 100);
  window.show();
  QApplication::processEvents();
  EXPECT_TRUE(screen_check::Check(window, plain, kScreen).blank);
  // A null image counts as blank, so a failed grab does not pass.
  EXPECT_TRUE(screen_check::Check(window, QImage(), kScreen).blank);

  QLabel text(QString::fromUtf8("报价单"), &window);
  text.setGeometry(10, 10, 150, 30);
  // The window is already visible, so a child added now stays hidden until it is shown itself.
  text.show();
  const QImage shot = window.grab().toImage();
  EXPECT_FALSE(screen_check::Check(window, shot, kScreen).blank);
  EXPECT_TRUE(screen_check::Check(window, shot, kScreen).ok());

  // The right edge lands at 1700 and the bottom at 1050, both beyond the 1600 by 1000 screen. The
  // earlier shot is reused, so blankness plays no part in the result.
  window.setGeometry(1500, 950, 200, 100);
  const screen_check::Findings findings = screen_check::Check(window, shot, kScreen);
  EXPECT_TRUE(findings.off_screen);
  EXPECT_FALSE(findings.ok());
}

// The program's boxes are Qt message boxes; the day checks every one it
// meets, so a long text and Chinese buttons must not count as cut.
TEST(ScreenCheck, AMessageBoxWithALongTextPasses) {
  QMessageBox box;
  box.setObjectName(QStringLiteral("box"));
  box.setWindowTitle(QString::fromUtf8("岚丘科技"));
  box.setIcon(QMessageBox::Question);
  box.setText(QString::fromUtf8("有报价单正在编辑中，是否先保存原单后，再打开新单据？"
                                "所选文件不是本系统的数据文件，数据还原失败。"));
  box.addButton(QString::fromUtf8("是"), QMessageBox::YesRole);
  box.addButton(QString::fromUtf8("否"), QMessageBox::NoRole);
  // show() returns at once, whereas exec() would wait here for somebody to press a button.
  box.show();
  QApplication::processEvents();
  const screen_check::Findings findings = screen_check::Check(box, box.grab().toImage(), kScreen);
  EXPECT_TRUE(findings.ok()) << screen_check::Describe(findings);
}

// Offscreen the program's file choices are Qt's own dialog, which the day
// meets for every export, import, backup and restore.
TEST(ScreenCheck, QtsOwnFileDialogPasses) {
  QFileDialog dialog(nullptr, QString::fromUtf8("数据备份"), QString(), QStringLiteral("ZEM (*.ZEM *.zem)"));
  dialog.setObjectName(QStringLiteral("fileDialog"));
  // A native dialog would have no Qt widgets to walk through or grab.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.show();
  QApplication::processEvents();
  const screen_check::Findings findings = screen_check::Check(dialog, dialog.grab().toImage(), kScreen);
  EXPECT_TRUE(findings.ok()) << screen_check::Describe(findings);
}

TEST(ScreenCheck, DescribeGivesOneLinePerFinding) {
  screen_check::Findings findings;
  // No findings give an empty string, not an "ok" line.
  EXPECT_EQ(screen_check::Describe(findings), "");
  findings.blank = true;
  findings.off_screen = true;
  findings.clipped = {"frmA/lbl1: 报价", "frmA/btn2: 保存"};
  // The order is fixed, with the clipped entries last and in their own order, and each line ends
  // in a line break, the last one included.
  EXPECT_EQ(screen_check::Describe(findings),
            "blank: the shot has only a handful of colours\n"
            "off screen: the window's frame is not inside the screen\n"
            "clipped: frmA/lbl1: 报价\n"
            "clipped: frmA/btn2: 保存\n");
}

}  // namespace screen_check_test
