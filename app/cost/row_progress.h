// RowProgress: the status bar's progress bar as a loop over grid rows sees
// it. The main window places and shows it; tests count the steps.
// ProgressScope shows it for one loop and hides it however the loop ends.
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

// A loop's progress from `first` to `last`; none when `progress` is null.
class ProgressScope {
 public:
  ProgressScope(RowProgress* progress, int first, int last) : progress_(progress) {
    if (progress_ != nullptr) progress_->Show(first, last);
  }
  ~ProgressScope() {
    if (progress_ != nullptr) progress_->Hide();
  }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
  void Step() const {
    if (progress_ != nullptr) progress_->Step();
  }

 private:
  RowProgress* progress_;
};

}  // namespace app
