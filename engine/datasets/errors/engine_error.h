// EABSEngineError: the dataset-level error of a record operation that the
// cursor refused with a result code -13..-1 (locked, changed or deleted by
// another process, ...).
//
// It is a database error of the dataset framework, so callers that catch
// those see it too; its text reads "Rodirude Deveze Error # <code> <text>",
// with the text fixed by the code (for -8, the raiser's). UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/database_error.h"

namespace roz {

class EABSEngineError : public platform::DatabaseError {
 public:
  // `message` is used for code -8 only.
  EABSEngineError(int32_t error_code, std::string_view message);

  int32_t ErrorCode() const noexcept { return error_code_; }
  const std::string& ErrorMessage() const noexcept { return error_message_; }

 private:
  int32_t error_code_;
  std::string error_message_;
};

[[noreturn]] void RaiseEngineError(int32_t error_code, std::string_view message = {});
// Raises only for a code other than 0.
void RaiseIfEngineError(int32_t error_code, std::string_view message = {});

}  // namespace roz
