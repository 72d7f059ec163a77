/*
 * Puts the report designer's logic on screen: a tree of bands and items picks what the property
 * grid shows, a second grid edits the detail columns, and a JSON page edits the template as text.
 * Edits go from the widgets to designer_, and the Refresh methods then rewrite the widgets from
 * it. refreshing_ is set while code fills the widgets, so that their change signals aren't taken
 * for the user's edits. One window is kept and reused through ShowReportDesigner, which binds a
 * report before showing it.
 */
#include "app/ui/report/report_design_form.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <exception>
#include <iterator>

#include "app/data/guarded.h"
#include "app/startup/sys_paras.h"
#include "app/ui/common/error_report.h"
#include "app/ui/report/quote_report_output.h"
#include "platform/ui/prompts/prompts.h"
#include "ui_report_design.h"

namespace app {

namespace report_design_form {

// Both roles are set on each tree row: the band's value, and the item's index or -1 for the band's
// own row.
constexpr int kBandRole = Qt::UserRole;
constexpr int kItemRole = Qt::UserRole + 1;
// The JSON tab's index in PageControl; it has to follow the order of the tabs in the form.
constexpr int kJsonPage = 1;
constexpr int kTreeTextLength = 28;

QString Text(const std::string& text) { return QString::fromStdString(text); }

// An item's line in the tree: its number and the start of its text.
QString ItemLabel(size_t index, const std::string& text) {
  // simplified() folds line breaks and runs of spaces, so a text of several lines still fits one
  // row. A text of 40 characters is then cut to 28 plus the ellipsis.
  QString shown = Text(text).simplified();
  if (shown.size() > kTreeTextLength) shown = shown.left(kTreeTextLength) + QStringLiteral("…");
  // The item's text goes in last, so a "%1" inside it is shown as it stands and not taken for a
  // placeholder. Index 0 is shown as 1.
  return QStringLiteral("项目 %1：%2").arg(index + 1).arg(shown);
}

QString BandLabel(const ReportDesigner& designer, ReportDesigner::Band band) {
  const platform::ReportBand& b = designer.BandOf(band);
  const QString caption = QString::fromUtf8(ReportDesigner::BandCaption(band));
  if (!b.present) return caption + QStringLiteral("（未使用）");
  return caption + QStringLiteral("（高 %1 mm）").arg(Text(designer.BandHeightText(band)));
}

QTableWidgetItem* FixedCell(const QString& text) {
  auto* cell = new QTableWidgetItem(text);
  cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return cell;
}

// Holds the one window without owning it: the pointer turns null when the window is deleted, for
// instance with its owner, and the next ShowReportDesigner makes a new one.
QPointer<TReportDesignForm>& TheForm() {
  static QPointer<TReportDesignForm> form;
  return form;
}

}  // namespace report_design_form

// The designer gets its preview as a callback, which shows the report modally over this window and
// passes on just the warnings. The closing RefreshAll fills the widgets from the still unbound
// design.
TReportDesignForm::TReportDesignForm(platform::Prompts& prompts, QWidget* parent)
    : QWidget(parent, Qt::Window),
      ui_(std::make_unique<Ui::TReportDesignForm>()),
      designer_(prompts, [this](const QuoteReport& report) { return PreviewQuoteReport(report, this).warnings; }) {
  ui_->setupUi(this);
  setWindowModality(Qt::NonModal);
  // Properties and columns share the right side; the warnings are few.
  ui_->propertiesLayout->setStretch(0, 1);
  ui_->propertiesLayout->setStretch(2, 1);
  // This gives 222 pixels; the 24 is the row height set for both grids below, so the two have to
  // change together.
  ui_->gridProps->setMinimumHeight(8 * 24 + 30);  // an item's eight properties without scrolling
  ui_->lbWarnings->setMaximumHeight(80);
  ui_->gridProps->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  ui_->designLayout->setStretch(0, 2);
  ui_->designLayout->setStretch(1, 3);
  ui_->gridColumns->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // Widths go to columns by position, and RefreshColumns fills the columns in the order of
  // kColumnProperties, so a reordering there has to be repeated here.
  const int widths[] = {100, 100, 60, 55, 60, 80};
  for (int column = 0; column < static_cast<int>(std::size(widths)); ++column) {
    ui_->gridColumns->setColumnWidth(column, widths[column]);
  }
  for (QTableWidget* grid : {ui_->gridProps, ui_->gridColumns}) grid->verticalHeader()->setDefaultSectionSize(24);

  const auto on_click = [this](QPushButton* button, void (TReportDesignForm::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { Guarded(ErrorPrompts(), [&] { (this->*handler)(); }); });
  };
  on_click(ui_->Button1, &TReportDesignForm::Button1Click);
  on_click(ui_->btnSave, &TReportDesignForm::SaveClick);
  on_click(ui_->btnAddItem, &TReportDesignForm::AddItemClick);
  on_click(ui_->btnRemoveItem, &TReportDesignForm::RemoveItemClick);
  on_click(ui_->btnAddColumn, &TReportDesignForm::AddColumnClick);
  on_click(ui_->btnRemoveColumn, &TReportDesignForm::RemoveColumnClick);
  connect(ui_->tvBands, &QTreeWidget::currentItemChanged, this, [this] {
    if (!refreshing_) RefreshProperties();
  });
  // Column 0 holds captions and is skipped. Rows with a combo box don't report their edits here
  // but through the combo's own signal.
  connect(ui_->gridProps, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* cell) {
    if (refreshing_ || cell->column() != 1) return;
    Guarded(ErrorPrompts(), [&] { PropertyEdited(cell->row(), cell->text()); });
  });
  connect(ui_->gridColumns, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* cell) {
    if (refreshing_) return;
    Guarded(ErrorPrompts(), [&] { ColumnEdited(cell->row(), cell->column()); });
  });
  // Typing just stores the raw text and updates the status; the tree and grids catch up when the
  // page is left and the text is applied.
  connect(ui_->memoJson, &QPlainTextEdit::textChanged, this, [this] {
    if (refreshing_) return;
    designer_.SetJsonText(ui_->memoJson->toPlainText().toStdString());
    RefreshStatus();
  });
  connect(ui_->PageControl, &QTabWidget::currentChanged, this, [this](int index) {
    if (!refreshing_) Guarded(ErrorPrompts(), [&] { PageChanged(index); });
  });
  RefreshAll();
}

TReportDesignForm::~TReportDesignForm() = default;

// Open decides whether earlier edits survive, so Unsaved is asked after it and not before.
void TReportDesignForm::Bind(const QuoteReport& report) {
  designer_.Open(report);
  status_.clear();
  if (designer_.Unsaved()) {
    // The edits were kept: the window stays where the user was.
    RefreshAll();
    return;
  }
  // With the flag down, leaving the JSON page here would run PageChanged and apply the JSON text
  // as if the user had switched tabs. Since that handler is skipped, page_ is set by hand.
  refreshing_ = true;
  ui_->PageControl->setCurrentIndex(0);
  refreshing_ = false;
  page_ = 0;
  RefreshAll();
  // The title's first item is where a design usually starts.
  const bool title_items = !designer_.BandOf(ReportDesigner::Band::Title).items.empty();
  Select(ReportDesigner::Band::Title, title_items ? std::optional<size_t>(0) : std::nullopt);
}

// The tree comes before the properties because these are read for the tree's current row. The JSON
// text is refilled only while its page shows; PageChanged calls this again on entering it.
void TReportDesignForm::RefreshAll() {
  RefreshTree();
  RefreshProperties();
  RefreshColumns();
  RefreshWarnings();
  RefreshStatus();
  if (ui_->PageControl->currentIndex() == report_design_form::kJsonPage) {
    refreshing_ = true;
    ui_->memoJson->setPlainText(report_design_form::Text(designer_.JsonText()));
    refreshing_ = false;
  }
}

// Gives nothing when no row is current, and a selection without an item when a band's own row is.
std::optional<TReportDesignForm::Selection> TReportDesignForm::Selected() const {
  const QTreeWidgetItem* current = ui_->tvBands->currentItem();
  if (current == nullptr) return std::nullopt;
  Selection selection{static_cast<ReportDesigner::Band>(current->data(0, report_design_form::kBandRole).toInt()),
                      std::nullopt};
  const int item = current->data(0, report_design_form::kItemRole).toInt();
  if (item >= 0) selection.item = static_cast<size_t>(item);
  return selection;
}

// An index past the band's last item falls back to the band's row: item 3 in a band of three,
// numbered 0 to 2, selects the band.
void TReportDesignForm::Select(ReportDesigner::Band band, std::optional<size_t> item) {
  QTreeWidget* tree = ui_->tvBands;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* top = tree->topLevelItem(i);
    if (top->data(0, report_design_form::kBandRole).toInt() != static_cast<int>(band)) continue;
    QTreeWidgetItem* target = top;
    if (item && static_cast<int>(*item) < top->childCount()) target = top->child(static_cast<int>(*item));
    tree->setCurrentItem(target);
  }
  // currentItemChanged stays silent when the target is already current, so the properties are
  // refreshed here in any case.
  RefreshProperties();
}

void TReportDesignForm::RefreshTree() {
  using namespace report_design_form;
  // Remembered as band and index before clear() deletes the rows, then looked up again among the
  // new ones.
  const std::optional<Selection> selected = Selected();
  refreshing_ = true;
  QTreeWidget* tree = ui_->tvBands;
  tree->clear();
  QTreeWidgetItem* current = nullptr;
  for (ReportDesigner::Band band : ReportDesigner::kBands) {
    auto* top = new QTreeWidgetItem(tree, QStringList(BandLabel(designer_, band)));
    top->setData(0, kBandRole, static_cast<int>(band));
    // Without this the role would read as 0, and the band's row would pass for its first item.
    top->setData(0, kItemRole, -1);
    if (selected && selected->band == band && !selected->item) current = top;
    const std::vector<platform::ReportItem>& items = designer_.BandOf(band).items;
    for (size_t i = 0; i < items.size(); ++i) {
      auto* child = new QTreeWidgetItem(top, QStringList(ItemLabel(i, items[i].text)));
      child->setData(0, kBandRole, static_cast<int>(band));
      child->setData(0, kItemRole, static_cast<int>(i));
      if (selected && selected->band == band && selected->item == i) current = child;
    }
    // An item that is gone leaves its band selected.
    if (selected && selected->band == band && current == nullptr) current = top;
  }
  tree->expandAll();
  if (current != nullptr) tree->setCurrentItem(current);
  refreshing_ = false;
}

void TReportDesignForm::RefreshProperties() {
  using namespace report_design_form;
  refreshing_ = true;
  QTableWidget* grid = ui_->gridProps;
  grid->clearContents();
  // Starting from no rows also drops the combo boxes of the previous selection; a band needs one
  // row, an item one per property.
  grid->setRowCount(0);
  const std::optional<Selection> selected = Selected();
  if (selected && !selected->item) {
    grid->setRowCount(1);
    grid->setItem(0, 0, FixedCell(QStringLiteral("高度(mm)")));
    grid->setItem(0, 1, new QTableWidgetItem(Text(designer_.BandHeightText(selected->band))));
  } else if (selected) {
    const size_t item = *selected->item;
    const auto& properties = ReportDesigner::kItemProperties;
    grid->setRowCount(static_cast<int>(std::size(properties)));
    for (size_t row = 0; row < std::size(properties); ++row) {
      const ReportDesigner::ItemProperty property = properties[row];
      const int r = static_cast<int>(row);
      grid->setItem(r, 0, FixedCell(QString::fromUtf8(ReportDesigner::ItemPropertyCaption(property))));
      const QString value = Text(designer_.ItemPropertyText(selected->band, item, property));
      const bool choice =
          property == ReportDesigner::ItemProperty::Align || property == ReportDesigner::ItemProperty::Bold;
      if (!choice) {
        grid->setItem(r, 1, new QTableWidgetItem(value));
        continue;
      }
      // Alignment and bold are picked from their few values.
      auto* combo = new QComboBox(grid);
      const std::vector<std::string>& texts =
          property == ReportDesigner::ItemProperty::Align ? ReportDesigner::AlignTexts() : ReportDesigner::BoolTexts();
      for (const std::string& text : texts) combo->addItem(Text(text));
      combo->setCurrentText(value);
      // The captured row is also the property's index in kItemProperties, which is how
      // PropertyEdited finds what to set.
      connect(combo, &QComboBox::currentTextChanged, this, [this, r](const QString& text) {
        if (!refreshing_) Guarded(ErrorPrompts(), [&] { PropertyEdited(r, text); });
      });
      // The cell under the combo box is read-only, so the value can be changed only through the
      // combo.
      grid->setItem(r, 1, FixedCell(QString()));
      grid->setCellWidget(r, 1, combo);
    }
  }
  // This tests whether an item is present, not its number, so item 0 counts as selected.
  const bool item_selected = selected && selected->item;
  ui_->btnRemoveItem->setEnabled(item_selected);
  ui_->btnAddItem->setEnabled(selected.has_value());
  refreshing_ = false;
}

void TReportDesignForm::RefreshColumns() {
  refreshing_ = true;
  QTableWidget* grid = ui_->gridColumns;
  // Read before the row count changes, since shrinking the grid can move the current row.
  const int current = grid->currentRow();
  const std::vector<platform::ReportColumn>& columns = designer_.Design().detail.columns;
  grid->setRowCount(static_cast<int>(columns.size()));
  const auto& properties = ReportDesigner::kColumnProperties;
  for (size_t row = 0; row < columns.size(); ++row) {
    for (size_t col = 0; col < std::size(properties); ++col) {
      const QString text = report_design_form::Text(designer_.ColumnPropertyText(row, properties[col]));
      QTableWidgetItem* cell = grid->item(static_cast<int>(row), static_cast<int>(col));
      if (cell == nullptr) {
        grid->setItem(static_cast<int>(row), static_cast<int>(col), new QTableWidgetItem(text));
      } else {
        cell->setText(text);
      }
    }
  }
  // When the last of three columns is removed, the old row 2 is no longer below the count of 2 and
  // no row is selected again.
  if (current >= 0 && current < grid->rowCount()) grid->selectRow(current);
  ui_->btnRemoveColumn->setEnabled(!columns.empty());
  refreshing_ = false;
}

void TReportDesignForm::RefreshWarnings() {
  ui_->lbWarnings->clear();
  for (const std::string& warning : designer_.Warnings()) ui_->lbWarnings->addItem(report_design_form::Text(warning));
}

// Unapplied changes hide status_ without clearing it; its text shows again once the design is no
// longer dirty.
void TReportDesignForm::RefreshStatus() {
  ui_->lblStatus->setText(designer_.Dirty() ? QStringLiteral("模板有未应用的修改") : status_);
}

// `row` matters only for an item, where it indexes kItemProperties; a band has the height as its
// single row.
void TReportDesignForm::PropertyEdited(int row, const QString& text) {
  const std::optional<Selection> selected = Selected();
  if (!selected) return;
  if (!selected->item) {
    designer_.SetBandHeight(selected->band, text.toStdString());
  } else {
    designer_.SetItemProperty(selected->band, *selected->item, ReportDesigner::kItemProperties[row],
                              text.toStdString());
  }
  // The tree's labels follow; a refused value goes back to the design's.
  RefreshTree();
  RefreshProperties();
  RefreshStatus();
}

void TReportDesignForm::ColumnEdited(int row, int column) {
  QTableWidgetItem* cell = ui_->gridColumns->item(row, column);
  if (cell == nullptr) return;
  designer_.SetColumnProperty(static_cast<size_t>(row), ReportDesigner::kColumnProperties[column],
                              cell->text().toStdString());
  // The cell takes back what the designer now holds, whether or not it took the value. Without the
  // flag this setText could come back as another edit.
  refreshing_ = true;
  cell->setText(report_design_form::Text(
      designer_.ColumnPropertyText(static_cast<size_t>(row), ReportDesigner::kColumnProperties[column])));
  refreshing_ = false;
  RefreshStatus();
}

// With nothing selected the item goes to the title band. The tree is rebuilt before Select, which
// can find the new item only among the new rows.
void TReportDesignForm::AddItemClick() {
  const std::optional<Selection> selected = Selected();
  const ReportDesigner::Band band = selected ? selected->band : ReportDesigner::Band::Title;
  const size_t item = designer_.AddItem(band);
  RefreshTree();
  Select(band, item);
  RefreshStatus();
}

void TReportDesignForm::RemoveItemClick() {
  const std::optional<Selection> selected = Selected();
  if (!selected || !selected->item) return;
  designer_.RemoveItem(selected->band, *selected->item);
  RefreshTree();
  // Selecting the band, and not the item that moved into the freed index, keeps a second click
  // from removing that one too.
  Select(selected->band, std::nullopt);
  RefreshStatus();
}

void TReportDesignForm::AddColumnClick() {
  const size_t row = designer_.AddColumn();
  RefreshColumns();
  ui_->gridColumns->selectRow(static_cast<int>(row));
  RefreshStatus();
}

void TReportDesignForm::RemoveColumnClick() {
  const int row = ui_->gridColumns->currentRow();
  if (row < 0) return;
  designer_.RemoveColumn(static_cast<size_t>(row));
  RefreshColumns();
  RefreshStatus();
}

// Returns true when the designer takes the JSON text. Otherwise it puts the JSON tab back in
// front, under the flag so that PageChanged isn't entered again, and leaves the text for the user
// to correct.
bool TReportDesignForm::LeaveJsonPage() {
  if (designer_.ApplyJson()) return true;
  refreshing_ = true;
  ui_->PageControl->setCurrentIndex(report_design_form::kJsonPage);
  refreshing_ = false;
  page_ = report_design_form::kJsonPage;
  return false;
}

void TReportDesignForm::PageChanged(int index) {
  // page_ still names the page being left, as the tab widget has already switched. Going from 1 to
  // 0 with text that can't be applied returns here, with page_ still 1.
  if (page_ == report_design_form::kJsonPage && index != report_design_form::kJsonPage && !LeaveJsonPage()) return;
  page_ = index;
  RefreshAll();
}

void TReportDesignForm::Button1Click() {
  designer_.Button1Click();
  RefreshAll();
}

void TReportDesignForm::SaveClick() {
  const std::string path = QuoteReport::TemplatePathFor(SysParas);
  // Set before RefreshAll, which puts it on the status line; when Save returns false the earlier
  // message stays.
  if (designer_.Save(path)) status_ = QStringLiteral("已保存：") + report_design_form::Text(path);
  RefreshAll();
}

bool TReportDesignForm::FormClose() {
  const bool may_hide = designer_.FormClose();
  RefreshAll();
  return may_hide;
}

void TReportDesignForm::closeEvent(QCloseEvent* event) {
  // Starts as false, so the window stays open unless FormClose runs through and allows the
  // closing.
  bool may_hide = false;
  Guarded(ErrorPrompts(), [&] { may_hide = FormClose(); });
  if (may_hide) {
    event->accept();  // hidden, kept for the next design run
  } else {
    event->ignore();
  }
}

TReportDesignForm* ReportDesignForm() { return report_design_form::TheForm().data(); }

// The user is asked only when a window exists and holds unsaved edits; in the other cases the
// answer is true without a prompt.
bool ReportDesignerMayGo(platform::Prompts& prompts) {
  TReportDesignForm* form = ReportDesignForm();
  return form == nullptr || !form->Designer().Unsaved() || prompts.ConfirmDefaultNo(ReportDesigner::kDiscardQuestion);
}

// `owner` and `prompts` are used only when the window is made; later calls bind the new report to
// the existing window, which keeps its first ones.
TReportDesignForm& ShowReportDesigner(const QuoteReport& report, QWidget* owner, platform::Prompts& prompts) {
  QPointer<TReportDesignForm>& form = report_design_form::TheForm();
  const bool made = form.isNull();
  if (made) form = new TReportDesignForm(prompts, owner);
  form->Bind(report);
  // Centred only when new, so a window the user has moved stays where it was put.
  if (made) {
    QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
      QRect frame = form->frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      form->move(frame.topLeft());
    }
  }
  form->show();
  form->raise();
  form->activateWindow();
  return *form;
}

}  // namespace app
