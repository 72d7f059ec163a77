#include "engine/sql/expressions/function_nodes.h"

namespace roz {

std::unique_ptr<TABSExprNode> TABSExprNodeArithmetic::Clone() const {
  auto copy = std::make_unique<TABSExprNodeArithmetic>(Operator);
  CopyBaseTo(*copy);
  return copy;
}

std::unique_ptr<TABSExprNode> TABSExprNodeString::Clone() const {
  auto copy = std::make_unique<TABSExprNodeString>(Operator);
  CopyBaseTo(*copy);
  return copy;
}

std::unique_ptr<TABSExprNode> TABSExprNodeDate::Clone() const {
  auto copy = std::make_unique<TABSExprNodeDate>(Operator);
  CopyBaseTo(*copy);
  copy->DatePart = DatePart;
  copy->Format = Format;
  copy->HasFormat = HasFormat;
  return copy;
}

std::unique_ptr<TABSExprNode> TABSExprNodeCast::Clone() const {
  auto copy = std::make_unique<TABSExprNodeCast>(CastType);
  CopyBaseTo(*copy);
  return copy;
}

std::unique_ptr<TABSExprNode> TABSExprNodeCase::Clone() const {
  auto copy = std::make_unique<TABSExprNodeCase>();
  CopyBaseTo(*copy);
  copy->HasOperand = HasOperand;
  copy->HasElse = HasElse;
  return copy;
}

std::unique_ptr<TABSExprNode> TABSExprNodeCoalesce::Clone() const {
  auto copy = std::make_unique<TABSExprNodeCoalesce>();
  CopyBaseTo(*copy);
  return copy;
}

std::unique_ptr<TABSExprNode> TABSExprNodeBlob::Clone() const {
  auto copy = std::make_unique<TABSExprNodeBlob>(Operator);
  CopyBaseTo(*copy);
  return copy;
}

std::unique_ptr<TABSExprNode> TABSExprNodeAggregate::Clone() const {
  auto copy = std::make_unique<TABSExprNodeAggregate>(Operator, Distinct);
  CopyBaseTo(*copy);
  return copy;
}

}  // namespace roz
