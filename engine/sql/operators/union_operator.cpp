#include "engine/sql/operators/union_operator.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/core/values/common_type.h"
#include "engine/core/values/variant_compare.h"
#include "engine/datasets/records/record_reader.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/function_nodes.h"
#include "engine/sql/operators/projection_operator.h"

namespace roz {

namespace {

constexpr std::string_view kEmptyList = "Empty field list, item count = %d";

// The text size a value of a non-text type takes once converted, as CAST
// sizes it.
int32_t TextSizeOf(TABSAdvancedType type, int32_t size) {
  const int32_t text_size = CastTextSize(type, size);
  return text_size < 0 ? size : text_size;
}

TypedValueRef Ref(const TABSVariant& value) {
  return {value.Data(), IsStringBaseType(value.BaseType()) ? -1 : value.DataSize(), value.BaseType(), value.IsNull()};
}

// The input's columns in the order of its result table's visible fields.
std::vector<int32_t> VisibleColumns(const TABSAO& input) {
  if (!input.Projection.empty()) return input.Projection;
  std::vector<int32_t> list;
  for (int32_t i = 0; i < input.ColumnCount(); ++i) {
    // A table read in place without a chosen list shows every field.
    if (input.IsTable || !input.Columns[static_cast<size_t>(i)].Hidden) list.push_back(i);
  }
  return list;
}

const std::string& ShownName(const TABSFieldLink& link) {
  return link.DisplayName.empty() ? link.Name : link.DisplayName;
}

}  // namespace

TABSAOUnion::TABSAOUnion(std::unique_ptr<TABSAO> left, std::unique_ptr<TABSAO> right, TABSSetOperation operation,
                         bool distinct, bool corresponding, const TABSFields* corresponding_by,
                         const TABSOuterContext& outer)
    : TABSAO(std::move(left), std::move(right), "", ""), operation_(operation), distinct_(distinct), outer_(outer) {
  Materialized = false;
  // A windowed input keeps its own order for choosing its rows; the sort
  // the merge needs goes to a copy above it.
  if (Sorted()) {
    for (std::unique_ptr<TABSAO>* input : {&Left, &Right}) {
      if ((*input)->TopCount >= 0) *input = std::make_unique<TABSAOTableExpr>(std::move(*input));
    }
  }
  if (operation_ != TABSSetOperation::Union && operation_ != TABSSetOperation::Intersect &&
      operation_ != TABSSetOperation::Except) {
    throw EABSException(10336, "Invalid union type = %d", {static_cast<int32_t>(operation_)});
  }
  left_visible_ = VisibleColumns(*Left);
  right_visible_ = VisibleColumns(*Right);
  Pair(corresponding, corresponding_by);
  const auto alike = [this](const TABSAO& input, const std::vector<int32_t>& visible) {
    if (visible.size() != Columns.size()) return false;
    for (size_t i = 0; i < Columns.size(); ++i) {
      const TABSFieldLink& own = input.Columns[static_cast<size_t>(visible[i])];
      if (own.FieldType != Columns[i].FieldType || own.Size != Columns[i].Size ||
          own.Precision != Columns[i].Precision) {
        return false;
      }
    }
    return true;
  };
  inputs_as_they_stand_ = !corresponding && corresponding_by == nullptr && alike(*Left, left_visible_) &&
                          alike(*Right, right_visible_);
  // Unique names, the first of a kind kept as it is.
  for (size_t i = 1; i < Columns.size(); ++i) {
    std::string& name = Columns[i].Name;
    const auto clashes = [&] {
      for (size_t j = 0; j < i; ++j) {
        if (SameName(Columns[j].Name, name)) return true;
      }
      return false;
    };
    for (int32_t counter = 1; clashes(); ++counter) name += counter == 1 ? std::string("_1") : std::to_string(counter);
  }
  for (TABSFieldLink& link : Columns) link.DisplayName = link.Name;
  if (Sorted()) {
    // The inputs' own names: a sort names the fields of their result tables.
    Left->SetSortSpecification(left_sort_, "", "");
    Right->SetSortSpecification(right_sort_, "", "");
  }
  if (distinct_) {
    std::string names;
    for (const TABSFieldLink& link : Columns) {
      if (!names.empty()) names += ';';
      names += link.Name;
    }
    SetDistinct(names);
  }
  left_values_ = std::make_unique<TABSVariant[]>(left_fields_.size());
  right_values_ = std::make_unique<TABSVariant[]>(left_fields_.size());
}

TABSAOUnion::~TABSAOUnion() = default;

void TABSAOUnion::Pair(bool corresponding, const TABSFields* corresponding_by) {
  const auto find = [](const TABSAO& input, const std::vector<int32_t>& visible, std::string_view name) {
    for (size_t i = 0; i < visible.size(); ++i) {
      if (SameName(ShownName(input.Columns[static_cast<size_t>(visible[i])]), name)) return static_cast<int32_t>(i);
    }
    return -1;
  };
  if (corresponding_by != nullptr) {
    if (corresponding_by->Count() == 0) throw EABSException(10337, kEmptyList, {corresponding_by->Count()});
    for (const TABSFields::Item& item : corresponding_by->Items) {
      const int32_t l = find(*Left, left_visible_, item.FieldName);
      const int32_t r = find(*Right, right_visible_, item.FieldName);
      if (l >= 0 && r >= 0) AddPair(l, r);
    }
  } else {
    for (size_t l = 0; l < left_visible_.size(); ++l) {
      int32_t r = -1;
      if (corresponding) {
        r = find(*Right, right_visible_, ShownName(Left->Columns[static_cast<size_t>(left_visible_[l])]));
      } else if (l < right_visible_.size()) {
        r = static_cast<int32_t>(l);
      }
      if (r >= 0) AddPair(static_cast<int32_t>(l), r);
    }
  }
  if (left_fields_.size() != right_fields_.size()) {
    throw EABSException(10338, "Error - different lists length. L1 = %d, L2 = %d",
                        {static_cast<int32_t>(left_fields_.size()), static_cast<int32_t>(right_fields_.size())});
  }
  if (left_fields_.empty()) throw EABSException(10339, kEmptyList, {0});
}

void TABSAOUnion::AddPair(int32_t left_position, int32_t right_position) {
  const TABSFieldLink& left = Left->Columns[static_cast<size_t>(left_visible_[static_cast<size_t>(left_position)])];
  const TABSFieldLink& right = Right->Columns[static_cast<size_t>(right_visible_[static_cast<size_t>(right_position)])];
  const std::string& left_name = ShownName(left);
  const std::string& right_name = ShownName(right);
  if (Sorted() && (IsBlobAdvancedType(left.FieldType) || IsBlobAdvancedType(right.FieldType))) {
    // Such values cannot be sorted, so rows holding them cannot be merged.
    throw EABSException(30770, "Cannot compare BLOB values of column '%s' in a set operation", {left_name});
  }
  TABSAdvancedType common = GetCommonAdvancedType(left.FieldType, right.FieldType, CommonTypeUse::Arithmetic);
  // Binary values have no arithmetic type; a pair of one kind keeps it.
  if (left.FieldType == right.FieldType) {
    common = left.FieldType;
  } else if ((IsBytesAdvancedType(left.FieldType) && IsBytesAdvancedType(right.FieldType)) ||
             (IsBlobAdvancedType(left.FieldType) && IsBlobAdvancedType(right.FieldType))) {
    common = left.FieldType;
  }
  const bool left_text = IsStringAdvancedType(left.FieldType);
  const bool right_text = IsStringAdvancedType(right.FieldType);
  // Text sorts in another order than numbers and dates: a merge over a pair
  // sorted both ways would miss equal rows.
  if (common == atUnknown || (Sorted() && left_text != right_text)) {
    throw EABSException(30771, "Columns '%s' and '%s' of a set operation have no common type",
                        {left_name, right_name});
  }
  TABSFieldLink link;
  link.Name = left_name;
  link.DisplayName = left_name;
  link.FieldType = common;
  int32_t left_size = left.Size;
  int32_t right_size = right.Size;
  if (IsStringAdvancedType(common)) {
    if (!left_text) left_size = TextSizeOf(left.FieldType, left.Size);
    if (!right_text) right_size = TextSizeOf(right.FieldType, right.Size);
  }
  link.Size = std::max(left_size, right_size);
  link.Precision = std::max(left.Precision, right.Precision);
  link.BlobCompressionAlgorithm = left.BlobCompressionAlgorithm;
  link.BlobCompressionMode = left.BlobCompressionMode;
  link.BlobBlockSize = left.BlobBlockSize;
  // Pointed at an input's result table once the merge runs.
  link.FieldNo = left_position;
  Columns.push_back(std::move(link));
  left_fields_.push_back(left_position);
  right_fields_.push_back(right_position);
  const auto append = [](std::string& text, const std::string& name) {
    if (!text.empty()) text += ';';
    text += name;
  };
  append(left_sort_, left.Name);
  append(right_sort_, right.Name);
}

void TABSAOUnion::DatasetFieldAddress(const TABSFieldLink& link, int32_t& field_no,
                                      TFieldNumbering& numbering) const {
  field_no = link.FieldNo;
  // The inputs' fields are read by visible position, the own result's by
  // table position.
  numbering = link.Dataset == ResultTable.get() ? TFieldNumbering::Table : TFieldNumbering::Visible;
}

void TABSAOUnion::Execute(bool is_root, const TABSOuterContext& outer) {
  if (Sorted()) {
    // A base table no index sorts is copied in storage order and sorted in
    // the copy, rather than given an index over the whole table read one
    // random record per row (and built again whenever the plan is).
    for (std::unique_ptr<TABSAO>* input : {&Left, &Right}) {
      SortCopyWhenUnserved(Columns, *input);
      // A kept plan keeps the copy's input for its next run too.
      if (KeepsInputs) (*input)->KeepsInputs = true;
    }
  }
  // A kept plan's inputs fill new result tables at every run.
  pointed_ = false;
  const bool given = outer.OuterCursor != nullptr || outer.OuterOperator != nullptr;
  TABSAO::Execute(is_root, given ? outer : outer_);
}

int32_t TABSAOUnion::FindFields(std::string_view field_name, std::string_view table_name, TFindFieldsOptions options,
                                std::vector<int32_t>* result_list) {
  // The columns are the operator's own: no input is searched.
  if (!table_name.empty() && !SameName(table_name, Alias)) return 0;
  const bool all = field_name == "*";
  int32_t count = 0;
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    TABSFieldLink& link = Columns[static_cast<size_t>(i)];
    if (!all && !SameName(link.Name, field_name) && !SameName(link.DisplayName, field_name)) continue;
    if (options.SkipHidden && link.Hidden) continue;
    ++count;
    if (result_list != nullptr) result_list->push_back(i);
    if (options.Unhide && !options.KeepHidden) link.Hidden = false;
    if (!all) break;
  }
  return count;
}

void TABSAOUnion::PointAt(bool left) {
  if (pointed_ && left == pointing_left_) return;
  pointed_ = true;
  TABSDataSet* dataset = left ? Left->ResultTable.get() : Right->ResultTable.get();
  const std::vector<int32_t>& fields = left ? left_fields_ : right_fields_;
  for (size_t i = 0; i < Columns.size(); ++i) {
    Columns[i].Dataset = dataset;
    Columns[i].FieldNo = fields[i];
  }
  pointing_left_ = left;
}

// -1, 0 or 1: the left row against the right row, pair by pair, NULL lowest.
int TABSAOUnion::CompareRows() {
  TABSRecordReader& left = Left->Reader();
  TABSRecordReader& right = Right->Reader();
  for (size_t i = 0; i < left_fields_.size(); ++i) {
    left.GetFieldValue(left_values_[i], left_fields_[i], TFieldNumbering::Visible);
    right.GetFieldValue(right_values_[i], right_fields_[i], TFieldNumbering::Visible);
    int result = 0;
    try {
      result = CompareTypedValuesSigned(Ref(left_values_[i]), Ref(right_values_[i]), -1,
                                        platform::CaseSensitivity::Sensitive);
    } catch (const EABSException& error) {
      const std::string& left_name = Columns[i].Name;
      throw EABSException(10335, "Cannot compare values for fields: %s, %s. Error: %s",
                          {left_name, left_name, error.Message()});
    }
    if (result != 0) return result;
  }
  return 0;
}

void TABSAOUnion::First() {
  Left->ResultFirst();
  Right->ResultFirst();
  at_end_ = false;
  first_call_ = true;
  reading_left_ = true;
  PointAt(true);
  if (!Sorted()) {
    reading_left_ = !Left->ResultEof();
    at_end_ = Left->ResultEof() && Right->ResultEof();
    PointAt(reading_left_);
  } else {
    Advance();
  }
  first_call_ = false;
}

void TABSAOUnion::Next() {
  if (at_end_) return;
  if (!Sorted()) {
    // All of Left's rows, then all of Right's.
    if (reading_left_) {
      Left->ResultNext();
      if (Left->ResultEof()) {
        reading_left_ = false;
        PointAt(false);
      }
    } else {
      Right->ResultNext();
    }
    at_end_ = !reading_left_ && Right->ResultEof();
    return;
  }
  if (reading_left_) {
    Left->ResultNext();
  } else {
    Right->ResultNext();
  }
  Advance();
}

bool TABSAOUnion::Eof() { return at_end_; }

// Settles on the next output row of a merge.
void TABSAOUnion::Advance() {
  switch (operation_) {
    case TABSSetOperation::Union: {
      // Every row of both, in order; equal rows fall next to each other and
      // DISTINCT keeps one.
      const bool left_ended = Left->ResultEof();
      const bool right_ended = Right->ResultEof();
      if (left_ended && right_ended) {
        at_end_ = true;
        return;
      }
      reading_left_ = right_ended || (!left_ended && CompareRows() <= 0);
      PointAt(reading_left_);
      return;
    }
    case TABSSetOperation::Intersect:
      reading_left_ = true;
      for (;;) {
        if (Left->ResultEof() || Right->ResultEof()) {
          at_end_ = true;
          return;
        }
        const int order = CompareRows();
        if (order == 0) return;  // the right row stays: every left duplicate matches it
        if (order < 0) {
          Left->ResultNext();
        } else {
          Right->ResultNext();
        }
      }
    case TABSSetOperation::Except:
      reading_left_ = true;
      for (;;) {
        if (Left->ResultEof()) {
          at_end_ = true;
          return;
        }
        if (Right->ResultEof()) return;
        const int order = CompareRows();
        if (order < 0) return;
        if (order == 0) {
          Left->ResultNext();
        } else {
          Right->ResultNext();
        }
      }
  }
}

}  // namespace roz
