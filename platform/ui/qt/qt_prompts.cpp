#include "platform/ui/qt/qt_prompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "platform/ui/qt/qt_text.h"

namespace platform {

QWidget* QtPrompts::Parent() const { return parent_ ? parent_.data() : QApplication::activeWindow(); }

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
  if ((flags & kMbButtonsMask) == kMbYesNo) {
    QPushButton* yes = box.addButton(ToQString(kButtonYes), QMessageBox::YesRole);
    QPushButton* no = box.addButton(ToQString(kButtonNo), QMessageBox::NoRole);
    box.setDefaultButton(yes);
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

std::optional<std::string> QtPrompts::RunFileDialog(const FileDialogRequest& request, bool save) {
  QFileDialog dialog(Parent(), ToQString(request.title), ToQString(request.folder));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Callers ask their own overwrite question.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  // The descriptions already name their patterns.
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  QStringList filters = NameFilters(request.filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!request.file_name.empty()) dialog.selectFile(ToQString(request.file_name));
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
