// DatabaseError: the dataset framework's own error, with UTF-8 text.
//
// Raised for a named component, the text reads "<Name>: <message>"; raised
// with no component, or for one without a name, it is the message alone.
// EAbort is the silent abort error.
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

// The silent abort: an error event that answers Abort passes this on
// instead of the error, and a caller that shows errors shows nothing.
class EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

}  // namespace platform
