// TABSExprNodeAggregate: SUM, AVG, MIN, MAX, COUNT and COUNT(*) over the rows
// of one group.
//
// SUM starts from its declared type, so integer sums add in 64 bits and do
// not wrap at the argument's width. AVG keeps its running sum apart from the
// value it gives, so it can be read any number of times. A DISTINCT
// aggregate keeps the values of the group it has taken, ordered as sorting
// orders them (case-sensitive, NULL first), and takes each only once.
#include <memory>
#include <set>
#include <string>

#include "engine/core/errors/exception.h"
#include "engine/core/values/variant_compare.h"
#include "engine/sql/expressions/algebra_operator.h"
#include "engine/sql/expressions/function_nodes.h"

namespace roz {

namespace {

// Folds the rows of a group into one value. ResetAggregate empties the running state,
// AccumulateAggregate takes in the current row by evaluating child 0, and GetValue turns the state
// into the result. SUM, MIN and MAX build up directly in Value, while AVG and the counts work in
// Sum and RowCount and write Value only when read. GetDataType also steers the computation,
// because the first value of a SUM is stored in the type it declares.
constexpr int32_t kSumNotNumericCode = 30132;
constexpr int32_t kAvgNotNumericCode = 30133;
constexpr int32_t kUnknownAggregateCode = 30134;
constexpr std::string_view kNotNumeric = "Not numeric argument in numeric operator '%s'";

// Types outside this list are summed as atLargeInt, so a SUM over atSmallInt declares atLargeInt
// while one over atCurrency stays atCurrency.
bool KeepsOwnTypeInSum(TABSAdvancedType type) {
  return type == atSingle || type == atFloat || type == atExtended || type == atCurrency;
}

}  // namespace

class TABSExprNodeAggregate::DistinctSet {
 public:
  // The set owns its values through pointers, yet is_transparent and the mixed overloads let
  // find() take a plain TABSVariant. A repeated value is thus recognised without first allocating
  // a copy of it.
  struct Less {
    using is_transparent = void;
    static int Order(const TABSVariant& a, const TABSVariant& b) {
      return CompareTypedValuesSigned({a.Data(), a.DataSize(), a.BaseType(), a.IsNull()},
                                      {b.Data(), b.DataSize(), b.BaseType(), b.IsNull()}, -1,
                                      platform::CaseSensitivity::Sensitive);
    }
    bool operator()(const std::unique_ptr<TABSVariant>& a, const std::unique_ptr<TABSVariant>& b) const {
      return Order(*a, *b) < 0;
    }
    bool operator()(const TABSVariant& a, const std::unique_ptr<TABSVariant>& b) const { return Order(a, *b) < 0; }
    bool operator()(const std::unique_ptr<TABSVariant>& a, const TABSVariant& b) const { return Order(*a, b) < 0; }
  };
  std::set<std::unique_ptr<TABSVariant>, Less> Values;
};

TABSExprNodeAggregate::TABSExprNodeAggregate(uint8_t op, bool distinct)
    : TABSExprNode(op, TCaseInsensitive::No, TPartialCompare::No), Distinct(distinct) {}

// Defaulted here rather than in the class, because deleting the set needs DistinctSet to be a
// complete type, which it is only in this file.
TABSExprNodeAggregate::~TABSExprNodeAggregate() = default;

std::unique_ptr<TABSExprNode> TABSExprNodeAggregate::Clone() const {
  auto copy = std::make_unique<TABSExprNodeAggregate>(Operator, Distinct);
  CopyBaseTo(*copy);
  return copy;
}

// Returns true if the value was not yet in the group's set, and adds it. The set is made on first
// use, so aggregates that never ask carry none.
bool TABSExprNodeAggregate::FirstTimeMet(const TABSVariant& value) {
  if (distinct_ == nullptr) distinct_ = std::make_unique<DistinctSet>();
  auto& values = distinct_->Values;
  if (values.find(value) != values.end()) return false;
  // The argument's variant belongs to the child node and may be rewritten for the next row, so the
  // set keeps its own copy.
  auto kept = std::make_unique<TABSVariant>();
  kept->Assign(value, CopyMode::Copy);
  values.insert(std::move(kept));
  return true;
}

// Must run between groups, or the next group would go on from the old sum and count and skip
// values the old one had taken. The set object itself stays for reuse.
void TABSExprNodeAggregate::ResetAggregate() {
  RowCount = 0;
  Value.SetNull();
  if (Operator == doAVG) Sum.SetNull();
  if (distinct_ != nullptr) distinct_->Values.clear();
}

void TABSExprNodeAggregate::AccumulateAggregate() {
  // Read where the argument left it: nothing below changes it.
  const bool has_argument = ChildCount() > 0 && Child(0) != nullptr;
  const TABSVariant& v = has_argument ? Child(0)->GetValue() : no_argument_;
  // A repeated value cannot change a minimum or maximum, and COUNT(*) counts rows rather than
  // values, so these skip the cost of the set.
  const bool counts_distinct = Distinct && Operator != doMIN && Operator != doMAX && Operator != doCOUNTALL;
  switch (Operator) {
    case doSUM:
      // NULL is passed over before the type check and the set, so it raises no error and a group
      // of NULLs only leaves the sum NULL.
      if (v.IsNull()) return;
      if (!v.IsNumeric()) throw EABSException(kSumNotNumericCode, kNotNumeric, {std::string("SUM")});
      if (counts_distinct && !FirstTimeMet(v)) return;
      // A NULL Value marks that no value has been summed yet. The first one fixes the type for
      // those that follow: two INTEGER values of 2000000000 start as btLargeInt and reach
      // 4000000000.
      if (Value.IsNull()) {
        const TABSBaseType declared = AdvancedTypeToBaseType(GetDataType());
        if (declared == btLargeInt && IsIntegerBaseType(v.BaseType())) {
          // Widened exactly in place: a cast would take a block per group.
          if (Value.BaseType() != btLargeInt) Value.Clear(btLargeInt);
          Value.SetAsInt64(v.GetAsInt64());
        } else {
          CopyValueInto(Value, v);
          Value.ConvertTo(declared);
        }
      } else {
        Value.Add(v);
      }
      return;
    case doAVG:
      if (v.IsNull()) return;
      if (!v.IsNumeric()) throw EABSException(kAvgNotNumericCode, kNotNumeric, {std::string("AVG")});
      if (counts_distinct && !FirstTimeMet(v)) return;
      if (Sum.IsNull()) {
        CopyValueAs(Sum, v, btFloat);
      } else {
        Sum.Add(v);
      }
      // Counts only the values added to Sum, so NULLs and skipped duplicates do not enter the
      // divisor.
      ++RowCount;
      return;
    case doMIN:
    case doMAX:
      if (v.IsNull()) return;
      if (Value.IsNull()) {
        CopyValueInto(Value, v);
        return;
      }
      // Only a strictly smaller or greater value replaces the one held, so among equals the first
      // stays. Case is ignored here, unlike in the DISTINCT set: after 'ABC', 'abc' changes
      // nothing.
      if (v.Compare(Value, CompareResultForm::Raw, platform::CaseSensitivity::Insensitive, PrefixMatch::No) ==
          (Operator == doMIN ? kCompareLess : kCompareGreater)) {
        CopyValueInto(Value, v);
      }
      return;
    case doCOUNT:
      if (v.IsNull()) return;
      if (counts_distinct && !FirstTimeMet(v)) return;
      ++RowCount;
      return;
    case doCOUNTALL:
      ++RowCount;
      return;
    default:
      throw EABSException(kUnknownAggregateCode, "Unknown operator: '%s'", {std::string(GetOperatorName(Operator))});
  }
}

TABSVariant& TABSExprNodeAggregate::GetValue() {
  switch (Operator) {
    case doAVG:
      // With no value taken the average is a NULL of type btFloat, which also avoids dividing by
      // zero. Otherwise 1, 2 and 6 give 9 / 3 = 3.0.
      if (RowCount == 0 || Sum.IsNull()) {
        SetNullOfType(Value, btFloat);
      } else {
        Value.SetAsDouble(Sum.GetAsDouble() / static_cast<double>(RowCount));
      }
      break;
    case doCOUNT:
    case doCOUNTALL:
      // An empty group gives 0 here, not NULL.
      Value.SetAsInt32(RowCount);
      break;
    default:
      break;
  }
  return Value;
}

TABSAdvancedType TABSExprNodeAggregate::GetDataType() {
  TABSExprNode* argument = ChildCount() > 0 ? Child(0) : nullptr;
  switch (Operator) {
    case doSUM: {
      if (argument == nullptr) return atUnknown;
      const TABSAdvancedType type = argument->GetDataType();
      return KeepsOwnTypeInSum(type) ? type : atLargeInt;
    }
    case doAVG:
      return atFloat;
    case doMIN:
    case doMAX:
      return argument == nullptr ? atUnknown : argument->GetDataType();
    default:
      // Both counts are atInteger, matching the SetAsInt32 in GetValue.
      return atInteger;
  }
}

int32_t TABSExprNodeAggregate::GetDataSize() {
  // MIN and MAX return one of the argument's own values, so the result needs the argument's size.
  if ((Operator == doMIN || Operator == doMAX) && ChildCount() > 0 && Child(0) != nullptr) {
    return Child(0)->GetDataSize();
  }
  return TABSExprNode::GetDataSize();
}

bool TABSExprNodeAggregate::CanEvaluateAtAO(IAlgebraOperator* op, IAlgebraOperator* outer_op, bool /*hidden_option*/,
                                            TABSCursor* outer_cursor) {
  // Elsewhere there is no group to accumulate over, so any operator that does not group is refused
  // before the base class checks the rest.
  if (op == nullptr || !op->IsGrouping()) return false;
  return TABSExprNode::CanEvaluateAtAO(op, outer_op, false, outer_cursor);
}

}  // namespace roz
