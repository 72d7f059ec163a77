// Probe command "data fill": a generated table in a database file, the
// same rows the join and grouping benchmark makes.
//
//   data fill <db-file> <table> <rows> <column>... [--unique <column>]... [--index <column>]...
//
// Each <column> is NAME:TYPE:<generator> (tests/datafill/data_fill.h). A
// missing file is created; a table of that name is replaced. Prints
// "filled <table> <rows>".
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "engine/datasets/database/database.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/sql/expressions/sql_expression_services.h"
#include "tests/datafill/data_fill.h"
#include "tests/probe/probe.h"

namespace probe {
namespace {

roz::datafill::TableSpec ParseFillArgs(const Args& args) {
  if (args.size() < 4) throw UsageError();
  roz::datafill::TableSpec spec;
  spec.Name = args[1];
  try {
    size_t used = 0;
    spec.Rows = std::stoll(args[2], &used);
    if (used != args[2].size() || spec.Rows < 0) throw UsageError();
  } catch (const std::logic_error&) {
    throw UsageError();
  }
  for (size_t i = 3; i < args.size(); ++i) {
    if ((args[i] == "--unique" || args[i] == "--index") && i + 1 < args.size()) {
      (args[i] == "--unique" ? spec.UniqueIndexes : spec.PlainIndexes).push_back(args[i + 1]);
      ++i;
      continue;
    }
    try {
      spec.Columns.push_back(roz::datafill::ParseColumn(args[i]));
    } catch (const roz::datafill::BadColumn&) {
      throw UsageError();
    }
  }
  if (spec.Columns.empty()) throw UsageError();
  return spec;
}

const ProbeCommand kFill("data", "fill",
                         "<db-file> <table> <rows> <column>... [--unique <column>]... [--index <column>]...",
                         [](const Args& args) -> int {
                           const roz::datafill::TableSpec spec = ParseFillArgs(args);
                           roz::RegisterSQLExpressions();
                           const roz::TABSEngineRuntime runtime;
                           roz::TABSDatabase database;
                           database.SetDatabaseName("PROBE_FILL");
                           database.SetDatabaseFileName(args[0]);
                           if (!std::filesystem::exists(args[0])) database.CreateDatabase();
                           database.Open();
                           roz::datafill::FillTable(database, spec);
                           database.Close();
                           std::cout << "filled " << spec.Name << ' ' << spec.Rows << '\n';
                           return 0;
                         });

}  // namespace
}  // namespace probe
