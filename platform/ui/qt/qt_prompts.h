// QtPrompts: the prompts as QMessageBox, QFileDialog and QDesktopServices.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QFileDialog;

#include "platform/ui/prompts/prompts.h"

namespace platform {

class QtPrompts : public Prompts {
 public:
  // Boxes and dialogs are modal to `parent` when it shows, else to the
  // window in front (`DialogOwner`), and centred over it.
  explicit QtPrompts(QWidget* parent = nullptr) : parent_(parent) {}

  int MessageBox(std::string_view text, int flags) override;
  std::optional<std::string> SaveFileName(const FileDialogRequest& request) override;
  std::optional<std::string> OpenFileName(const FileDialogRequest& request) override;
  bool OpenWithAssociatedProgram(const std::string& path) override;

  // The forms' "desc|patterns" filter as Qt name filters; each pattern is
  // offered in both letter cases, since Linux file names are case-sensitive.
  static QStringList NameFilters(std::string_view filter);

  // Least width of a message box whose caption stays whole in its title bar.
  static int CaptionWidth(const QWidget& box);

  // A file dialog's size (within the screen) and its detail list's columns:
  // size, type and date as wide as their texts, the name the rest.
  static void FitFileColumns(QFileDialog& dialog);

 private:
  QWidget* Parent() const;
  std::optional<std::string> RunFileDialog(const FileDialogRequest& request, bool save);

  QPointer<QWidget> parent_;
};

}  // namespace platform
