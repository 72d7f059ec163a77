// The function node classes as the parser builds them: arithmetic, string
// and date functions, CAST, CASE, COALESCE, the BLOB conversion and the
// aggregates. They carry what the parser reads into them; their own
// evaluation joins later, so until then they evaluate through the base
// (its abstract-call error) and type by the base rule.
#pragma once

#include <memory>
#include <string>

#include "engine/sql/expressions/expr_node.h"

namespace roz {

// +, unary -, *, / and the numeric functions (ROZ .. SQRT, POWER, ROUND).
class TABSExprNodeArithmetic : public TABSExprNode {
 public:
  explicit TABSExprNodeArithmetic(uint8_t op) : TABSExprNode(op, TCaseInsensitive::No, TPartialCompare::No) {}
  std::unique_ptr<TABSExprNode> Clone() const override;
};

// || and the string functions (UPPER .. SUBSTRING).
class TABSExprNodeString : public TABSExprNode {
 public:
  explicit TABSExprNodeString(uint8_t op) : TABSExprNode(op, TCaseInsensitive::No, TPartialCompare::No) {}
  std::unique_ptr<TABSExprNode> Clone() const override;
};

// SYSDATE, CURRENT_DATE, CURRENT_TIME, TODATE, TOSTRING and EXTRACT.
class TABSExprNodeDate : public TABSExprNode {
 public:
  static constexpr int32_t kNoPart = -1;
  explicit TABSExprNodeDate(uint8_t op) : TABSExprNode(op, TCaseInsensitive::No, TPartialCompare::No) {}
  std::unique_ptr<TABSExprNode> Clone() const override;

  int32_t DatePart = kNoPart;  // EXTRACT: YEAR 0 .. SECOND 5
  std::string Format;          // TODATE, TOSTRING
  bool HasFormat = false;
};

// CAST(operand AS type [(size)]): the operand, then the size node when
// one was written.
class TABSExprNodeCast : public TABSExprNode {
 public:
  explicit TABSExprNodeCast(TABSAdvancedType cast_type)
      : TABSExprNode(doCAST, TCaseInsensitive::No, TPartialCompare::No), CastType(cast_type) {}
  std::unique_ptr<TABSExprNode> Clone() const override;

  TABSAdvancedType CastType;
};

// CASE: the children are the operand (simple form only), the WHEN and THEN
// values in pairs, and the ELSE result when there is one.
class TABSExprNodeCase : public TABSExprNode {
 public:
  TABSExprNodeCase() : TABSExprNode(doNone, TCaseInsensitive::No, TPartialCompare::No) {}
  std::unique_ptr<TABSExprNode> Clone() const override;

  TABSExprNode* CaseOperand() const { return HasOperand ? Child(0) : nullptr; }
  int32_t WhenCount() const { return (ChildCount() - (HasOperand ? 1 : 0) - (HasElse ? 1 : 0)) / 2; }
  TABSExprNode* When(int32_t i) const { return Child((HasOperand ? 1 : 0) + 2 * i); }
  TABSExprNode* Then(int32_t i) const { return Child((HasOperand ? 1 : 0) + 2 * i + 1); }
  TABSExprNode* Else() const { return HasElse ? Child(ChildCount() - 1) : nullptr; }

  bool HasOperand = false;
  bool HasElse = false;
};

// COALESCE(arguments): the arguments are the children.
class TABSExprNodeCoalesce : public TABSExprNode {
 public:
  TABSExprNodeCoalesce() : TABSExprNode(doNone, TCaseInsensitive::No, TPartialCompare::No) {}
  std::unique_ptr<TABSExprNode> Clone() const override;
};

// MIMETOBIN over a STRING constant.
class TABSExprNodeBlob : public TABSExprNode {
 public:
  explicit TABSExprNodeBlob(uint8_t op) : TABSExprNode(op, TCaseInsensitive::No, TPartialCompare::No) {}
  std::unique_ptr<TABSExprNode> Clone() const override;
};

// COUNT, SUM, AVG, MIN, MAX and COUNT(*).
class TABSExprNodeAggregate : public TABSExprNode {
 public:
  TABSExprNodeAggregate(uint8_t op, bool distinct)
      : TABSExprNode(op, TCaseInsensitive::No, TPartialCompare::No), Distinct(distinct) {}
  std::unique_ptr<TABSExprNode> Clone() const override;

  bool Distinct;
};

}  // namespace roz
