/*
 * Builds the select for a model's specification rows and fills the grid from it. LoadSpecGrid
 * takes the text from SpecGridSelect before it opens the query, so a refused column name raises
 * while the grid is still untouched. Table and standard come from SysParas at the time of the
 * call.
 */
#include "app/cost/spec_grid_load.h"

#include <vector>

#include "app/cost/spec_cost.h"
#include "app/data/data_module.h"
#include "app/helpers/close_on_exit.h"
#include "app/helpers/field_lists.h"
#include "app/helpers/grid_fill.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/setting_lists.h"
#include "app/startup/sys_paras.h"
#include "engine/datasets/query/query.h"

namespace app {

std::string SpecGridSelect(DataModule& data, const TBases& model) {
  std::vector<std::string> fields = GetModelFieldValues(model.ID, "lxrelate", "ffieldname");
  for (size_t i = kSpecFixedFieldCount; i < fields.size(); ++i) {
    // The name is rebuilt from the checked number, so a stored "fbom7" enters the statement as
    // "FBOM7" and no unchecked norm column text does.
    fields[i] = "FBOM" + std::to_string(NormNumber(fields[i], model.Name));
  }
  return "select " + JoinComma(fields) + " from " + data.CheckConsumeTable(SysParas.ConsumeTable) +
         " where fhide=0 and FClassID=:model and FStandardID=:standard order by findex asc ";
}

void LoadSpecGrid(platform::GridModel& grid, DataModule& data, const TBases& model) {
  const std::string select = SpecGridSelect(data, model);
  roz::TABSQuery& query = data.Open(QueryRole::Q1, select,
                                    {{"model", int64_t{model.ID}}, {"standard", int64_t{StrToInt(SysParas.StandardID)}}});
  CloseOnExit close(query);
  FillSpecGrid(grid, query, model.ID);
}

}  // namespace app
