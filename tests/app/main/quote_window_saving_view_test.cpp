// The quote window's saving side offscreen: the printing buttons save
// first and open the modal preview or the designer (neither after a failed
// save, nor after a text the code page cannot hold, whose field takes the
// focus), the unsaved question on closing, Enter in the search fields, the
// quick-date menu and the history grid's double-click.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <memory>
#include <string>

#include "app/quote/bill_store.h"
#include "app/startup/data_location.h"
#include "app/ui/common/error_report.h"
#include "app/ui/quote/quote_window.h"
#include "app/ui/report/report_design_form.h"
#include "platform/ui/qt/grid_view.h"
#include "tests/app/main/main_fixture.h"
#include "ui_quote_form.h"

namespace app::quote_window_saving_view_test {

class QuoteWindowSavingViewTest : public main_fixture::MainLogicTest {
 protected:
  void SetUp() override {
    MainLogicTest::SetUp();
    SetErrorPrompts(&prompts_);
    SetDataFolder(dir_.string());
    window_ = std::make_unique<TfrmQuoteBill>(prompts_);
    window_->Form().today = [] { return platform::DateParts{2026, 3, 11}; };
    window_->show();
    QApplication::processEvents();
    prompts_.Reset();
  }
  void TearDown() override {
    if (TfrmQuoteBill* window = window_.get()) window->Form().MarkUnchanged();
    window_.reset();
    SetErrorPrompts(nullptr);
    MainLogicTest::TearDown();
  }
  QuoteFormLogic& Form() { return window_->Form(); }
  Ui::TfrmQuoteBill& Ui() { return window_->Widgets(); }
  void Line(const std::string& model, const std::string& weight) {
    Form().AddLine(HandOver{model, "3×2.5", "2.5", weight});
    QApplication::processEvents();
  }
  // Clicks `button`; a modal window that opens meanwhile is noted and closed.
  QString ClickNotingModal(QAbstractButton* button) {
    QString modal;
    QTimer::singleShot(200, [&modal] {
      if (QWidget* shown = QApplication::activeModalWidget()) {
        modal = shown->metaObject()->className();
        shown->close();
      }
    });
    button->click();
    QApplication::processEvents();
    return modal;
  }
  static void PressEnter(QWidget* widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
  }

  std::unique_ptr<TfrmQuoteBill> window_;
};

TEST_F(QuoteWindowSavingViewTest, PreviewSavesThenOpensModally) {
  Line("YJV", "120");
  EXPECT_EQ(ClickNotingModal(Ui().sbpreview), QStringLiteral("QPrintPreviewDialog"));
  EXPECT_EQ(Form().BillInterID, "1");
  EXPECT_EQ(Count("lxquote"), 1);
  EXPECT_FALSE(Form().Unsaved());
}

TEST_F(QuoteWindowSavingViewTest, ADesignerOpensWithoutBlockingTheQuoteForm) {
  Line("YJV", "120");
  EXPECT_EQ(ClickNotingModal(Ui().sbprint), QString());
  TReportDesignForm* designer = ReportDesignForm();
  ASSERT_NE(designer, nullptr);
  EXPECT_TRUE(designer->isVisible());
  EXPECT_FALSE(designer->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(window_->isEnabled());
  // Opening it again keeps the one window.
  Ui().sbprint->click();
  EXPECT_EQ(ReportDesignForm(), designer);
  designer->hide();
}

TEST_F(QuoteWindowSavingViewTest, AFailedSaveOpensNeitherPreviewNorDesigner) {
  Line("YJV", "12kg");
  TReportDesignForm* designer_before = ReportDesignForm();
  const bool designer_was_visible = designer_before != nullptr && designer_before->isVisible();
  EXPECT_EQ(ClickNotingModal(Ui().sbpreview), QString());
  EXPECT_EQ(ClickNotingModal(Ui().sbprint), QString());
  TReportDesignForm* designer = ReportDesignForm();
  EXPECT_EQ(designer != nullptr && designer->isVisible(), designer_was_visible);
  EXPECT_EQ(Count("lxquote"), 0);
  EXPECT_EQ(Form().BillInterID, "0");
  EXPECT_EQ(prompts_.Messages().size(), 2u);
}

// A text the code page cannot hold in a quote field or a line's remark:
// saving (before the preview) is refused naming the field, nothing is
// written, no preview opens, and the focus lands on that field.
TEST_F(QuoteWindowSavingViewTest, UnsavableTextTakesTheFocusToItsField) {
  Line("YJV", "120");
  struct Case {
    const char* control;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"edCustomer", "甲公司😀", "【客户名称】中含有无法保存的字符：😀"},
      {"edPhone1", "010-한", "【电话】中含有无法保存的字符：한"},
      {"edFax1", "😀", "【传真】中含有无法保存的字符：😀"},
      {"edDescription", "含税 한국", "【说明】中含有无法保存的字符：한"},
      {"advgrid", "加急😀", "【行备注】中含有无法保存的字符：😀"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    Ui().edCustomer->setEditText(QStringLiteral("甲"));
    Ui().edPhone1->setEditText(QString());
    Ui().edFax1->setEditText(QString());
    Ui().edDescription->setText(QString());
    Form().advgrid.SetCell(QuoteCol::Remark, 1, "");
    const QString text = QString::fromUtf8(c.text);
    const std::string control = c.control;
    if (control == "advgrid") {
      Form().advgrid.SetCell(QuoteCol::Remark, 1, c.text);
    } else if (auto* combo = window_->findChild<QComboBox*>(c.control)) {
      combo->setEditText(text);
    } else {
      window_->findChild<QLineEdit*>(c.control)->setText(text);
    }
    Ui().sbpreview->setFocus();
    prompts_.Reset();
    EXPECT_EQ(ClickNotingModal(Ui().sbpreview), QString());
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(Count("lxquote"), 0);
    EXPECT_EQ(Form().BillInterID, "0");
    QWidget* field = window_->findChild<QWidget*>(c.control);
    if (auto* grid = qobject_cast<platform::GridView*>(field)) {
      field = grid->Table();
      EXPECT_EQ(Form().advgrid.Current().col, QuoteCol::Remark);
      EXPECT_EQ(Form().advgrid.Current().row, 1);
    }
    EXPECT_TRUE(field->hasFocus() || field->isAncestorOf(QApplication::focusWidget()));
  }
}

TEST_F(QuoteWindowSavingViewTest, ClosingAsksWhileLinesAreUnsaved) {
  Line("YJV", "120");
  prompts_.QueueAnswer(platform::kIdNo);
  window_->close();
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{QuoteFormLogic::kDiscardQuestion}));
  prompts_.QueueAnswer(platform::kIdYes);
  window_->close();
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(QuoteWindowSavingViewTest, SearchBarEnterQuickDatesAndOpening) {
  Exec("insert into lxquote(FInterID,FEntryID,FDate,FCustomer,FModel) values(5,1,'2026-03-02','甲','旧单')");
  Exec("insert into lxquote(FInterID,FEntryID,FDate,FCustomer,FModel) values(6,1,'2026-02-02','乙','更旧')");
  Ui().PC->setCurrentIndex(QuoteFormLogic::kTSOLD);
  QApplication::processEvents();
  // The page change filled the customer list.
  EXPECT_EQ(Ui().edCS->count(), 2);
  // The menu's items, in order.
  QMenu* pm = window_->findChild<QMenu*>(QStringLiteral("pm"));
  ASSERT_NE(pm, nullptr);
  QStringList captions;
  for (QAction* action : pm->actions()) captions << action->text();
  EXPECT_EQ(captions, (QStringList{"今日", "昨天", "近两日", "近三日", "今周", "今月", "今年"}));
  pm->actions().at(6)->trigger();
  EXPECT_EQ(Ui().dtpfrom->date(), QDate(2026, 1, 1));
  EXPECT_EQ(Ui().dtpto->date(), QDate(2026, 12, 31));
  EXPECT_EQ(Form().advgrid_old.LastDataRow(), 2);
  // Enter in the customer field: the focus moves on and the search runs.
  Ui().edCS->setEditText(QStringLiteral("乙"));
  Ui().edCS->setFocus();
  PressEnter(Ui().edCS->lineEdit());
  EXPECT_EQ(Form().advgrid_old.LastDataRow(), 1);
  EXPECT_EQ(Form().advgrid_old.Cell(1, 1), "6");
  EXPECT_TRUE(Ui().dtpfrom->hasFocus() || QApplication::focusWidget() == nullptr);
  // A double-click opens the quote on the new-quote page.
  Form().advgrid_old.SetCurrent(3, 1);
  Form().advgrid_old.DoubleClick(3, 1);
  QApplication::processEvents();
  EXPECT_EQ(Ui().PC->currentIndex(), QuoteFormLogic::kTSNEW);
  EXPECT_EQ(Form().BillInterID, "6");
  EXPECT_EQ(Ui().edCustomer->currentText(), QStringLiteral("乙"));
  EXPECT_EQ(Ui().eddate->date(), QDate(2026, 2, 2));
}

}  // namespace app::quote_window_saving_view_test
