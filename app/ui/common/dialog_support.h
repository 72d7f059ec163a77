// Small pieces every form view needs: submitting a dialog and placing a
// grid view in its placeholder widget. A handler runs under
// Guarded(ErrorPrompts(), ...) (app/data/guarded.h), so that an error
// reaches the user instead of the event loop.
#pragma once

#include <QDialog>
#include <utility>

#include "app/data/guarded.h"
#include "app/ui/common/error_report.h"

class QWidget;

namespace platform {
class GridModel;
class GridView;
}  // namespace platform

namespace app {

enum class SubmitOutcome { Accepted, Refused, Failed };

// Runs the form's confirm step `submit` (returns true when the form took the
// input): accepts `dialog` on success, reports a thrown error. The caller
// places the focus after a refusal or a failure.
template <class Submit>
SubmitOutcome SubmitDialog(QDialog& dialog, Submit&& submit) {
  bool took = false;
  if (!Guarded(ErrorPrompts(), [&] { took = std::forward<Submit>(submit)(); })) return SubmitOutcome::Failed;
  if (!took) return SubmitOutcome::Refused;
  dialog.accept();
  return SubmitOutcome::Accepted;
}

// A grid view over `grid` filling the placeholder widget `host`.
platform::GridView* PlaceGrid(platform::GridModel& grid, QWidget* host);

}  // namespace app
