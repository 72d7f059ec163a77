// The Qt message boxes: caption, buttons and the answers they give.
#include "platform/ui/qt/qt_prompts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

namespace platform {
namespace qt_prompts_test {

struct Seen {
  QString title;
  QString text;
  QStringList buttons;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QWidget* parent = nullptr;
  QRect geometry;
  int caption_width = 0;
};

// Answers the next modal box by clicking the button with `answer` as text.
void AnswerNextBox(Seen& seen, const QString& answer) {
  QTimer::singleShot(0, [&seen, answer] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.parent = box->parentWidget();
    seen.geometry = box->geometry();
    seen.caption_width = QtPrompts::CaptionWidth(*box);
    for (QAbstractButton* button : box->buttons()) seen.buttons << button->text();
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == answer) {
        button->click();
        return;
      }
    }
    box->reject();
  });
}

TEST(QtPromptsTest, BoxesCarryTheCaptionButtonsAndAnswers) {
  struct Case {
    int flags;
    const char* answer;
    int result;
    QStringList buttons;
    QMessageBox::Icon icon;
  };
  const Case cases[] = {
      {4, "否", kIdNo, {QString::fromUtf8("是"), QString::fromUtf8("否")}, QMessageBox::NoIcon},
      {4, "是", kIdYes, {QString::fromUtf8("是"), QString::fromUtf8("否")}, QMessageBox::NoIcon},
      {64, "确定", kIdOk, {QString::fromUtf8("确定")}, QMessageBox::Information},
      {16, "确定", kIdOk, {QString::fromUtf8("确定")}, QMessageBox::Critical},
      {32, "确定", kIdOk, {QString::fromUtf8("确定")}, QMessageBox::Question},
  };
  QtPrompts prompts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Seen seen;
    AnswerNextBox(seen, QString::fromUtf8(c.answer));
    EXPECT_EQ(prompts.MessageBox("确实要退出【报价】吗？", c.flags), c.result);
    EXPECT_EQ(seen.title, QString::fromUtf8("岚丘科技"));
    EXPECT_EQ(seen.text, QString::fromUtf8("确实要退出【报价】吗？"));
    QStringList buttons = seen.buttons;
    buttons.sort();
    QStringList expected = c.buttons;
    expected.sort();
    EXPECT_EQ(buttons, expected);
    EXPECT_EQ(seen.icon, c.icon);
  }
}

// Enter on a question takes its default button: 是, or 否 when the call
// asks for the second button (a question whose 是 throws data away).
TEST(QtPromptsTest, EnterTakesTheDefaultButton) {
  struct Case {
    int flags;
    int answer;
  };
  const Case cases[] = {
      {kMbYesNo, kIdYes},
      {kMbYesNo | kMbIconQuestion, kIdYes},
      {kMbYesNo | kMbDefButton2, kIdNo},
      {kMbYesNo | kMbDefButton2 | kMbIconWarning, kIdNo},
      {kMbIconInformation | kMbDefButton2, kIdOk},
  };
  QtPrompts prompts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    QTimer::singleShot(0, [] {
      QWidget* box = QApplication::activeModalWidget();
      if (box == nullptr) return;
      // Where a real key goes: the button with the focus.
      QWidget* focus = box->focusWidget();
      QTest::keyClick(focus != nullptr ? focus : box, Qt::Key_Return);
    });
    EXPECT_EQ(prompts.MessageBox("报价单尚未保存，确定要放弃吗？", c.flags), c.answer);
  }
}

TEST(QtPromptsTest, BoxOpensOverTheWindowInFrontWithItsCaptionWhole) {
  QWidget window;
  window.setGeometry(200, 150, 600, 400);
  window.show();
  QApplication::setActiveWindow(&window);
  QApplication::processEvents();
  QtPrompts prompts;
  Seen seen;
  AnswerNextBox(seen, QString::fromUtf8("确定"));
  prompts.MessageBox(" 密码不正确. ", kMbIconError);
  EXPECT_EQ(seen.parent, &window);
  // Wide enough for the caption and a title bar's buttons, however short
  // the text.
  EXPECT_GE(seen.geometry.width(), seen.caption_width);
  EXPECT_GT(seen.caption_width, 160);
  // Centred over the window (allowing for a title bar the offscreen
  // platform does not draw).
  EXPECT_NEAR(seen.geometry.center().x(), window.geometry().center().x(), 15);
  EXPECT_NEAR(seen.geometry.center().y(), window.geometry().center().y(), 15);
}

TEST(QtPromptsTest, FileDialogShowsItsColumnsWhole) {
  QFileDialog dialog(nullptr, QStringLiteral("保存"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  QtPrompts::FitFileColumns(dialog);
  // Within the screen, wide enough for the name beside the other columns.
  EXPECT_GE(dialog.width(), 600);
  auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(details, nullptr);
  const QHeaderView* header = details->header();
  EXPECT_EQ(header->sectionResizeMode(0), QHeaderView::Stretch);
  for (int section = 1; section < header->count(); ++section) {
    EXPECT_EQ(header->sectionResizeMode(section), QHeaderView::ResizeToContents) << section;
  }
}

TEST(QtPromptsTest, FiltersOfferBothLetterCases) {
  EXPECT_EQ(QtPrompts::NameFilters("Excel文件（*.XLS）|*.XLS"),
            QStringList{QString::fromUtf8("Excel文件（*.XLS） (*.XLS *.xls)")});
  EXPECT_EQ(QtPrompts::NameFilters("备份|*.ZEM;*.bak"), QStringList{QString::fromUtf8("备份 (*.ZEM *.zem *.bak *.BAK)")});
  EXPECT_TRUE(QtPrompts::NameFilters("").isEmpty());
}

}  // namespace qt_prompts_test
}  // namespace platform
