/*
 * Supplies the default behaviour of an expression node: it takes ownership of the operands and
 * answers the tree-wide calls mostly by handing them to each non-null child. Answers are combined
 * on the way back: one aggregated child makes the node aggregated, while evaluation at an operator
 * needs the consent of all children. The index and join questions answer no here, so a node kind
 * takes part in them only by overriding. GetValue has no default and throws, and Clone with
 * CopyBaseTo gives deep copies.
 */
#include "engine/sql/expressions/expr_node.h"

#include "engine/core/errors/exception.h"
#include "engine/core/values/common_type.h"
#include "platform/os/errors.h"

namespace roz {

namespace {

constexpr int32_t kUnknownNodeTypeCode = 30283;

}  // namespace

TABSExprNode::TABSExprNode(TCaseInsensitive case_insensitive, TPartialCompare partial_compare)
    : CaseInsensitive(case_insensitive == TCaseInsensitive::Yes),
      PartialCompare(partial_compare == TPartialCompare::Yes) {}

TABSExprNode::TABSExprNode(uint8_t op, TCaseInsensitive case_insensitive, TPartialCompare partial_compare)
    : TABSExprNode(case_insensitive, partial_compare) {
  Operator = op;
}

TABSExprNode::TABSExprNode(uint8_t op, std::unique_ptr<TABSExprNode> child1, TCaseInsensitive case_insensitive,
                           TPartialCompare partial_compare)
    : TABSExprNode(op, case_insensitive, partial_compare) {
  Children.push_back(std::move(child1));
}

TABSExprNode::TABSExprNode(uint8_t op, std::unique_ptr<TABSExprNode> child1, std::unique_ptr<TABSExprNode> child2,
                           TCaseInsensitive case_insensitive, TPartialCompare partial_compare)
    : TABSExprNode(op, case_insensitive, partial_compare) {
  Children.reserve(2);
  Children.push_back(std::move(child1));
  Children.push_back(std::move(child2));
}

TABSExprNode::TABSExprNode(uint8_t op, std::unique_ptr<TABSExprNode> child1, std::unique_ptr<TABSExprNode> child2,
                           std::unique_ptr<TABSExprNode> child3, TCaseInsensitive case_insensitive,
                           TPartialCompare partial_compare)
    : TABSExprNode(op, case_insensitive, partial_compare) {
  Children.reserve(3);
  Children.push_back(std::move(child1));
  Children.push_back(std::move(child2));
  Children.push_back(std::move(child3));
}

TABSExprNode::~TABSExprNode() = default;

// Builds a plain TABSExprNode, whose GetValue throws. A derived kind that should still evaluate
// after being copied has to override this, make its own class and then call CopyBaseTo.
std::unique_ptr<TABSExprNode> TABSExprNode::Clone() const {
  auto copy = std::make_unique<TABSExprNode>(Operator, TCaseInsensitive(CaseInsensitive), TPartialCompare(PartialCompare));
  CopyBaseTo(*copy);
  return copy;
}

void TABSExprNode::CopyBaseTo(TABSExprNode& target) const {
  target.Operator = Operator;
  target.CaseInsensitive = CaseInsensitive;
  target.PartialCompare = PartialCompare;
  target.TreeHeight = TreeHeight;
  target.Value.Assign(Value, CopyMode::Copy);
  // Emptied first, so a target whose constructor already added children does not end up with both
  // sets.
  target.Children.clear();
  target.Children.reserve(Children.size());
  // A null entry is copied as null, which keeps the child positions of the copy equal to the
  // original's.
  for (const auto& child : Children) target.Children.push_back(child ? child->Clone() : nullptr);
}

void TABSExprNode::Prepare() {
  for (auto& child : Children) {
    if (child) child->Prepare();
  }
}

TABSVariant& TABSExprNode::GetValue() { throw platform::EAbstractError(); }

void TABSExprNode::CalculateRowValues() {}

TABSVariant* TABSExprNode::GetRowValue(int32_t /*column*/) { return nullptr; }

// Stops at the first aggregated child. A node without children answers false, so an aggregate has
// to report itself by overriding.
bool TABSExprNode::IsAggregated() {
  for (auto& child : Children) {
    if (child && child->IsAggregated()) return true;
  }
  return false;
}

bool TABSExprNode::IsCountAll() { return false; }

void TABSExprNode::ResetAggregate() {
  for (auto& child : Children) {
    if (child) child->ResetAggregate();
  }
}

void TABSExprNode::AccumulateAggregate() {
  for (auto& child : Children) {
    if (child) child->AccumulateAggregate();
  }
}

// Unlike ResetAggregate and AccumulateAggregate, the count is dropped here and not passed down to
// the children.
void TABSExprNode::SetAggregateCount(int32_t /*count*/) {}

void TABSExprNode::AssignAO(IAlgebraOperator* first, IAlgebraOperator* second, TABSCursor* outer_cursor) {
  for (auto& child : Children) {
    if (child) child->AssignAO(first, second, outer_cursor);
  }
}

void TABSExprNode::AssignCursor(TABSCursor* cursor, IAlgebraOperator* op, TABSCursor* outer_cursor) {
  for (auto& child : Children) {
    if (child) child->AssignCursor(cursor, op, outer_cursor);
  }
}

void TABSExprNode::AssignRecordBuffer(uint8_t* record_buffer, uint8_t side) {
  for (auto& child : Children) {
    if (child) child->AssignRecordBuffer(record_buffer, side);
  }
}

// Folds the child types from left to right through GetCommonAdvancedType. A node with no children,
// with null entries only or with a fold that ends in atUnknown throws, so a leaf kind must
// override this.
TABSAdvancedType TABSExprNode::GetDataType() {
  if (Children.empty()) throw EABSException(kUnknownNodeTypeCode, "Cannot determine expression type");
  TABSAdvancedType type = atUnknown;
  bool first = true;
  for (auto& child : Children) {
    if (!child) continue;
    const TABSAdvancedType child_type = child->GetDataType();
    // The first type is taken as it is, since combining it with the initial atUnknown would let
    // that placeholder influence the result.
    type = first ? child_type : GetCommonAdvancedType(type, child_type, CommonTypeUse::Arithmetic);
    first = false;
  }
  if (type == atUnknown) throw EABSException(kUnknownNodeTypeCode, "Cannot determine expression type");
  return type;
}

// Only an addition, concatenation or cast that yields a string has a size here: the sum of its
// children's sizes, so operands of 10 and 20 give 30. Other operators answer 0 before GetDataType
// is asked, which could throw.
int32_t TABSExprNode::GetDataSize() {
  if (Operator != doADD && Operator != doCONCAT && Operator != doCAST) return 0;
  if (!IsStringBaseType(AdvancedTypeToBaseType(GetDataType()))) return 0;
  int32_t size = 0;
  for (auto& child : Children) {
    if (child) size += child->GetDataSize();
  }
  return size;
}

int32_t TABSExprNode::GetPrecision() { return 0; }

// One refusing child is enough to refuse. A node without children agrees, so a kind that depends
// on an operator's columns has to override this.
bool TABSExprNode::CanEvaluateAtAO(IAlgebraOperator* op, IAlgebraOperator* outer_op, bool hidden_option,
                                   TABSCursor* outer_cursor) {
  for (auto& child : Children) {
    if (child && !child->CanEvaluateAtAO(op, outer_op, hidden_option, outer_cursor)) return false;
  }
  return true;
}

bool TABSExprNode::CanUseIndexColumn(int32_t /*column_position*/, int32_t /*previous_operator*/,
                                     int32_t /*index_id*/, const TABSIndexDef& /*index_def*/) {
  return false;
}

void TABSExprNode::CreateScanCondition(TABSScanSearchConditionArray& /*conditions*/,
                                       const TABSIndexDef& /*index_def*/, IExpression& /*owner*/) {}

bool TABSExprNode::AddToScanCondition(TABSScanSearchCondition& /*condition*/, const TABSIndexDef& /*index_def*/,
                                      IExpression& /*owner*/) {
  return false;
}

bool TABSExprNode::RefreshScanKey(TABSScanSearchCondition& /*condition*/, int32_t /*position*/,
                                  const TABSIndexDef& /*index_def*/, int32_t /*session_id*/) {
  return false;
}

bool TABSExprNode::IsJoinCondition(IAlgebraOperator* /*first*/, IAlgebraOperator* /*second*/) { return false; }

void TABSExprNode::ReplacePseudonyms(std::span<const TABSSelectListItem> items) {
  for (auto& child : Children) {
    if (child) child->ReplacePseudonyms(items);
  }
}

// A childless node answers true, so a kind that names a field itself must override this for its
// name to be tested at all.
bool TABSExprNode::FieldsInList(std::string_view list) {
  for (auto& child : Children) {
    if (child && !child->FieldsInList(list)) return false;
  }
  return true;
}

}  // namespace roz
