// The catalogue's dialogs as the main window opens them.
#include "app/ui/catalogue/catalogue_windows.h"

#include "app/catalogue/catalogue_commands.h"
#include "app/ui/catalogue/qt_catalogue_dialogs.h"

namespace app {

// Each entry builds a QtCatalogueDialogs for one call and drops it afterwards, so no dialog state
// carries over from one opening to the next.
void SetCatalogueWindows(MainWindows& windows, QWidget* parent, platform::Prompts& prompts) {
  // The entries copy this pointer and `parent`, so they reach no local of this function when they
  // run after it has returned.
  platform::Prompts* shown = &prompts;
  windows.addClass = [parent, shown] {
    QtCatalogueDialogs dialogs(parent, *shown);
    return AddCableClass(dialogs);
  };
  windows.addModel = [parent, shown] {
    QtCatalogueDialogs dialogs(parent, *shown);
    return AddModel(dialogs);
  };
  windows.editNode = [parent, shown](const TBases& node) {
    QtCatalogueDialogs dialogs(parent, *shown);
    return EditNode(dialogs, node);
  };
  windows.modelStructure = [parent, shown](const TBases& model) {
    QtCatalogueDialogs dialogs(parent, *shown);
    ShowComposition(dialogs, model);
  };
}

}  // namespace app
