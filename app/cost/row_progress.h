// RowProgress: the status bar's progress bar as a loop over grid rows sees
// it. The main window places and shows it; tests count the steps.
#pragma once

namespace app {

class RowProgress {
 public:
  virtual ~RowProgress() = default;
  // Minimum `first`, maximum `last`, position `first`, shown.
  virtual void Show(int first, int last) = 0;
  // One row done: the position moves on by one.
  virtual void Step() = 0;
  virtual void Hide() = 0;
};

}  // namespace app
