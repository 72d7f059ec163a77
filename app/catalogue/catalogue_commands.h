// What the main window and the registers call to open the catalogue's
// dialogs: each builds the dialog's logic from the caller's values, has it
// shown modally through CatalogueDialogs (the Qt dialogs in
// app/ui/catalogue/, or a test's script) and returns SavedFlag. Reloading
// the tree or grid afterwards is the caller's.
#pragma once

#include "app/catalogue/class_dialog.h"
#include "app/catalogue/model_structure.h"
#include "app/startup/sys_paras.h"

namespace app {

// Shows a dialog's logic modally; the form's fields carry the outcome.
class CatalogueDialogs {
 public:
  virtual ~CatalogueDialogs() = default;
  virtual void ShowClass(TfrmAddClass& form) = 0;
  virtual void ShowModel(TfrmAddModel& form) = 0;
  virtual void ShowComposition(TfrmModelStructure& form) = 0;
};

// "新增电缆分类" (and the registers' "新增" of a class): a new class row.
bool AddClass(CatalogueDialogs& dialogs, ClassKind kind = ClassKind::Cable);
inline bool AddCableClass(CatalogueDialogs& dialogs) { return AddClass(dialogs, ClassKind::Cable); }
// Renames the class row `node` (ID, Name) of the kind's table.
bool EditClass(CatalogueDialogs& dialogs, ClassKind kind, const TBases& node);
// "新增电缆型号": a new model under the class chosen in the dialog.
bool AddModel(CatalogueDialogs& dialogs);
// "编辑" on the product tree: a class node (ParentID 0) is renamed with the
// class dialog, a model node edited (and perhaps moved) with the model
// dialog.
bool EditNode(CatalogueDialogs& dialogs, const TBases& node);
// "设置型号的原材料构成" on a model node (ID, Name); the caller reloads its
// specification grid afterwards whatever happened.
void ShowComposition(CatalogueDialogs& dialogs, const TBases& model);

}  // namespace app
