// TABSSelectListItem: one item of a select list as the statement parser
// builds it. Copying an item copies its names and flags, never its
// expression: an expression has one owner, and an operator that takes it
// over moves it out, leaving the item without one.
#pragma once

#include <memory>
#include <string>

namespace roz {

class TABSExpression;

// An owned expression that copies as empty.
class TABSOwnedExpression {
 public:
  TABSOwnedExpression() noexcept;
  TABSOwnedExpression(std::unique_ptr<TABSExpression> expression) noexcept;  // NOLINT: implicit on purpose
  TABSOwnedExpression(const TABSOwnedExpression& /*other*/) noexcept;
  TABSOwnedExpression(TABSOwnedExpression&& other) noexcept;
  TABSOwnedExpression& operator=(const TABSOwnedExpression& other) noexcept;
  TABSOwnedExpression& operator=(TABSOwnedExpression&& other) noexcept;
  ~TABSOwnedExpression();

  TABSExpression* get() const noexcept { return expression_.get(); }
  TABSExpression* operator->() const noexcept { return expression_.get(); }
  explicit operator bool() const noexcept { return expression_ != nullptr; }
  std::unique_ptr<TABSExpression> Take() noexcept;

 private:
  std::unique_ptr<TABSExpression> expression_;
};

struct TABSSelectListItem {
  std::string TableName;  // qualifier as written; may be empty
  std::string FieldName;  // empty for an expression
  bool IsExpression = false;
  std::string Alias;  // the AS name; may be empty
  bool AllFields = false;  // "*", alone or after a qualifier
  // A plain column reference repeating an earlier one; the operators do not
  // read it.
  bool RepeatedField = false;
  TABSOwnedExpression Expression{};
};

}  // namespace roz
