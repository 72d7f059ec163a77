#include "engine/sql/statements/select/union_statement.h"

#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/sql/lexer/reserved_words.h"

namespace roz {

namespace {

bool AnySelectHasInto(const TABSQueryExprNode* node) {
  if (node == nullptr) return false;
  if (node->Kind == TABSQueryExprKind::Select) return node->Select && !node->Select->IntoTableName.empty();
  return AnySelectHasInto(node->Left.get()) || AnySelectHasInto(node->Right.get());
}

bool NodeConditionsApplied(const TABSQueryExprNode* node) {
  if (node == nullptr) return true;
  if (node->Kind == TABSQueryExprKind::Select) return !node->Select || node->Select->AllConditionsApplied();
  return NodeConditionsApplied(node->Left.get()) && NodeConditionsApplied(node->Right.get());
}

}  // namespace

TABSSQLUnion::~TABSSQLUnion() = default;

bool TABSSQLUnion::AllConditionsApplied() const { return NodeConditionsApplied(Root.get()); }

void TABSSQLUnion::Parse() {
  ReadCurrentToken();
  Root = ParseQueryExpression();
  ParseOrderBy();
  TakeIntoTarget();
}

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
    std::unique_ptr<TABSQueryExprNode> node = ParseQueryExpression();
    // A missing ")" is no error.
    if (Token.TokenType == TTokenType::tktRightParenthesis) MoveNext();
    return node;
  }
  if (!IsWord(ReservedWordId("SELECT"))) RaiseTokenExpected(30194, "SELECT");
  auto node = std::make_unique<TABSQueryExprNode>();
  node->Kind = TABSQueryExprKind::Select;
  node->Select = TABSSQLCommand::Create<TABSSQLSelect>(Lexer, Dataset);
  ReadCurrentToken();
  return node;
}

std::unique_ptr<TABSQueryExprNode> TABSSQLUnion::ParseSetOperation(std::unique_ptr<TABSQueryExprNode> left,
                                                                   TABSQueryExprKind kind, bool intersect_level) {
  auto node = std::make_unique<TABSQueryExprNode>();
  node->Kind = kind;
  MoveNext();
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
      node->CorrespondingFields.emplace();
      ParseFieldNameList(*this, *node->CorrespondingFields);
      if (Token.TokenType == TTokenType::tktRightParenthesis) MoveNext();
    }
  }
  node->Left = std::move(left);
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

}  // namespace roz
