// What the expression grammar (expr_parser.cpp) and the function parser
// (expr_function_parser.cpp) share: the nesting guard, constant-node
// makers and the message formats both raise. Internal to the parser.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/core/errors/exception.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/expr_parser.h"
#include "engine/sql/lexer/reserved_words.h"

namespace roz {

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

namespace expr_parser_support {

using NodePtr = TABSExprParser::NodePtr;

inline constexpr const char* kStringArgumentExpected =
    "String argument expected for function '%s', but '%s' found at line %d, column %d";
inline constexpr const char* kDateFormatExpected =
    "Const DateFormat string expected, but '%s' found at line %d, column %d";

consteval uint16_t W(std::string_view word) { return ReservedWordId(word); }

inline NodePtr MakeConst() { return std::make_unique<TABSExprNodeConst>(); }

inline NodePtr NullConst(TABSBaseType type) {
  auto node = MakeConst();
  node->Value.Clear(type == btUnknown ? btInteger : type);
  return node;
}

}  // namespace expr_parser_support

}  // namespace roz
