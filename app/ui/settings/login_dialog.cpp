// The login dialogs.
#include "app/ui/settings/login_dialog.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include "app/data/guarded.h"
#include "app/main/web_links.h"
#include "app/ui/common/error_report.h"
#include "platform/ui/qt/qt_text.h"
#include "ui_login.h"
#include "ui_set_password.h"

namespace app {

namespace login_dialog {

// The password edit shows every character as "#".
class HashPasswordStyle : public QProxyStyle {
 public:
  // Answers the one hint for the masking character and leaves the others to the base style, so the
  // edit otherwise keeps its usual look.
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '#';
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

// Turns the label's present text into the caption of a link to the web address. Call it once for a
// label: a second call would take the finished link markup as the caption and connect the signal
// again. With links off, plain text format keeps the caption from being read as markup.
void ShowLink(QLabel* label) {
  const QString text = label->text();
  if (!WebLinksEnabled()) {
    label->setTextFormat(Qt::PlainText);
    return;
  }
  const QString address = QString::fromUtf8(kWebAddress.data(), static_cast<qsizetype>(kWebAddress.size()));
  label->setTextFormat(Qt::RichText);
  label->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), text.toHtmlEscaped()));
  QObject::connect(label, &QLabel::linkActivated, label, [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
}

}  // namespace login_dialog

LoginDialog::LoginDialog(TFRMLOGIN& form, platform::Prompts& prompts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      form_(form),
      prompts_(prompts),
      ui_(std::make_unique<Ui::TFRMLOGIN>()) {
  ui_->setupUi(this);
  auto* style = new login_dialog::HashPasswordStyle();
  // setStyle() does not take ownership, so the dialog becomes the style's parent and deletes it.
  style->setParent(this);
  ui_->edPassword->setStyle(style);
  ui_->ilogin->setStyleSheet(QStringLiteral(
      "QLabel { background-color: #3d6a9e; color: white; font-size: 20pt; font-weight: bold; }"));
  ui_->pLogin->setStyleSheet(QStringLiteral("QFrame#pLogin { background-color: #eef3f9; }"));
  setStyleSheet(QStringLiteral("QDialog#TFRMLOGIN { border: 1px solid #3d6a9e; }"));
  // Must run before the fields below are copied into the widgets, since they are read just once.
  form_.FormShow();
  ui_->edUser->setText(platform::ToQString(form_.edUser));
  ui_->lver->setText(platform::ToQString(form_.lver));
  if (!form_.LoginPicture.empty()) {
    const QPixmap picture(platform::ToQString(form_.LoginPicture));
    // The picture is scaled to cover the label's minimum size without distortion, so one side may
    // exceed it: 400 × 300 for a 200 × 100 label becomes 200 × 150. A file that cannot be loaded
    // leaves the label as it was.
    if (!picture.isNull()) ui_->ilogin->setPixmap(picture.scaled(ui_->ilogin->minimumSize(), Qt::KeepAspectRatioByExpanding));
  }
  login_dialog::ShowLink(ui_->lwanbei6);
  connect(ui_->btnLogin, &QPushButton::clicked, this, &LoginDialog::btnLoginClick);
  connect(ui_->edPassword, &QLineEdit::returnPressed, this, &LoginDialog::btnLoginClick);
  connect(ui_->btnclose, &QPushButton::clicked, this, &QDialog::reject);
  ui_->edPassword->setFocus();
}

LoginDialog::~LoginDialog() = default;

// Centres the dialog on each show, within the screen area left free by task bars and the like.
void LoginDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

// Moves the typed password into the form and empties the edit before the check, so a new try
// starts from an empty field. A refusal or an exception keeps the dialog open with the cursor back
// in that field.
void LoginDialog::btnLoginClick() {
  form_.edPassword = ui_->edPassword->text().toStdString();
  ui_->edPassword->clear();
  bool accepted = false;
  try {
    accepted = form_.btnLoginClick(prompts_);
  } catch (const std::exception& error) {
    // The edit is already empty, so this drops the copy handed to the form.
    form_.edPassword.clear();
    ReportError(error);
  }
  if (accepted) {
    accept();
    return;
  }
  ui_->edPassword->setFocus();
}

SetPasswordDialog::SetPasswordDialog(TfrmSetPassword& form, platform::Prompts& prompts, QWidget* parent)
    : QDialog(parent), form_(form), prompts_(prompts), ui_(std::make_unique<Ui::TfrmSetPassword>()) {
  ui_->setupUi(this);
  setWindowTitle(platform::ToQString(TfrmSetPassword::kCaption));
  connect(ui_->btnYES, &QPushButton::clicked, this, &SetPasswordDialog::btnYESClick);
  connect(ui_->btnLater, &QPushButton::clicked, this, [this] {
    form_.btnLaterClick();
    reject();
  });
  setFixedSize(sizeHint().expandedTo(size()));
}

SetPasswordDialog::~SetPasswordDialog() = default;

// Hands both entries to the form and empties the edits whatever the outcome. `saved` starts as
// false, so a call broken off by an error counts like a refusal: the dialog stays and both entries
// must be typed again.
void SetPasswordDialog::btnYESClick() {
  form_.fnewpw1 = ui_->fnewpw1->text().toStdString();
  form_.fnewpw2 = ui_->fnewpw2->text().toStdString();
  ui_->fnewpw1->clear();
  ui_->fnewpw2->clear();
  bool saved = false;
  Guarded(ErrorPrompts(), [&] { saved = form_.btnYESClick(prompts_); });
  if (saved) {
    accept();
    return;
  }
  ui_->fnewpw1->setFocus();
}

bool LoginGate(QWidget& owner, platform::Prompts& prompts) {
  TFRMLOGIN form;
  {
    // The inner block destroys the login dialog before the password request opens, while `form`
    // lives on to answer NeedsPassword().
    LoginDialog dialog(form, prompts, &owner);
    if (dialog.exec() != QDialog::Accepted || !form.Accepted()) return false;
  }
  if (form.NeedsPassword()) {
    TfrmSetPassword request;
    SetPasswordDialog dialog(request, prompts, &owner);
    // The result is ignored on purpose of the flow: the login already stands, so putting the
    // request off or pressing Esc still returns true.
    dialog.exec();
  }
  return true;
}

}  // namespace app
