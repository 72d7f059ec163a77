// The standard editor.
#include "app/settings/standard_edit.h"

#include "app/data/data_module.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "app/helpers/text_width.h"
#include "engine/datasets/query/query.h"

namespace app {

void TfrmStandardEdit::FormShow() {
  SavedFlag = false;
  roz::TABSQuery& query = frmData().Open(QueryRole::Q2, "select * from lxstandard where FItemID=:id",
                                         {{"id", int64_t{StrToInt(EditID)}}});
  query.MoveFirst();
  // When no row has this id, both edits keep what they held before.
  if (!query.Eof()) {
    edname = FieldText(query, "FName");
    edmemo = FieldText(query, "FMemo");
  }
  query.Close();
}

bool TfrmStandardEdit::btnYESClick(platform::Prompts& prompts) {
  const std::string name(Trim(edname));
  const std::string memo(Trim(edmemo));
  const int64_t id = StrToInt(EditID);
  // Set up front because the empty, too long and duplicate refusals all concern the name; only the
  // width check of the memo overrides it, and success resets it to None.
  FocusTo = Focus::Name;
  if (name.empty()) {
    prompts.Information("必须输入产品标准名称！");
    return false;
  }
  if (const auto width = TextWidthExceeded("lxstandard", "FName", name)) {
    prompts.Information(TextTooLongText("产品标准", *width));
    return false;
  }
  if (const auto width = TextWidthExceeded("lxstandard", "FMemo", memo)) {
    FocusTo = Focus::Memo;
    prompts.Information(TextTooLongText("说明", *width));
    return false;
  }
  DataModule& data = frmData();
  // The edited row itself is left out, so saving with an unchanged name is not taken for a
  // duplicate. There is no FHide condition, so the name of a hidden standard counts as used too.
  roz::TABSQuery& query = data.Open(QueryRole::Q1, "select FName from lxstandard where FName=:name and FItemID<>:id",
                                    {{"name", name}, {"id", id}});
  query.MoveFirst();
  const bool taken = !query.Eof();
  // The answer is kept in taken so that the query can be closed before the update runs.
  query.Close();
  if (taken) {
    prompts.Information("【标准名称】已经使用，请重新输入！");
    return false;
  }
  data.Exec(QueryRole::Q2, "update lxstandard set FName=:name,FMemo=:memo where FItemID=:id",
            {{"name", name}, {"memo", memo}, {"id", id}});
  FocusTo = Focus::None;
  SavedFlag = true;
  return true;
}

}  // namespace app
