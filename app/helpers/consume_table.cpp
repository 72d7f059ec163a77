#include "app/helpers/consume_table.h"

#include <array>

#include "platform/db/names.h"

namespace app {
namespace consume_table {

constexpr std::array<std::string_view, 5> kTables = {"lxConsume", "lxConsume2", "lxConsume3", "lxConsume4",
                                                     "lxConsume5"};

}  // namespace consume_table

void GetConsumeTableName(int32_t standard, std::string& name) {
  if (standard >= 1 && standard <= static_cast<int32_t>(consume_table::kTables.size())) {
    name = consume_table::kTables[static_cast<size_t>(standard - 1)];
  }
}

bool IsConsumeTableName(std::string_view name) {
  for (std::string_view table : consume_table::kTables) {
    if (platform::SameName(name, table)) return true;
  }
  return false;
}

}  // namespace app
