// Runs SQL texts through a processor over the operator tests' database "db"
// and reads the last statement's rows, or its error as "code: message".
#pragma once

#include <memory>
#include <string>

#include "engine/core/errors/exception.h"
#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/statements/select/union_statement.h"
#include "tests/sql/operators/operator_fixture.h"
#include "tests/support/engine_error.h"

namespace roz::testing {

class SqlRunTest : public OperatorTest {
 protected:
  void SetUp() override {
    OperatorTest::SetUp();
    query_.SetDatabaseName("db");
  }
  void TearDown() override {
    processor_.reset();
    OperatorTest::TearDown();
  }

  Rows Run(const std::string& sql) {
    processor_ = std::make_unique<TABSSQLProcessor>(&query_);
    processor_->SetSQL(sql);
    processor_->ExecSQL();
    auto* command = dynamic_cast<TABSSQLCursorCommand*>(processor_->CurrentCommand());
    if (command == nullptr || command->Plan == nullptr) return {};
    return Read(*command->Plan);
  }

  // "code: message" of what the run raises, or "no error".
  std::string Error(const std::string& sql) {
    try {
      Run(sql);
    } catch (const EABSException& error) {
      std::string text;
      if (!test::engine_error_detail::SplitMessage(error.Message(), error.NativeError(), &text)) {
        text = error.Message();
      }
      return std::to_string(error.NativeError()) + ": " + text;
    }
    return "no error";
  }

  TABSTable query_;
  std::unique_ptr<TABSSQLProcessor> processor_;
};

}  // namespace roz::testing
