/*
 * Looks a standard up by name and makes it the current one in SysParas. The lookup and the table
 * name are finished before the first assignment, so an error on the way leaves the previous name,
 * number and table together.
 */
#include "app/cost/standard_switch.h"

#include <string>

#include "app/data/app_error.h"
#include "app/data/data_module.h"
#include "app/helpers/close_on_exit.h"
#include "app/helpers/consume_table.h"
#include "app/helpers/trim.h"
#include "app/startup/sys_paras.h"
#include "engine/datasets/query/query.h"

namespace app {

void SwitchStandard(DataModule& data, std::string_view name) {
  name = Trim(name);
  int32_t id = 0;
  {
    roz::TABSQuery& query =
        data.Open(QueryRole::Q2, "select FItemID,FName from lxstandard where fname=:name", {{"name", std::string(name)}});
    CloseOnExit close(query);
    if (query.Eof()) throw AppError("没有名为【" + std::string(name) + "】的标准。");
    id = FieldInteger(query, "FItemID");
  }
  // Work on a copy, so SysParas keeps its old table until the new one is known.
  std::string table = SysParas.ConsumeTable;
  GetConsumeTableName(id, table);
  SysParas.StandardName = std::string(name);
  SysParas.StandardID = std::to_string(id);
  SysParas.ConsumeTable = table;
}

}  // namespace app
