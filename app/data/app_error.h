// AppError: a request the program refuses before any statement runs (an
// unknown table or column name, a text longer than its column, a missing
// parameter value). A database error of the dataset framework, so the
// shared error text shows it as such; UTF-8.
#pragma once

#include <string>

#include "platform/db/database_error.h"

namespace app {

class AppError : public platform::DatabaseError {
 public:
  explicit AppError(const std::string& message) : platform::DatabaseError(message) {}
};

}  // namespace app
