// EABSEngineError: the fixed texts of the record-conflict codes, and that it
// is caught as a database error of the framework.
#include "engine/datasets/errors/engine_error.h"

#include <gtest/gtest.h>

#include <string>

namespace roz {
namespace engine_error_test {

// Raises each code and inspects the caught error's code, text and full what() string, then checks
// when RaiseIfEngineError throws. The caller's text survives only for -8; -13 replaces "ignored"
// with its own text, and codes without one, such as -14, drop it and leave the message empty.
TEST(EngineErrorTest, TheCodeFixesTheText) {
  struct Case {
    int32_t Code;
    const char* Given;
    std::string ErrorMessage;
  };
  const Case cases[] = {
      {-13, "ignored", "Table is locked"},
      {-12, "", "Record is locked"},
      {-8, "Constraint violated", "Constraint violated"},
      {-7, "", "Error deleting record - record was deleted by other process"},
      {-4, "", "Error updating record - record was modified by other process"},
      {-1, "", "Error adding record"},
      {-14, "not a conflict", ""},
      {5, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code);
    try {
      RaiseEngineError(c.Code, c.Given);
    } catch (const platform::DatabaseError& error) {
      // Catching by reference to the base keeps the real type, so the cast can reach the engine's
      // code and text.
      const auto* engine_error = dynamic_cast<const EABSEngineError*>(&error);
      ASSERT_NE(engine_error, nullptr);
      EXPECT_EQ(engine_error->ErrorCode(), c.Code);
      EXPECT_EQ(engine_error->ErrorMessage(), c.ErrorMessage);
      EXPECT_EQ(std::string(error.what()), "Rodirude Deveze Error # " + std::to_string(c.Code) + " " + c.ErrorMessage);
    }
  }
  // Zero means success and passes silently, even with a text supplied.
  EXPECT_NO_THROW(RaiseIfEngineError(0, "nothing"));
  EXPECT_THROW(RaiseIfEngineError(-2), EABSEngineError);
}

}  // namespace engine_error_test
}  // namespace roz
