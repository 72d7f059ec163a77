// EABSEngineError's fixed texts.
#include "engine/datasets/errors/engine_error.h"

namespace roz {

namespace {

std::string ErrorMessageFor(int32_t error_code, std::string_view message) {
  switch (error_code) {
    case -13: return "Table is locked";
    case -12: return "Record is locked";
    case -11: return "Cannot cancel operation in temporary mode";
    case -10: return "Cannot delete record in temporary mode";
    case -9: return "Cannot update record in temporary mode";
    // The one code whose text comes from the raiser; for the others `message` is ignored.
    case -8: return std::string(message);
    case -7: return "Error deleting record - record was deleted by other process";
    case -6: return "Error updating record - record was deleted by other process";
    case -5: return "Error deleting record - record was modified by other process";
    case -4: return "Error updating record - record was modified by other process";
    case -3: return "Error deleting record";
    case -2: return "Error updating record";
    case -1: return "Error adding record";
    // An unlisted code still makes an error, but its text is empty and the full message ends after
    // the number and a space.
    default: return {};
  }
}

// For code -12 the result ends in "# -12 Record is locked".
std::string FullMessage(int32_t error_code, std::string_view message) {
  return "Rodirude Deveze Error # " + std::to_string(error_code) + " " + ErrorMessageFor(error_code, message);
}

}  // namespace

// The base class needs the full text before the members exist, so the short text is worked out a
// second time for error_message_, which has no prefix or code.
EABSEngineError::EABSEngineError(int32_t error_code, std::string_view message)
    : platform::DatabaseError(FullMessage(error_code, message)),
      error_code_(error_code),
      error_message_(ErrorMessageFor(error_code, message)) {}

void RaiseEngineError(int32_t error_code, std::string_view message) { throw EABSEngineError(error_code, message); }

void RaiseIfEngineError(int32_t error_code, std::string_view message) {
  if (error_code != 0) RaiseEngineError(error_code, message);
}

}  // namespace roz
