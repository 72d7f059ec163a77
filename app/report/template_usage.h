// What a report template uses of the data it is given: its detail columns,
// and the field and parameter names its texts name, each once, in the
// order of the template file (title, page header, column header, detail
// columns, summary, page footer; items in order).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/report/model/report_template.h"

namespace app {

struct TemplateUsage {
  size_t Columns = 0;
  std::vector<std::string> Fields;
  std::vector<std::string> Params;
};

TemplateUsage UsageOf(const platform::ReportTemplate& tpl);

}  // namespace app
