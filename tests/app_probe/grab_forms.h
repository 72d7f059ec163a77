// The forms the grab command builds. Each area registers its own with a
// static GrabForm object; `make` runs after the start routine, gets the
// options after <out.png> that the grab command does not take itself, and
// throws UsageError on ones it does not know.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "tests/app_probe/app_probe.h"

namespace app_probe {

using MakeForm = std::function<std::unique_ptr<QWidget>(const Args& options)>;

struct GrabForm {
  // A window takes the requested size; a dialog keeps its own.
  GrabForm(const char* name, bool window, MakeForm make);
};

}  // namespace app_probe
