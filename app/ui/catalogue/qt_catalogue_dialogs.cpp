// The catalogue's dialogs as Qt shows them.
#include "app/ui/catalogue/qt_catalogue_dialogs.h"

#include "app/ui/catalogue/class_dialogs.h"
#include "app/ui/catalogue/composition_dialogs.h"

namespace app {

// exec blocks until the dialog closes, and its result is dropped: the caller learns the outcome
// from `form`, which the dialog only refers to and which outlives it.
void QtCatalogueDialogs::ShowClass(TfrmAddClass& form) {
  AddClassDialog dialog(form, prompts_, parent_);
  dialog.exec();
}

void QtCatalogueDialogs::ShowModel(TfrmAddModel& form) {
  AddModelDialog dialog(form, prompts_, parent_);
  dialog.exec();
}

void QtCatalogueDialogs::ShowComposition(TfrmModelStructure& form) {
  ModelStructureDialog dialog(form, prompts_, parent_);
  dialog.exec();
}

}  // namespace app
