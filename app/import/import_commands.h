// The main window's "批量导入 - 消耗定额" as the main window calls it: the
// import form for the model node chosen in the product tree, shown
// modally. The Qt side (app/ui/import/import_window.h) makes the function;
// a class node keeps the main window's own message and never gets here.
#pragma once

#include <functional>

#include "app/startup/sys_paras.h"

namespace app {

class TfrmImport;

// Opens the import form for a model node (modal); true when an import in
// it wrote rows, so that the main window reads its grid again.
using ImportSpecsFunction = std::function<bool(const TBases& model)>;

// What the caller hands the form before showing it: ModelID := the node's
// ID as text, ModelName := its name.
void PrepareImport(TfrmImport& form, const TBases& model);

}  // namespace app
