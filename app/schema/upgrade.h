// UpgradeDatabase: brings the connected database (frmData()) to the current
// schema and seeds missing rows, step by step, each step testing before it
// changes anything; a current database passes without a change. Every
// change statement run is returned (step and object) in order. Structure
// statements run outside transactions; each step's row changes run in one.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace app {

struct SchemaChange {
  int step = 0;
  // The key, "<table>.<column>", the table, the standard number, the hint
  // number, the field name or "move FDescription", "lxprintpara", the index
  // name.
  std::string object;
};

// Told of each change once it is in the file (a row change when its step's
// transaction has committed), so a caller still learns what ran when a
// later step fails.
using SchemaChangeListener = std::function<void(const SchemaChange&)>;

std::vector<SchemaChange> UpgradeDatabase(const SchemaChangeListener& listener = {});

}  // namespace app
