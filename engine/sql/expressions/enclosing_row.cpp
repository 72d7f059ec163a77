#include "engine/sql/expressions/enclosing_row.h"

#include "engine/core/errors/exception.h"
#include "engine/sql/expressions/expression.h"
#include "platform/text/case_mapping.h"

namespace roz {

int32_t TABSEnclosingRow::FindFields(std::string_view field_name, std::string_view table_name,
                                     TFindFieldsOptions /*options*/, std::vector<int32_t>* result_list) {
  std::string key = platform::UpperCase(table_name);
  key += '.';
  key += platform::UpperCase(field_name);
  auto at = found_.find(key);
  if (at == found_.end()) {
    if (!recording_) return 0;
    std::vector<int32_t> columns;
    op_.FindFields(field_name, table_name, {.SkipHidden = false, .KeepHidden = false, .Unhide = true}, &columns);
    at = found_.emplace(std::move(key), std::move(columns)).first;
  }
  if (result_list != nullptr) result_list->insert(result_list->end(), at->second.begin(), at->second.end());
  return static_cast<int32_t>(at->second.size());
}

void TABSEnclosingRow::GetFieldValue(TABSVariant& value, int32_t field_no, bool /*allow_hidden*/) {
  op_.GetFieldValue(value, field_no, true);
}

void TABSEnclosingRow::AddCondition(std::unique_ptr<TABSExpression> /*condition*/) {
  throw EABSException(30761, "A subquery cannot place a condition in its enclosing query");
}

}  // namespace roz
