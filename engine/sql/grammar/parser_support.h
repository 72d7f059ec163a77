// What the parts of the expression parser share (the machinery in
// expr_parser.cpp, the grammar of conditions and of values, the function
// parser): the productions whose outcomes are remembered, the nesting
// guard, constant-node makers and the message formats they raise. Internal
// to the parser.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/grammar/expr_parser.h"
#include "engine/sql/lexer/reserved_words.h"

namespace roz {

// The productions whose outcomes the parser remembers per position.
enum class TABSExprParser::Production : uint8_t {
  SearchCondition,
  BooleanPrimary,
  RowValue,
  ValueExpression,
  NumericPrimary,
  StringPrimary,
  ValuePrimary,
  Count
};

// The production's outcome at the current position: remembered from an
// earlier try, or computed now (and remembered).
template <typename Compute>
TABSExprParser::NodePtr TABSExprParser::Remembered(Production production, Compute&& compute) {
  const int32_t start = Pos();
  const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(start)) << 8) | static_cast<uint8_t>(production);
  if (remember_) {
    if (auto it = outcomes_.find(key); it != outcomes_.end()) {
      if (!it->second.Matched) return nullptr;
      Restore(it->second.End);
      return it->second.Tree->Clone();
    }
  }
  ++computed_;
  NodePtr result = compute();
  if (!result) Restore(start);
  if (remember_) {
    Outcome outcome;
    outcome.Matched = result != nullptr;
    outcome.End = Pos();
    if (result) outcome.Tree = result->Clone();
    outcomes_.emplace(key, std::move(outcome));
  }
  return result;
}

// One level of nesting for the life of the guard; the level past the limit
// raises at the current token.
class TABSExprParser::NestingGuard {
 public:
  static constexpr int32_t kNestingLimitCode = 30651;

  explicit NestingGuard(TABSExprParser& parser) : parser_(parser) {
    if (parser_.nesting_ >= kMaxParseNesting) {
      throw EABSException(kNestingLimitCode, "Expression nested more than %d levels deep at line %d, column %d",
                          {kMaxParseNesting, parser_.state_.Token.Line, parser_.state_.Token.Column});
    }
    ++parser_.nesting_;
  }
  ~NestingGuard() { --parser_.nesting_; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  TABSExprParser& parser_;
};

namespace parser_support {

using NodePtr = TABSExprParser::NodePtr;

inline constexpr const char* kStringArgumentExpected =
    "String argument expected for function '%s', but '%s' found at line %d, column %d";
inline constexpr const char* kDateFormatExpected =
    "Const DateFormat string expected, but '%s' found at line %d, column %d";

consteval uint16_t W(std::string_view word) { return ReservedWordId(word); }

inline TABSExprNodeConst* AsConst(TABSExprNode* node) { return dynamic_cast<TABSExprNodeConst*>(node); }

inline NodePtr MakeConst() { return std::make_unique<TABSExprNodeConst>(); }

inline NodePtr NullConst(TABSBaseType type) {
  auto node = MakeConst();
  node->Value.Clear(type == btUnknown ? btInteger : type);
  return node;
}

// The constant keeps the parameter token's value cell, so that a kept
// parse can take the parameter's later values.
inline NodePtr FromParameter(NodePtr node, const TToken& token) {
  AsConst(node.get())->Parameter = token.ParamValue;
  return node;
}

}  // namespace parser_support

}  // namespace roz
