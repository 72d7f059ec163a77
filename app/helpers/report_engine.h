// Whether quotes can be printed: the report engine is linked into the
// program (platform/report), so there is no server to find or register.
#pragma once

namespace app {

bool IsReportEngineAvailable();

}  // namespace app
