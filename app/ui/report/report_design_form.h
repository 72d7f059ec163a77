// TReportDesignForm ("模板设计"): the template designer window over
// ReportDesigner, laid out by report_design.ui. It is not modal:
// the quote form stays usable while it is open. "预览" commits a dirty
// design and shows the report's modal preview; "保存" writes the template
// as "报价单.grf" in the program's folder; closing commits a dirty design,
// then hides the window.
//
// There is one designer window (ReportDesignForm()); each
// ShowReportDesigner binds it to the report just loaded. It outlives the
// quote window that opened it, and edits never saved are asked about
// before the program ends.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "app/report/report_designer.h"

class QCloseEvent;
class QTreeWidgetItem;

namespace Ui {
class TReportDesignForm;
}  // namespace Ui

namespace platform {
class Prompts;
}  // namespace platform

namespace app {

class TReportDesignForm : public QWidget {
  Q_OBJECT

 public:
  // `prompts` outlives the window.
  TReportDesignForm(platform::Prompts& prompts, QWidget* parent = nullptr);
  ~TReportDesignForm() override;

  // A copy of the report becomes the design's; the window shows it. Edits
  // never saved are asked about first and, kept, go on with its data.
  void Bind(const QuoteReport& report);

  ReportDesigner& Designer() { return designer_; }
  Ui::TReportDesignForm& Widgets() { return *ui_; }
  bool Dirty() const { return designer_.Dirty(); }

  void Button1Click();
  void SaveClick();
  // The close request: false when the design does not commit and the
  // window stays.
  bool FormClose();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // What the tree's current entry is: a band, or an item of one.
  struct Selection {
    ReportDesigner::Band band;
    std::optional<size_t> item;
  };
  std::optional<Selection> Selected() const;
  void Select(ReportDesigner::Band band, std::optional<size_t> item);

  void RefreshAll();
  void RefreshTree();
  void RefreshProperties();
  void RefreshColumns();
  void RefreshWarnings();
  void RefreshStatus();
  void PropertyEdited(int row, const QString& text);
  void ColumnEdited(int row, int column);
  void AddItemClick();
  void RemoveItemClick();
  void AddColumnClick();
  void RemoveColumnClick();
  void PageChanged(int index);
  // The JSON page's pending text read into the design; false keeps the
  // JSON page showing.
  bool LeaveJsonPage();

  std::unique_ptr<Ui::TReportDesignForm> ui_;
  ReportDesigner designer_;
  bool refreshing_ = false;  // widget updates that are no user edits
  int page_ = 0;             // the page showing before a change
  QString status_;           // the last save's note
};

// The one designer window, or nullptr when none was made yet (or its owner
// is gone).
TReportDesignForm* ReportDesignForm();

// Binds the designer window to the report, making the window on first use
// as a top-level window of `owner` (which it dies with), and shows it,
// centred on the screen the first time, without waiting.
TReportDesignForm& ShowReportDesigner(const QuoteReport& report, QWidget* owner, platform::Prompts& prompts);

// Before the program ends: true when there is no designer with edits that
// were never saved, or the user agrees to drop them.
bool ReportDesignerMayGo(platform::Prompts& prompts);

}  // namespace app
