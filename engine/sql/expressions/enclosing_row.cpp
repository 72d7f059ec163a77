#include "engine/sql/expressions/enclosing_row.h"

#include <memory>
#include <string>
#include <utility>

#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/exception.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/function_nodes.h"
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
    if (columns.empty() && further_ != nullptr) {
      further_->FindFields(field_name, table_name, {.SkipHidden = false, .KeepHidden = false, .Unhide = true},
                           &columns);
      for (int32_t& column : columns) {
        if (further_cursor_ != nullptr) {
          const int32_t field_no = further_cursor_->TableFieldDefs.IndexOfName(std::string(field_name));
          if (field_no >= 0) cursor_columns_[column] = field_no;
        }
        column += kFurtherBase;
      }
    }
    at = found_.emplace(std::move(key), std::move(columns)).first;
    asked_.emplace_back(table_name, field_name);
  }
  if (result_list != nullptr) result_list->insert(result_list->end(), at->second.begin(), at->second.end());
  return static_cast<int32_t>(at->second.size());
}

std::string TABSEnclosingRow::AnswersKey() const {
  if (recording_) return {};
  std::string key = "R";
  for (const auto& [name, columns] : found_) {
    key += name;
    key += '=';
    for (const int32_t column : columns) {
      key += GetLinkName(column);
      key += ':';
      key += std::to_string(static_cast<int32_t>(GetFieldType(column)));
      key += ',';
      key += std::to_string(GetFieldSize(column));
      key += ',';
      key += std::to_string(GetFieldPrecision(column));
      key += ';';
    }
    key += '|';
  }
  return key;
}

void TABSEnclosingRow::GetFieldValue(TABSVariant& value, int32_t field_no, bool /*allow_hidden*/) {
  if (holds_ == 0) {
    ReadFieldValue(value, field_no);
    return;
  }
  for (const auto& [column, held] : held_) {
    if (column == field_no) {
      CopyValueInto(value, *held);
      return;
    }
  }
  ReadFieldValue(value, field_no);
  auto held = std::make_unique<TABSVariant>();
  CopyValueInto(*held, value);
  held_.emplace_back(field_no, std::move(held));
}

void TABSEnclosingRow::ReadFieldValue(TABSVariant& value, int32_t field_no) {
  if (IsFurther(field_no) && further_cursor_ != nullptr) {
    auto at = cursor_columns_.find(Local(field_no));
    if (at != cursor_columns_.end()) {
      further_cursor_->GetFieldValue(value, at->second, TFieldNumbering::Table);
      return;
    }
  }
  Owner(field_no).GetFieldValue(value, Local(field_no), true);
}

void TABSEnclosingRow::AddCondition(std::unique_ptr<TABSExpression> /*condition*/) {
  throw EABSException(30761, "A subquery cannot place a condition in its enclosing query");
}

}  // namespace roz
