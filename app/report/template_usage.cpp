/*
 * Walks a template's bands and detail columns and gathers the field and parameter names they use
 * into one TemplateUsage, where a name keeps the place of its first use.
 */
#include "app/report/template_usage.h"

#include <algorithm>

#include "platform/report/model/column_choice.h"
#include "platform/report/model/placeholders.h"

namespace app {

namespace template_usage {

void AddOnce(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

void AddBand(TemplateUsage& usage, const platform::ReportBand& band) {
  for (const platform::ReportItem& item : band.items) {
    for (const platform::PlaceholderUse& use : platform::ListPlaceholders(item.text)) {
      // A placeholder of any other kind is passed over.
      if (use.kind == "field") AddOnce(usage.Fields, use.name);
      if (use.kind == "param") AddOnce(usage.Params, use.name);
    }
  }
}

}  // namespace template_usage

TemplateUsage UsageOf(const platform::ReportTemplate& tpl) {
  using template_usage::AddBand;
  TemplateUsage usage;
  // Counts every detail column, also those whose fields are already listed, so it need not match
  // the size of Fields.
  usage.Columns = tpl.detail.columns.size();
  AddBand(usage, tpl.title);
  AddBand(usage, tpl.page_header);
  AddBand(usage, tpl.column_header);
  for (const platform::ReportColumn& column : tpl.detail.columns) {
    for (const std::string& field : platform::ColumnFields(column)) template_usage::AddOnce(usage.Fields, field);
  }
  AddBand(usage, tpl.summary);
  AddBand(usage, tpl.page_footer);
  return usage;
}

}  // namespace app
