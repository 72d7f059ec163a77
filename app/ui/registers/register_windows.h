// The registers as the main window opens them: the materials register (one
// window made here and kept), the price-change log, the customer and
// contact registers, and QtRegisterDialogs, the dialogs they show.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/main/main_windows.h"
#include "app/registers/register_dialogs.h"
#include "platform/ui/prompts/prompts.h"

namespace app {

class MaterialWindow;

class QtRegisterDialogs : public RegisterDialogs {
 public:
  // `prompts` outlives this object.
  QtRegisterDialogs(QWidget* parent, platform::Prompts& prompts) : parent_(parent), prompts_(prompts) {}

  void ShowClass(TfrmAddClass& form) override;
  void ShowModel(TfrmAddModel& form) override;
  void ShowComposition(TfrmModelStructure& form) override;
  void ShowMaterial(TfrmAddMaterial& form) override;
  void ShowRecord(TfrmModRecord& form) override;
  void SetParent(QWidget* parent) { parent_ = parent; }

 private:
  QPointer<QWidget> parent_;
  platform::Prompts& prompts_;
};

// Sets windows.materials, changePrice, customers and linkers; makes the
// materials register, owned by `parent` and hidden, and returns it.
// `parent` and `prompts` outlive the entries.
MaterialWindow* InstallRegisterWindows(MainWindows& windows, QWidget* parent, platform::Prompts& prompts);

}  // namespace app
