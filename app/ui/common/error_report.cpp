// The error box of uncaught errors.
#include "app/ui/common/error_report.h"

#include "app/data/guarded.h"
#include "platform/ui/qt/qt_prompts.h"

namespace app {

namespace {

// Null stands for the on-screen prompts made in ErrorPrompts, so setting null brings those back.
platform::Prompts* error_prompts = nullptr;

}  // namespace

void SetErrorPrompts(platform::Prompts* prompts) { error_prompts = prompts; }

platform::Prompts& ErrorPrompts() {
  static platform::QtPrompts on_screen;
  return error_prompts != nullptr ? *error_prompts : on_screen;
}

void ReportError(const std::exception& error) noexcept { ShowErrorBox(ErrorPrompts(), error); }

void ReportUnknownError() noexcept { ShowErrorText(ErrorPrompts(), "Unknown error"); }

// Catches what a handler lets through, so that no exception unwinds into Qt's event loop. The
// error is shown, the event counts as not handled, and the program runs on.
bool QuoteApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ReportError(error);
  } catch (...) {
    ReportUnknownError();
  }
  return false;
}

}  // namespace app
