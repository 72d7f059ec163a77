/*
 * Parses a query into a tree whose leaves are SELECTs and whose inner nodes are set operations,
 * then builds a plan from that tree bottom-up. Parse fills Root first; planning, parameter
 * collection and reruns all walk it afterwards. A query that is to run again switches its SELECTs
 * to planning from copies, so the tree outlasts each plan. TakeUnionOperands instead breaks the
 * tree up into separate queries and leaves Root empty, after which this object has nothing to plan
 * from.
 */
#include "engine/sql/statements/select/union_statement.h"

#include <utility>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/sql/lexer/reserved_words.h"
#include "engine/sql/operators/algebra_operator_base.h"
#include "engine/sql/operators/projection_operator.h"
#include "engine/sql/operators/union_operator.h"
#include "engine/sql/planner/kept_clauses.h"
#include "engine/sql/planner/order_by.h"
#include "engine/sql/planner/plan_factories.h"
#include "engine/sql/statements/select/union_subquery.h"

namespace roz {

namespace {

bool AnySelectHasInto(const TABSQueryExprNode* node) {
  if (node == nullptr) return false;
  if (node->Kind == TABSQueryExprKind::Select) return node->Select && !node->Select->IntoTableName.empty();
  return AnySelectHasInto(node->Left.get()) || AnySelectHasInto(node->Right.get());
}

// A missing node or SELECT counts as applied, so an empty tree reports nothing left over.
bool NodeConditionsApplied(const TABSQueryExprNode* node) {
  if (node == nullptr) return true;
  if (node->Kind == TABSQueryExprKind::Select) return !node->Select || node->Select->AllConditionsApplied();
  return NodeConditionsApplied(node->Left.get()) && NodeConditionsApplied(node->Right.get());
}

// Any program that can make a query can run the subqueries in its
// statements, whether or not its start-up went through RegisterSQLLayer.
[[maybe_unused]] const bool kSubqueryParserRegistered = (RegisterSubqueryParser(&ParseUnionSubquery), true);

// CORRESPONDING is excluded because it pairs columns by name, not by place. All is not looked at:
// UNION and UNION ALL both qualify, so a caller that reads the operands separately gets no removal
// of duplicates between them.
bool IsUnionOfOperands(const TABSQueryExprNode& node) {
  return node.Kind == TABSQueryExprKind::Union && !node.Corresponding;
}

// The set operator a plan built for the node has at its root, through
// copies that only relay it; nil where there is none.
const TABSAOUnion* SetOperatorOf(const TABSAO* plan) {
  while (plan != nullptr) {
    if (const auto* set = dynamic_cast<const TABSAOUnion*>(plan); set != nullptr) return set;
    if (dynamic_cast<const TABSAOTableExpr*>(plan) == nullptr) return nullptr;
    plan = plan->Left.get();
  }
  return nullptr;
}

// Walks the query tree and the plan in step: each union node needs a matching set operator at the
// same place in the plan. An INTERSECT or EXCEPT passes without a look inside, since it stays one
// operand.
bool ReadsOperandsAlike(const TABSQueryExprNode& node, const TABSAO* plan) {
  // A sort of its own would be made for nothing.
  if (node.Kind == TABSQueryExprKind::Select) return node.Select == nullptr || node.Select->SortSpecification.empty();
  if (!IsUnionOfOperands(node)) return true;
  const TABSAOUnion* set = SetOperatorOf(plan);
  // The nil test must come first; the later terms dereference the operator.
  return set != nullptr && set->Operation() == TABSSetOperation::Union && set->PairsInputsAsTheyStand() &&
         ReadsOperandsAlike(*node.Left, set->Left.get()) && ReadsOperandsAlike(*node.Right, set->Right.get());
}

// Flattens nested unions left to right and drops the union nodes. (A UNION B) UNION (C EXCEPT D)
// yields three operands: A, B and the whole EXCEPT.
void TakeOperands(std::unique_ptr<TABSQueryExprNode> node, std::vector<std::unique_ptr<TABSQueryExprNode>>& operands) {
  if (!IsUnionOfOperands(*node)) {
    operands.push_back(std::move(node));
    return;
  }
  TakeOperands(std::move(node->Left), operands);
  TakeOperands(std::move(node->Right), operands);
}

// Visits left before right, so SELECTs come in the order they were written. The visitor is taken
// by non-const reference, which is why callers name their lambdas before passing them.
template <typename Visit>
void ForEachSelect(TABSQueryExprNode* node, Visit& visit) {
  if (node == nullptr) return;
  if (node->Kind == TABSQueryExprKind::Select) {
    if (node->Select) visit(*node->Select);
    return;
  }
  ForEachSelect(node->Left.get(), visit);
  ForEachSelect(node->Right.get(), visit);
}

}  // namespace

// Works in two passes so that a refusal changes nothing: if the third SELECT cannot be copied, the
// first two have not been switched yet. The copies made by the check are thrown away; once one
// fails, no more are made.
bool TABSSQLUnion::PlanFromCopies() {
  if (!IntoTableName.empty()) return false;
  bool copyable = true;
  auto check = [&copyable](TABSSQLSelect& select) { copyable = copyable && CopyClauses(select) != nullptr; };
  ForEachSelect(Root.get(), check);
  if (!copyable) return false;
  auto keep = [](TABSSQLSelect& select) { select.PlanFromCopies(); };
  ForEachSelect(Root.get(), keep);
  return true;
}

std::optional<int32_t> TABSSQLUnion::ColumnsOfAlikeOperands(const TABSAO& plan) const {
  if (Root == nullptr || !IsUnionOfOperands(*Root) || !ReadsOperandsAlike(*Root, &plan)) return std::nullopt;
  // The operator cannot be nil here: for a union at the root, ReadsOperandsAlike succeeds only
  // after finding it.
  return SetOperatorOf(&plan)->ColumnCount();
}

std::vector<std::unique_ptr<TABSSQLUnion>> TABSSQLUnion::TakeUnionOperands() {
  std::vector<std::unique_ptr<TABSSQLUnion>> queries;
  if (Root == nullptr || !IsUnionOfOperands(*Root)) return queries;
  // The plan's tables use what the SELECTs keep.
  FreePlan();
  std::vector<std::unique_ptr<TABSQueryExprNode>> operands;
  // The move leaves Root nil, so a second call returns an empty list.
  TakeOperands(std::move(Root), operands);
  for (std::unique_ptr<TABSQueryExprNode>& operand : operands) {
    // Nothing is parsed again: the operand's subtree moves in as it stands. Only the lexer,
    // dataset and enclosing names go with it; this query's own SortSpecification is not handed on.
    std::unique_ptr<TABSSQLUnion> query(new TABSSQLUnion(Lexer, Dataset));
    query->Root = std::move(operand);
    query->EnclosingNames = EnclosingNames;
    queries.push_back(std::move(query));
  }
  return queries;
}

void TABSSQLUnion::CollectParameters(std::vector<const TABSVariant*>& parameters) {
  auto collect = [&parameters](TABSSQLSelect& select) { select.CollectParameters(parameters); };
  ForEachSelect(Root.get(), collect);
}

bool TABSSQLUnion::KeepParse() {
  std::vector<const TABSVariant*> read;
  CollectParameters(read);
  // The parameter check runs first, so a command that fails it leaves its SELECTs unswitched.
  if (!CommandParametersAmong(Lexer, std::move(read)) || !PlanFromCopies()) return false;
  bool values_planned = false;
  auto check = [&values_planned](TABSSQLSelect& select) {
    // One SELECT whose plan reads parameter values is enough to stop plans being kept for the
    // whole query; the parse is still kept.
    values_planned = values_planned || PlanReadsParameterValues(select);
  };
  ForEachSelect(Root.get(), check);
  KeepPlans(!values_planned);
  return true;
}

void TABSSQLUnion::PrepareRerun() {
  auto prepare = [](TABSSQLSelect& select) { select.PrepareRerun(); };
  ForEachSelect(Root.get(), prepare);
}

// Without this order Root, a member of this class, would be destroyed before the plan, which
// belongs to the base class.
TABSSQLUnion::~TABSSQLUnion() {
  // The plan's tables first: they use the databases the SELECTs keep.
  FreePlan();
  Root.reset();
}

bool TABSSQLUnion::AllConditionsApplied() const { return NodeConditionsApplied(Root.get()); }

void TABSSQLUnion::Parse() {
  ReadCurrentToken();
  Root = ParseQueryExpression();
  ParseOrderBy();
  TakeIntoTarget();
}

// Folds to the left as it loops: A UNION B EXCEPT C becomes Except(Union(A, B), C).
std::unique_ptr<TABSQueryExprNode> TABSSQLUnion::ParseQueryExpression() {
  std::unique_ptr<TABSQueryExprNode> node = ParseIntersectTerm();
  while (true) {
    if (IsWord(ReservedWordId("UNION"))) {
      node = ParseSetOperation(std::move(node), TABSQueryExprKind::Union, false);
    } else if (IsWord(ReservedWordId("EXCEPT")) || IsWord(ReservedWordId("MINUS"))) {
      node = ParseSetOperation(std::move(node), TABSQueryExprKind::Except, false);
    } else {
      return node;
    }
  }
}

std::unique_ptr<TABSQueryExprNode> TABSSQLUnion::ParseIntersectTerm() {
  std::unique_ptr<TABSQueryExprNode> node = ParsePrimary();
  while (IsWord(ReservedWordId("INTERSECT"))) {
    node = ParseSetOperation(std::move(node), TABSQueryExprKind::Intersect, true);
  }
  return node;
}

std::unique_ptr<TABSQueryExprNode> TABSSQLUnion::ParsePrimary() {
  if (Token.TokenType == TTokenType::tktLeftParenthesis) {
    MoveNext();
    // The inner node is returned itself, so parentheses shape the tree but leave no node of their
    // own.
    std::unique_ptr<TABSQueryExprNode> node = ParseQueryExpression();
    // A missing ")" is no error.
    if (Token.TokenType == TTokenType::tktRightParenthesis) MoveNext();
    return node;
  }
  if (!IsWord(ReservedWordId("SELECT"))) RaiseTokenExpected(30194, "SELECT");
  auto node = std::make_unique<TABSQueryExprNode>();
  node->Kind = TABSQueryExprKind::Select;
  node->Select = TABSSQLCommand::Create<TABSSQLSelect>(Lexer, Dataset);
  // The SELECT advanced the shared lexer through its own current token. This object's token is
  // refreshed before callers test it for a set operator or ")".
  ReadCurrentToken();
  return node;
}

std::unique_ptr<TABSQueryExprNode> TABSSQLUnion::ParseSetOperation(std::unique_ptr<TABSQueryExprNode> left,
                                                                   TABSQueryExprKind kind, bool intersect_level) {
  auto node = std::make_unique<TABSQueryExprNode>();
  node->Kind = kind;
  MoveNext();
  // ALL is accepted only before CORRESPONDING.
  if (IsWord(ReservedWordId("ALL"))) {
    node->All = true;
    MoveNext();
  }
  if (IsWord(ReservedWordId("CORRESPONDING"))) {
    node->Corresponding = true;
    MoveNext();
    if (IsWord(ReservedWordId("BY"))) {
      GetNextSpecifiedToken(TTokenTypes{TTokenType::tktLeftParenthesis}, 30193, TokenExpectedMessage("("));
      MoveNext();
      // Having a list at all is what tells BY from plain CORRESPONDING, which leaves it unset.
      node->CorrespondingFields.emplace();
      ParseFieldNameList(*this, *node->CorrespondingFields);
      if (Token.TokenType == TTokenType::tktRightParenthesis) MoveNext();
    }
  }
  node->Left = std::move(left);
  // The right operand sets the precedence. After UNION it takes a whole INTERSECT chain, so A
  // UNION B INTERSECT C becomes Union(A, Intersect(B, C)); after INTERSECT it takes one primary,
  // leaving the chain to the caller's loop.
  node->Right = intersect_level ? ParsePrimary() : ParseIntersectTerm();
  return node;
}

void TABSSQLUnion::TakeIntoTarget() {
  if (Root->Kind == TABSQueryExprKind::Select) {
    const TABSSQLSelect& select = *Root->Select;
    IntoTableName = select.IntoTableName;
    IntoDatabaseName = select.IntoDatabaseName;
    IntoWrittenDatabaseName = select.IntoWrittenDatabaseName;
    InMemory = select.InMemory;
    IntoImmediate = select.IntoImmediate;
    return;
  }
  if (AnySelectHasInto(Root.get())) {
    throw EABSException(20272,
                        "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... union "
                        "select ...) instead");
  }
}

std::unique_ptr<TABSAO> TABSSQLUnion::BuildPlan(TABSDataSet* dataset, const TABSResultDestination& destination,
                                                const TABSOuterContext& outer, bool allow_unapplied,
                                                TABSResolvedResult* resolved) {
  // Set before BuildNode, which passes this member on to each SELECT.
  Dataset = dataset;
  // The query's own ORDER BY goes on the plan's root: the result is a copy
  // that sorts it (or the live table).
  TABSResultDestination sorted;
  // When the query sorts, only the Live kind is carried over from the destination; its other
  // settings do not reach the SELECT.
  if (destination.Kind == TResultDestinationKind::Live) sorted.Kind = TResultDestinationKind::Live;
  std::unique_ptr<TABSAO> root =
      BuildNode(*Root, SortSpecification.empty() ? destination : sorted, outer, allow_unapplied, resolved);
  ApplyOrderBy(*root, SortSpecification);
  return root;
}

std::unique_ptr<TABSAO> TABSSQLUnion::BuildNode(TABSQueryExprNode& node, const TABSResultDestination& destination,
                                                const TABSOuterContext& outer, bool allow_unapplied,
                                                TABSResolvedResult* resolved) {
  if (node.Kind == TABSQueryExprKind::Select) {
    // Handed over at each plan, not at parse: a subquery's enclosing names are filled in only
    // after it has been parsed.
    node.Select->EnclosingNames = EnclosingNames;
    return node.Select->BuildPlan(Dataset, destination, outer, allow_unapplied, resolved);
  }
  // The set operator copies the operands' rows anyway.
  TABSSetRequest request;
  const TABSResultDestination live{.Kind = TResultDestinationKind::Live};
  // Operands get no resolved result to fill; only a SELECT at the root receives the caller's.
  request.Left = BuildNode(*node.Left, live, outer, allow_unapplied, nullptr);
  request.Right = BuildNode(*node.Right, live, outer, allow_unapplied, nullptr);
  request.SetKind = node.Kind == TABSQueryExprKind::Union       ? TABSSetKind::Union
                    : node.Kind == TABSQueryExprKind::Intersect ? TABSSetKind::Intersect
                                                                : TABSSetKind::Except;
  request.Distinct = !node.All;
  request.Corresponding = node.Corresponding;
  // Declared outside the branch because the request holds only its address, which must stay valid
  // until the Set call returns.
  TABSFields corresponding_by;
  if (node.CorrespondingFields) {
    for (const std::string& name : *node.CorrespondingFields) corresponding_by.Add("", name);
    request.CorrespondingBy = &corresponding_by;
  }
  request.Outer = outer;
  return PlanFactories().Set(request);
}

}  // namespace roz
