// Small pieces every form view needs: running a handler so that an error
// reaches the user instead of the event loop, submitting a dialog, and
// placing a grid view in its placeholder widget.
#pragma once

#include <QDialog>
#include <exception>
#include <utility>

#include "app/ui/common/error_report.h"

class QWidget;

namespace platform {
class GridModel;
class GridView;
}  // namespace platform

namespace app {

// Runs `work`; an error it throws is shown to the user, never rethrown into Qt.
template <class Work>
void GuardedCall(Work&& work) {
  try {
    std::forward<Work>(work)();
  } catch (const std::exception& error) {
    ReportError(error);
  }
}

enum class SubmitOutcome { Accepted, Refused, Failed };

// Runs the form's confirm step `submit` (returns true when the form took the
// input): accepts `dialog` on success, reports a thrown error. The caller
// places the focus after a refusal or a failure.
template <class Submit>
SubmitOutcome SubmitDialog(QDialog& dialog, Submit&& submit) {
  try {
    if (std::forward<Submit>(submit)()) {
      dialog.accept();
      return SubmitOutcome::Accepted;
    }
  } catch (const std::exception& error) {
    ReportError(error);
    return SubmitOutcome::Failed;
  }
  return SubmitOutcome::Refused;
}

// A grid view over `grid` filling the placeholder widget `host`.
platform::GridView* PlaceGrid(platform::GridModel& grid, QWidget* host);

}  // namespace app
