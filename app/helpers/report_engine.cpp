/*
 * A constant answer that needs no setup before the call.
 */
#include "app/helpers/report_engine.h"

namespace app {

bool IsReportEngineAvailable() { return true; }

}  // namespace app
