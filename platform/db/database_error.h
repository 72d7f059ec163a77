// DatabaseError: the dataset framework's own error, with UTF-8 text.
//
// Raised for a named component, the text reads "<Name>: <message>"; raised
// with no component, or for one without a name, it is the message alone.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

class Component;

class DatabaseError : public std::runtime_error {
 public:
  explicit DatabaseError(const std::string& message) : std::runtime_error(message) {}
  DatabaseError(const Component* component, std::string_view message);
};

}  // namespace platform
