// The wait form's timing rule.
#include "engine/datasets/prompts/wait_controller.h"

#include <chrono>

namespace roz {

// Takes one decision per Start: the first Step or Tick at or past the delay stops the timer and
// settles whether the form shows.
uint64_t SteadyWaitClock::NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void WaitController::Start() {
  started_ms_ = clock_.NowMs();
  abort_requested_ = false;
  visible_ = false;
  finished_ = false;
  timer_running_ = true;
}

void WaitController::Step(int32_t percent) {
  percent_ = percent;
  Tick();
}

void WaitController::Tick() {
  // The unsigned difference relies on a clock that does not run backwards: 499 ms returns here,
  // 500 ms goes on.
  if (!timer_running_ || clock_.NowMs() - started_ms_ < kShowDelayMs) return;
  timer_running_ = false;
  // At 50 the form still shows, at 51 it stays hidden.
  if (!finished_ && percent_ <= kShowLimitPercent) visible_ = true;
}

void WaitController::Finish() {
  timer_running_ = false;
  visible_ = false;
  finished_ = true;
}

void WaitController::SendToBackground() {
  timer_running_ = false;
  visible_ = false;
}

}  // namespace roz
