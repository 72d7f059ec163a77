// The main window's widgets over MainForm.
#include "app/ui/main/main_window.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QUrl>
#include <QComboBox>
#include <QEvent>
#include <QPlainTextEdit>
#include <QPixmap>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <iostream>

#include "app/backup/data_backup.h"
#include "app/cost/cost_panels.h"
#include "app/data/data_module.h"
#include "app/data/guarded.h"
#include "app/dialogs/add_guige.h"
#include "app/dialogs/batch_change.h"
#include "app/dialogs/replace_choice.h"
#include "app/main/web_links.h"
#include "app/ui/catalogue/catalogue_windows.h"
#include "app/ui/common/drawn_icons.h"
#include "app/ui/common/error_report.h"
#include "app/ui/dialogs/spec_dialogs.h"
#include "app/ui/import/import_window.h"
#include "app/ui/quote/quote_window.h"
#include "app/ui/registers/register_views.h"
#include "app/ui/registers/register_windows.h"
#include "app/ui/settings/settings_windows.h"
#include "platform/ui/qt/grid_view.h"
#include "platform/ui/qt/qt_text.h"
#include "platform/ui/qt/tree_view.h"
#include "ui_main_window.h"

namespace app {

bool AcceptLogin(QWidget&) { return true; }

namespace main_window {

// The progress bar SG over a loop of grid rows.
class StatusProgress : public RowProgress {
 public:
  explicit StatusProgress(QProgressBar& bar) : bar_(bar) {}
  void Show(int first, int last) override {
    // Keeps the range valid for a loop without rows: first 1 and last 0 give 1 to 1.
    bar_.setRange(first, std::max(first, last));
    bar_.setValue(first);
    bar_.show();
  }
  // Held at the maximum, since Qt ignores values beyond the range. Nothing is painted by force
  // here; setValue leaves that to Qt.
  void Step() override { bar_.setValue(std::min(bar_.value() + 1, bar_.maximum())); }
  void Hide() override { bar_.hide(); }

 private:
  QProgressBar& bar_;
};

// Joins the lines and sets them in one call, replacing the old text. The text is set even when the
// panel is hidden.
void ShowMemo(QPlainTextEdit* memo, const PanelMemo& panel) {
  QStringList lines;
  for (const std::string& line : panel.Lines) lines << platform::ToQString(line);
  memo->setPlainText(lines.join(QLatin1Char('\n')));
  memo->setVisible(panel.Visible);
}

}  // namespace main_window

// Each step builds on the one before: SetUpLook makes the bar that StatusProgress refers to and
// the grid view that MakePopup hangs its menu on. WireCommands sets the form's callbacks before
// FormCreate runs, so changes made there already reach ShowState.
TfrmMain::TfrmMain(platform::Prompts& prompts, LoginFunction login, QWidget* parent)
    : QMainWindow(parent),
      prompts_(prompts),
      login_(std::move(login)),
      form_(prompts),
      ui_(std::make_unique<Ui::TfrmMain>()) {
  ui_->setupUi(this);
  SetUpLook();
  progress_ = std::make_unique<main_window::StatusProgress>(*sg_);
  form_.SetProgress(progress_.get());
  MakePopup();
  WireCommands();
  ShowState();
  // The window still comes up; what needs the data reports its own error.
  Guarded(ErrorPrompts(), [this] { FormCreate(); });
}

TfrmMain::~TfrmMain() {
  // From here the form must not call back into a window that is being taken down. Otherwise a
  // change made in FormDestroy would run ShowState, and a loop there would drive the progress bar.
  form_.changed = nullptr;
  form_.SetProgress(nullptr);
  // An exception leaving a destructor ends the program, so a failed FormDestroy is only written to
  // the error stream and the views below are still deleted.
  try {
    form_.FormDestroy();
  } catch (const std::exception& error) {
    std::cerr << "quote: " << error.what() << std::endl;
  }
  // The views watch the form's models, which go before the widgets do.
  delete advgrid_;
  delete tree_;
}

// If the form's own FormCreate throws, the lines after it do not run: the hint timer stays stopped
// and created_ is not set.
void TfrmMain::FormCreate() {
  form_.FormCreate();
  sg_->hide();
  timer_hint_->start();
  created_ = true;
}

// Builds what the layout file does not hold: icons, styles, the grid view, the tree adapter, the
// status bar's panels and the hint timer. It must run before any code that uses advgrid_, tree_,
// panels_, sg_ or timer_hint_.
void TfrmMain::SetUpLook() {
  QStyle* style = this->style();
  auto standard = [style](QStyle::StandardPixmap pixmap) { return style->standardIcon(pixmap); };
  // Held as QAbstractButton so that one loop serves every button class in the table.
  const std::pair<QAbstractButton*, QIcon> icons[] = {
      {ui_->sbmatprice, standard(QStyle::SP_FileDialogDetailedView)},
      {ui_->sbchangeprice, standard(QStyle::SP_FileDialogContentsView)},
      {ui_->sbquerybill, standard(QStyle::SP_FileDialogInfoView)},
      {ui_->sbonline, standard(QStyle::SP_DriveNetIcon)},
      {ui_->sbexit, standard(QStyle::SP_DialogCloseButton)},
      {ui_->sbaddclass, standard(QStyle::SP_FileDialogNewFolder)},
      {ui_->sbaddmodel, MakeIcon(DrawnIcon::Plus)},
      {ui_->sbedit, MakeIcon(DrawnIcon::Pencil)},
      {ui_->sbdelete, standard(QStyle::SP_TrashIcon)},
      {ui_->sbModelSetting, standard(QStyle::SP_FileDialogContentsView)},
      {ui_->sbtvce, standard(QStyle::SP_TitleBarUnshadeButton)},
      {ui_->sbImport, standard(QStyle::SP_DialogOpenButton)},
      {ui_->sbaddquotebill, standard(QStyle::SP_DialogApplyButton)},
      {ui_->btneditstandard, MakeIcon(DrawnIcon::Pencil)},
      {ui_->sbAddGuige, MakeIcon(DrawnIcon::Plus)},
      {ui_->sbdeleteGuige, MakeIcon(DrawnIcon::Minus)},
      {ui_->spcopyguige, MakeIcon(DrawnIcon::Copy)},
      {ui_->sbdeleteall, standard(QStyle::SP_TrashIcon)},
      {ui_->sbexcel, standard(QStyle::SP_DialogSaveButton)},
      {ui_->btnmpvedown, standard(QStyle::SP_ArrowDown)},
      {ui_->btnmpveup, standard(QStyle::SP_ArrowUp)},
      {ui_->SpeedButton1, MakeIcon(DrawnIcon::Find)},
  };
  for (const auto& [button, icon] : icons) button->setIcon(icon);
  ui_->nsyssetting->setIcon(standard(QStyle::SP_ComputerIcon));
  ui_->nbackup->setIcon(standard(QStyle::SP_DialogSaveButton));
  ui_->nrestore->setIcon(standard(QStyle::SP_BrowserReload));
  ui_->nexit->setIcon(standard(QStyle::SP_DialogCloseButton));
  ui_->nhelp->setIcon(standard(QStyle::SP_DialogHelpButton));
  ui_->nabout->setIcon(standard(QStyle::SP_MessageBoxInformation));

  // The title bars of the price panel read as headings, not buttons.
  for (QPushButton* title : {ui_->pPrice, ui_->pModel, ui_->pFunction}) {
    title->setStyleSheet(QStringLiteral(
        "QPushButton { text-align: left; padding: 4px 8px; font-weight: bold; color: white;"
        " background-color: #3d6a9e; border: none; }"
        "QPushButton:hover { background-color: #4a7bb3; }"));
  }
  // The grid bar holds eight long captions: tight padding keeps it within a
  // 1280-pixel screen.
  for (QToolButton* button : {ui_->sbAddGuige, ui_->sbdeleteGuige, ui_->spcopyguige, ui_->sbdeleteall, ui_->sbexcel,
                              ui_->btnmpvedown, ui_->btnmpveup, ui_->SpeedButton1}) {
    button->setStyleSheet(QStringLiteral("QToolButton { padding: 2px 1px; }"));
  }
  ui_->lblGrid->setStyleSheet(QStringLiteral("color: #2c4a70;"));
  ui_->lblResult->setStyleSheet(QStringLiteral("color: #2c4a70;"));
  // Only the right side stretches, so widening the window leaves the tree's side at its width.
  ui_->splitter->setStretchFactor(0, 0);
  ui_->splitter->setStretchFactor(1, 1);
  // Starting widths in pixels. If they do not add up to the splitter's width, Qt shares the
  // difference out by their proportions.
  ui_->splitter->setSizes({220, 1000});

  // The specification grid: a fixed column for row numbers, nothing shown
  // until a model is selected.
  platform::GridModel& grid = form_.advgrid;
  grid.SetDefaultRowHeight(platform::GridModel::kDefaultRowHeight);
  grid.SetColWidth(0, 30);
  grid.SetColWidth(1, 64);
  grid.SetSelectionMode(platform::SelectionMode::Range);
  // The view watches form_.advgrid and does not own it, which is why the destructor deletes the
  // view itself and does not wait for Qt's parent to do so.
  advgrid_ = new platform::GridView(grid, ui_->advgridPanel);
  advgrid_->setObjectName(QStringLiteral("advgrid"));
  ui_->advgridLayout->addWidget(advgrid_);

  tree_ = new platform::TreeWidgetAdapter(form_.tvproduct, ui_->tvproduct);

  // Status bar: panel 0 (empty), 1 (the user), 2 (hints) and the progress
  // bar in the place of the last panel.
  const int widths[3] = {MainForm::kPanel0Width, 50, MainForm::kPanel2Width};
  for (int i = 0; i < 3; ++i) {
    panels_[i] = new QLabel(ui_->SB);
    panels_[i]->setObjectName(QStringLiteral("SBPanel%1").arg(i));
    panels_[i]->setFixedWidth(widths[i]);
    panels_[i]->setFrameShape(QFrame::StyledPanel);
    panels_[i]->setFrameShadow(QFrame::Sunken);
    ui_->SB->addWidget(panels_[i]);
  }
  sg_ = new QProgressBar(ui_->SB);
  sg_->setObjectName(QStringLiteral("SG"));
  sg_->setTextVisible(false);
  // A permanent widget sits at the right end, and stretch 1 lets it take the free width, up to the
  // limit PlaceProgressBar sets.
  ui_->SB->addPermanentWidget(sg_, 1);

  timer_hint_ = new QTimer(this);
  timer_hint_->setObjectName(QStringLiteral("TimerHint"));
  // Only the interval is set here; FormCreate starts the timer.
  timer_hint_->setInterval(MainForm::kHintIntervalMs);
}

// The login comes first: a refusal returns false before any data is filled in. After that the
// result is true whatever came of the fill, and ShowFilled shows what the form holds.
bool TfrmMain::FormShow() {
  if (!login_(*this)) return false;
  Guarded(ErrorPrompts(), [this] { form_.FillOnShow(); });
  ShowFilled();
  return true;
}

// Shows what changes rarely: the list of standards and the logo. ShowState covers the rest and
// runs at each change, so whatever alters the standards has to call this method instead.
void TfrmMain::ShowFilled() {
  sg_->hide();
  PlaceProgressBar();
  QComboBox* standards = ui_->cbstandard;
  // Stays in force to the end of the method, so rebuilding the list sends out no index changes.
  const QSignalBlocker quiet(standards);
  standards->clear();
  for (const std::string& name : form_.Standards()) standards->addItem(platform::ToQString(name));
  // The list was just refilled in the order of form_.Standards(), so the form's index fits it; -1
  // would show no choice.
  standards->setCurrentIndex(form_.StandardIndex());
  // Without a logo file the picture already in the label stays.
  if (!form_.LogoFile().empty()) ui_->ilogo->setPixmap(QPixmap(platform::ToQString(form_.LogoFile())));
  ShowState();
}

void TfrmMain::MakePopup() {
  popup_ = new QMenu(this);
  popup_->setObjectName(QStringLiteral("AdvPopupMenu"));
  // Matched by position with the commands array below: entry 3, N42, runs N42Click. An item added
  // or moved in one array must be added or moved in the other.
  const std::pair<const char*, const char*> items[] = {
      {"N11", "1、以第一行内容更新【固定成本】"},
      {"N21", "2、以第一行内容更新【利润%】"},
      {"N31", "3、以第一行内容更新【加工费%】"},
      {"N42", "4、批量更新选中行"},
  };
  using BulkCommand = BulkResult (*)(BulkContext&);
  const BulkCommand commands[] = {N11Click, N21Click, N31Click, N42Click};
  for (size_t i = 0; i < std::size(items); ++i) {
    QAction* action = popup_->addAction(QString::fromUtf8(items[i].second));
    action->setObjectName(QString::fromLatin1(items[i].first));
    // The command is copied into the lambda, because i and the array are gone by the time the item
    // is triggered.
    connect(action, &QAction::triggered, this, [this, command = commands[i]] {
      // Made anew for each run, so the command gets the data module and progress object as they
      // are at that moment.
      BulkContext context = Bulk();
      command(context);
      // Runs after the command has returned, so the figures are worked out from the changed rows.
      form_.RefreshFigures();
    });
  }
  popup_->addSeparator()->setObjectName(QStringLiteral("N2"));
  QAction* recalc = popup_->addAction(QStringLiteral("5、批量计算表格中的产品成本"));
  recalc->setObjectName(QStringLiteral("nrecalc"));
  // Goes straight to the form, without a BulkContext, unlike the four commands above.
  connect(recalc, &QAction::triggered, this, [this] { form_.nrecalcClick(); });

  QTableView* table = advgrid_->Table();
  // With this policy the table emits customContextMenuRequested instead of handling the menu
  // itself.
  table->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(table, &QWidget::customContextMenuRequested, this,
          [this, table](const QPoint& pos) { popup_->popup(table->viewport()->mapToGlobal(pos)); });
}

// Hands the bulk commands the grid, data, prompts and progress, and two ways to ask the user. The
// context refers to members of this window and its lambdas hold this, so it is meant for one
// command and not for keeping.
BulkContext TfrmMain::Bulk() {
  BulkContext context{form_.advgrid, frmData(), prompts_, progress_.get()};
  // exec() blocks until the dialog closes, so the caller finds the answer in logic as soon as this
  // returns.
  context.showPiliang = [this](TfrmPiliang& logic) { BatchChangeDialog(logic, this).exec(); };
  context.showTihuan = [this](TfrmTihuan& logic) { ReplaceDialog(logic, this).exec(); };
  return context;
}

// Joins both directions: form_.windows and headerDblClick let the form open windows it does not
// know, and the connections below send clicks to the form. The changed callback set at the end
// closes the circle, so most handlers need not refresh the widgets themselves.
void TfrmMain::WireCommands() {
  MainForm& form = form_;
  // The windows that exist: the catalogue's and specification dialogs, the
  // import, the header commands.
  SetCatalogueWindows(form_.windows, this, prompts_);
  InstallSettingsWindows(form_.windows, this, prompts_);
  // Copies the request into a fresh logic object, runs the dialog over it and reports whether
  // something was saved.
  form_.windows.addSpec = [this](const AddSpecRequest& request) {
    TfrmAddGuige logic(frmData(), prompts_);
    logic.ClassID = std::to_string(request.ClassID);
    logic.ModelName = request.ModelName;
    logic.SourceModelID = request.SourceModelID;
    logic.SourceGuige = request.SourceGuige;
    // The dialog is a temporary and is gone after this line. The logic object was declared before
    // it and outlives it, so SavedFlag can still be read.
    AddSpecDialog(logic, this).exec();
    return logic.SavedFlag;
  };
  form_.windows.importSpecs = MakeImportSpecs(this, prompts_);
  // Figures worked out from the old prices go when a price changes.
  InstallRegisterWindows(form_.windows, this, prompts_)->Form().pricesChanged = [this] { form_.RefreshFigures(); };
  // The width is passed as a function, so it is measured when asked for; a number taken now would
  // be the width before the window is shown.
  SetQuoteWindows(form_.windows, *this, [this] { return ui_->pRight->width(); }, prompts_);
  // Follows the same three steps as the popup commands: a new context, the command, then the
  // figures.
  form_.headerDblClick = [this](int col) {
    BulkContext context = Bulk();
    HeaderDblClick(context, col);
    form_.RefreshFigures();
  };
  // The inner lambda takes no arguments, so the checked flag that clicked carries is dropped and
  // any plain function fits.
  auto on = [this](QAbstractButton* button, std::function<void()> handler) {
    connect(button, &QAbstractButton::clicked, this, [handler = std::move(handler)] { handler(); });
  };
  auto act = [this](QAction* action, std::function<void()> handler) {
    connect(action, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
  };
  // Tree
  on(ui_->sbaddclass, [&form] { form.sbaddclassClick(); });
  on(ui_->sbaddmodel, [&form] { form.sbaddmodelClick(); });
  on(ui_->sbedit, [&form] { form.sbeditClick(); });
  on(ui_->sbdelete, [&form] { form.sbdeleteClick(); });
  on(ui_->sbtvce, [&form] { form.sbtvceClick(); });
  on(ui_->sbModelSetting, [&form] { form.sbModelSettingClick(); });
  on(ui_->sbImport, [&form] { form.sbImportClick(); });
  // Grid bar and standards
  on(ui_->sbAddGuige, [&form] { form.sbAddGuigeClick(); });
  on(ui_->spcopyguige, [&form] { form.spcopyguigeClick(); });
  on(ui_->sbdeleteGuige, [&form] { form.sbdeleteGuigeClick(); });
  on(ui_->sbdeleteall, [&form] { form.sbdeleteallClick(); });
  on(ui_->btnmpveup, [&form] { form.btnmpveupClick(); });
  on(ui_->btnmpvedown, [&form] { form.btnmpvedownClick(); });
  on(ui_->sbexcel, [&form] { form.sbexcelClick(); });
  on(ui_->SpeedButton1, [&form] { form.SpeedButton1Click(); });
  // Editing may change the list of standards itself, which ShowState does not refill; hence
  // ShowFilled.
  on(ui_->btneditstandard, [this] {
    form_.btneditstandardClick();
    ShowFilled();
  });
  // textActivated comes only from a choice by the user, so setting the index in ShowFilled does
  // not run cbstandardChange.
  connect(ui_->cbstandard, &QComboBox::textActivated, this,
          [&form](const QString& name) { form.cbstandardChange(name.toStdString()); });
  // Price panel, hand-over and the other windows
  on(ui_->sbaddquotebill, [&form] { form.sbaddquotebillClick(); });
  on(ui_->pPrice, [&form] { form.sbmatpriceClick(); });
  // Folds the panel under the heading away or back; the form is not told.
  on(ui_->pFunction, [this] { ui_->pfunc->setVisible(!ui_->pfunc->isVisible()); });
  on(ui_->sbmatprice, [&form] { form.sbmatpriceClick(); });
  on(ui_->sbchangeprice, [&form] { form.sbchangepriceClick(); });
  on(ui_->sbquerybill, [&form] { form.sbquerybillClick(); });
  // The web links open the configured address; without one they are disabled.
  const auto open_web = [] {
    if (!WebLinksEnabled()) return;
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(kWebAddress.data(), static_cast<qsizetype>(kWebAddress.size()))));
  };
  on(ui_->sbonline, open_web);
  connect(ui_->asl, &QLabel::linkActivated, this, open_web);
  // close() goes through closeEvent, so the form's close question is asked here too, as it is for
  // the window's own close box.
  on(ui_->sbexit, [this] { close(); });
  act(ui_->nsyssetting, [&form] { form.nsyssettingClick(); });
  act(ui_->nbackup, [this] { BackupCommand(false); });
  act(ui_->nrestore, [this] { BackupCommand(true); });
  act(ui_->nexit, [this] { close(); });
  act(ui_->ncustomer, [&form] { form.ncustomerClick(); });
  act(ui_->nlinker, [&form] { form.nlinkerClick(); });
  act(ui_->ncable, [&form] { form.ncableClick(); });
  act(ui_->ncalc, [&form] { form.ncalcClick(); });
  act(ui_->nhelp, [&form] { form.nhelpClick(); });
  act(ui_->ndiscuss, open_web);
  act(ui_->nabout, [&form] { form.naboutClick(); });
  // Status bar
  connect(timer_hint_, &QTimer::timeout, this, [&form] { form.TimerHintTimer(); });
  ui_->SB->installEventFilter(this);
  for (QLabel* panel : panels_) panel->installEventFilter(this);
  // What the form changes shows at once, the commands that apply included.
  form_.changed = [this] { ShowState(); };
}

// Copies the form's state into the widgets and changes nothing in the form. It runs on every
// change the form reports, so it must stay cheap and must not call anything that sets off
// form_.changed again.
void TfrmMain::ShowState() {
  const MainForm& form = form_;
  // The caption and the user's panel follow the settings at once.
  const std::string caption = form.Caption();
  // An empty caption leaves the present title in place.
  if (!caption.empty()) setWindowTitle(platform::ToQString(caption));
  const QString user = platform::ToQString(form.UserName());
  // setFixedWidth sets minimum and maximum alike, so minimumWidth() is the width set last.
  // Comparing first avoids laying out the status bar again on each change that does not concern
  // the user's panel.
  if (panels_[1]->text() != user || panels_[1]->minimumWidth() != form.UserPanelWidth()) {
    panels_[1]->setFixedWidth(form.UserPanelWidth());
    panels_[1]->setText(user);
    // The progress bar gets what the panels leave over, so a new width here changes its limit.
    PlaceProgressBar();
  }
  ui_->pModel->setText(platform::ToQString(form.ModelCaption()));
  main_window::ShowMemo(ui_->lmaterialprice, form.MaterialPrice());
  main_window::ShowMemo(ui_->lModelPrice, form.ModelPrice());
  main_window::ShowMemo(ui_->lDetailPrice, form.DetailPrice());
  ui_->sbtvce->setText(platform::ToQString(form.TreeButtonCaption()));
  panels_[2]->setText(platform::ToQString(form.StatusHint()));
  // One command may govern several widgets: sbmatprice and pPrice both follow MaterialPrice,
  // sbonline and asl both follow Online. A new button needs a line here to be greyed with its
  // command.
  const std::pair<QWidget*, MainCommand> buttons[] = {
      {ui_->sbaddclass, MainCommand::AddClass},      {ui_->sbaddmodel, MainCommand::AddModel},
      {ui_->sbedit, MainCommand::Edit},              {ui_->sbdelete, MainCommand::Delete},
      {ui_->sbtvce, MainCommand::TreeExpand},        {ui_->sbModelSetting, MainCommand::ModelSetting},
      {ui_->sbImport, MainCommand::Import},          {ui_->sbAddGuige, MainCommand::AddSpec},
      {ui_->spcopyguige, MainCommand::CopySpec},     {ui_->sbdeleteGuige, MainCommand::DeleteSpec},
      {ui_->sbdeleteall, MainCommand::DeleteAll},    {ui_->btnmpveup, MainCommand::MoveUp},
      {ui_->btnmpvedown, MainCommand::MoveDown},     {ui_->sbexcel, MainCommand::Excel},
      {ui_->SpeedButton1, MainCommand::Locate},      {ui_->btneditstandard, MainCommand::EditStandard},
      {ui_->sbaddquotebill, MainCommand::AddQuoteBill}, {ui_->sbquerybill, MainCommand::QueryBill},
      {ui_->sbmatprice, MainCommand::MaterialPrice}, {ui_->pPrice, MainCommand::MaterialPrice},
      {ui_->sbchangeprice, MainCommand::ChangePrice}, {ui_->sbonline, MainCommand::Online},
      {ui_->asl, MainCommand::Online},
  };
  // A link without an address reads as plain grey text, not as a link.
  if (!WebLinksEnabled() && ui_->asl->textFormat() != Qt::PlainText) {
    // Also serves as the mark that the change is made: the next call finds PlainText and skips the
    // block.
    ui_->asl->setTextFormat(Qt::PlainText);
    ui_->asl->setText(QStringLiteral("岚丘科技网站"));
  }
  for (const auto& [widget, command] : buttons) widget->setEnabled(form.Enabled(command));
  const std::pair<QAction*, MainCommand> actions[] = {
      {ui_->nsyssetting, MainCommand::Settings}, {ui_->ncustomer, MainCommand::Customers},
      {ui_->nlinker, MainCommand::Linkers},      {ui_->ncable, MainCommand::Knowledge},
      {ui_->ndiscuss, MainCommand::Online},      {ui_->nabout, MainCommand::About},
  };
  for (const auto& [action, command] : actions) action->setEnabled(form.Enabled(command));
  // The grid has a rule of its own in the form, not a MainCommand.
  advgrid_->setEnabled(form.GridEnabled());
}

// Serves both menu items. The DataBackup object lives only for this call, so the callback that
// holds this cannot outlast the window.
void TfrmMain::BackupCommand(bool restore) {
  DataBackup backup(frmData(), prompts_);
  backup.SetReloadWindows([this] {
    // The form reloads first, because ShowFilled copies the standards and the logo from it.
    form_.ReloadAfterRestore();
    ShowFilled();
  });
  if (restore) {
    backup.nrestoreClick();
  } else {
    backup.nbackupClick();
  }
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) form_.SBDblClick();
  return QMainWindow::eventFilter(watched, event);
}

// After a refused login the window is never shown, and the caller learns of it from false.
bool TfrmMain::ShowMain() {
  if (!FormShow()) return false;
  showMaximized();
  return true;
}

void TfrmMain::PlaceProgressBar() {
  // The outer panels have fixed widths, so the result moves only with the window and the user's
  // panel: a user's panel 30 pixels wider leaves the bar 30 pixels less.
  const int rest = width() - MainForm::kPanel0Width - panels_[1]->width() - MainForm::kPanel2Width - 6;
  // In a narrow window the rest can fall below zero, which is not a valid maximum width; 0 leaves
  // the bar no room.
  sg_->setMaximumWidth(std::max(rest, 0));
}

// The form decides. An ignored event keeps the window open, whether the close came from a button,
// the menu or the window system.
void TfrmMain::closeEvent(QCloseEvent* event) {
  if (form_.FormCloseQuery(prompts_)) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // width() already gives the new size when this event arrives, so the limit fits the resized
  // window.
  PlaceProgressBar();
}

}  // namespace app
