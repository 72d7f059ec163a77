// TABSExprNodeComparison (=, <>, >, <, >=, <=, plain or quantified) and
// TABSExprNodeBoolean (NOT, AND, OR, IN, EXISTS, BETWEEN, LIKE, IS NULL and
// their negations): the nodes that give truth values, three-valued.
#pragma once

#include <memory>
#include <string>

#include "engine/sql/expressions/expr_node.h"
#include "engine/sql/expressions/in_value_set.h"

namespace roz {

class TABSExprNodeField;

// TABSExprNodeComparison::Quantifier.
inline constexpr uint8_t kQuantifierNone = 0;
inline constexpr uint8_t kQuantifierAll = 1;
inline constexpr uint8_t kQuantifierAny = 2;

class TABSExprNodeComparison final : public TABSExprNode {
 public:
  TABSExprNodeComparison(uint8_t op, std::unique_ptr<TABSExprNode> left, std::unique_ptr<TABSExprNode> right,
                         bool strict, TCaseInsensitive case_insensitive, TPartialCompare partial_compare);
  // Quantified: the right child is the subquery node.
  TABSExprNodeComparison(uint8_t op, std::unique_ptr<TABSExprNode> left, std::unique_ptr<TABSExprNode> subquery,
                         uint8_t quantifier, bool strict, TCaseInsensitive case_insensitive,
                         TPartialCompare partial_compare);

  // A wide text constant compared with a non-wide text field is made a
  // plain text once here instead of on every row.
  void Prepare() override;
  TABSVariant& GetValue() override;
  bool CanUseIndexColumn(int32_t column_position, int32_t previous_operator, int32_t session_id,
                         const TABSIndexDef& index_def) override;
  void CreateScanCondition(TABSScanSearchConditionArray& conditions, const TABSIndexDef& index_def,
                           IExpression& owner) override;
  bool AddToScanCondition(TABSScanSearchCondition& condition, const TABSIndexDef& index_def,
                          IExpression& owner) override;
  bool RefreshScanKey(TABSScanSearchCondition& condition, int32_t position, const TABSIndexDef& index_def,
                      int32_t session_id) override;
  // An equality of two plain field references, one in each operator; a
  // name known more than once to the two raises 10404 (left) or 10405.
  bool IsJoinCondition(IAlgebraOperator* first, IAlgebraOperator* second) override;
  std::unique_ptr<TABSExprNode> Clone() const override;

  // Strict: a null operand makes every comparison False.
  bool Strict = true;
  uint8_t Quantifier = kQuantifierNone;

 private:
  // The key RefreshScanKey fits, kept: a kept plan refreshes it at every
  // run of a correlated query, and a warm holder takes the next key in
  // place.
  TABSVariant refresh_key_;
};

class TABSExprNodeBoolean final : public TABSExprNode {
 public:
  TABSExprNodeBoolean(uint8_t op, std::string escape_text, TCaseInsensitive case_insensitive,
                      TPartialCompare partial_compare);

  TABSVariant& GetValue() override;
  // An IN list of constants binds and prepares only its tested value: a
  // constant reads no record, and a long list walked per row costs what
  // the set saves.
  void Prepare() override;
  void AssignRecordBuffer(uint8_t* record_buffer, uint8_t side) override;
  // IS NULL and IS NOT NULL of a field of the scanned table narrow a scan,
  // IN of one to its values, BETWEEN of one to its bounds.
  bool CanUseIndexColumn(int32_t column_position, int32_t previous_operator, int32_t session_id,
                         const TABSIndexDef& index_def) override;
  void CreateScanCondition(TABSScanSearchConditionArray& conditions, const TABSIndexDef& index_def,
                           IExpression& owner) override;
  bool AddToScanCondition(TABSScanSearchCondition& condition, const TABSIndexDef& index_def,
                          IExpression& owner) override;
  bool RefreshScanKey(TABSScanSearchCondition& condition, int32_t position, const TABSIndexDef& index_def,
                      int32_t session_id) override;
  std::unique_ptr<TABSExprNode> Clone() const override;

  // LIKE's escape character as written; empty when none.
  std::string EscapeText;

 private:
  void SetNullResult() noexcept;
  void SetResult(bool value) { Value.SetAsBoolean(value ? 1 : 0); }
  // The node's own result, read back: -1 null, 0 false, 1 true.
  int ChildTruth(TABSExprNode& child);
  void EvaluateIn();
  // An IN over an integer column: an equality with each of its values,
  // one key per value; the IN itself is still tested on each row found.
  void CreateInScanCondition(TABSScanSearchConditionArray& conditions, const TABSIndexDef& index_def);
  // A BETWEEN: a lower and an upper bound, each a half of one range.
  void CreateBetweenScanConditions(TABSScanSearchConditionArray& conditions, const TABSIndexDef& index_def,
                                   IExpression& owner);
  bool InList(TABSVariant& tested);
  // IN or NOT IN over a list whose values are all constants.
  bool ListOfConstants();
  // The list's values as a sorted set, where the list is long enough and
  // all constants; made again when a constant took a new value. Null when
  // the list is tested item by item.
  TInValueSet* ValueSet();
  void EvaluateLike();
  void EvaluateBetween();

  TABSVariant Scratch{btLogical};
  std::u16string wide_escape_;
  bool wide_escape_ready_ = false;
  // -1 not yet looked at, 0 not a list of constants, 1 one; told for the
  // children counted then.
  int8_t in_list_of_constants_ = -1;
  int32_t in_list_children_ = -1;
  uint64_t in_set_generation_ = 0;
  std::unique_ptr<TInValueSet> in_set_;
  // The key RefreshScanKey fits for a BETWEEN's bound, kept as the
  // comparison keeps its own.
  TABSVariant refresh_key_;
};

}  // namespace roz
