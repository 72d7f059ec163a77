// TABSExprNode: the base of every expression node. A node owns its
// operands and one value holder, which every evaluation writes and returns.
//
// The virtual operations keep one fixed order; the whole-tree protocols
// (binding, aggregation, push-down, index scans) call the same operation
// on every node, and the base passes it on to the children.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/services/sql_services.h"
#include "engine/core/values/data_types.h"
#include "engine/core/values/variant.h"
#include "engine/sql/expressions/operator_codes.h"

namespace roz {

class IAlgebraOperator;
class IExpression;
class ISubqueryOperand;
class TABSCursor;
class TABSExprNodeConst;
class TABSExprNodeField;
class TABSExprNodeSubquery;
class TABSIndexDef;
class TABSScanSearchCondition;
class TABSScanSearchConditionArray;
struct TABSSelectListItem;

// String comparisons made by the node ignore case; string equality is
// tested on the right operand's length only.
enum class TCaseInsensitive : bool { No = false, Yes = true };
enum class TPartialCompare : bool { No = false, Yes = true };

class TABSExprNode : public IExpressionNode {
 public:
  TABSExprNode(TCaseInsensitive case_insensitive, TPartialCompare partial_compare);
  TABSExprNode(uint8_t op, TCaseInsensitive case_insensitive, TPartialCompare partial_compare);
  // The children are appended in the order given; null ones are kept as
  // null entries.
  TABSExprNode(uint8_t op, std::unique_ptr<TABSExprNode> child1, TCaseInsensitive case_insensitive,
               TPartialCompare partial_compare);
  TABSExprNode(uint8_t op, std::unique_ptr<TABSExprNode> child1, std::unique_ptr<TABSExprNode> child2,
               TCaseInsensitive case_insensitive, TPartialCompare partial_compare);
  TABSExprNode(uint8_t op, std::unique_ptr<TABSExprNode> child1, std::unique_ptr<TABSExprNode> child2,
               std::unique_ptr<TABSExprNode> child3, TCaseInsensitive case_insensitive,
               TPartialCompare partial_compare);
  ~TABSExprNode() override;
  TABSExprNode(const TABSExprNode&) = delete;
  TABSExprNode& operator=(const TABSExprNode&) = delete;

  // ---- virtual operations ----
  virtual void Prepare();
  virtual TABSVariant& GetValue();  // abstract here
  virtual void CalculateRowValues();
  virtual TABSVariant* GetRowValue(int32_t column);
  virtual bool IsAggregated();
  virtual bool IsCountAll();
  virtual void ResetAggregate();
  virtual void AccumulateAggregate();
  virtual void SetAggregateCount(int32_t count);
  virtual void AssignAO(IAlgebraOperator* first, IAlgebraOperator* second, TABSCursor* outer_cursor);
  virtual void AssignCursor(TABSCursor* cursor, IAlgebraOperator* op, TABSCursor* outer_cursor);
  // Side 0 feeds the references of the query itself, 1 the outer ones.
  virtual void AssignRecordBuffer(uint8_t* record_buffer, uint8_t side);
  virtual TABSAdvancedType GetDataType();
  virtual int32_t GetDataSize();
  virtual int32_t GetPrecision();
  // hidden_option: whether hidden columns count (the statements pass their
  // HAVING flag).
  virtual bool CanEvaluateAtAO(IAlgebraOperator* op, IAlgebraOperator* outer_op, bool hidden_option,
                               TABSCursor* outer_cursor);
  virtual bool CanUseIndexColumn(int32_t column_position, int32_t previous_operator, int32_t session_id,
                                 const TABSIndexDef& index_def);
  // Both leave out a conjunct whose current value the index cannot serve
  // (AddToScanCondition then answers false and leaves the condition as it
  // was); it is tested on every row instead.
  virtual void CreateScanCondition(TABSScanSearchConditionArray& conditions, const TABSIndexDef& index_def,
                                   IExpression& owner);
  virtual bool AddToScanCondition(TABSScanSearchCondition& condition, const TABSIndexDef& index_def,
                                  IExpression& owner);
  virtual bool IsJoinCondition(IAlgebraOperator* first, IAlgebraOperator* second);
  virtual void ReplacePseudonyms(std::span<const TABSSelectListItem> items);
  // list: ";"-separated field names.
  virtual bool FieldsInList(std::string_view list);
  // Writes the key column at `position` of a condition this conjunct was
  // taken into anew from its value now; false when it gives none.
  virtual bool RefreshScanKey(TABSScanSearchCondition& condition, int32_t position, const TABSIndexDef& index_def,
                              int32_t session_id);

  // A deep copy: the node's kind, flags, value and children, with field
  // references bound as the original's. The parser hands out remembered
  // subtrees this way.
  virtual std::unique_ptr<TABSExprNode> Clone() const;

  // The subquery a comparison tests against (IN, EXISTS, ANY, ALL) where
  // this node is one, nil otherwise: asked once per row, so a virtual call
  // rather than a cast.
  virtual ISubqueryOperand* AsSubqueryOperand() noexcept { return nullptr; }
  // The node as a constant or as a subquery, nil otherwise. The walks of a
  // kept statement ask every node at every run; a failing typeid test
  // compares the class names, which cost more than the walk's own work.
  virtual TABSExprNodeConst* AsConstant() noexcept { return nullptr; }
  virtual TABSExprNodeSubquery* AsSubquery() noexcept { return nullptr; }
  // The node as a field reference, nil otherwise: asked of both sides of a
  // comparison each time a correlated subquery's scan takes its keys anew.
  virtual TABSExprNodeField* AsField() noexcept { return nullptr; }

  // ---- tree access ----
  int32_t ChildCount() const noexcept { return static_cast<int32_t>(Children.size()); }
  TABSExprNode* Child(int32_t index) const noexcept { return Children[static_cast<size_t>(index)].get(); }
  void AddChild(std::unique_ptr<TABSExprNode> child) { Children.push_back(std::move(child)); }

  // A null entry appears only while a tree is being edited.
  std::vector<std::unique_ptr<TABSExprNode>> Children;
  uint8_t Operator = doNone;
  TABSVariant Value;
  bool CaseInsensitive = false;
  bool PartialCompare = false;
  // Levels of the subtree this node heads (1 for a leaf), kept by the
  // parser to bound the depth of what it builds.
  int32_t TreeHeight = 1;

 protected:
  // Copies what the base holds (operator, flags, value, height and deep
  // copies of the children) into a fresh node of the same kind.
  void CopyBaseTo(TABSExprNode& target) const;
};

}  // namespace roz
