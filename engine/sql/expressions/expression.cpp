#include "engine/sql/expressions/expression.h"

#include <algorithm>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/cursor/scan_condition.h"
#include "engine/core/errors/exception.h"
#include "engine/core/schema/index_def.h"
#include "engine/sql/expressions/algebra_operator.h"
#include "engine/sql/expressions/comparison_nodes.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/field_names.h"
#include "engine/sql/expressions/field_node.h"

namespace roz {

namespace {

constexpr int32_t kValueIsNullCode = 30110;
constexpr int32_t kKeyCountCode = 30112;

// Told by the exact type (the classes are final): asked for every node of
// a condition at every run of a kept statement.
bool IsBooleanNode(const TABSExprNode* node, uint8_t op) {
  return node != nullptr && node->Operator == op && typeid(*node) == typeid(TABSExprNodeBoolean);
}

bool IsFieldNode(const TABSExprNode* node) { return dynamic_cast<const TABSExprNodeField*>(node) != nullptr; }

// A conjunct that an index may serve: a comparison, IS NULL, IS NOT NULL,
// IN or BETWEEN.
bool IsScanCandidate(const TABSExprNode* node) {
  if (node != nullptr && typeid(*node) == typeid(TABSExprNodeComparison)) return true;
  return IsBooleanNode(node, doISNULL) || IsBooleanNode(node, doISNOTNULL) || IsBooleanNode(node, doIN) ||
         IsBooleanNode(node, doBETWEEN);
}

// The scan candidates of a root, in tree order, through AND nodes.
template <typename Visit>
bool WalkCandidates(TABSExprNode* node, Visit&& visit) {
  if (node == nullptr) return false;
  if (IsScanCandidate(node)) return visit(*node);
  if (IsBooleanNode(node, doAND)) {
    for (int32_t i = 0; i < node->ChildCount(); ++i) {
      if (WalkCandidates(node->Child(i), visit)) return true;
    }
  }
  return false;
}

// The OR conjuncts of a root, through AND nodes.
template <typename Visit>
void WalkDisjunctions(TABSExprNode* node, Visit&& visit) {
  if (IsBooleanNode(node, doOR)) {
    visit(*node);
  } else if (IsBooleanNode(node, doAND)) {
    for (int32_t i = 0; i < node->ChildCount(); ++i) WalkDisjunctions(node->Child(i), visit);
  }
}

// The branches of an OR, nested ORs taken apart.
void CollectBranches(TABSExprNode* node, std::vector<TABSExprNode*>& branches) {
  if (!IsBooleanNode(node, doOR)) {
    branches.push_back(node);
    return;
  }
  for (int32_t i = 0; i < node->ChildCount(); ++i) CollectBranches(node->Child(i), branches);
}

// The index conditions the candidates of a root make.
void MakeScanConditions(TABSExprNode* root, const TABSIndexDefs& index_defs, TABSScanSearchConditionArray& conditions,
                        int32_t session_id, IExpression& owner) {
  WalkCandidates(root, [&](TABSExprNode& node) {
    for (int32_t i = 0; i < index_defs.GetCount(); ++i) {
      const TABSIndexDef& index_def = index_defs.GetItem(i);
      if (node.CanUseIndexColumn(0, 0, session_id, index_def)) node.CreateScanCondition(conditions, index_def, owner);
    }
    return false;
  });
}

// The conjuncts of an OR branch, through AND nodes.
void CollectConjuncts(TABSExprNode* node, std::vector<TABSExprNode*>& conjuncts) {
  if (!IsBooleanNode(node, doAND)) {
    conjuncts.push_back(node);
    return;
  }
  for (int32_t i = 0; i < node->ChildCount(); ++i) CollectConjuncts(node->Child(i), conjuncts);
}

bool TakesNode(const TABSScanSearchCondition* condition, const TABSExprNode* node) {
  if (condition == nullptr) return false;
  const auto& taken = condition->TakenNodes;
  return std::find(taken.begin(), taken.end(), static_cast<const IExpressionNode*>(node)) != taken.end();
}

// Whether every row of the range from `start` to `upper` meets the whole
// branch, so that a row the range finds need not be tested against it: each
// conjunct is a key of the range (both halves of a BETWEEN), and the range
// is closed, an open one reaching the null keys, which no comparison meets.
// A list of keys answers a branch of its IN alone.
bool RangeAnswersBranch(TABSExprNode* branch, const TABSScanSearchCondition* start,
                        const TABSScanSearchCondition* upper, bool list) {
  std::vector<TABSExprNode*> conjuncts;
  CollectConjuncts(branch, conjuncts);
  if (list) return conjuncts.size() == 1 && IsBooleanNode(conjuncts.front(), doIN);
  if (start->Kind != TABSSearchConditionKind::Equal && upper == nullptr) return false;
  return std::all_of(conjuncts.begin(), conjuncts.end(), [&](const TABSExprNode* node) {
    const bool by_start = TakesNode(start, node);
    const bool by_upper = TakesNode(upper, node);
    return (by_start && !start->HalfOfRange) || (by_upper && !upper->HalfOfRange) || (by_start && by_upper);
  });
}

// The ranges that hold every row of an OR branch, from the index
// conditions its conjuncts make: an equality, else a list of keys (one
// range per key), else a lower bound with an upper one on the same index,
// else any bound. Without one the branch answers false, with `nothing` set
// when a conjunct matches no row; `exact` tells whether the ranges hold
// only rows that meet the branch.
bool BranchRanges(TABSExprNode* branch, const TABSScanSearchConditionArray& made, std::vector<TABSScanRange>& ranges,
                  bool& nothing, bool& exact) {
  using Kind = TABSSearchConditionKind;
  const auto is_lower = [](Kind kind) { return kind == Kind::Greater || kind == Kind::GreaterOrEqual; };
  const auto is_upper = [](Kind kind) { return kind == Kind::Less || kind == Kind::LessOrEqual; };
  nothing = false;
  exact = false;
  const TABSScanSearchCondition* equal = nullptr;
  const TABSScanSearchCondition* list = nullptr;
  const TABSScanSearchCondition* lower = nullptr;
  const TABSScanSearchCondition* upper = nullptr;
  for (int32_t i = 0; i < made.Count(); ++i) {
    const TABSScanSearchCondition& condition = made[i];
    if (condition.MatchesNothing) {
      nothing = true;
      return false;
    }
    if (condition.Expression != nullptr || condition.KeyBuffer() == nullptr ||
        condition.IndexID == TABSScanSearchCondition::kNoIndex || !condition.AnyOfRanges.empty()) {
      continue;
    }
    if (!condition.ListKeys.empty()) {
      if (list == nullptr) list = &condition;
      continue;
    }
    if (condition.Kind == Kind::Equal && equal == nullptr) equal = &condition;
    if (is_lower(condition.Kind) && lower == nullptr) lower = &condition;
  }
  for (int32_t i = 0; i < made.Count() && equal == nullptr && list == nullptr; ++i) {
    const TABSScanSearchCondition& condition = made[i];
    if (condition.Expression != nullptr || condition.IsMultiRange() || condition.KeyBuffer() == nullptr ||
        !is_upper(condition.Kind)) {
      continue;
    }
    if (lower == nullptr || condition.IndexID == lower->IndexID) {
      upper = &condition;
      break;
    }
  }
  const auto copy = [](const TABSScanSearchCondition& source) {
    auto condition = std::make_shared<TABSScanSearchCondition>();
    condition->Assign(source);
    return std::shared_ptr<const TABSScanSearchCondition>(std::move(condition));
  };
  if (equal == nullptr && list != nullptr) {
    // Each key an equality of its own on the list's index.
    TABSScanSearchCondition key;
    key.Kind = Kind::Equal;
    key.IndexID = list->IndexID;
    key.KeyFieldCount = list->KeyFieldCount;
    key.Partial = list->Partial;
    for (const std::vector<uint8_t>& bytes : list->ListKeys) {
      if (static_cast<int32_t>(bytes.size()) < list->KeyBufferSize()) continue;
      uint8_t* buffer = key.AllocKeyBuffer(list->KeyBufferSize());
      std::copy(bytes.begin(), bytes.begin() + list->KeyBufferSize(), buffer);
      ranges.push_back(TABSScanRange{copy(key), nullptr});
    }
    exact = RangeAnswersBranch(branch, list, nullptr, true);
    return true;
  }
  const TABSScanSearchCondition* start = equal != nullptr ? equal : lower != nullptr ? lower : upper;
  if (start == nullptr) return false;
  exact = RangeAnswersBranch(branch, start, start == lower ? upper : nullptr, false);
  ranges.push_back(TABSScanRange{copy(*start), start == lower && upper != nullptr ? copy(*upper) : nullptr});
  return true;
}

// An OR each of whose branches an index range holds becomes the union of
// those ranges; a branch that matches no row gives none. When the ranges
// hold only rows that meet their branches, the union answers the OR, which
// then leaves the test of each row found.
void AddUnionCondition(TABSExprNode& disjunction, const TABSIndexDefs& index_defs,
                       TABSScanSearchConditionArray& conditions, int32_t session_id, IExpression& owner) {
  std::vector<TABSExprNode*> branches;
  CollectBranches(&disjunction, branches);
  TABSScanSearchCondition condition;
  condition.Kind = TABSSearchConditionKind::None;
  condition.Removable = true;
  bool answers_all = true;
  for (TABSExprNode* branch : branches) {
    TABSScanSearchConditionArray made;
    try {
      MakeScanConditions(branch, index_defs, made, session_id, owner);
    } catch (const EABSException&) {
      // A value the branch cannot give now leaves it to the test of each row.
      return;
    }
    std::vector<TABSScanRange> ranges;
    bool nothing = false;
    bool exact = false;
    if (!BranchRanges(branch, made, ranges, nothing, exact)) {
      if (!nothing) return;
      if (condition.IndexID == TABSScanSearchCondition::kNoIndex) condition.IndexID = made[0].IndexID;
      continue;
    }
    answers_all = answers_all && exact;
    if (condition.AnyOfRanges.empty() && !ranges.empty()) condition.IndexID = ranges.front().Lower->IndexID;
    for (TABSScanRange& range : ranges) condition.AnyOfRanges.push_back(std::move(range));
  }
  condition.MatchesNothing = condition.AnyOfRanges.empty();
  if (answers_all) condition.AddTakenNode(owner, disjunction);
  if (condition.IndexID != TABSScanSearchCondition::kNoIndex) conditions.AddCopy(condition);
}

// A key value for a field: a number given for a DATE, TIME or DATETIME
// field is a date-time serial.
void SetKeyValue(TABSVariant& target, const TABSVariant& key, TABSBaseType field_type) {
  if (IsDateTimeBaseType(field_type) && !key.IsNull() &&
      (key.BaseType() == btFloat || key.BaseType() == btInteger || key.BaseType() == btLargeInt ||
       key.BaseType() == btSmallInt || key.BaseType() == btShortInt || key.BaseType() == btByte ||
       key.BaseType() == btWord || key.BaseType() == btCardinal || key.BaseType() == btSingle ||
       key.BaseType() == btExtended)) {
    TABSVariant serial;
    serial.Assign(key, CopyMode::Copy);
    serial.ConvertTo(btFloat);
    const TDateTime value = serial.GetAsDouble();
    if (field_type == btDate) {
      target.SetAsDate(value);
    } else if (field_type == btTime) {
      target.SetAsTime(value);
    } else {
      target.SetAsTimeStamp(value);
    }
    return;
  }
  target.Assign(key, CopyMode::Copy);
}

}  // namespace

TABSExpression::TABSExpression(std::unique_ptr<TABSExprNode> root) : root_(std::move(root)) {}

TABSExpression::~TABSExpression() = default;

std::unique_ptr<TABSExpression> TABSExpression::Copy() const {
  auto copy = std::make_unique<TABSExpression>(root_ ? root_->Clone() : nullptr);
  copy->State = State;
  copy->RememberOutcomes = RememberOutcomes;
  return copy;
}

void TABSExpression::Clear() noexcept { root_.reset(); }

// ---- parsing ----
// The entry points that read SQL text run the grammar and are defined beside
// it (engine/sql/grammar/expression_parsing.cpp).

void TABSExpression::ParseLocateCondition(TABSCursor& cursor, std::string_view key_fields,
                                          std::span<const TABSVariant* const> key_values,
                                          const TABSLocateOptions& options) {
  std::vector<std::string> names;
  SplitFieldNames(names, key_fields);
  if (names.size() != key_values.size()) {
    throw EABSException(kKeyCountCode, "Count of FieldNames (%d) not equal counts of KeyValues (%d)",
                        {static_cast<int32_t>(names.size()), static_cast<int32_t>(key_values.size())});
  }
  Clear();
  State.Cursor = &cursor;
  std::vector<std::unique_ptr<TABSExprNode>> comparisons;
  for (size_t i = 0; i < names.size(); ++i) {
    auto field = std::make_unique<TABSExprNodeField>(&cursor, "", names[i]);
    auto constant = std::make_unique<TABSExprNodeConst>();
    if (key_values[i] != nullptr) SetKeyValue(constant->Value, *key_values[i], field->BaseType);
    comparisons.push_back(std::make_unique<TABSExprNodeComparison>(
        doEQ, std::move(field), std::move(constant), false, TCaseInsensitive(options.CaseInsensitive),
        TPartialCompare(options.PartialKey)));
  }
  if (comparisons.size() == 1) {
    root_ = std::move(comparisons.front());
  } else {
    auto node = std::make_unique<TABSExprNodeBoolean>(doAND, "", TCaseInsensitive::No, TPartialCompare::No);
    for (auto& comparison : comparisons) node->AddChild(std::move(comparison));
    root_ = std::move(node);
  }
  State.StrictQuantified = false;
  root_->Prepare();
}

void TABSExpression::ParseLookupCondition(TABSCursor& cursor, std::string_view field_name, const TABSVariant& value,
                                          int32_t comparison_operator) {
  Clear();
  State.Cursor = &cursor;
  auto field = std::make_unique<TABSExprNodeField>(&cursor, "", std::string(field_name));
  auto constant = std::make_unique<TABSExprNodeConst>();
  constant->Value.Assign(value, CopyMode::Copy);
  root_ = std::make_unique<TABSExprNodeComparison>(static_cast<uint8_t>(comparison_operator), std::move(field),
                                                   std::move(constant), false, TCaseInsensitive::No,
                                                   TPartialCompare::No);
  State.StrictQuantified = false;
  root_->Prepare();
}

// ---- evaluation ----

TABSVariant* TABSExpression::GetValue(KeepNull keep_null) {
  if (!root_) return nullptr;
  TABSVariant& value = root_->GetValue();
  if (value.IsNull() && keep_null == KeepNull::No) {
    // A holder keeps its type through a set, so a null of another type
    // becomes a LOGICAL one first.
    if (value.BaseType() != btLogical) value.Clear(btLogical);
    value.SetAsBoolean(0);
  }
  return &value;
}

bool TABSExpression::GetBooleanValue() {
  TABSVariant* value = IsEmpty() ? nullptr : GetValue(KeepNull::No);
  if (value == nullptr) throw EABSException(kValueIsNullCode, "Value is Null");
  if (value->BaseType() == btLogical) return value->GetAsBoolean() != 0;
  TABSVariant copy;
  copy.Assign(*value, CopyMode::Copy);
  copy.ConvertTo(btLogical);
  return copy.GetAsBoolean() != 0;
}

// ---- binding ----

void TABSExpression::AssignRecordBuffer(const uint8_t* record_buffer, int32_t side) {
  if (!root_) return;
  root_->AssignRecordBuffer(const_cast<uint8_t*>(record_buffer), static_cast<uint8_t>(side));
  root_->Prepare();
}

void TABSExpression::BindToCursor(TABSCursor& cursor, IExpressionContext* context, TABSCursor* second_cursor) {
  if (!root_) return;
  root_->AssignCursor(&cursor, dynamic_cast<IAlgebraOperator*>(context), second_cursor);
  root_->Prepare();
}

void TABSExpression::BindToAO(IAlgebraOperator* first, IAlgebraOperator* second, TABSCursor* outer_cursor) {
  if (!root_) return;
  root_->AssignAO(first, second, outer_cursor);
  root_->Prepare();
}

// ---- questions ----

bool TABSExpression::IsEmpty() const {
  // Asked before every row a condition tests: the child count, cheapest,
  // first.
  const TABSExprNode* root = root_.get();
  if (root == nullptr) return true;
  return root->ChildCount() == 0 && (IsBooleanNode(root, doAND) || IsBooleanNode(root, doOR));
}

bool TABSExpression::IsField() const { return IsFieldNode(root_.get()); }

bool TABSExpression::ContainsField() const {
  if (!root_) return false;
  if (IsFieldNode(root_.get())) return true;
  return std::any_of(root_->Children.begin(), root_->Children.end(),
                     [](const auto& child) { return IsFieldNode(child.get()); });
}

// ---- reshaping ----

void TABSExpression::FlattenAnd() {
  if (!IsBooleanNode(root_.get(), doAND)) return;
  auto& children = root_->Children;
  size_t i = 0;
  while (i < children.size()) {
    if (!IsBooleanNode(children[i].get(), doAND)) {
      ++i;
      continue;
    }
    std::unique_ptr<TABSExprNode> nested = std::move(children[i]);
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
    for (auto& grandchild : nested->Children) children.push_back(std::move(grandchild));
  }
}

void TABSExpression::AddAndExpression(TABSExpression& other) {
  if (!other.root_) return;
  if (!root_) {
    root_ = std::move(other.root_);
    return;
  }
  if (!IsBooleanNode(root_.get(), doAND)) {
    auto node = std::make_unique<TABSExprNodeBoolean>(doAND, "", TCaseInsensitive::No, TPartialCompare::No);
    node->AddChild(std::move(root_));
    root_ = std::move(node);
  }
  root_->AddChild(std::move(other.root_));
  FlattenAnd();
}

void TABSExpression::ReplacePseudonyms(std::span<const TABSSelectListItem> items) {
  if (root_) root_->ReplacePseudonyms(items);
}

// ---- scan conditions ----

void TABSExpression::CollectScanConditions(const TABSIndexDefs& index_defs, TABSScanSearchConditionArray& conditions,
                                           int32_t session_id) {
  WalkCandidates(root_.get(), [&](TABSExprNode& node) {
    for (int32_t i = 0; i < index_defs.GetCount(); ++i) {
      const TABSIndexDef& index_def = index_defs.GetItem(i);
      if (node.CanUseIndexColumn(0, 0, session_id, index_def)) node.CreateScanCondition(conditions, index_def, *this);
    }
    return false;
  });
  WalkDisjunctions(root_.get(), [&](TABSExprNode& node) {
    AddUnionCondition(node, index_defs, conditions, session_id, *this);
  });
}

bool TABSExpression::ExtractScanCondition(TABSScanSearchCondition& condition, const TABSIndexDef& index_def) {
  const int32_t position = condition.KeyFieldCount;
  if (index_def.GetColumnCount() <= position) return false;
  const auto previous = static_cast<int32_t>(condition.Kind);
  return WalkCandidates(root_.get(), [&](TABSExprNode& node) {
    return node.CanUseIndexColumn(position, previous, -1, index_def) &&
           node.AddToScanCondition(condition, index_def, *this);
  });
}

bool TABSExpression::RefreshScanConditionKeys(TABSScanSearchCondition& condition, const TABSIndexDef& index_def,
                                              int32_t session_id) {
  for (size_t k = 0; k < condition.TakenNodes.size(); ++k) {
    if (condition.SourceExpressions[k] != this) continue;
    // Found by address among the conjuncts there are now: a node of a tree
    // built since is never touched through a stale pointer.
    IExpressionNode* const taken = condition.TakenNodes[k];
    TABSExprNode* node = nullptr;
    WalkCandidates(root_.get(), [&](TABSExprNode& candidate) {
      if (static_cast<IExpressionNode*>(&candidate) == taken) node = &candidate;
      return node != nullptr;
    });
    if (node == nullptr || !node->RefreshScanKey(condition, static_cast<int32_t>(k), index_def, session_id)) {
      return false;
    }
  }
  return true;
}

void TABSExpression::Detach(const IExpressionNode* node) {
  // Told by address among the conjuncts, as AddCondition takes them back:
  // no cast of the node is needed.
  const auto is_node = [node](const std::unique_ptr<TABSExprNode>& held) {
    return static_cast<const IExpressionNode*>(held.get()) == node;
  };
  if (node == nullptr || !root_) return;
  if (is_node(root_)) {
    detached_.push_back(std::move(root_));
    return;
  }
  auto& children = root_->Children;
  auto it = std::find_if(children.begin(), children.end(), is_node);
  if (it == children.end()) return;
  detached_.push_back(std::move(*it));
  children.erase(it);
}

void TABSExpression::RemoveScanConditions(const TABSScanSearchConditionArray& conditions, int32_t a, int32_t b) {
  for (const int32_t position : {a, b}) {
    if (position < 0 || position >= conditions.Count()) continue;
    const TABSScanSearchCondition& condition = conditions[position];
    for (size_t j = 0; j < condition.TakenNodes.size() && j < condition.SourceExpressions.size(); ++j) {
      if (condition.SourceExpressions[j] != this || !conditions.TakesOut(position, j, position == a ? b : a)) continue;
      Detach(condition.TakenNodes[j]);
    }
  }
}

void TABSExpression::ReserveConditions(int32_t count) {
  if (count <= 0) return;
  if (root_) root_->Children.reserve(root_->Children.size() + static_cast<size_t>(count));
  detached_.reserve(detached_.size() + static_cast<size_t>(count));
}

void TABSExpression::AddCondition(IExpressionNode& node) noexcept {
  auto it = std::find_if(detached_.begin(), detached_.end(),
                         [&node](const auto& held) { return static_cast<IExpressionNode*>(held.get()) == &node; });
  if (it == detached_.end()) return;
  std::unique_ptr<TABSExprNode> taken = std::move(*it);
  detached_.erase(it);
  if (!root_) {
    root_ = std::move(taken);
  } else {
    root_->Children.push_back(std::move(taken));
  }
}

bool IsDefaultValueExpression(const TABSVariant& value) {
  if (value.IsNull() || !value.IsString()) return false;
  const std::string text = value.GetAsString();
  if (text.empty()) return false;
  TABSExpression expression;
  if (!expression.ParseValueExpression(text)) return false;
  if (expression.Root() == nullptr || expression.ContainsField()) return false;
  TABSVariant* result = expression.GetValue(KeepNull::Yes);
  if (result == nullptr || result->IsNull()) return false;
  return result->GetAsString() != text;
}

TABSAdvancedType AdvancedTypeByName(std::string_view name) { return SQLTypeNameToAdvancedType(name); }

}  // namespace roz
