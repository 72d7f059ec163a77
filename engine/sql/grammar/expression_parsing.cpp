// TABSExpression's entry points that read SQL text (a statement's search
// condition or value, a filter text, a default value's text): each runs
// TABSExprParser over the expression's parse state and takes the tree it
// builds as the root. The rest of the class: engine/sql/expressions/expression.cpp.
#include <memory>
#include <string_view>
#include <utility>

#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/exception.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/grammar/expr_parser.h"
#include "engine/sql/lexer/lexer.h"
#include "engine/sql/lexer/token_errors.h"

namespace roz {

namespace {

constexpr int32_t kConditionEndCode = 30118;
constexpr int32_t kBlankCommandCode = 30119;
constexpr int32_t kValueEndCode = 30136;
constexpr int32_t kBooleanExpectedCode = 30066;

// Clears the expression's reference to a lexer that lives only as long as
// one entry point.
class LexerReference {
 public:
  explicit LexerReference(TABSParseState& state) : state_(state) {}
  ~LexerReference() { state_.Lexer = nullptr; }
  LexerReference(const LexerReference&) = delete;
  LexerReference& operator=(const LexerReference&) = delete;

 private:
  TABSParseState& state_;
};

}  // namespace

void TABSExpression::ParseBooleanCondition(const void* owner, TABSLexer& lexer) {
  Clear();
  State.Owner = owner;
  State.Lexer = &lexer;
  if (!lexer.GetCurrentToken(State.Token)) {
    ThrowUnexpectedEnd(kConditionEndCode, State.Token);
  }
  TABSExprParser parser(State, RememberOutcomes);
  std::unique_ptr<TABSExprNode> root = parser.SearchCondition();
  LastParseProductions = parser.ComputedProductions();
  if (!root) {
    throw EABSException(kBooleanExpectedCode, "Boolean expression expected, but '%s' found at line %d, column %d",
                        {State.Token.Text, State.Token.Line, State.Token.Column});
  }
  root_ = std::move(root);
  FlattenAnd();
  if (State.Cursor != nullptr) root_->Prepare();
}

void TABSExpression::StartValueParse(const void* owner, TABSLexer& lexer) {
  State.Owner = owner;
  State.Lexer = &lexer;
  if (!lexer.GetCurrentToken(State.Token)) {
    ThrowUnexpectedEnd(kValueEndCode, State.Token);
  }
}

TABSExprNode* TABSExpression::ParseValue(const void* owner, TABSLexer& lexer) {
  StartValueParse(owner, lexer);
  TABSExprParser parser(State, RememberOutcomes);
  root_ = parser.ValueExpression();
  LastParseProductions = parser.ComputedProductions();
  return root_.get();
}

TABSExprNode* TABSExpression::ParseSubqueryExpression(const void* owner, TABSLexer& lexer) {
  StartValueParse(owner, lexer);
  TABSExprParser parser(State, RememberOutcomes);
  root_ = parser.UncheckedSubquery();
  return root_.get();
}

bool TABSExpression::ParseValueExpression(std::string_view engine_text) {
  LexerReference reference(State);
  try {
    TABSLexer lexer(engine_text, nullptr);
    if (!lexer.GetNextCommand()) return false;
    ParseValue(nullptr, lexer);
    // Nothing may follow: "5 pcs" is a plain text, not the number 5.
    TToken left;
    return lexer.CommandCount() == 1 && !lexer.GetCurrentToken(left);
  } catch (...) {
    return false;
  }
}

void TABSExpression::ParseFilter(TABSCursor& cursor, std::string_view text, const TABSFilterOptions& options) {
  State.CaseInsensitive = options.CaseInsensitive;
  State.PartialKey = options.PartialCompare;
  State.Cursor = &cursor;
  LexerReference reference(State);
  TABSLexer lexer(text, nullptr);
  if (!lexer.GetNextCommand()) throw EABSException(kBlankCommandCode, "Blank SQL command");
  ParseBooleanCondition(nullptr, lexer);
  // A filter is one condition: a token left after it would silently drop
  // part of what the user wrote.
  if (TToken left; lexer.GetCurrentToken(left)) {
    Clear();
    throw EABSException(kBooleanExpectedCode, "Boolean expression expected, but '%s' found at line %d, column %d",
                        {left.Text, left.Line, left.Column});
  }
}

}  // namespace roz
