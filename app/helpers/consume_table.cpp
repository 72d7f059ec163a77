/*
 * Looks up a standard's table name and keeps the caller's text when the lookup returns nothing.
 */
#include "app/helpers/consume_table.h"

#include "app/data/consume_tables.h"

namespace app {

void GetConsumeTableName(int32_t standard, std::string& name) {
  std::string table = ConsumeTableName(standard);
  if (!table.empty()) name = std::move(table);
}

}  // namespace app
