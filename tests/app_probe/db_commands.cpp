// The program's database file: creating it and upgrading it.
//
//   app-probe db create <file> [--base]
//     the current schema with the initial rows (--base: the shape before
//     any upgrade); per table "table <name> columns=<n> rows=<n>" in name
//     order ignoring case, then "created <file>". An existing file is an
//     error.
//   app-probe db upgrade <file>
//     UpgradeDatabase alone: "change <step> <object>" per change statement
//     run, then "changes <n>".
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "app/data/data_module.h"
#include "app/schema/create_database.h"
#include "app/schema/upgrade.h"
#include "engine/datasets/query/query.h"
#include "platform/db/names.h"
#include "tests/app_probe/app_probe.h"

namespace app_probe {

namespace db_commands {

void PrintTables(app::DataModule& data) {
  std::vector<std::string> tables = data.Tables();
  std::sort(tables.begin(), tables.end(), [](const std::string& a, const std::string& b) {
    return platform::FoldName(a) < platform::FoldName(b);
  });
  for (const std::string& table : tables) {
    const size_t columns = data.Columns(table).size();
    roz::TABSQuery& query = data.Open(app::QueryRole::Q1, "select * from " + data.CheckTable(table));
    const int32_t rows = query.RecordCount();
    query.Close();
    std::cout << "table " << table << " columns=" << columns << " rows=" << rows << '\n';
  }
}

int Create(const Args& args) {
  if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "--base")) throw UsageError();
  const std::string& file = args[0];
  ProbeEngine engine;
  app::CreateDatabaseFile(engine.Data(), file, args.size() == 2);
  engine.Data().Connect(file);
  PrintTables(engine.Data());
  std::cout << "created " << file << '\n';
  return 0;
}

int Upgrade(const Args& args) {
  if (args.size() != 1) throw UsageError();
  ProbeEngine engine;
  engine.Data().Connect(args[0]);
  const std::vector<app::SchemaChange> changes = app::UpgradeDatabase([](const app::SchemaChange& change) {
    std::cout << "change " << change.step << ' ' << change.object << '\n';
  });
  std::cout << "changes " << changes.size() << '\n';
  return 0;
}

const ProbeCommand kCreate("db", "create", "<file> [--base]", Create);
const ProbeCommand kUpgrade("db", "upgrade", "<file>", Upgrade);

}  // namespace db_commands

}  // namespace app_probe
