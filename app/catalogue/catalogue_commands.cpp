// The catalogue's dialogs as the main window and the registers open them.
#include "app/catalogue/catalogue_commands.h"

#include <string>

namespace app {

// The form lives only for this call, so ShowClass has to finish with it before returning.
// SavedFlag becomes true only after btnYESClick has committed, so a cancelled dialog gives false.
bool AddClass(CatalogueDialogs& dialogs, ClassKind kind) {
  TfrmAddClass form(kind);
  form.AddFlag = true;
  dialogs.ShowClass(form);
  return form.SavedFlag;
}

bool EditClass(CatalogueDialogs& dialogs, ClassKind kind, const TBases& node) {
  TfrmAddClass form(kind);
  form.AddFlag = false;
  form.EditID = std::to_string(node.ID);
  form.EditName = node.Name;
  dialogs.ShowClass(form);
  return form.SavedFlag;
}

bool AddModel(CatalogueDialogs& dialogs) {
  TfrmAddModel form;
  form.AddFlag = true;
  dialogs.ShowModel(form);
  return form.SavedFlag;
}

// The parent decides the dialog: a node with ParentID 0 goes to EditClass, while one with ID 7 and
// ParentID 3 opens the model dialog, where EditParentID "3" lets FormShow preselect its class.
bool EditNode(CatalogueDialogs& dialogs, const TBases& node) {
  if (node.ParentID == 0) return EditClass(dialogs, ClassKind::Cable, node);
  TfrmAddModel form;
  form.AddFlag = false;
  form.EditID = std::to_string(node.ID);
  form.EditParentID = std::to_string(node.ParentID);
  form.EditName = node.Name;
  dialogs.ShowModel(form);
  return form.SavedFlag;
}

void ShowComposition(CatalogueDialogs& dialogs, const TBases& model) {
  TfrmModelStructure form;
  form.ModelID = std::to_string(model.ID);
  form.ModelName = model.Name;
  dialogs.ShowComposition(form);
}

}  // namespace app
