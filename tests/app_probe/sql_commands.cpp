// Rows for the other areas' cases: one statement on a program database,
// through the data module as the program runs its statements.
//
//   app-probe sql <db> <statement> [--text <name> <value>] [--int <name> <value>]...
//     runs the start routine on <db> (made when missing), then the
//     statement on ABSQ1 with each ":name" bound to its value, and prints
//     "rows <n>" (the rows it changed).
#include <iostream>
#include <string>

#include "app/data/data_module.h"
#include "tests/app_probe/app_probe.h"

namespace app_probe {

namespace sql_commands {

int SqlCommand(const Args& args) {
  if (args.size() < 2) throw UsageError();
  app::SqlParams params;
  for (size_t i = 2; i < args.size(); i += 3) {
    if (i + 2 >= args.size()) throw UsageError();
    if (args[i] == "--text") {
      params.push_back({args[i + 1], args[i + 2]});
    } else if (args[i] == "--int") {
      params.push_back({args[i + 1], ParseInteger(args[i + 2])});
    } else {
      throw UsageError();
    }
  }
  ProbeEngine engine;
  engine.Start(args[0]);
  std::cout << "rows " << engine.Data().Exec(app::QueryRole::Q1, args[1], params) << '\n';
  return 0;
}

const ProbeCommand kSql("sql", "", "<db> <statement> [--text <name> <value>] [--int <name> <value>]...", SqlCommand);

}  // namespace sql_commands

}  // namespace app_probe
