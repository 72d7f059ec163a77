// The fixture of the join and set operator tests: the operator fixture's
// database, plus running SQL text through a processor and seeded random
// tables kept in memory too, so that a test can work out the answer by
// brute force.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/statements/select/cursor_command.h"
#include "tests/sql/operators/operator_fixture.h"

namespace roz::testing {

// A row of a test table as the test keeps it: each value as text, or none
// for NULL.
using CellValue = std::optional<std::string>;
using CellRow = std::vector<CellValue>;

class QueryTest : public OperatorTest {
 protected:
  void SetUp() override {
    OperatorTest::SetUp();
    query_.SetDatabaseName("db");
  }
  void TearDown() override {
    processor_.reset();
    OperatorTest::TearDown();
  }

  // The rows of the text's result; each value as text, "NULL" for null.
  Rows Run(const std::string& sql) {
    processor_ = std::make_unique<TABSSQLProcessor>(&query_);
    processor_->SetSQL(sql);
    processor_->ExecSQL();
    auto* command = dynamic_cast<TABSSQLCursorCommand*>(processor_->CurrentCommand());
    if (command == nullptr || command->Plan == nullptr) return {};
    return Read(*command->Plan);
  }

  // The number of result rows, read without converting values to text.
  int64_t RunCount(const std::string& sql) {
    processor_ = std::make_unique<TABSSQLProcessor>(&query_);
    processor_->SetSQL(sql);
    processor_->ExecSQL();
    auto* command = dynamic_cast<TABSSQLCursorCommand*>(processor_->CurrentCommand());
    if (command == nullptr || command->Plan == nullptr) return -1;
    return command->Plan->ResultRecordCount();
  }

  // The result's column names.
  std::vector<std::string> RunNames(const std::string& sql) {
    Run(sql);
    auto* command = dynamic_cast<TABSSQLCursorCommand*>(processor_->CurrentCommand());
    if (command == nullptr || command->Plan == nullptr) return {};
    return OutputNames(*command->Plan);
  }

  // "code" of what the text raises, or "no error".
  std::string RunError(const std::string& sql) {
    try {
      Run(sql);
    } catch (const EABSException& error) {
      return std::to_string(error.NativeError());
    }
    return "no error";
  }

  // Makes and fills a table from rows kept by the test.
  void MakeTable(const std::string& name, const std::vector<Column>& columns, const std::vector<CellRow>& rows) {
    CreateTable(name, columns);
    Rows text;
    for (const CellRow& row : rows) {
      std::vector<std::string>& line = text.emplace_back();
      for (const CellValue& value : row) line.push_back(value ? *value : std::string("NULL"));
    }
    Fill(name, text);
  }

  static Rows Sorted(Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  static std::string Text(const CellValue& value) { return value ? *value : std::string("NULL"); }

  TABSTable query_;
  std::unique_ptr<TABSSQLProcessor> processor_;
};

// Seeded small random values: few distinct keys, NULLs among them.
class RandomValues {
 public:
  explicit RandomValues(uint32_t seed) : engine_(seed) {}
  int32_t Count(int32_t max) { return std::uniform_int_distribution<int32_t>(0, max)(engine_); }
  // A key 1..distinct as text, or NULL about one time in null_one_in.
  CellValue Key(int32_t distinct, int32_t null_one_in) {
    if (null_one_in > 0 && std::uniform_int_distribution<int32_t>(1, null_one_in)(engine_) == 1) return std::nullopt;
    return std::to_string(std::uniform_int_distribution<int32_t>(1, distinct)(engine_));
  }
  // One of a few texts that differ in case only.
  CellValue Word(int32_t null_one_in) {
    static const char* const kWords[] = {"a", "A", "b", "B"};
    if (null_one_in > 0 && std::uniform_int_distribution<int32_t>(1, null_one_in)(engine_) == 1) return std::nullopt;
    return std::string(kWords[std::uniform_int_distribution<int32_t>(0, 3)(engine_)]);
  }

 private:
  std::mt19937 engine_;
};

}  // namespace roz::testing
