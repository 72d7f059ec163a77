// The wait form's timing: hidden for 500 ms, then shown unless the work is
// done or past half way.
#include "engine/datasets/prompts/wait_controller.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace roz {
namespace wait_controller_test {

// Drives the wait controller with a clock that moves only when a test sets it, so the delay is
// checked to the millisecond without sleeping. Each test calls Start, moves the clock, reports
// progress through Step or lets Tick stand in for the timer, and then looks at Visible.
class FakeClock final : public WaitClock {
 public:
  uint64_t NowMs() override { return now; }
  uint64_t now = 0;
};

// Ms is the clock's reading, not the gap since the previous step; the clock stands at 0 on Start,
// so it is also the time elapsed.
struct StepAt {
  uint64_t Ms;
  int32_t Percent;
  bool Visible;  // after the step
};

TEST(WaitControllerTest, TheFormShowsAfterTheDelayUnlessTheWorkIsFarAlong) {
  struct Case {
    const char* Name;
    std::vector<StepAt> Steps;
  };
  // The choice made when the delay ends stands: 90 percent at 900 ms does not hide a shown form,
  // and 10 percent at 2000 ms does not bring up one passed over at 51.
  const Case cases[] = {
      {"slow work shows at the first step after the delay",
       {{100, 10, false}, {499, 20, false}, {500, 30, true}, {900, 90, true}}},
      {"exactly half way still shows", {{200, 40, false}, {650, 50, true}}},
      {"past half way when the delay ends: never shown", {{300, 40, false}, {600, 51, false}, {2000, 10, false}}},
      {"no step before the delay: the first later step decides", {{1500, 20, true}}},
      {"fast work never shows", {{100, 60, false}, {200, 100, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FakeClock clock;
    WaitController wait(clock);
    wait.Start();
    for (const StepAt& step : c.Steps) {
      clock.now = step.Ms;
      wait.Step(step.Percent);
      EXPECT_EQ(wait.Visible(), step.Visible) << "at " << step.Ms << " ms";
    }
    wait.Finish();
    EXPECT_FALSE(wait.Visible());
  }
}

TEST(WaitControllerTest, FinishingBeforeTheDelayKeepsTheFormHidden) {
  FakeClock clock;
  // A start other than 0 shows that the delay counts from Start: the step comes at 10300, only 300
  // ms in.
  clock.now = 10000;
  WaitController wait(clock);
  wait.Start();
  clock.now += 300;
  wait.Step(20);
  wait.Finish();
  clock.now += 1000;
  wait.Tick();  // the timer would fire now
  EXPECT_FALSE(wait.Visible());
  EXPECT_TRUE(wait.Finished());
}

TEST(WaitControllerTest, AbortAndBackgroundMode) {
  FakeClock clock;
  WaitController wait(clock);
  wait.Start();
  clock.now = 600;
  wait.Tick();
  ASSERT_TRUE(wait.Visible());
  wait.RequestAbort();
  EXPECT_TRUE(wait.AbortRequested());
  wait.SendToBackground();
  EXPECT_FALSE(wait.Visible());
  // Restored, it waits its delay again; the abort request is gone.
  wait.RestoreFromBackground();
  EXPECT_FALSE(wait.AbortRequested());
  // Restored at 600, the form is due at 1100: 400 ms have passed here, exactly 500 at the next
  // step.
  clock.now = 1000;
  wait.Step(30);
  EXPECT_FALSE(wait.Visible());
  clock.now = 1100;
  wait.Step(40);
  EXPECT_TRUE(wait.Visible());
}

}  // namespace wait_controller_test
}  // namespace roz
