// AppError: a request the program refuses before any statement runs (an
// unknown table or column name, a text longer than its column, a missing
// parameter value). A database error of the dataset framework, so the
// shared error text shows it as such; UTF-8.
#pragma once

#include <string>

#include "platform/db/database_error.h"
#include "platform/os/errors.h"

namespace app {

class AppError : public platform::DatabaseError {
 public:
  explicit AppError(const std::string& message) : platform::DatabaseError(message) {}
};

// A text of the program's own (UTF-8, as the user typed it) that is not the
// number it should be: the platform's conversion error, whose message is
// shown as it stands. The engine's conversion errors quote values in the
// engine's code page and are decoded; this one never is.
class AppConvertError : public platform::EConvertError {
 public:
  explicit AppConvertError(const std::string& message) : platform::EConvertError(message) {}
};

}  // namespace app
