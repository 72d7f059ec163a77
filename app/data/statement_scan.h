// What the data module needs to know of a statement text before it runs:
// which markers an INSERT or UPDATE stores into which column (for the
// width check of texts), and whether the text changes the structure of the
// database (so the catalogue is read again).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

// A marker stored unchanged into a column: "insert into T(a,b) values(:x,:y)"
// and "insert into T(a,b) select :x,:y from ..." give (T, a, x) and (T, b,
// y); "update T set a=:x where ..." gives (T, a, x). An INSERT without a
// column list gives the column's position instead.
struct StoredParam {
  std::string Table;
  std::string Column;    // empty when Position says which
  int32_t Position = -1;
  std::string Param;
};

std::vector<StoredParam> FindStoredParams(std::string_view sql);

// True when a command of the text is CREATE, ALTER, DROP or RENAME, or a
// SELECT ... INTO.
bool ChangesStructure(std::string_view sql);

}  // namespace app
