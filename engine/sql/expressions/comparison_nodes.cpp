#include "engine/sql/expressions/comparison_nodes.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/values/common_type.h"
#include "engine/core/values/integer_key_bounds.h"
#include "engine/core/values/like_match.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/cursor/scan_condition.h"
#include "engine/core/schema/index_def.h"
#include "engine/sql/expressions/algebra_operator.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/expressions/function_nodes.h"
#include "engine/sql/expressions/subquery_operand.h"
#include "platform/text/case_mapping.h"

namespace roz {

namespace {

constexpr int32_t kUnknownComparisonCode = 30117;
constexpr int32_t kUnknownBooleanCode = 30116;
constexpr int32_t kNotStringArgumentCode = 30120;

// The subquery a quantified comparison or EXISTS tests against.
ISubqueryOperand& SubqueryOf(TABSExprNode* node) {
  ISubqueryOperand* subquery = node != nullptr ? node->AsSubqueryOperand() : nullptr;
  if (subquery == nullptr) throw EABSException(kUnknownBooleanCode, "Unknown operator: '%s'", {std::string("subquery")});
  return *subquery;
}

bool IsNarrowTextField(const TABSExprNode* node) {
  const auto* field = dynamic_cast<const TABSExprNodeField*>(node);
  if (field == nullptr) return false;
  return field->DataType == atChar || field->DataType == atString || field->DataType == atGuid;
}

TABSExprNodeField* AsLocalField(TABSExprNode* node) {
  TABSExprNodeField* field = node != nullptr ? node->AsField() : nullptr;
  return field != nullptr && !field->IsOuter ? field : nullptr;
}

// The field of the scanned table a side stands for: the field itself, or
// the field inside UPPER or LOWER (case_function tells which).
TABSExprNodeField* FieldSide(TABSExprNode* node, uint8_t& case_function) {
  case_function = doNone;
  if (TABSExprNodeField* field = AsLocalField(node)) return field;
  if (dynamic_cast<TABSExprNodeString*>(node) != nullptr && (node->Operator == doUPPER || node->Operator == doLOWER) &&
      node->ChildCount() == 1) {
    if (TABSExprNodeField* field = AsLocalField(node->Child(0))) {
      case_function = node->Operator;
      return field;
    }
  }
  return nullptr;
}

// A value fixed for a whole scan: a constant, a column of the enclosing
// row, or arithmetic of those (a correlated subquery's b.ID > a.ID + 1
// reaches its table through an index, as b.ID > 5 does).
// Asked of both sides of a conjunct at every scan of a correlated
// subquery's table: the final node classes are told by their exact type.
bool IsValueSide(TABSExprNode* node) {
  if (AsConstNode(node) != nullptr) return true;
  const std::type_info& type = typeid(*node);
  const bool arithmetic =
      type == typeid(TABSExprNodeArithmetic) && (node->Operator == doADD || node->Operator == doNEG || node->Operator == doMUL);
  if (!arithmetic) {
    const TABSExprNodeField* field = node->AsField();
    return field != nullptr && field->IsOuter;
  }
  if (node->ChildCount() == 0) return false;
  for (int32_t i = 0; i < node->ChildCount(); ++i) {
    if (!IsValueSide(node->Child(i))) return false;
  }
  return true;
}

bool IsLargeObject(TABSBaseType type) { return type == btBlob || type == btMemo || type == btWideMemo; }

// Index column at a position, or null past the last one.
const TABSIndexColumn* ColumnAt(const TABSIndexDef& index_def, int32_t position) {
  if (position < 0 || position >= index_def.GetColumnCount()) return nullptr;
  return &index_def.GetColumn(position);
}

// A temporary index made for another owner serves nobody else.
bool ForeignTemporary(const TABSIndexDef& index_def, int32_t session_id) {
  return index_def.Temporary != 0 && index_def.OwnerSessionID != session_id;
}

// The scan code of a comparison with the field on the left, in the order
// of the index column.
TABSSearchConditionKind ScanKind(uint8_t op, bool descending) {
  using Kind = TABSSearchConditionKind;
  switch (op) {
    case doEQ: return Kind::Equal;
    case doGT: return descending ? Kind::Less : Kind::Greater;
    case doLT: return descending ? Kind::Greater : Kind::Less;
    case doGE: return descending ? Kind::LessOrEqual : Kind::GreaterOrEqual;
    case doLE: return descending ? Kind::GreaterOrEqual : Kind::LessOrEqual;
    default: return Kind::None;
  }
}

void CheckScanSides(TABSExprNodeField* field, const TABSIndexDef& index_def, int32_t no_side_code,
                    int32_t no_cursor_code, int32_t no_columns_code) {
  if (field == nullptr) throw EABSException(no_side_code, "Pointer is nil");
  if (field->Cursor == nullptr) throw EABSException(no_cursor_code, "Pointer is nil");
  if (index_def.GetColumnCount() == 0) throw EABSException(no_columns_code, "Invalid index for search");
}

// Writes the value into the key buffer at the field and records the node.
void WriteKey(TABSScanSearchCondition& condition, TABSExprNodeField& field, const TABSVariant* value,
              IExpression& owner, TABSExprNode& node) {
  TABSVariant key;
  if (value == nullptr) {
    key.Clear(field.BaseType);
  } else {
    key.Assign(*value, CopyMode::Copy);
  }
  field.Cursor->SetFieldValue(key, field.FieldNo, TFieldNumbering::Table, condition.KeyBuffer());
  condition.KeyFieldCount += 1;
  condition.AddTakenNode(owner, node);
}


// Whether the column's values, met with a value of the other type, compare
// in the column's own order, which is the index's: a number column met with
// a text compares as text, where 2 lies after 13.
bool OrdersLikeColumn(TABSBaseType column, TABSBaseType value) {
  if (column == value) return true;
  const TABSBaseType common = GetCommonBaseType(column, value, CommonTypeUse::Comparison);
  if (common == column) return true;
  if (IsNumericBaseType(column)) return IsNumericBaseType(common);
  if (IsDateTimeBaseType(column)) return IsDateTimeBaseType(common);
  return IsStringBaseType(column) && IsStringBaseType(common);
}

// The key a comparison's value gives in its field's column, and how the
// index serves the comparison through it. The index holds only values of
// the column's type, so the value is converted; where that changes it, the
// bound moves to keep the rows the comparison itself selects: an index may
// make a query faster, never change its answer.
struct TScanKey {
  enum class Fit : uint8_t {
    Key,       // Key and Operator select the comparison's rows
    Nothing,   // no row meets the comparison
    Unusable,  // the index cannot narrow it; every row is tested
  };
  TScanKey() : Key(own_key_) {}
  // Fits into a holder of the caller's, kept across fits.
  explicit TScanKey(TABSVariant& key) : Key(key) {}
  TScanKey(const TScanKey&) = delete;
  TScanKey& operator=(const TScanKey&) = delete;

  Fit Outcome = Fit::Unusable;
  TABSVariant& Key;
  uint8_t Operator = doNone;

 private:
  TABSVariant own_key_;
};

// A key of the integer column's range in the column's own type: the cursor
// takes it as it is, and a holder kept from fit to fit stays of that type,
// written in place.
void SetIntegerKey(TABSVariant& holder, int64_t key, TABSBaseType column) {
  switch (column) {
    case btShortInt: return holder.SetAsInt8(static_cast<int8_t>(key));
    case btSmallInt: return holder.SetAsInt16(static_cast<int16_t>(key));
    case btInteger: return holder.SetAsInt32(static_cast<int32_t>(key));
    case btByte: return holder.SetAsUInt8(static_cast<uint8_t>(key));
    case btWord: return holder.SetAsUInt16(static_cast<uint16_t>(key));
    case btCardinal: return holder.SetAsUInt32(static_cast<uint32_t>(key));
    default: return holder.SetAsInt64(key);
  }
}

// An integer column met with a number: the keys the comparison selects,
// found exactly (a float bound between two keys, or past the column's
// type, included).
void FitIntegerKey(TABSBaseType column, const TIntegerRange& range, TExtended number, uint8_t op, TScanKey& fit) {
  using Fit = TScanKey::Fit;
  if (std::isnan(number)) return;  // a NaN orders with nothing; each row is tested
  const bool upward = op == doGT || op == doGE;
  const TIntegerKeyBound bound = upward ? LeastKeyAtOrAbove(number, range) : GreatestKeyAtOrBelow(number, range);
  fit.Outcome = Fit::Key;
  fit.Operator = op;
  int64_t key = bound.Key;
  if (op == doEQ) {
    const TIntegerKeyBound from = LeastKeyAtOrAbove(number, range);
    // Between two keys or past the type: no key is equal.
    if (from.Fit == TKeyBoundFit::Nothing || bound.Fit == TKeyBoundFit::Nothing || from.Key != bound.Key) {
      fit.Outcome = Fit::Nothing;
    }
  } else if (op == doGT || op == doGE || op == doLT || op == doLE) {
    // Every key passes: the index cannot narrow it.
    if (bound.Fit == TKeyBoundFit::Everything) {
      fit.Outcome = Fit::Unusable;
      return;
    }
    if (bound.Fit == TKeyBoundFit::Nothing) fit.Outcome = Fit::Nothing;
    // A bound between two keys takes the nearer one in.
    if (static_cast<TExtended>(key) != number) fit.Operator = upward ? doGE : doLE;
  } else {
    fit.Outcome = Fit::Unusable;
    return;
  }
  SetIntegerKey(fit.Key, key, column);
}

// A number as the long double the fit compares, read straight from a value
// of a whole-number type (each of which it holds exactly).
TExtended NumberOf(const TABSVariant& value) {
  switch (value.BaseType()) {
    case btShortInt: return value.GetAsInt8();
    case btSmallInt: return value.GetAsInt16();
    case btInteger: return value.GetAsInt32();
    case btLargeInt: return static_cast<TExtended>(value.GetAsInt64());
    case btByte: return value.GetAsUInt8();
    case btWord: return value.GetAsUInt16();
    case btCardinal: return value.GetAsUInt32();
    default: return value.GetAsExtended();
  }
}

void FitScanKey(const TABSExprNodeField& field, const TABSVariant& value, uint8_t op, bool strict,
                bool case_insensitive, TScanKey& fit) {
  using Fit = TScanKey::Fit;
  if (value.IsNull()) {
    // Only "field = NULL" written as such finds the null keys; any other
    // comparison with a null is never true.
    fit.Outcome = strict ? Fit::Nothing : Fit::Key;
    fit.Key.Clear(field.BaseType);
    fit.Operator = op;
    return;
  }
  if (!OrdersLikeColumn(field.BaseType, value.BaseType())) return;
  if (TIntegerRange range; value.IsNumeric() && IntegerTypeRange(field.BaseType, range)) {
    FitIntegerKey(field.BaseType, range, NumberOf(value), op, fit);
    return;
  }
  uint8_t c = 0;
  try {
    fit.Key.Assign(value, CopyMode::Copy);
    fit.Key.ConvertTo(field.BaseType);
    c = fit.Key.Compare(value, CompareResultForm::Raw,
                        case_insensitive ? platform::CaseSensitivity::Insensitive : platform::CaseSensitivity::Sensitive,
                        PrefixMatch::No);
  } catch (const EABSException&) {
    return;  // a text that is no number
  }
  if (c == 0) {
    fit.Outcome = Fit::Key;
    fit.Operator = op;
  }
}

// The fitted key as the condition's next key column.
void TakeKey(TABSScanSearchCondition& condition, TABSExprNodeField& field, const TScanKey& fit, IExpression& owner,
             TABSExprNode& node) {
  if (fit.Outcome == TScanKey::Fit::Nothing) condition.MatchesNothing = true;
  WriteKey(condition, field, &fit.Key, owner, node);
}

}  // namespace

TABSExprNodeComparison::TABSExprNodeComparison(uint8_t op, std::unique_ptr<TABSExprNode> left,
                                               std::unique_ptr<TABSExprNode> right, bool strict,
                                               TCaseInsensitive case_insensitive, TPartialCompare partial_compare)
    : TABSExprNode(op, std::move(left), std::move(right), case_insensitive, partial_compare), Strict(strict) {
  Value.Clear(btLogical);
}

TABSExprNodeComparison::TABSExprNodeComparison(uint8_t op, std::unique_ptr<TABSExprNode> left,
                                               std::unique_ptr<TABSExprNode> subquery, uint8_t quantifier,
                                               bool strict, TCaseInsensitive case_insensitive,
                                               TPartialCompare partial_compare)
    : TABSExprNodeComparison(op, std::move(left), std::move(subquery), strict, case_insensitive, partial_compare) {
  Quantifier = quantifier;
}

void TABSExprNodeComparison::Prepare() {
  if (ChildCount() != 2) return;
  for (int side = 0; side < 2; ++side) {
    TABSExprNode* field = Child(side);
    auto* constant = AsConstNode(Child(1 - side));
    if (constant != nullptr && IsNarrowTextField(field) && constant->Value.IsWideString()) {
      constant->Value.ConvertTo(btString);
    }
  }
}

TABSVariant& TABSExprNodeComparison::GetValue() {
  if (Quantifier != kQuantifierNone) {
    TABSVariant& probe = Child(0)->GetValue();
    Value.SetAsBoolean(SubqueryOf(Child(1)).QuantifiedCompare(Operator, Quantifier, probe) ? 1 : 0);
    return Value;
  }
  TABSVariant& left = Child(0)->GetValue();
  TABSVariant& right = Child(1)->GetValue();
  const uint8_t r = left.Compare(right, Strict ? CompareResultForm::Raw : CompareResultForm::Folded,
                                 CaseInsensitive ? platform::CaseSensitivity::Insensitive
                                                 : platform::CaseSensitivity::Sensitive,
                                 PartialCompare ? PrefixMatch::Yes : PrefixMatch::No);
  bool result = false;
  switch (Operator) {
    case doEQ: result = r == 0; break;
    case doNE: result = Strict ? (r == 1 || r == 2) : r != 0; break;
    case doGT: result = r == 2; break;
    case doLT: result = r == 1; break;
    case doGE: result = r == 0 || r == 2; break;
    case doLE: result = r == 0 || r == 1; break;
    default:
      throw EABSException(kUnknownComparisonCode, "Unknown operator: '%s'", {std::string(GetOperatorName(Operator))});
  }
  Value.SetAsBoolean(result ? 1 : 0);
  return Value;
}

// The two sides of a conjunct that narrows a scan; false when it has none.
// For an operand order of value then field the operator is turned.
struct TScanSides {
  TABSExprNodeField* Field = nullptr;
  TABSExprNode* Value = nullptr;
  uint8_t Operator = doNone;
};

static bool FindScanSides(TABSExprNodeComparison& node, TScanSides& sides) {
  if (node.ChildCount() != 2 || node.Quantifier != kQuantifierNone) return false;
  int32_t value_index = -1;
  for (int32_t i = 0; i < 2; ++i) {
    if (IsValueSide(node.Child(i))) value_index = i;
  }
  if (value_index < 0) return false;
  uint8_t case_function = doNone;
  TABSExprNodeField* field = FieldSide(node.Child(1 - value_index), case_function);
  if (field == nullptr) return false;
  if (case_function != doNone) {
    auto* constant = dynamic_cast<TABSExprNodeConst*>(node.Child(value_index));
    const bool fits = constant != nullptr &&
                      (case_function == doUPPER ? constant->IsUpperCaseConst() : constant->IsLowerCaseConst());
    if (!fits) return false;
    // The index compares without case, and so does the conjunct then.
    node.CaseInsensitive = true;
  }
  sides.Field = field;
  sides.Value = node.Child(value_index);
  sides.Operator = value_index == 1 ? node.Operator : SwapComparisonOperator(node.Operator);
  return true;
}

// Whether the index column at the position serves "field op value",
// compared with or without case, the value itself aside. A temporary index
// of another owner is the caller's to rule out.
static bool BoundServesColumn(TABSExprNodeField& field, TABSExprNode& value, uint8_t op, bool case_insensitive,
                              bool partial, int32_t column_position, int32_t previous_operator,
                              const TABSIndexDef& index_def) {
  const TABSIndexColumn* column = ColumnAt(index_def, column_position);
  if (column == nullptr || !platform::SameUpperCase(field.FieldName, column->FieldName.str())) return false;
  if (IsLargeObject(field.BaseType)) return false;
  const bool text = IsStringBaseType(field.BaseType);
  if (text && (column->CaseInsensitive != 0) != case_insensitive) return false;
  if (partial) return false;
  if (op == doNE || ScanKind(op, false) == TABSSearchConditionKind::None) return false;
  if (text && value.GetDataSize() >= field.DataSize) return false;
  return column_position == 0 || (previous_operator == 1 && op == doEQ);
}

// Whether the index column at the position serves the conjunct, its
// value aside.
static bool SidesServeColumn(const TABSExprNodeComparison& node, const TScanSides& sides, int32_t column_position,
                             int32_t previous_operator, int32_t session_id, const TABSIndexDef& index_def) {
  if (column_position == 0 && ForeignTemporary(index_def, session_id)) return false;
  return BoundServesColumn(*sides.Field, *sides.Value, sides.Operator, node.CaseInsensitive, node.PartialCompare,
                           column_position, previous_operator, index_def);
}

// A value computed once for the scan must not fail where the rows, had
// they been tested one by one, might never have asked for it.
static bool ComputesForScan(TABSExprNode& value) {
  if (typeid(value) != typeid(TABSExprNodeArithmetic)) return true;
  try {
    value.GetValue();
  } catch (const EABSException&) {
    return false;
  }
  return true;
}

// A value no run changes: a constant not taken from a parameter.
static bool IsLiteral(TABSExprNode& value) {
  const TABSExprNodeConst* constant = AsConstNode(&value);
  return constant != nullptr && constant->Parameter == nullptr;
}

// Appends the index condition "field op value" makes through its fitted
// key; `half` marks one bound of a range.
static void AppendKeyCondition(TABSScanSearchConditionArray& conditions, const TABSIndexDef& index_def,
                               TABSExprNodeField& field, const TScanKey& fit, uint8_t op, bool partial, bool half,
                               IExpression& owner, TABSExprNode& node, TABSExprNode& value) {
  if (index_def.ObjectID == TABSScanSearchCondition::kNoIndex) {
    // The array refuses a condition of no index and no expression.
    conditions.AddCopy(TABSScanSearchCondition());
    return;
  }
  // Built in its place: a copy would allocate its key and lists again at
  // every scan of a correlated subquery's table.
  TABSScanSearchCondition& condition = conditions.AddCondition(nullptr);
  try {
    condition.IndexID = index_def.ObjectID;
    condition.Kind = ScanKind(fit.Operator != doNone ? fit.Operator : op, index_def.GetColumn(0).Descending != 0);
    condition.AllocKeyBuffer(field.Cursor->RecordSize);
    condition.Removable = true;
    condition.Partial = partial;
    condition.HalfOfRange = half;
    condition.FixedKeys = IsLiteral(value);
    TakeKey(condition, field, fit, owner, node);
  } catch (...) {
    conditions.Delete(conditions.Count() - 1);
    throw;
  }
}

// Writes anew the key of "field op value" at `position` of a condition it
// was taken into; false when the value now gives none.
static bool RefitScanKey(TABSScanSearchCondition& condition, int32_t position, TABSExprNodeField& field,
                         TABSExprNode& value_node, uint8_t op, bool strict, bool case_insensitive,
                         const TABSIndexDef& index_def, TABSVariant& holder) {
  // Computed once, as CanUseIndexColumn does: a value that fails leaves
  // the conjunct to be tested on each row.
  const TABSVariant* value = nullptr;
  try {
    value = &value_node.GetValue();
  } catch (const EABSException&) {
    return false;
  }
  TScanKey fit(holder);
  FitScanKey(field, *value, op, strict, case_insensitive, fit);
  if (fit.Outcome == TScanKey::Fit::Unusable) return false;
  if (position == 0) {
    condition.Kind = ScanKind(fit.Operator != doNone ? fit.Operator : op, index_def.GetColumn(0).Descending != 0);
  }
  if (fit.Outcome == TScanKey::Fit::Nothing) condition.MatchesNothing = true;
  field.Cursor->SetFieldValue(fit.Key, field.FieldNo, TFieldNumbering::Table, condition.KeyBuffer());
  return true;
}

bool TABSExprNodeComparison::CanUseIndexColumn(int32_t column_position, int32_t previous_operator, int32_t session_id,
                                               const TABSIndexDef& index_def) {
  TScanSides sides;
  if (!FindScanSides(*this, sides)) return false;
  return SidesServeColumn(*this, sides, column_position, previous_operator, session_id, index_def) &&
         ComputesForScan(*sides.Value);
}

void TABSExprNodeComparison::CreateScanCondition(TABSScanSearchConditionArray& conditions,
                                                 const TABSIndexDef& index_def, IExpression& owner) {
  TScanSides sides;
  FindScanSides(*this, sides);
  CheckScanSides(sides.Field, index_def, 20055, 20054, 20057);
  TScanKey fit;
  FitScanKey(*sides.Field, sides.Value->GetValue(), sides.Operator, Strict, CaseInsensitive, fit);
  if (fit.Outcome == TScanKey::Fit::Unusable) return;
  AppendKeyCondition(conditions, index_def, *sides.Field, fit, sides.Operator, PartialCompare, false, owner, *this,
                     *sides.Value);
}

bool TABSExprNodeComparison::AddToScanCondition(TABSScanSearchCondition& condition, const TABSIndexDef& index_def,
                                                IExpression& owner) {
  TScanSides sides;
  FindScanSides(*this, sides);
  CheckScanSides(sides.Field, index_def, 20055, 20054, 20057);
  TScanKey fit;
  FitScanKey(*sides.Field, sides.Value->GetValue(), sides.Operator, Strict, CaseInsensitive, fit);
  if (fit.Outcome == TScanKey::Fit::Unusable) return false;
  TakeKey(condition, *sides.Field, fit, owner, *this);
  condition.FixedKeys = condition.FixedKeys && IsLiteral(*sides.Value);
  return true;
}

bool TABSExprNodeComparison::RefreshScanKey(TABSScanSearchCondition& condition, int32_t position,
                                            const TABSIndexDef& index_def, int32_t session_id) {
  // Asked as when the conjunct was taken; a later column extends an equality.
  const int32_t previous = position == 0 ? 0 : static_cast<int32_t>(TABSSearchConditionKind::Equal);
  TScanSides sides;
  if (!FindScanSides(*this, sides) || !SidesServeColumn(*this, sides, position, previous, session_id, index_def)) {
    return false;
  }
  CheckScanSides(sides.Field, index_def, 20055, 20054, 20057);
  return RefitScanKey(condition, position, *sides.Field, *sides.Value, sides.Operator, Strict, CaseInsensitive,
                      index_def, refresh_key_);
}

bool TABSExprNodeComparison::IsJoinCondition(IAlgebraOperator* first, IAlgebraOperator* second) {
  if (Operator != doEQ || ChildCount() != 2 || first == nullptr || second == nullptr) return false;
  TABSExprNodeField* left = AsLocalField(Child(0));
  TABSExprNodeField* right = AsLocalField(Child(1));
  if (left == nullptr || right == nullptr) return false;
  const TFindFieldsOptions options{.SkipHidden = false, .KeepHidden = false, .Unhide = true};
  // With a list: an operator may count only the columns it lists.
  std::vector<int32_t> found;
  const auto count = [&](TABSExprNodeField& field, IAlgebraOperator& op) {
    found.clear();
    return op.FindFields(field.FieldName, field.TableName, options, &found);
  };
  const int32_t left_first = count(*left, *first);
  const int32_t left_second = count(*left, *second);
  if (left_first + left_second > 1) {
    throw EABSException(10404, "Ambiguous field reference to '%s'", {left->FieldName});
  }
  const int32_t right_first = count(*right, *first);
  const int32_t right_second = count(*right, *second);
  if (right_first + right_second > 1) {
    throw EABSException(10405, "Ambiguous field reference to '%s'", {right->FieldName});
  }
  return (left_first == 1 && right_second == 1) || (left_second == 1 && right_first == 1);
}

std::unique_ptr<TABSExprNode> TABSExprNodeComparison::Clone() const {
  auto copy = std::make_unique<TABSExprNodeComparison>(Operator, nullptr, nullptr, Strict,
                                                       TCaseInsensitive(CaseInsensitive),
                                                       TPartialCompare(PartialCompare));
  CopyBaseTo(*copy);
  copy->Quantifier = Quantifier;
  return copy;
}

TABSExprNodeBoolean::TABSExprNodeBoolean(uint8_t op, std::string escape_text, TCaseInsensitive case_insensitive,
                                         TPartialCompare partial_compare)
    : TABSExprNode(op, case_insensitive, partial_compare), EscapeText(std::move(escape_text)) {
  Value.Clear(btLogical);
}

std::unique_ptr<TABSExprNode> TABSExprNodeBoolean::Clone() const {
  auto copy = std::make_unique<TABSExprNodeBoolean>(Operator, EscapeText, TCaseInsensitive(CaseInsensitive),
                                                    TPartialCompare(PartialCompare));
  CopyBaseTo(*copy);
  return copy;
}

// The integer field an IN tests against constants or an uncorrelated
// subquery: the keys of its values can narrow a scan. Text is left out:
// IN compares it without case, its index may not.
static TABSExprNodeField* InScanField(TABSExprNodeBoolean& node) {
  if (node.Operator != doIN || node.ChildCount() < 2 || node.PartialCompare) return nullptr;
  TABSExprNodeField* field = AsLocalField(node.Child(0));
  if (field == nullptr || !IsIntegerBaseType(field->BaseType)) return nullptr;
  if (auto* subquery = node.Child(1)->AsSubqueryOperand(); subquery != nullptr) {
    return node.ChildCount() == 2 && !subquery->IsCorrelated() ? field : nullptr;
  }
  for (int32_t i = 1; i < node.ChildCount(); ++i) {
    if (dynamic_cast<TABSExprNodeConst*>(node.Child(i)) == nullptr) return nullptr;
  }
  return field;
}

// A BETWEEN of a field of the scanned table stands for "field >= low" and
// "field <= high", compared without case as BETWEEN compares: each bound
// fixed for the scan that an index serves is one half of its range.
static TABSExprNodeField* BetweenField(TABSExprNodeBoolean& node) {
  if (node.Operator != doBETWEEN || node.ChildCount() != 3 || node.PartialCompare) return nullptr;
  return AsLocalField(node.Child(0));
}

// The comparison a bound (0 low, 1 high) of a BETWEEN stands for.
static constexpr uint8_t BetweenBoundOperator(int bound) { return bound == 0 ? doGE : doLE; }

static bool BetweenBoundServes(TABSExprNodeBoolean& node, TABSExprNodeField& field, int bound,
                               const TABSIndexDef& index_def) {
  TABSExprNode* value = node.Child(1 + bound);
  return IsValueSide(value) &&
         BoundServesColumn(field, *value, BetweenBoundOperator(bound), true, false, 0, 0, index_def) &&
         ComputesForScan(*value);
}

bool TABSExprNodeBoolean::CanUseIndexColumn(int32_t column_position, int32_t previous_operator, int32_t session_id,
                                            const TABSIndexDef& index_def) {
  if (Operator == doBETWEEN) {
    TABSExprNodeField* field = column_position == 0 ? BetweenField(*this) : nullptr;
    return field != nullptr && !ForeignTemporary(index_def, session_id) &&
           (BetweenBoundServes(*this, *field, 0, index_def) || BetweenBoundServes(*this, *field, 1, index_def));
  }
  if (Operator == doIN) {
    TABSExprNodeField* field = column_position == 0 ? InScanField(*this) : nullptr;
    const TABSIndexColumn* column = ColumnAt(index_def, 0);
    return field != nullptr && column != nullptr &&
           platform::SameUpperCase(field->FieldName, column->FieldName.str()) &&
           !ForeignTemporary(index_def, session_id);
  }
  if ((Operator != doISNULL && Operator != doISNOTNULL) || ChildCount() != 1) return false;
  uint8_t case_function = doNone;
  TABSExprNodeField* field = FieldSide(Child(0), case_function);
  if (field == nullptr) return false;
  const TABSIndexColumn* column = ColumnAt(index_def, column_position);
  if (column == nullptr || !platform::SameUpperCase(field->FieldName, column->FieldName.str())) return false;
  if (column_position == 0 && ForeignTemporary(index_def, session_id)) return false;
  if (column_position > 0 && (previous_operator != 1 || Operator != doISNULL)) return false;
  return true;
}

void TABSExprNodeBoolean::CreateInScanCondition(TABSScanSearchConditionArray& conditions,
                                                const TABSIndexDef& index_def) {
  TABSExprNodeField* field = InScanField(*this);
  CheckScanSides(field, index_def, 20254, 20254, 20255);
  // The values: the list's constants, or the subquery's first column, in
  // which a NULL matches a NULL (as IsIn answers).
  std::vector<const TABSVariant*> values;
  bool null_key = false;
  if (auto* subquery = Child(1)->AsSubqueryOperand(); subquery != nullptr) {
    const std::vector<std::unique_ptr<TABSVariant>>* sorted = subquery->SortedFirstColumn();
    if (sorted == nullptr) return;
    for (const std::unique_ptr<TABSVariant>& value : *sorted) {
      if (value->IsNull()) {
        null_key = true;
      } else {
        values.push_back(value.get());
      }
    }
  } else {
    for (int32_t i = 1; i < ChildCount(); ++i) {
      const TABSVariant& value = Child(i)->GetValue();
      if (!value.IsNull()) values.push_back(&value);
    }
  }
  TABSScanSearchCondition condition;
  condition.Kind = TABSSearchConditionKind::Equal;
  condition.IndexID = index_def.ObjectID;
  condition.Removable = true;
  condition.KeyFieldCount = 1;
  const int32_t size = field->Cursor->RecordSize;
  uint8_t* key = condition.AllocKeyBuffer(size);
  TABSVariant scratch;
  const auto add_key = [&](const TABSVariant* value) {
    if (value == nullptr) {
      scratch.Clear(field->BaseType);
    } else {
      scratch.Assign(*value, CopyMode::Copy);
    }
    std::fill(key, key + size, uint8_t{0});
    field->Cursor->SetFieldValue(scratch, field->FieldNo, TFieldNumbering::Table, key);
    condition.ListKeys.emplace_back(key, key + size);
  };
  if (null_key) add_key(nullptr);
  for (const TABSVariant* value : values) {
    TScanKey fit;
    FitScanKey(*field, *value, doEQ, true, false, fit);
    // A value the column cannot hold matches no row; one the index cannot
    // place leaves every row to the test.
    if (fit.Outcome == TScanKey::Fit::Unusable) return;
    if (fit.Outcome == TScanKey::Fit::Nothing || fit.Operator != doEQ) continue;
    add_key(&fit.Key);
  }
  if (condition.ListKeys.empty()) {
    condition.MatchesNothing = true;
  } else {
    std::copy(condition.ListKeys.front().begin(), condition.ListKeys.front().end(), key);
  }
  conditions.AddCopy(condition);
}

void TABSExprNodeBoolean::CreateBetweenScanConditions(TABSScanSearchConditionArray& conditions,
                                                      const TABSIndexDef& index_def, IExpression& owner) {
  TABSExprNodeField* field = BetweenField(*this);
  CheckScanSides(field, index_def, 20254, 20254, 20255);
  for (int bound = 0; bound < 2; ++bound) {
    if (!BetweenBoundServes(*this, *field, bound, index_def)) continue;
    TScanKey fit;
    FitScanKey(*field, Child(1 + bound)->GetValue(), BetweenBoundOperator(bound), true, true, fit);
    if (fit.Outcome == TScanKey::Fit::Unusable) continue;
    AppendKeyCondition(conditions, index_def, *field, fit, BetweenBoundOperator(bound), false, true, owner, *this,
                       *Child(1 + bound));
  }
}

bool TABSExprNodeBoolean::RefreshScanKey(TABSScanSearchCondition& condition, int32_t position,
                                         const TABSIndexDef& index_def, int32_t session_id) {
  TABSExprNodeField* field = position == 0 && condition.HalfOfRange ? BetweenField(*this) : nullptr;
  if (field == nullptr || index_def.GetColumnCount() == 0 || ForeignTemporary(index_def, session_id)) return false;
  // The bound the condition holds: its side of the range in the index's
  // order.
  const bool descending = index_def.GetColumn(0).Descending != 0;
  const bool lower_in_index = condition.Kind == TABSSearchConditionKind::Greater ||
                              condition.Kind == TABSSearchConditionKind::GreaterOrEqual;
  const int bound = lower_in_index != descending ? 0 : 1;
  if (!BetweenBoundServes(*this, *field, bound, index_def)) return false;
  CheckScanSides(field, index_def, 20254, 20254, 20255);
  return RefitScanKey(condition, 0, *field, *Child(1 + bound), BetweenBoundOperator(bound), true, true, index_def,
                      refresh_key_);
}

void TABSExprNodeBoolean::CreateScanCondition(TABSScanSearchConditionArray& conditions, const TABSIndexDef& index_def,
                                              IExpression& owner) {
  if (Operator == doIN) {
    CreateInScanCondition(conditions, index_def);
    return;
  }
  if (Operator == doBETWEEN) {
    CreateBetweenScanConditions(conditions, index_def, owner);
    return;
  }
  uint8_t case_function = doNone;
  TABSExprNodeField* field = ChildCount() == 1 ? FieldSide(Child(0), case_function) : nullptr;
  CheckScanSides(field, index_def, 20254, 20254, 20255);
  TABSScanSearchCondition condition;
  // Nulls sort lowest: every value lies after the null key.
  const bool descending = index_def.GetColumn(0).Descending != 0;
  condition.Kind = Operator == doISNULL ? TABSSearchConditionKind::Equal
                   : descending        ? TABSSearchConditionKind::Less
                                       : TABSSearchConditionKind::Greater;
  condition.AllocKeyBuffer(field->Cursor->RecordSize);
  condition.IndexID = index_def.ObjectID;
  condition.Removable = true;
  AddToScanCondition(condition, index_def, owner);
  conditions.AddCopy(condition);
}

bool TABSExprNodeBoolean::AddToScanCondition(TABSScanSearchCondition& condition, const TABSIndexDef& index_def,
                                             IExpression& owner) {
  if (Operator == doIN || Operator == doBETWEEN) return false;
  uint8_t case_function = doNone;
  TABSExprNodeField* field = ChildCount() == 1 ? FieldSide(Child(0), case_function) : nullptr;
  CheckScanSides(field, index_def, 20254, 20254, 20255);
  WriteKey(condition, *field, nullptr, owner, *this);
  condition.FixedKeys = false;
  return true;
}

void TABSExprNodeBoolean::SetNullResult() noexcept {
  // Keeps the holder's block, so that a row costs no allocation.
  if (Value.BaseType() == btLogical) {
    Value.SetNull();
  } else {
    Value.Clear(btLogical);
  }
}

int TABSExprNodeBoolean::ChildTruth(TABSExprNode& child) {
  TABSVariant& value = child.GetValue();
  if (value.IsNull()) return -1;
  // A truth value (a comparison's, a condition's) is read as it stands.
  if (value.BaseType() == btLogical) return value.GetAsBoolean() != 0 ? 1 : 0;
  Scratch.Assign(value, CopyMode::Borrow);
  if (Scratch.BaseType() != btLogical) Scratch.ConvertTo(btLogical);
  return Scratch.GetAsBoolean() != 0 ? 1 : 0;
}

void TABSExprNodeBoolean::EvaluateIn() {
  TABSVariant& tested = Child(0)->GetValue();
  if (ChildCount() == 2) {
    if (auto* subquery = Child(1)->AsSubqueryOperand(); subquery != nullptr) {
      SetResult(subquery->IsIn(tested));
      return;
    }
  }
  if (!tested.IsNull()) SetResult(InList(tested));
}

bool TABSExprNodeBoolean::ListOfConstants() {
  if (in_list_children_ != ChildCount()) {
    in_list_children_ = ChildCount();
    in_list_of_constants_ = (Operator == doIN || Operator == doNOTIN) && ChildCount() >= 2 ? 1 : 0;
    for (int32_t i = 1; i < ChildCount() && in_list_of_constants_ == 1; ++i) {
      if (AsConstNode(Child(i)) == nullptr) in_list_of_constants_ = 0;
    }
  }
  return in_list_of_constants_ == 1;
}

void TABSExprNodeBoolean::Prepare() {
  if (!ListOfConstants()) return TABSExprNode::Prepare();
  if (Child(0) != nullptr) Child(0)->Prepare();
}

void TABSExprNodeBoolean::AssignRecordBuffer(uint8_t* record_buffer, uint8_t side) {
  if (!ListOfConstants()) return TABSExprNode::AssignRecordBuffer(record_buffer, side);
  if (Child(0) != nullptr) Child(0)->AssignRecordBuffer(record_buffer, side);
}

TInValueSet* TABSExprNodeBoolean::ValueSet() {
  // A few values are compared faster one by one than sorted.
  constexpr int32_t kLeastSetValues = 8;
  if (ChildCount() - 1 < kLeastSetValues || !ListOfConstants()) return nullptr;
  const uint64_t generation = ConstantValuesGeneration();
  if (!in_set_ || in_set_generation_ != generation) {
    std::vector<const TABSVariant*> values;
    values.reserve(static_cast<size_t>(ChildCount() - 1));
    for (int32_t i = 1; i < ChildCount(); ++i) values.push_back(&Child(i)->GetValue());
    in_set_ = std::make_unique<TInValueSet>(values);
    in_set_generation_ = generation;
  }
  return in_set_.get();
}

bool TABSExprNodeBoolean::InList(TABSVariant& tested) {
  if (TInValueSet* set = ValueSet(); set != nullptr) {
    if (const std::optional<bool> found = set->Contains(tested); found.has_value()) return *found;
  }
  for (int32_t i = 1; i < ChildCount(); ++i) {
    TABSVariant& element = Child(i)->GetValue();
    if (tested.Compare(element, CompareResultForm::Raw, platform::CaseSensitivity::Insensitive, PrefixMatch::No) ==
        0) {
      return true;
    }
  }
  return false;
}

void TABSExprNodeBoolean::EvaluateBetween() {
  TABSVariant& value = Child(0)->GetValue();
  TABSVariant& low = Child(1)->GetValue();
  TABSVariant& high = Child(2)->GetValue();
  if (value.IsNull() || low.IsNull() || high.IsNull()) return;
  const uint8_t lo = value.Compare(low, CompareResultForm::Raw, platform::CaseSensitivity::Insensitive,
                                   PrefixMatch::No);
  const uint8_t hi = value.Compare(high, CompareResultForm::Raw, platform::CaseSensitivity::Insensitive,
                                   PrefixMatch::No);
  SetResult((lo == 0 || lo == 2) && (hi == 0 || hi == 1));
}

void TABSExprNodeBoolean::EvaluateLike() {
  TABSVariant& value = Child(0)->GetValue();
  TABSVariant& pattern = Child(1)->GetValue();
  if (pattern.IsNull()) return;
  const TABSBaseType value_type = value.IsNull() ? pattern.BaseType() : value.BaseType();
  const TABSBaseType common = GetCommonBaseType(value_type, pattern.BaseType(), CommonTypeUse::Arithmetic);
  if (!IsStringBaseType(common)) {
    throw EABSException(kNotStringArgumentCode, "Not string argument in function '%s'", {std::string("LIKE")});
  }
  const auto sensitivity =
      CaseInsensitive ? platform::CaseSensitivity::Insensitive : platform::CaseSensitivity::Sensitive;
  if (IsWideStringBaseType(common)) {
    if (!wide_escape_ready_) {
      TABSVariant escape;
      if (!EscapeText.empty()) escape.SetAsString(EscapeText);
      wide_escape_ = escape.GetAsWideString();
      wide_escape_ready_ = true;
    }
    const std::u16string text = value.IsNull() ? std::u16string() : value.GetAsWideString();
    SetResult(WideLikeMatch(text, pattern.GetAsWideString(), TWideLikeEscape::FirstCharOf(wide_escape_),
                            sensitivity));
  } else {
    const std::string text = value.IsNull() ? std::string() : value.GetAsString();
    SetResult(LikeMatch(text, pattern.GetAsString(), TLikeEscape8::FirstCharOf(EscapeText), sensitivity));
  }
}

TABSVariant& TABSExprNodeBoolean::GetValue() {
  SetNullResult();
  switch (Operator) {
    case doNOT: {
      const int truth = ChildTruth(*Child(0));
      if (truth >= 0) SetResult(truth == 0);
      return Value;
    }
    case doNOTIN:
    case doNOTBETWEEN:
    case doNOTLIKE:
      if (Operator == doNOTIN) {
        EvaluateIn();
      } else if (Operator == doNOTBETWEEN) {
        EvaluateBetween();
      } else {
        EvaluateLike();
      }
      if (!Value.IsNull()) SetResult(Value.GetAsBoolean() == 0);
      return Value;
    case doAND: {
      bool has_null = false;
      for (int32_t i = 0; i < ChildCount(); ++i) {
        const int truth = ChildTruth(*Child(i));
        if (truth == 0) {
          SetResult(false);
          return Value;
        }
        if (truth < 0) has_null = true;
      }
      if (!has_null) SetResult(true);
      return Value;
    }
    case doOR: {
      bool has_null = false;
      for (int32_t i = 0; i < ChildCount(); ++i) {
        const int truth = ChildTruth(*Child(i));
        if (truth == 1) {
          SetResult(true);
          return Value;
        }
        if (truth < 0) has_null = true;
      }
      if (!has_null) SetResult(false);
      return Value;
    }
    case doIN: EvaluateIn(); return Value;
    case doEXISTS: SetResult(SubqueryOf(Child(0)).Exists()); return Value;
    case doBETWEEN: EvaluateBetween(); return Value;
    case doLIKE: EvaluateLike(); return Value;
    case doISNULL: SetResult(Child(0)->GetValue().IsNull()); return Value;
    case doISNOTNULL: SetResult(!Child(0)->GetValue().IsNull()); return Value;
    default:
      throw EABSException(kUnknownBooleanCode, "Unknown operator: '%s'", {std::string(GetOperatorName(Operator))});
  }
}

}  // namespace roz
