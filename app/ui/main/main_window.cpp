// The main window's widgets over MainForm.
#include "app/ui/main/main_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QPixmap>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <iostream>

#include "app/ui/common/drawn_icons.h"
#include "app/ui/startup/error_report.h"
#include "platform/ui/qt/grid_view.h"
#include "platform/ui/qt/qt_text.h"
#include "platform/ui/qt/tree_view.h"
#include "ui_main_window.h"

namespace app {

bool AcceptLogin(QWidget&) { return true; }

TfrmMain::TfrmMain(platform::Prompts& prompts, LoginFunction login, QWidget* parent)
    : QMainWindow(parent), prompts_(prompts), login_(std::move(login)), ui_(std::make_unique<Ui::TfrmMain>()) {
  ui_->setupUi(this);
  SetUpLook();
  try {
    FormCreate();
  } catch (const std::exception& error) {
    // The window still comes up; what needs the data reports its own error.
    ReportError(error);
  }
}

TfrmMain::~TfrmMain() {
  try {
    form_.FormDestroy();
  } catch (const std::exception& error) {
    std::cerr << "quote: " << error.what() << std::endl;
  }
  // The views watch the form's models, which go before the widgets do.
  delete advgrid_;
  delete tree_;
}

void TfrmMain::FormCreate() {
  form_.FormCreate();
  sg_->hide();
  timer_hint_->start();
  created_ = true;
}

void TfrmMain::SetUpLook() {
  QStyle* style = this->style();
  auto standard = [style](QStyle::StandardPixmap pixmap) { return style->standardIcon(pixmap); };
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
  ui_->splitter->setStretchFactor(0, 0);
  ui_->splitter->setStretchFactor(1, 1);
  ui_->splitter->setSizes({220, 1000});

  // The specification grid: a fixed column for row numbers, nothing shown
  // until a model is selected.
  platform::GridModel& grid = form_.advgrid;
  grid.SetDefaultRowHeight(platform::GridModel::kDefaultRowHeight);
  grid.SetColWidth(0, 30);
  grid.SetColWidth(1, 64);
  grid.SetSelectionMode(platform::SelectionMode::Range);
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
  ui_->SB->addPermanentWidget(sg_, 1);

  timer_hint_ = new QTimer(this);
  timer_hint_->setObjectName(QStringLiteral("TimerHint"));
  timer_hint_->setInterval(MainForm::kHintIntervalMs);
}

bool TfrmMain::FormShow() {
  if (!login_(*this)) return false;
  try {
    form_.FillOnShow();
  } catch (const std::exception& error) {
    ReportError(error);
  }
  ShowFilled();
  return true;
}

void TfrmMain::ShowFilled() {
  if (!form_.Caption().empty()) setWindowTitle(platform::ToQString(form_.Caption()));
  panels_[1]->setFixedWidth(form_.UserPanelWidth());
  panels_[1]->setText(platform::ToQString(form_.UserName()));
  sg_->hide();
  PlaceProgressBar();
  QComboBox* standards = ui_->cbstandard;
  const QSignalBlocker quiet(standards);
  standards->clear();
  for (const std::string& name : form_.Standards()) standards->addItem(platform::ToQString(name));
  standards->setCurrentIndex(form_.StandardIndex());
  if (!form_.LogoFile().empty()) ui_->ilogo->setPixmap(QPixmap(platform::ToQString(form_.LogoFile())));
}

bool TfrmMain::ShowMain() {
  if (!FormShow()) return false;
  showMaximized();
  return true;
}

void TfrmMain::PlaceProgressBar() {
  const int rest = width() - MainForm::kPanel0Width - panels_[1]->width() - MainForm::kPanel2Width - 6;
  sg_->setMaximumWidth(std::max(rest, 0));
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (form_.FormCloseQuery(prompts_)) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  PlaceProgressBar();
}

}  // namespace app
