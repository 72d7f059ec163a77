// TABSEnclosingRow: the row of an enclosing query as a correlated subquery
// sees it, standing in for the operator the subquery is bound to.
//
// Before that operator runs, its inputs can still tell which column a
// qualified name means, and a column found then is kept visible, so that
// the work tables it passes through hold it. Once its inputs have run they
// are gone and their columns answer to no table name; the subquery is
// planned again for every outer row, so each name is looked up once, while
// recording, and answered from that record afterwards. Values are read
// from the operator's current row.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/sql/expressions/algebra_operator.h"

namespace roz {

class TABSEnclosingRow : public IAlgebraOperator {
 public:
  explicit TABSEnclosingRow(IAlgebraOperator& op) : op_(op) {}

  // While recording, names are looked up in the operator; afterwards only
  // the recorded answers are given.
  void StopRecording() noexcept { recording_ = false; }
  IAlgebraOperator& Operator() const noexcept { return op_; }

  int32_t FindFields(std::string_view field_name, std::string_view table_name, TFindFieldsOptions options,
                     std::vector<int32_t>* result_list) override;
  std::string GetLinkName(int32_t field_no) const override { return op_.GetLinkName(field_no); }
  TABSAdvancedType GetFieldType(int32_t field_no) const override { return op_.GetFieldType(field_no); }
  int32_t GetFieldSize(int32_t field_no) const override { return op_.GetFieldSize(field_no); }
  int32_t GetFieldPrecision(int32_t field_no) const override { return op_.GetFieldPrecision(field_no); }
  void GetFieldValue(TABSVariant& value, int32_t field_no, bool allow_hidden) override;
  // A condition is never placed in the enclosing query from inside.
  void AddCondition(std::unique_ptr<TABSExpression> condition) override;

 private:
  IAlgebraOperator& op_;
  bool recording_ = true;
  std::map<std::string, std::vector<int32_t>> found_;  // qualifier "." name, upper-cased
};

}  // namespace roz
