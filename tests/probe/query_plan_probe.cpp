// Probe command "query plan": the operator tree a query's text builds,
// printed without running it.
//
//   query plan <db-file> [--live] (-e <sql text> | -f <file>)
//
// <db-file> is a database file, or :memory: for the shared "MEMORY". The
// text must be one command, and a query. The table operators open their
// tables; nothing is locked or executed.
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/core/errors/exception.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/sql_expression_services.h"
#include "engine/sql/lexer/lexer.h"
#include "engine/sql/processor/statement_dispatch.h"
#include "engine/sql/planner/plan_text.h"
#include "engine/sql/statements/select/union_statement.h"
#include "tests/probe/probe.h"

namespace probe {
namespace {

struct PlanArgs {
  std::string File;
  bool Live = false;
  std::string Sql;  // UTF-8
};

PlanArgs ParsePlanArgs(const Args& args) {
  if (args.empty()) throw UsageError();
  PlanArgs parsed;
  parsed.File = args[0];
  bool have_text = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--live") {
      parsed.Live = true;
    } else if ((option == "-e" || option == "-f") && i + 1 < args.size() && !have_text) {
      const std::string& value = args[++i];
      if (option == "-e") {
        parsed.Sql = value;
      } else {
        std::ifstream in(value, std::ios::binary);
        if (!in) throw UsageError();
        parsed.Sql.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      have_text = true;
    } else {
      throw UsageError();
    }
  }
  if (!have_text) throw UsageError();
  return parsed;
}

int RunPlan(const PlanArgs& args) {
  std::unique_ptr<roz::TABSDatabase> database;
  roz::TABSTable query;  // stands for the query: its database, session and InMemory
  if (args.File == ":memory:") {
    query.SetInMemory(true);
  } else {
    database = std::make_unique<roz::TABSDatabase>();
    database->SetDatabaseName("PROBE_QUERY");
    database->SetDatabaseFileName(args.File);
    database->Open();
    query.SetDatabaseName("PROBE_QUERY");
  }
  roz::TABSLexer lexer(EngineArg(args.Sql), nullptr);
  if (lexer.CommandCount() != 1 || !lexer.GetNextCommand()) throw UsageError();
  {
    roz::TABSLexer probe_lexer(EngineArg(args.Sql), nullptr);
    probe_lexer.GetNextCommand();
    if (roz::DispatchCommand(probe_lexer) != roz::TABSStatementClass::Union) throw UsageError();
  }
  auto statement = roz::TABSSQLCommand::Create<roz::TABSSQLUnion>(lexer, &query);
  roz::CheckEndOfCommand(lexer);
  // Planned for the rows to go where a query component's run sends them.
  roz::TABSExecuteArgs run;
  run.RequestLive = args.Live;
  run.ReadThroughCursor = true;
  std::unique_ptr<roz::TABSAO> root =
      statement->BuildPlan(&query, statement->DestinationOf(&query, run), {}, false, nullptr);
  statement->HandIntoTarget(*root, query);
  std::cout << EngineText(roz::PlanText(*root));
  const bool read_only = !args.Live || (!root->IsTable && statement->IntoTableName.empty());
  std::cout << (read_only ? "read-only" : "live") << '\n';
  // The plan goes before the statement whose databases its tables use.
  root.reset();
  return 0;
}

const ProbeCommand kPlan("query", "plan", "<db-file> [--live] (-e <sql text> | -f <file>)",
                         [](const Args& args) -> int {
                           const PlanArgs parsed = ParsePlanArgs(args);
                           roz::RegisterSQLExpressions();
                           const roz::TABSEngineRuntime runtime;
                           return RunPlan(parsed);
                         });

}  // namespace
}  // namespace probe
