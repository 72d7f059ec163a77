// LikelyExactCast: a checked downcast for objects that are nearly always of
// the target class itself. The exact type answers with one comparison of
// type information; an object of any other class goes through
// dynamic_cast, with its answer (nil, or std::bad_cast for a reference).
// Meant for casts on every open of a kept statement, where a successful
// dynamic_cast still walks the class hierarchy.
#pragma once

#include <type_traits>
#include <typeinfo>

namespace roz {

template <class To, class From>
To* LikelyExactCast(From* object) {
  static_assert(std::is_class_v<To>, "a cast to a class");
  if (object != nullptr && typeid(*object) == typeid(To)) return static_cast<To*>(object);
  return dynamic_cast<To*>(object);
}

template <class To, class From>
To& LikelyExactCast(From& object) {
  static_assert(std::is_class_v<To>, "a cast to a class");
  if (typeid(object) == typeid(To)) return static_cast<To&>(object);
  return dynamic_cast<To&>(object);
}

}  // namespace roz
