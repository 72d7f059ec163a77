/*
 * Defines the special members where TABSExpression is a complete type: the unique_ptr has to
 * delete it, and the header only declares the class.
 */
#include "engine/sql/expressions/select_list_item.h"

#include <utility>

#include "engine/sql/expressions/expression.h"

namespace roz {

TABSOwnedExpression::TABSOwnedExpression() noexcept = default;
TABSOwnedExpression::TABSOwnedExpression(std::unique_ptr<TABSExpression> expression) noexcept
    : expression_(std::move(expression)) {}
TABSOwnedExpression::TABSOwnedExpression(const TABSOwnedExpression& /*other*/) noexcept {}
TABSOwnedExpression::TABSOwnedExpression(TABSOwnedExpression&& other) noexcept = default;
TABSOwnedExpression& TABSOwnedExpression::operator=(const TABSOwnedExpression& other) noexcept {
  // The target gives up its own expression although it receives none; without the self-assignment
  // test, assigning an item to itself would destroy it.
  if (this != &other) expression_.reset();
  return *this;
}
TABSOwnedExpression& TABSOwnedExpression::operator=(TABSOwnedExpression&& other) noexcept = default;
TABSOwnedExpression::~TABSOwnedExpression() = default;
std::unique_ptr<TABSExpression> TABSOwnedExpression::Take() noexcept { return std::move(expression_); }

}  // namespace roz
