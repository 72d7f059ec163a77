// The time the registers write: the log's ftime and a record's fadddate.
// Tests and the test tool fix it; the program reads the local clock.
#pragma once

#include <functional>

#include "platform/text/date_time.h"

namespace app {

// Local date and time now (or the fixed time).
platform::TDateTime RegisterNow();
// A clock of one's own; an empty function brings the local clock back.
void SetRegisterClock(std::function<platform::TDateTime()> clock);

}  // namespace app
