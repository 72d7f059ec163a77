#include "platform/ui/qt/qt_prompts.h"

#include <algorithm>

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QUrl>

#include "platform/ui/qt/file_dates.h"
#include "platform/ui/qt/qt_text.h"
#include "platform/ui/qt/window_placement.h"

namespace platform {

QWidget* QtPrompts::Parent() const { return DialogOwner(parent_.data()); }

int QtPrompts::CaptionWidth(const QWidget& box) {
  // Qt sizes a box by its text and allows only a little for the title bar;
  // a window manager's icon and buttons then cut a short box's caption.
  constexpr int kTitleBarExtra = 160;
  return QFontMetrics(box.font()).horizontalAdvance(box.windowTitle()) * 3 / 2 + kTitleBarExtra;
}

int QtPrompts::MessageBox(std::string_view text, int flags) {
  QMessageBox box(Parent());
  box.setWindowTitle(ToQString(kPromptCaption));
  box.setText(ToQString(text));
  switch (flags & kMbIconMask) {
    case kMbIconError:
      box.setIcon(QMessageBox::Critical);
      break;
    case kMbIconQuestion:
      box.setIcon(QMessageBox::Question);
      break;
    case kMbIconWarning:
      box.setIcon(QMessageBox::Warning);
      break;
    case kMbIconInformation:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      box.setIcon(QMessageBox::NoIcon);
      break;
  }
  // After the icon: setting it lays the box out anew.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(CaptionWidth(box), 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                  0, 1, grid->columnCount());
  }
  if ((flags & kMbButtonsMask) == kMbYesNo) {
    QPushButton* yes = box.addButton(ToQString(kButtonYes), QMessageBox::YesRole);
    QPushButton* no = box.addButton(ToQString(kButtonNo), QMessageBox::NoRole);
    box.setDefaultButton((flags & kMbDefButtonMask) == kMbDefButton2 ? no : yes);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes ? kIdYes : kIdNo;
  }
  QPushButton* ok = box.addButton(ToQString(kButtonOk), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
  return kIdOk;
}

QStringList QtPrompts::NameFilters(std::string_view filter) {
  QStringList out;
  for (const FileFilterEntry& entry : ParseFileFilter(filter)) {
    QStringList patterns;
    for (const std::string& pattern : entry.patterns) {
      QString p = ToQString(pattern);
      for (const QString& variant : {p, p.toLower(), p.toUpper()}) {
        if (!patterns.contains(variant)) patterns << variant;
      }
    }
    out << ToQString(entry.description) + " (" + patterns.join(' ') + ")";
  }
  return out;
}

void QtPrompts::FitFileColumns(QFileDialog& dialog) {
  // Wide enough for the list's columns beside a readable name, on a small
  // screen as on a large one.
  constexpr int kWidth = 820;
  constexpr int kHeight = 480;
  const QScreen* screen = dialog.screen();
  const QSize room = screen != nullptr ? screen->availableSize() * 9 / 10 : QSize(kWidth, kHeight);
  dialog.resize(std::max(dialog.width(), std::min(kWidth, room.width())),
                std::max(dialog.height(), std::min(kHeight, room.height())));
  auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (details == nullptr) return;
  // Size, type and date as wide as their texts ("Excel 电子表格" whole),
  // the name taking what is left.
  QHeaderView* header = details->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
}

std::optional<std::string> QtPrompts::RunFileDialog(const FileDialogRequest& request, bool save) {
  QFileDialog dialog(Parent(), ToQString(request.title), ToQString(request.folder));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Callers ask their own overwrite question.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  // Qt's own dialog: it speaks the program's language and opens over the
  // program's windows like every other dialog.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  // The file times in the program's locale, as its calendars have them.
  LocaleFileDates::Install(dialog);
  // The descriptions already name their patterns.
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  QStringList filters = NameFilters(request.filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!request.file_name.empty()) dialog.selectFile(ToQString(request.file_name));
  FitFileColumns(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return ToUtf8(dialog.selectedFiles().front());
}

std::optional<std::string> QtPrompts::SaveFileName(const FileDialogRequest& request) {
  return RunFileDialog(request, true);
}

std::optional<std::string> QtPrompts::OpenFileName(const FileDialogRequest& request) {
  return RunFileDialog(request, false);
}

bool QtPrompts::OpenWithAssociatedProgram(const std::string& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(path)));
}

}  // namespace platform
