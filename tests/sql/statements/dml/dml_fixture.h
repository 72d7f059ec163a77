// The data-change tests' fixture: the operator tests' database "db" and a
// query component over it, texts run through a processor, tables read back
// as text rows, and the outcome of a text as one line.
#pragma once

#include <memory>
#include <string>

#include "engine/core/errors/exception.h"
#include "engine/datasets/errors/engine_error.h"
#include "engine/sql/processor/sql_processor.h"
#include "tests/sql/operators/operator_fixture.h"
#include "tests/support/engine_error.h"

namespace roz::testing {

class DmlTest : public OperatorTest {
 protected:
  void SetUp() override {
    OperatorTest::SetUp();
    query_.SetDatabaseName("db");
  }
  void TearDown() override {
    processor_.reset();
    OperatorTest::TearDown();
  }

  // Runs the text; "ok <RowsAffected>", "error <code>: <message text>",
  // "engine <result code>" for a record operation's error, or "list" for a
  // list index out of bounds.
  std::string Exec(const std::string& sql) {
    processor_ = std::make_unique<TABSSQLProcessor>(&query_);
    processor_->SetSQL(sql);
    try {
      processor_->ExecSQL();
    } catch (const EABSException& error) {
      std::string text;
      if (!test::engine_error_detail::SplitMessage(error.Message(), error.NativeError(), &text)) text = error.Message();
      return "error " + std::to_string(error.NativeError()) + ": " + text;
    } catch (const EABSEngineError& error) {
      return "engine " + std::to_string(error.ErrorCode());
    } catch (const platform::DatabaseError& error) {
      return std::string("database: ") + error.what();
    } catch (const std::out_of_range&) {
      return "list";
    }
    return "ok " + std::to_string(processor_->RowsAffected);
  }

  // Every row of a table in its physical order, values as text.
  Rows Scan(const std::string& name, bool memory = false) {
    auto table = Table(name, memory);
    table->Open();
    Rows rows;
    for (table->MoveFirst(); !table->Eof(); table->MoveNext()) {
      std::vector<std::string> row;
      for (int32_t i = 0; i < table->FieldCount(); ++i) {
        const platform::Field& field = table->Fields(i);
        row.push_back(field.IsNull() ? std::string("NULL") : field.AsString());
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  TABSTable query_;
  std::unique_ptr<TABSSQLProcessor> processor_;
};

}  // namespace roz::testing
