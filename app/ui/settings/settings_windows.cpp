// The settings area's dialogs as the main window opens them.
#include "app/ui/settings/settings_windows.h"

#include "app/ui/settings/about_dialog.h"
#include "app/ui/settings/knowledge_dialog.h"
#include "app/ui/settings/settings_dialogs.h"
#include "app/ui/settings/standards_dialogs.h"

namespace app {

// Sets four entries of the main window, each building a fresh form and running its dialog modally,
// so no form state carries over between openings.
void InstallSettingsWindows(MainWindows& windows, QWidget* parent, platform::Prompts& prompts) {
  // The lambdas outlive this call, so they copy a pointer to the prompts object.
  platform::Prompts* shown = &prompts;
  windows.editStandards = [parent, shown] {
    // Declared before the dialog, so it still exists when the dialog's destructor clears its
    // hooks.
    TfrmStandard form;
    StandardDialog(form, *shown, parent).exec();
  };
  windows.settings = [parent, shown] {
    TFRMSYSSETTING form;
    SysSettingDialog(form, *shown, parent).exec();
  };
  windows.knowledge = [parent, shown] {
    TfrmKnowledge form;
    KnowledgeDialog(form, *shown, parent).exec();
  };
  windows.about = [parent] {
    TFRMABOUT form;
    AboutDialog(form, parent).exec();
  };
}

}  // namespace app
