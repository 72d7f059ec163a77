// The main window's entries for the catalogue's dialogs: "新增电缆分类",
// "新增电缆型号", "编辑" and "设置型号的原材料构成" open the Qt dialogs
// modal to `parent`.
#pragma once

#include <QWidget>

#include "app/main/main_windows.h"
#include "platform/ui/prompts/prompts.h"

namespace app {

// `parent` and `prompts` outlive the entries.
void SetCatalogueWindows(MainWindows& windows, QWidget* parent, platform::Prompts& prompts);

}  // namespace app
