// TABSExprNodeField: a reference to one column, read from an algebra
// operator's current row, from a cursor's current record, or straight from
// a raw record buffer (null bitmap, then the fields at their offsets).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/expressions/expr_node.h"

namespace roz {

class TABSEnclosingRow;
class TABSLocalCursor;
class TABSStream;

class TABSExprNodeField : public TABSExprNode {
 public:
  // The table field number of a name in the cursor: among all fields, then
  // among the visible ones; -1 when absent.
  static int32_t FindInCursor(const TABSCursor& cursor, const std::string& name);
  // With a cursor the reference is bound to it at once.
  TABSExprNodeField(TABSCursor* cursor, std::string table_name, std::string field_name);
  ~TABSExprNodeField() override;

  TABSVariant& GetValue() override;
  std::unique_ptr<TABSExprNode> Clone() const override;
  TABSExprNodeField* AsField() noexcept override { return this; }
  // Resolves in the first operator, else the second, else (an outer
  // reference) in the outer cursor; 30197 when nowhere.
  void AssignAO(IAlgebraOperator* first, IAlgebraOperator* second, TABSCursor* outer_cursor) override;
  // 30202 without a cursor, 30115 when the reference resolves nowhere.
  void AssignCursor(TABSCursor* cursor, IAlgebraOperator* op, TABSCursor* outer_cursor) override;
  // Taken only when side equals IsOuter.
  void AssignRecordBuffer(uint8_t* record_buffer, uint8_t side) override;
  TABSAdvancedType GetDataType() override;  // 30284 for type 0
  int32_t GetDataSize() override { return DataSize; }
  bool CanEvaluateAtAO(IAlgebraOperator* op, IAlgebraOperator* outer_op, bool hidden_option,
                       TABSCursor* outer_cursor) override;
  void ReplacePseudonyms(std::span<const TABSSelectListItem> items) override;
  bool FieldsInList(std::string_view list) override;

  TABSCursor* Cursor = nullptr;      // not owned
  IAlgebraOperator* AO = nullptr;    // not owned
  uint8_t* RecordBuffer = nullptr;   // not owned
  std::string TableName;             // as written; may be empty
  std::string FieldName;             // as written
  std::string LinkName;              // the column's name at the operator that resolved it
  int32_t FieldNo = -1;              // table field or operator column; -1 unresolved
  int32_t Offset = 0;                // of the field's data in a record buffer
  TABSAdvancedType DataType = atUnknown;
  TABSBaseType BaseType = btUnknown;
  int32_t DataSize = 0;              // the declared size of the column
  int32_t Precision = 0;
  bool IsOuter = false;
  bool HiddenOption = false;

 protected:
  // The stream over the field's BLOB in the record that the cursor's
  // current buffer holds (the node's own buffer while it is called).
  virtual std::unique_ptr<TABSStream> OpenMemoStream(TABSLocalCursor& cursor);

 private:
  // FieldName, then LinkName.
  int32_t ResolveInCursor(const TABSCursor& cursor) const;
  bool ResolveInAO(IAlgebraOperator& op);
  // Whether op is an enclosing row that finds this column in the query
  // around the enclosing one.
  bool InFurtherRow(IAlgebraOperator* op);
  // The columns the enclosing row finds for the name. A kept plan binds
  // its conditions to the current outer row at every run, and the row's
  // answer for a name never changes: it is asked once per row.
  const std::vector<int32_t>& FoundInRow(TABSEnclosingRow& row);
  // How many columns of the operator the reference names, as the push-down
  // test counts them.
  int32_t CountAtAO(IAlgebraOperator& op, bool hidden_option);
  void ReadMemo();

  int32_t buffer_size_ = 0;  // bytes of the field in a record buffer
  std::vector<int32_t> found_;
  // The last enclosing row asked for the name (by its serial: a row made
  // later at the same address is another row; 0 none) and its answer.
  uint64_t row_asked_ = 0;
  std::vector<int32_t> row_found_;
};

}  // namespace roz
