// The registers' views.
#include "app/ui/registers/register_views.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/data/guarded.h"
#include "app/ui/common/dialog_support.h"
#include "app/ui/common/drawn_icons.h"
#include "app/ui/common/error_report.h"
#include "platform/ui/qt/grid_view.h"
#include "platform/ui/qt/qt_text.h"
#include "platform/ui/qt/tree_view.h"
#include "ui_add_material.h"
#include "ui_change_price.h"
#include "ui_material.h"
#include "ui_mod_customer.h"
#include "ui_mod_linker.h"
#include "ui_register.h"

namespace app {

namespace register_views {

// The view's length is passed on, so the text need not end in a null character.
QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Every click runs the handler through Guarded with ErrorPrompts(). `context` is the connection's
// receiver: Qt drops the connection when it is destroyed, so a handler may capture references into
// that window.
void Connect(QPushButton* button, QObject* context, std::function<void()> handler) {
  QObject::connect(button, &QPushButton::clicked, context,
                   [handler = std::move(handler)] { Guarded(ErrorPrompts(), handler); });
}

// Writing the sheet takes a while: the button and the grid stay disabled
// until it is done.
void ConnectExport(QPushButton* button, QWidget* grid, QObject* context, std::function<void()> write) {
  // Button and grid are captured as plain pointers, so both must last as long as `context` can
  // receive clicks.
  Connect(button, context, [button, grid, write = std::move(write)] {
    button->setEnabled(false);
    grid->setEnabled(false);
    write();
    button->setEnabled(true);
    grid->setEnabled(true);
  });
}

// The selection stays visible when the tree loses the focus.
void KeepSelectionShown(QWidget* tree) {
  // palette() returns a copy, so nothing changes until setPalette. Only the Inactive group is
  // altered: it takes over Active's two highlight colours, and the selected row looks the same in
  // both states.
  QPalette palette = tree->palette();
  palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   palette.color(QPalette::Active, QPalette::HighlightedText));
  tree->setPalette(palette);
}

}  // namespace register_views

using register_views::Connect;
using register_views::Text;

// ---------------------------------------------------------------- materials register

MaterialWindow::MaterialWindow(RegisterDialogs& dialogs, platform::Prompts& prompts, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint),
      form_(dialogs, prompts),
      ui_(std::make_unique<Ui::TfrmMaterial>()) {
  ui_->setupUi(this);
  // The adapter and the grid view below sit directly on the form's models, so the handlers work on
  // the models and no copying to or from the widgets is needed here.
  tree_ = new platform::TreeWidgetAdapter(form_.tvmaterial, ui_->tvmaterial);
  register_views::KeepSelectionShown(ui_->tvmaterial);
  advgrid_ = PlaceGrid(form_.advgrid, ui_->advgrid_host);
  ui_->sbaddclass->setIcon(MakeIcon(DrawnIcon::Plus));
  ui_->sbeditclass->setIcon(MakeIcon(DrawnIcon::Pencil));
  ui_->sbdeleteclass->setIcon(MakeIcon(DrawnIcon::Minus));
  ui_->sbAddMaterial->setIcon(MakeIcon(DrawnIcon::Plus));
  ui_->sbeditmaterial->setIcon(MakeIcon(DrawnIcon::Pencil));
  ui_->sbdeletematerial->setIcon(MakeIcon(DrawnIcon::Minus));
  // The button handlers capture the form by reference. It is a member of this window, which is
  // also their context, so it outlives the connections.
  TfrmMaterial& form = form_;
  Connect(ui_->sbaddclass, this, [&form] { form.sbaddclassClick(); });
  Connect(ui_->sbeditclass, this, [&form] { form.sbeditclassClick(); });
  Connect(ui_->sbdeleteclass, this, [&form] { form.sbdeleteclassClick(); });
  Connect(ui_->sbAddMaterial, this, [&form] { form.sbAddMaterialClick(); });
  Connect(ui_->sbeditmaterial, this, [&form] { form.sbeditmaterialClick(); });
  Connect(ui_->sbdeletematerial, this, [&form] { form.sbdeletematerialClick(); });
  register_views::ConnectExport(ui_->sbexcel, advgrid_, this, [this] { form_.sbexcelClick(); });
}

// Members are destroyed after this body but before the QWidget base deletes the remaining
// children. Left to the base, the grid view would outlive the model it watches. Deleting it here
// also takes it off its parent's child list, so Qt does not delete it twice.
MaterialWindow::~MaterialWindow() {
  // The views watch the form's models, which go before the widgets do.
  delete advgrid_;
  delete tree_;
}

// A window already visible is only brought to the front: it is neither refilled nor moved. A
// hidden one is filled, shown and then placed at its computed position again, even if the user had
// moved it before.
void MaterialWindow::ShowOrRaise() {
  if (isVisible()) {
    // Qt counts a minimised window as visible, so it reaches this branch and has to be restored
    // before raising has an effect.
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    return;
  }
  form_.FormShow();
  // The frame's size is known only once the window is shown: placed before,
  // the frame would stick out of the screen's right edge.
  show();
  // Without a primary screen the window stays where show() put it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    // The larger value of each dimension counts: a frame of 816 x 639 around a client area of 800
    // x 600 gives 816 x 639, and the result is never smaller than the window itself.
    const QSize frame = frameGeometry().size().expandedTo(size());
    const auto [left, top] = TfrmMaterial::Placement(area.width(), area.height(), frame.width(), frame.height());
    // Placement gets only sizes, so its result is relative to the screen's corner. On a screen
    // that starts at x = 1920, a left of 300 becomes 2220.
    move(area.left() + left, area.top() + top);
  }
  raise();
  activateWindow();
}

// Runs the same fill as opening does, but leaves the window's visibility and position alone.
void MaterialWindow::Reload() { form_.FormShow(); }

// ---------------------------------------------------------------- material editor

MaterialEditorDialog::MaterialEditorDialog(TfrmAddMaterial& form, platform::Prompts& prompts, QWidget* parent)
    : QDialog(parent), form_(form), prompts_(prompts), ui_(std::make_unique<Ui::TfrmAddMaterial>()) {
  ui_->setupUi(this);
  tree_ = new platform::TreeWidgetAdapter(form_.tvmaterial, ui_->tvmaterial);
  register_views::KeepSelectionShown(ui_->tvmaterial);
  // This comes before the texts are read: the widgets below take a single copy of what the form
  // holds at that point and do not follow later changes.
  Guarded(ErrorPrompts(), [this] { form_.FormShow(); });
  setWindowTitle(Text(form_.Caption));
  ui_->pTree->setText(Text(TfrmAddMaterial::kTreeHeading));
  ui_->edModel->setText(Text(form_.edModel));
  ui_->edAllName->setText(Text(form_.edAllName));
  ui_->edEngName->setText(Text(form_.edEngName));
  ui_->edMidu->setText(Text(form_.edMidu));
  ui_->edPrice->setText(Text(form_.edPrice));
  ui_->edMemo->setPlainText(Text(form_.edMemo));
  // The list is filled before the text is set, because the first item added to an empty combo box
  // becomes current and would replace the text. Setting the text last also allows a unit that is
  // not in the list.
  for (const std::string& unit : form_.edUnitItems) ui_->edUnit->addItem(Text(unit));
  ui_->edUnit->setEditText(Text(form_.edUnit));
  connect(ui_->btnYES, &QPushButton::clicked, this, &MaterialEditorDialog::btnYESClick);
  // Cancelling skips the copying in btnYESClick, so what was typed never reaches the form.
  connect(ui_->btnNO, &QPushButton::clicked, this, [this] {
    form_.btnNOClick();
    reject();
  });
}

// The form is only referenced and can outlive the dialog, so the adapter must stop watching its
// tree here.
MaterialEditorDialog::~MaterialEditorDialog() { delete tree_; }

// Copies the widgets back into the form, the reverse of the constructor, since the form's
// btnYESClick sees only its own fields. The tree needs no copy, being shown over the form's model.
// On any outcome but Accepted the focus goes to the widget whose object name is in form_.Focus.
void MaterialEditorDialog::btnYESClick() {
  form_.edModel = platform::ToUtf8(ui_->edModel->text());
  form_.edAllName = platform::ToUtf8(ui_->edAllName->text());
  form_.edEngName = platform::ToUtf8(ui_->edEngName->text());
  form_.edMidu = platform::ToUtf8(ui_->edMidu->text());
  form_.edUnit = platform::ToUtf8(ui_->edUnit->currentText());
  form_.edPrice = platform::ToUtf8(ui_->edPrice->text());
  form_.edMemo = platform::ToUtf8(ui_->edMemo->toPlainText());
  if (SubmitDialog(*this, [this] { return form_.btnYESClick(prompts_); }) == SubmitOutcome::Accepted) return;
  if (QWidget* focus = findChild<QWidget*>(QString::fromStdString(form_.Focus))) focus->setFocus();
}

// ---------------------------------------------------------------- price log

PriceLogDialog::PriceLogDialog(TfrmChangePrice& form, QWidget* parent)
    : QDialog(parent), form_(form), ui_(std::make_unique<Ui::TfrmChangePrice>()) {
  ui_->setupUi(this);
  advgrid_ = PlaceGrid(form_.advgrid, ui_->advgrid_host);
  form_.FormShow();
  // The widths are fitted to the contents, so this follows the fill and is repeated when
  // sbdelbillClick returns true.
  SizeColumns();
  register_views::ConnectExport(ui_->sbexcel, advgrid_, this, [this] { form_.sbexcelClick(); });
  Connect(ui_->sbdelbill, this, [this] {
    if (form_.sbdelbillClick()) SizeColumns();
  });
  connect(ui_->sbexit, &QPushButton::clicked, this, [this] {
    form_.sbexitClick();
    reject();
  });
}

PriceLogDialog::~PriceLogDialog() { delete advgrid_; }

void PriceLogDialog::SizeColumns() {
  // The order matters: automatic sizing covers the columns by content, and only a width of 0 set
  // afterwards keeps kEntryCol hidden.
  form_.advgrid.AutoSizeColumns();
  form_.advgrid.SetColWidth(TfrmChangePrice::kEntryCol, 0);
}

// ---------------------------------------------------------------- customer and contact registers

RegisterDialog::RegisterDialog(TfrmRegister& form, QWidget* parent)
    : QDialog(parent), form_(form), ui_(std::make_unique<Ui::TfrmRegister>()) {
  ui_->setupUi(this);
  const RegisterConfig& config = form_.Config();
  // One layout serves both registers, and the configuration supplies names and texts. After this,
  // findChild must use the configured object names, while the ui_ pointers keep working under the
  // layout's own names.
  setObjectName(config.form);
  setWindowTitle(config.caption);
  ui_->tvregister->setObjectName(config.tree);
  ui_->sbAddRecord->setObjectName(config.add_button);
  ui_->sbdeleteRecord->setObjectName(config.delete_button);
  // The hints are taken by position: 0 for adding, 1 for editing, 2 for deleting a class.
  ui_->sbaddclass->setToolTip(config.class_hints[0]);
  ui_->sbedit->setToolTip(config.class_hints[1]);
  ui_->sbdelete->setToolTip(config.class_hints[2]);
  ui_->sbAddRecord->setToolTip(config.add_hint);
  ui_->sbAddRecord->setText(config.add_hint);
  ui_->sbdeleteRecord->setToolTip(config.delete_hint);
  ui_->sbdeleteRecord->setText(config.delete_hint);
  ui_->pHeading->setText(config.heading);
  // Any kind other than Customers is treated as Contact, so a third register kind would need its
  // own case here.
  const ClassKind classes = config.kind == RegisterKind::Customers ? ClassKind::Customer : ClassKind::Contact;
  ui_->pTree->setText(QStringLiteral("   ") + QString::fromUtf8(ClassDialogRow(classes).caption));
  ui_->sbaddclass->setIcon(MakeIcon(DrawnIcon::Plus));
  ui_->sbedit->setIcon(MakeIcon(DrawnIcon::Pencil));
  ui_->sbdelete->setIcon(MakeIcon(DrawnIcon::Minus));
  ui_->sbAddRecord->setIcon(MakeIcon(DrawnIcon::Plus));
  ui_->sbdeleteRecord->setIcon(MakeIcon(DrawnIcon::Minus));
  tree_ = new platform::TreeWidgetAdapter(form_.tree, ui_->tvregister);
  register_views::KeepSelectionShown(ui_->tvregister);
  advgrid_ = PlaceGrid(form_.advgrid, ui_->advgrid_host);
  TfrmRegister& logic = form_;
  logic.FormShow();
  Connect(ui_->sbaddclass, this, [&logic] { logic.sbaddclassClick(); });
  Connect(ui_->sbedit, this, [&logic] { logic.sbeditClick(); });
  Connect(ui_->sbdelete, this, [&logic] { logic.sbdeleteClick(); });
  Connect(ui_->sbAddRecord, this, [&logic] { logic.sbAddRecordClick(); });
  Connect(ui_->sbdeleteRecord, this, [&logic] { logic.sbdeleteRecordClick(); });
  register_views::ConnectExport(ui_->sbexcel, advgrid_, this, [this] { form_.sbexcelClick(); });
}

RegisterDialog::~RegisterDialog() {
  delete advgrid_;
  delete tree_;
}

// ---------------------------------------------------------------- record editors

RecordEditorDialog::RecordEditorDialog(TfrmModRecord& form, platform::Prompts& prompts, QWidget* parent)
    : QDialog(parent), form_(form), prompts_(prompts) {
  const RegisterConfig& config = form_.Config();
  // Exactly one of the two layouts is created. The code after this finds controls by object name
  // and so works with either.
  if (config.kind == RegisterKind::Customers) {
    customer_ui_ = std::make_unique<Ui::TfrmModCustomer>();
    customer_ui_->setupUi(this);
  } else {
    linker_ui_ = std::make_unique<Ui::TfrmModLinker>();
    linker_ui_->setupUi(this);
  }
  setObjectName(config.editor);
  Guarded(ErrorPrompts(), [this] { form_.FormShow(); });
  setWindowTitle(Text(form_.Caption));
  // Values[i] belongs to config.fields[i], and the field's column name is also its control's
  // object name. ReadControls relies on the same pairing, so the two lists must keep the same
  // order and length.
  for (size_t i = 0; i < config.fields.size(); ++i) {
    QWidget* control = Control(config.fields[i].column);
    const QString text = Text(form_.Values[i]);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      edit->setText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
      // The view compares characters; comparing the bare pointers would not. Only this column gets
      // a list of choices.
      if (std::string_view(config.fields[i].column) == "fgroup") {
        for (const std::string& group : form_.GroupItems) combo->addItem(Text(group));
      }
      combo->setEditText(text);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
      memo->setPlainText(text);
    }
  }
  // Enter is the form's own key: every control passes it up.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
  // Both layouts must contain buttons with these two names, as the pointers are used without a
  // check.
  auto* save = findChild<QPushButton*>(QStringLiteral("btnSave"));
  auto* exit = findChild<QPushButton*>(QStringLiteral("btnExit"));
  // Push buttons in a QDialog are auto-default, which lets Enter click them. Turning that off
  // keeps Enter for moving the focus.
  save->setAutoDefault(false);
  exit->setAutoDefault(false);
  connect(save, &QPushButton::clicked, this, &RecordEditorDialog::btnSaveClick);
  connect(exit, &QPushButton::clicked, this, [this] {
    form_.btnExitClick();
    reject();
  });
  ShowFocus();
}

RecordEditorDialog::~RecordEditorDialog() = default;

QWidget* RecordEditorDialog::Control(const char* column) const {
  return findChild<QWidget*>(QString::fromUtf8(column));
}

void RecordEditorDialog::ShowFocus() {
  if (form_.Focus.empty()) return;
  // The page is switched first, so that the field about to get the focus is on the visible tab. A
  // layout without a tab widget named "pc" skips this.
  if (auto* pages = findChild<QTabWidget*>(QStringLiteral("pc"))) pages->setCurrentIndex(form_.PageIndex);
  if (QWidget* control = Control(form_.Focus.c_str())) control->setFocus();
}

bool RecordEditorDialog::FormKeyPress(int key) {
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  // In the memo too; Enter never saves.
  focusNextChild();
  return true;
}

bool RecordEditorDialog::eventFilter(QObject* watched, QEvent* event) {
  // Returning true stops the key here: a memo gets no line break and a button is not pressed.
  // Other keys take the normal path.
  if (event->type() == QEvent::KeyPress && FormKeyPress(static_cast<QKeyEvent*>(event)->key())) return true;
  return QDialog::eventFilter(watched, event);
}

void RecordEditorDialog::ReadControls() {
  const RegisterConfig& config = form_.Config();
  for (size_t i = 0; i < config.fields.size(); ++i) {
    QWidget* control = Control(config.fields[i].column);
    QString text;
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      text = edit->text();
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
      text = combo->currentText();
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
      text = memo->toPlainText();
    }
    // A column without a control of these three kinds stores an empty text, so each configured
    // field needs one in its layout.
    form_.Values[i] = platform::ToUtf8(text);
  }
}

void RecordEditorDialog::btnSaveClick() {
  // The form saves from Values, so the controls must be read before it is asked to save.
  ReadControls();
  // After an error the editor stays open with what was typed; the focus moves
  // only to a refused field (a refused text's too).
  if (SubmitDialog(*this, [this] { return form_.btnSaveClick(prompts_); }) != SubmitOutcome::Accepted) ShowFocus();
}

}  // namespace app
