/*
 * Answers column lookups and value reads for a correlated subquery from the row around it. A name
 * is looked up in the operator first and then in the further row, and the answer is recorded under
 * its upper-cased qualified name. Column numbers carry their origin: those from the further row
 * are shifted by a fixed base, which later reads take off again. Values come from the operator,
 * the further row or the further cursor, and are copied on first read while a hold is open.
 */
#include "engine/sql/expressions/enclosing_row.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/exception.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/function_nodes.h"
#include "platform/text/case_mapping.h"

namespace roz {

// The first serial is 1, so 0 is free to mean none. Relaxed order is enough, as the numbers need
// only be unique.
uint64_t TABSEnclosingRow::NextSerial() noexcept {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t TABSEnclosingRow::FindFields(std::string_view field_name, std::string_view table_name,
                                     TFindFieldsOptions /*options*/, std::vector<int32_t>* result_list) {
  std::string key = platform::UpperCase(table_name);
  key += '.';
  key += platform::UpperCase(field_name);
  auto at = found_.find(key);
  if (at == found_.end()) {
    // A name first asked after recording stopped finds nothing and leaves no record.
    if (!recording_) return 0;
    std::vector<int32_t> columns;
    op_.FindFields(field_name, table_name, {.SkipHidden = false, .KeepHidden = false, .Unhide = true}, &columns);
    // A name the operator knows hides the same name further out.
    if (columns.empty() && further_ != nullptr) {
      further_->FindFields(field_name, table_name, {.SkipHidden = false, .KeepHidden = false, .Unhide = true},
                           &columns);
      for (int32_t& column : columns) {
        // A column the further row finds in a row further out still is
        // none of the further cursor's, whatever its name.
        if (further_cursor_ != nullptr && !IsFurther(column)) {
          const int32_t field_no = further_cursor_->TableFieldDefs.IndexOfName(std::string(field_name));
          if (field_no >= 0) SetCursorColumn(column, field_no);
        }
        // The cursor mapping above uses the further row's own number, so the shift must come last.
        // Column 3 becomes 16777219; one found a level further out already carries one base and
        // gets a second, and each row takes one off when reading.
        column += kFurtherBase;
      }
    }
    // An empty answer is recorded too, so an unknown name is not searched for again.
    at = found_.emplace(std::move(key), std::move(columns)).first;
    asked_.emplace_back(table_name, field_name);
  }
  if (result_list != nullptr) result_list->insert(result_list->end(), at->second.begin(), at->second.end());
  return static_cast<int32_t>(at->second.size());
}

std::string TABSEnclosingRow::AnswersKey() const {
  if (recording_) return {};
  std::string key = "R";
  // The map is sorted by name, so the order in which names were asked does not affect the key.
  // Names that found nothing still add their entry.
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
  // Outside a hold the row may move between reads, so nothing is kept.
  if (holds_ == 0) {
    ReadFieldValue(value, field_no);
    return;
  }
  for (size_t i = 0; i < held_count_; ++i) {
    if (held_[i].first == field_no) {
      CopyValueInto(value, *held_[i].second);
      return;
    }
  }
  ReadFieldValue(value, field_no);
  // Entries past the count are spare holders from earlier holds and are reused before the list
  // grows. The count rises last, so a copy that throws leaves no half-filled entry in use.
  if (held_count_ == held_.size()) held_.emplace_back(field_no, std::make_unique<TABSVariant>());
  auto& [column, held] = held_[held_count_];
  column = field_no;
  CopyValueInto(*held, value);
  ++held_count_;
}

// Keeps one entry per column: a repeated column has its field replaced.
void TABSEnclosingRow::SetCursorColumn(int32_t column, int32_t table_field) {
  for (auto& [further_column, field] : cursor_columns_) {
    if (further_column == column) {
      field = table_field;
      return;
    }
  }
  cursor_columns_.emplace_back(column, table_field);
}

void TABSEnclosingRow::ReleaseHeld() noexcept {
  // A large value (a BLOB) is not kept beyond its hold.
  constexpr int32_t kKeptBytes = 256;
  for (size_t i = 0; i < held_count_; ++i) {
    TABSVariant& held = *held_[i].second;
    if (held.DataSize() > kKeptBytes) held.Clear(btUnknown);
  }
  held_count_ = 0;
}

void TABSEnclosingRow::ReadFieldValue(TABSVariant& value, int32_t field_no) {
  if (IsFurther(field_no) && further_cursor_ != nullptr) {
    // The mapping is keyed by the further row's own numbers, so the base comes off before the
    // search. A column with no mapping is read through its owner below.
    const int32_t column = Local(field_no);
    for (const auto& [further_column, table_field] : cursor_columns_) {
      if (further_column == column) {
        further_cursor_->GetFieldValue(value, table_field, TFieldNumbering::Table);
        return;
      }
    }
  }
  Owner(field_no).GetFieldValue(value, Local(field_no), true);
}

void TABSEnclosingRow::AddCondition(std::unique_ptr<TABSExpression> /*condition*/) {
  throw EABSException(30761, "A subquery cannot place a condition in its enclosing query");
}

}  // namespace roz
