// The knowledge browser.
#include "app/settings/knowledge.h"

#include "app/data/app_error.h"
#include "app/data/data_module.h"
#include "app/helpers/grid_fill.h"
#include "app/helpers/setting_lists.h"
#include "app/helpers/tree_loaders.h"
#include "app/startup/sys_paras.h"
#include "engine/datasets/query/query.h"

namespace app {

TfrmKnowledge::TfrmKnowledge() {
  advgrid.SetSelectionMode(platform::SelectionMode::Row);
  // Nothing is shown until a topic is chosen.
  advgrid.SetRowCount(0);
  advgrid.SetColCount(0);
}

void TfrmKnowledge::FormShow() { LoadKnowledgeTree(tvknowledge); }

std::string TfrmKnowledge::BadTopicText(std::string_view table) {
  return "资料表【" + std::string(table) + "】的设置有误，无法显示。";
}

void TfrmKnowledge::tvknowledgeChange(platform::Prompts& prompts) {
  const platform::TreeNode* node = tvknowledge.Selected();
  const TBases* topic = node == nullptr ? nullptr : node->DataAs<TBases>();
  // With no selection, or a node that carries no topic, the grid keeps what it shows.
  if (topic == nullptr) return;
  DataModule& data = frmData();
  std::string sql;
  // The statement is put together completely inside the try, so a refused table or column is
  // caught before anything is opened. Errors from running the query are outside it and go to the
  // caller.
  try {
    const std::string table = data.CheckTable(topic->TableName);
    const std::string columns = GetGridSelectList(topic->TableName, table);
    const std::string hide = data.CheckColumn(table, "fhide");
    const std::string item = data.CheckColumn(table, "fitemid");
    sql = "select " + columns + " from " + table + " where " + hide + "=0 order by " + item + " asc ";
  } catch (const AppError&) {
    {
      // The inner block ends the update before the message appears, so the grid is not held in an
      // update while the user reads it.
      platform::GridModel::UpdateScope update(advgrid);
      advgrid.Clear();
      advgrid.SetRowCount(0);
      advgrid.SetColCount(0);
    }
    prompts.Information(BadTopicText(topic->TableName));
    return;
  }
  platform::GridModel::UpdateScope update(advgrid);
  roz::TABSQuery& query = data.Open(QueryRole::Q1, sql);
  // Reads from the open query, so the close has to come after it.
  FillGridFromDataSet(advgrid, query, topic->TableName);
  query.Close();
}

}  // namespace app
