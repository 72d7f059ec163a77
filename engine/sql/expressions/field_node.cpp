#include "engine/sql/expressions/field_node.h"

#include "engine/core/containers/bit_array.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/streams/stream.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/statement_storage.h"
#include "engine/datasets/records/record_buffer_scope.h"
#include "engine/sql/expressions/enclosing_row.h"
#include "engine/sql/expressions/algebra_operator.h"
#include "engine/sql/expressions/exact_type_cast.h"
#include "engine/sql/expressions/field_names.h"
#include "engine/sql/expressions/select_list_item.h"
#include "platform/text/case_mapping.h"

namespace roz {

namespace {

constexpr int32_t kFieldNotFoundCode = 30115;
constexpr int32_t kNotAssignedCode = 30196;
constexpr int32_t kNotFoundAtAOCode = 30197;
constexpr int32_t kNilCursorCode = 30202;
constexpr int32_t kUnknownTypeCode = 30284;
constexpr int32_t kMemoWithoutCursorCode = 30650;

}  // namespace

TABSExprNodeField::TABSExprNodeField(TABSCursor* cursor, std::string table_name, std::string field_name)
    : TABSExprNode(TCaseInsensitive::No, TPartialCompare::No),
      TableName(std::move(table_name)),
      FieldName(std::move(field_name)) {
  if (cursor != nullptr) AssignCursor(cursor, nullptr, nullptr);
}

TABSExprNodeField::~TABSExprNodeField() = default;

std::unique_ptr<TABSExprNode> TABSExprNodeField::Clone() const {
  auto copy = std::make_unique<TABSExprNodeField>(nullptr, TableName, FieldName);
  CopyBaseTo(*copy);
  copy->Cursor = Cursor;
  copy->AO = AO;
  copy->RecordBuffer = RecordBuffer;
  copy->LinkName = LinkName;
  copy->FieldNo = FieldNo;
  copy->Offset = Offset;
  copy->DataType = DataType;
  copy->BaseType = BaseType;
  copy->DataSize = DataSize;
  copy->Precision = Precision;
  copy->IsOuter = IsOuter;
  copy->HiddenOption = HiddenOption;
  copy->buffer_size_ = buffer_size_;
  copy->found_ = found_;
  copy->row_asked_ = row_asked_;
  copy->row_found_ = row_found_;
  return copy;
}

int32_t TABSExprNodeField::FindInCursor(const TABSCursor& cursor, const std::string& name) {
  if (name.empty()) return -1;
  const int32_t table_no = cursor.TableFieldDefs.IndexOfName(name);
  if (table_no >= 0) return table_no;
  const int32_t visible_no = cursor.VisibleFieldDefs.IndexOfName(name);
  return visible_no >= 0 ? cursor.VisibleFieldDefs.GetItem(visible_no).FieldNoReference : -1;
}

int32_t TABSExprNodeField::ResolveInCursor(const TABSCursor& cursor) const {
  const int32_t field_no = FindInCursor(cursor, FieldName);
  return field_no >= 0 ? field_no : FindInCursor(cursor, LinkName);
}

bool TABSExprNodeField::ResolveInAO(IAlgebraOperator& op) {
  int32_t count = 0;
  if (auto* row = ExactTypeCast<TABSEnclosingRow>(&op)) {
    // A row answers alike whatever the options.
    found_ = FoundInRow(*row);
    count = static_cast<int32_t>(found_.size());
  } else {
    found_.clear();
    count = op.FindFields(FieldName, TableName,
                          {.SkipHidden = HiddenOption, .KeepHidden = true, .Unhide = !HiddenOption}, &found_);
  }
  if (count < 1 || found_.empty()) return false;
  FieldNo = found_.front();
  LinkName = op.GetLinkName(FieldNo);
  Offset = 0;
  DataType = op.GetFieldType(FieldNo);
  BaseType = AdvancedTypeToBaseType(DataType);
  DataSize = op.GetFieldSize(FieldNo);
  Precision = op.GetFieldPrecision(FieldNo);
  return true;
}

const std::vector<int32_t>& TABSExprNodeField::FoundInRow(TABSEnclosingRow& row) {
  if (row_asked_ != row.Serial()) {
    // Asked while the row records, the name is recorded then; a later ask
    // of the same row would find it recorded.
    row_found_.clear();
    row.FindFields(FieldName, TableName, {}, &row_found_);
    row_asked_ = row.Serial();
  }
  return row_found_;
}

bool TABSExprNodeField::InFurtherRow(IAlgebraOperator* op) {
  auto* row = ExactTypeCast<TABSEnclosingRow>(op);
  if (row == nullptr) return false;
  const std::vector<int32_t>& columns = FoundInRow(*row);
  return columns.size() == 1 && TABSEnclosingRow::IsFurther(columns.front());
}

void TABSExprNodeField::AssignAO(IAlgebraOperator* first, IAlgebraOperator* second, TABSCursor* outer_cursor) {
  Cursor = nullptr;
  RecordBuffer = nullptr;
  // An earlier binding must not pass for this one.
  AO = nullptr;
  // A reference the placement found only in the enclosing query reads the
  // enclosing row even where a column of this query has the same name: from
  // the enclosing cursor's record when there is one.
  if (IsOuter && outer_cursor != nullptr && !InFurtherRow(second)) {
    AssignCursor(outer_cursor, second, outer_cursor);
  } else if (IsOuter && second != nullptr && ResolveInAO(*second)) {
    AO = second;
  }
  if (AO == nullptr && Cursor == nullptr) {
    if (first != nullptr && ResolveInAO(*first)) {
      AO = first;
    } else if (second != nullptr && ResolveInAO(*second)) {
      AO = second;
    } else if (IsOuter) {
      AssignCursor(outer_cursor, second, outer_cursor);
    }
  }
  if (AO == nullptr && Cursor == nullptr) {
    throw EABSException(kNotFoundAtAOCode, "Field '%s' not found", {TableName + "." + FieldName});
  }
}

void TABSExprNodeField::AssignCursor(TABSCursor* cursor, IAlgebraOperator* op, TABSCursor* outer_cursor) {
  if (cursor == nullptr) throw EABSException(kNilCursorCode, "Value is Null");
  if (op != nullptr) AO = nullptr;
  if (outer_cursor != nullptr) Cursor = nullptr;
  if (!IsOuter) {
    AO = nullptr;
    Cursor = nullptr;
    if (const int32_t field_no = ResolveInCursor(*cursor); field_no >= 0) {
      FieldNo = field_no;
      Cursor = cursor;
    } else if (outer_cursor != nullptr) {
      if (const int32_t outer_no = ResolveInCursor(*outer_cursor); outer_no >= 0) {
        FieldNo = outer_no;
        Cursor = outer_cursor;
      }
    }
  } else {
    // A column of a query further out is no column of the enclosing cursor,
    // whatever its name.
    const int32_t outer_no = outer_cursor != nullptr && !InFurtherRow(op) ? ResolveInCursor(*outer_cursor) : -1;
    if (outer_no >= 0) {
      FieldNo = outer_no;
      Cursor = outer_cursor;
    } else if (op != nullptr && ResolveInAO(*op)) {
      AO = op;
    } else {
      return;  // an outer reference that a later binding resolves
    }
  }
  if (Cursor == nullptr && AO == nullptr) throw EABSException(kFieldNotFoundCode, "Field '%s' not found", {FieldName});
  if (Cursor != nullptr) {
    const TABSFieldDef& field = Cursor->TableFieldDefs.GetItem(FieldNo);
    Offset = field.BufferOffset;
    DataType = field.AdvancedFieldType;
    BaseType = field.BaseFieldType;
    DataSize = field.FieldSize;
    buffer_size_ = field.ValueSize();
    AssignRecordBuffer(Cursor->CurrentRecordBuffer, IsOuter ? 1 : 0);
  }
}

void TABSExprNodeField::AssignRecordBuffer(uint8_t* record_buffer, uint8_t side) {
  if ((side != 0) == IsOuter) RecordBuffer = record_buffer;
}

TABSVariant& TABSExprNodeField::GetValue() {
  Value.SetNull();
  if (RecordBuffer == nullptr) {
    if (AO == nullptr || FieldNo < 0) throw EABSException(kNotAssignedCode, "Dataset and AO not assigned");
    AO->GetFieldValue(Value, FieldNo, true);
    return Value;
  }
  // A buffer given to a reference that nothing resolved has no field to read.
  if (FieldNo < 0) throw EABSException(kNotAssignedCode, "Dataset and AO not assigned");
  if (GetBit(FieldNo, RecordBuffer)) return Value;
  if (BaseType == btMemo || BaseType == btWideMemo) {
    ReadMemo();
  } else {
    // The size is the field's in the buffer, never one read from the data;
    // a VARBYTES value ends at its last non-zero byte within it.
    const uint8_t* value = RecordBuffer + Offset;
    Value.SetBuffer(value, BaseType == btVarBytes ? VarBytesLength(value, buffer_size_) : buffer_size_, BaseType,
                    CopyMode::Copy);
  }
  return Value;
}

std::unique_ptr<TABSStream> TABSExprNodeField::OpenMemoStream(TABSLocalCursor& cursor) {
  if (cursor.TableData() == nullptr) ThrowNilPointer(kMemoWithoutCursorCode);
  return OpenBlobForReading(cursor, FieldNo);
}

void TABSExprNodeField::ReadMemo() {
  auto* cursor = dynamic_cast<TABSLocalCursor*>(Cursor);
  if (cursor == nullptr || cursor->TableData() == nullptr) ThrowNilPointer(kMemoWithoutCursorCode);
  // What the storage fetched for the buffer is released on every path.
  TABSFetchedRecordBlobs fetched(*cursor, RecordBuffer);
  std::unique_ptr<TABSStream> stream;
  {
    TABSRecordBufferScope shown(*cursor, RecordBuffer);
    stream = OpenMemoStream(*cursor);
  }
  if (stream == nullptr) return;
  const int64_t size = stream->Size();
  stream->Seek(0, SeekOrigin::Beginning);
  if (BaseType == btWideMemo) {
    std::u16string text(static_cast<size_t>(size / 2), u'\0');
    stream->ReadBuffer(text.data(), static_cast<int32_t>(text.size() * 2));
    Value.SetAsWideString(text);
  } else {
    std::string text(static_cast<size_t>(size), '\0');
    stream->ReadBuffer(text.data(), static_cast<int32_t>(text.size()));
    Value.SetAsString(text);
  }
}

TABSAdvancedType TABSExprNodeField::GetDataType() {
  TABSAdvancedType type = atUnknown;
  if (Cursor != nullptr) {
    type = Cursor->TableFieldDefs.GetItem(FieldNo).AdvancedFieldType;
  } else if (AO != nullptr) {
    type = AO->GetFieldType(FieldNo);
  }
  if (type == atUnknown) throw EABSException(kUnknownTypeCode, "Cannot determine expression type");
  return type;
}

int32_t TABSExprNodeField::CountAtAO(IAlgebraOperator& op, bool hidden_option) {
  found_.clear();
  return op.FindFields(FieldName, TableName, {.SkipHidden = false, .KeepHidden = hidden_option, .Unhide = false},
                       &found_);
}

bool TABSExprNodeField::CanEvaluateAtAO(IAlgebraOperator* op, IAlgebraOperator* outer_op, bool hidden_option,
                                        TABSCursor* outer_cursor) {
  IsOuter = false;
  bool found = op != nullptr && CountAtAO(*op, hidden_option) == 1;
  if (!found && outer_op != nullptr && CountAtAO(*outer_op, hidden_option) == 1) {
    found = true;
    IsOuter = true;
  }
  // A cursor knows no table names: a qualified name is the cursor's only
  // where no enclosing operator names the columns.
  const bool cursor_may_decide = TableName.empty() || outer_op == nullptr;
  if (!found && cursor_may_decide && outer_cursor != nullptr && ResolveInCursor(*outer_cursor) >= 0) {
    found = true;
    IsOuter = true;
  }
  if (found) HiddenOption = hidden_option;
  return found;
}

void TABSExprNodeField::ReplacePseudonyms(std::span<const TABSSelectListItem> items) {
  for (const TABSSelectListItem& item : items) {
    if (item.IsExpression) continue;
    if (platform::UpperCase(FieldName) != platform::UpperCase(item.Alias)) continue;
    if (!TableName.empty() && platform::UpperCase(TableName) != platform::UpperCase(item.TableName)) continue;
    FieldName = item.FieldName;
    TableName = item.TableName;
    // Another name: what a row answered for the old one no longer holds.
    row_asked_ = 0;
    // Once: a column named by another item's alias stays that column.
    return;
  }
}

bool TABSExprNodeField::FieldsInList(std::string_view list) {
  // A column of the enclosing query holds one value for the whole group.
  if (IsOuter) return true;
  std::vector<std::string> names;
  SplitFieldNames(names, list);
  const std::string upper = platform::UpperCase(FieldName);
  for (const std::string& name : names) {
    if (name == upper) return true;
  }
  return false;
}

}  // namespace roz
