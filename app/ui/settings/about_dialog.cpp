// The about box and the message window.
#include "app/ui/settings/about_dialog.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include "app/main/web_links.h"
#include "app/ui/common/shake_form.h"
#include "platform/ui/qt/qt_text.h"
#include "ui_about.h"
#include "ui_show_message.h"

namespace app {

// Fills the about box from a form object that must outlive it, and runs a small frameless notice
// window. The about box calls the form's FormShow first, since the info text and the logo path are
// read from the form afterwards, and then makes the contact line a link or plain text depending on
// WebLinksEnabled(). The notice draws three sides of its border itself and passes a left click to
// ShakeForm.
AboutDialog::AboutDialog(TFRMABOUT& form, QWidget* parent)
    : QDialog(parent), form_(form), ui_(std::make_unique<Ui::TFRMABOUT>()) {
  ui_->setupUi(this);
  form_.FormShow();
  QString info = platform::ToQString(form_.InfoText());
  // A final line break would add an empty line to the label. Just one is dropped, so a text ending
  // in two keeps one.
  if (info.endsWith(QLatin1Char('\n'))) info.chop(1);
  ui_->linfo->setText(info);
  ui_->linfo->setStyleSheet(QStringLiteral("color: navy;"));
  ui_->lblIntro->setText(platform::ToQString(TFRMABOUT::kIntroduction));
  if (!form_.LogoFile.empty()) ui_->ilogo->setPixmap(QPixmap(platform::ToQString(form_.LogoFile)));
  const QString link = platform::ToQString(TFRMABOUT::kContactLines[0]);
  if (WebLinksEnabled()) {
    const QString address = QString::fromUtf8(kWebAddress.data(), static_cast<qsizetype>(kWebAddress.size()));
    ui_->Label2->setTextFormat(Qt::RichText);
    // The label parses this as HTML, so both parts are escaped. Filling %1 and %2 in one call
    // keeps a "%2" inside the address from being replaced.
    ui_->Label2->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), link.toHtmlEscaped()));
    connect(ui_->Label2, &QLabel::linkActivated, this, [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
  } else {
    ui_->Label2->setTextFormat(Qt::PlainText);
    ui_->Label2->setText(link);
  }
  ui_->Label3->setText(platform::ToQString(TFRMABOUT::kContactLines[1]));
  connect(ui_->btnOK, &QPushButton::clicked, this, &QDialog::accept);
  // Takes the larger value in each direction: a hint of 300 × 200 and a size of 320 × 180 give 320
  // × 200.
  setFixedSize(sizeHint().expandedTo(size()));
}

AboutDialog::~AboutDialog() = default;

TfrmSHOWMESSAGE::TfrmSHOWMESSAGE()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      ui_(std::make_unique<Ui::TfrmSHOWMESSAGE>()) {
  ui_->setupUi(this);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(kWidth, kHeight);
  connect(ui_->SpeedButton1, &QToolButton::clicked, this, &QWidget::close);
}

TfrmSHOWMESSAGE::~TfrmSHOWMESSAGE() = default;

void TfrmSHOWMESSAGE::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  QPainter painter(this);
  const QRect r = rect().adjusted(0, 0, -1, -1);
  // Up the left edge, along the top, down the right edge.
  painter.drawLine(r.bottomLeft(), r.topLeft());
  painter.drawLine(r.topLeft(), r.topRight());
  painter.drawLine(r.topRight(), r.bottomRight());
}

void TfrmSHOWMESSAGE::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The top and right lines depend on the width, so the whole window is queued for repainting.
  update();
}

void TfrmSHOWMESSAGE::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (event->button() == Qt::LeftButton) ShakeForm(*this);
}

}  // namespace app
