// The main window's entries for "编辑标准资料", "系统设置", "线缆资料" and
// "关于": each opens its dialog modal to `parent`.
#pragma once

#include <QWidget>

#include "app/main/main_windows.h"
#include "platform/ui/prompts/prompts.h"

namespace app {

// `parent` and `prompts` outlive the entries.
void InstallSettingsWindows(MainWindows& windows, QWidget* parent, platform::Prompts& prompts);

}  // namespace app
