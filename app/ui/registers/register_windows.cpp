// The registers' entries of the main window.
#include "app/ui/registers/register_windows.h"

#include "app/ui/catalogue/qt_catalogue_dialogs.h"
#include "app/ui/registers/register_views.h"

namespace app {

// The catalogue dialogs are made afresh for each call from the parent_ of that moment, so a later
// SetParent takes effect without rebuilding anything here.
void QtRegisterDialogs::ShowClass(TfrmAddClass& form) { QtCatalogueDialogs(parent_, prompts_).ShowClass(form); }
void QtRegisterDialogs::ShowModel(TfrmAddModel& form) { QtCatalogueDialogs(parent_, prompts_).ShowModel(form); }
void QtRegisterDialogs::ShowComposition(TfrmModelStructure& form) {
  QtCatalogueDialogs(parent_, prompts_).ShowComposition(form);
}

// exec() returns only once the dialog is closed, so `form` needs to live no longer than this call.
void QtRegisterDialogs::ShowMaterial(TfrmAddMaterial& form) {
  MaterialEditorDialog dialog(form, prompts_, parent_);
  dialog.exec();
}

void QtRegisterDialogs::ShowRecord(TfrmModRecord& form) {
  RecordEditorDialog dialog(form, prompts_, parent_);
  dialog.exec();
}

namespace register_windows {

// The materials register with the dialogs it shows, kept together.
class KeptMaterialWindow : public MaterialWindow {
 public:
  // The base binds its reference to the heap object before the pointer moves into dialogs_; moving
  // a unique_ptr leaves its object in place, so that reference stays valid.
  KeptMaterialWindow(std::unique_ptr<QtRegisterDialogs> dialogs, platform::Prompts& prompts, QWidget* parent)
      : MaterialWindow(*dialogs, prompts, parent), dialogs_(std::move(dialogs)) {}

 private:
  std::unique_ptr<QtRegisterDialogs> dialogs_;
};

template <class Register>
void ShowRegister(QWidget* parent, platform::Prompts& prompts) {
  // Each object refers to those declared before it, so this order also makes the dialog go first
  // on return, then the form, then its dialogs.
  QtRegisterDialogs dialogs(parent, prompts);
  Register form(dialogs, prompts);
  RegisterDialog dialog(form, parent);
  dialog.exec();
}

}  // namespace register_windows

MaterialWindow* InstallRegisterWindows(MainWindows& windows, QWidget* parent, platform::Prompts& prompts) {
  platform::Prompts* shown = &prompts;
  // One window for the whole run; its dialogs open over it, since it stays
  // on top of the main window.
  auto dialogs = std::make_unique<QtRegisterDialogs>(nullptr, prompts);
  // Taken before the move empties `dialogs`. The window needs the dialogs to be built and they
  // need the window as parent, so the parent is filled in afterwards.
  QtRegisterDialogs* kept_dialogs = dialogs.get();
  auto* materials = new register_windows::KeptMaterialWindow(std::move(dialogs), prompts, parent);
  kept_dialogs->SetParent(materials);
  QPointer<MaterialWindow> window = materials;
  // The QPointer turns null when `parent` deletes the window, after which both entries do nothing.
  windows.materials = [window] {
    if (window) window->ShowOrRaise();
  };
  windows.materialsReload = [window] {
    if (window) window->Reload();
  };
  windows.changePrice = [parent, shown] {
    TfrmChangePrice form(*shown);
    PriceLogDialog dialog(form, parent);
    dialog.exec();
  };
  windows.customers = [parent, shown] { register_windows::ShowRegister<TfrmCustomer>(parent, *shown); };
  windows.linkers = [parent, shown] { register_windows::ShowRegister<TfrmLinker>(parent, *shown); };
  return materials;
}

}  // namespace app
