/*
 * Hands the chosen model to the import form; its ID travels as decimal text.
 */
#include "app/import/import_commands.h"

#include <string>

#include "app/import/import_form.h"

namespace app {

void PrepareImport(TfrmImport& form, const TBases& model) {
  form.ModelID = std::to_string(model.ID);
  form.ModelName = model.Name;
}

}  // namespace app
