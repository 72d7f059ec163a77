// WaitController: when the wait form of a long operation shows itself.
//
// The form stays hidden for the first 500 ms; when that time is up it
// appears unless the work has finished or the progress already stands above
// 50 %, since by then the rest will soon be done. Once the delay has passed
// without showing it, the form stays hidden. The controller holds no
// window: the Qt wait dialog drives it (Tick from its timer, Step from the
// progress), and tests drive it headless on a fake clock.
#pragma once

#include <cstdint>

namespace roz {

class WaitClock {
 public:
  virtual ~WaitClock() = default;
  virtual uint64_t NowMs() = 0;
};

// The monotonic clock of the machine.
class SteadyWaitClock final : public WaitClock {
 public:
  uint64_t NowMs() override;
};

class WaitController {
 public:
  static constexpr uint64_t kShowDelayMs = 500;
  static constexpr int32_t kShowLimitPercent = 50;

  explicit WaitController(WaitClock& clock) : clock_(clock) {}

  // Hidden, not finished, no abort request; the delay starts now.
  void Start();
  // The progress moved: records the percentage, then looks at the delay.
  void Step(int32_t percent);
  // The delay may be up: shows the form when the rule allows.
  void Tick();
  // The work is done: hidden for good.
  void Finish();

  // The user's Abort button; the next progress step answers "stop".
  void RequestAbort() { abort_requested_ = true; }
  bool AbortRequested() const { return abort_requested_; }
  // The background button hides the form; restoring starts it again.
  void SendToBackground();
  void RestoreFromBackground() { Start(); }

  bool Visible() const { return visible_; }
  bool Finished() const { return finished_; }
  int32_t Percent() const { return percent_; }

 private:
  WaitClock& clock_;
  uint64_t started_ms_ = 0;
  int32_t percent_ = 0;
  bool timer_running_ = false;
  bool visible_ = false;
  bool finished_ = false;
  bool abort_requested_ = false;
};

}  // namespace roz
