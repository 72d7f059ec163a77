// TABSExprNodeConst: a literal or a parameter value, held in the node's
// value holder, and the tests the parser and the index-scan code make on a
// constant pattern.
#pragma once

#include <memory>
#include <vector>

#include "engine/sql/expressions/expr_node.h"

namespace roz {

class TABSExprNodeConst final : public TABSExprNode {
 public:
  explicit TABSExprNodeConst(TCaseInsensitive case_insensitive = TCaseInsensitive::No,
                             TPartialCompare partial_compare = TPartialCompare::No)
      : TABSExprNode(case_insensitive, partial_compare) {}

  TABSVariant& GetValue() override { return Value; }
  TABSExprNodeConst* AsConstant() noexcept override { return this; }
  std::unique_ptr<TABSExprNode> Clone() const override;
  // The declared type of the value's base type.
  TABSAdvancedType GetDataType() override;
  // Bytes of a non-null text without its terminator; 0 otherwise.
  int32_t GetDataSize() override;
  bool CanEvaluateAtAO(IAlgebraOperator*, IAlgebraOperator*, bool, TABSCursor*) override { return true; }

  // More than one character, and the first "%" is the last character.
  bool IsPrefixPattern() const;
  // Drops the last character, keeping the kind of text.
  void StripLastChar();
  // Drops a final "*" of a text; 1 when there was one, else 0.
  int32_t StripPartialMark();
  // The text equals its own upper-cased (lower-cased) form; false for a
  // value that is not a text.
  bool IsUpperCaseConst() const;
  bool IsLowerCaseConst() const;

  // The parameter the value was taken from, whose later values the node
  // can take again (RefreshParameterValues); null for a literal and for a
  // value the parse changed.
  std::shared_ptr<const TABSVariant> Parameter;
};

// The node as a constant, or nil: cheaper than a failing cast on paths
// walked for every row.
inline TABSExprNodeConst* AsConstNode(TABSExprNode* node) noexcept {
  return node != nullptr ? node->AsConstant() : nullptr;
}

// Every constant of the tree taken from a parameter takes its current
// value again.
void RefreshParameterValues(TABSExprNode* root);
// Counts the times a constant took a new value after its parse: what a
// node made of its constants' values (a sorted IN list) is stale when
// this moved.
uint64_t ConstantValuesGeneration() noexcept;
// Adds the parameters the tree's constants were taken from.
void CollectParameters(const TABSExprNode* root, std::vector<const TABSVariant*>& parameters);

}  // namespace roz
