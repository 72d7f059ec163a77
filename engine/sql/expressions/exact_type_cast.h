// ExactTypeCast: a downcast to a final class told by the object's exact
// type. Where the object is of another class a failing dynamic_cast walks
// the class hierarchy; the plans kept for a correlated subquery ask such
// questions of their operators at every run, where that walk cost more than
// the question's answer is worth.
#pragma once

#include <type_traits>
#include <typeinfo>

namespace roz {

template <class To, class From>
To* ExactTypeCast(From* object) noexcept {
  static_assert(std::is_final_v<std::remove_const_t<To>>, "only a final class is told by its exact type");
  return object != nullptr && typeid(*object) == typeid(To) ? static_cast<To*>(object) : nullptr;
}

}  // namespace roz
