// The print-text editor.
#include "app/settings/print_edit.h"

#include "app/data/data_module.h"
#include "app/helpers/lookups.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "app/helpers/text_width.h"
#include "engine/datasets/query/query.h"

namespace app {

void TfrmPrintEdit::FormShow() {
  // Cleared on each showing, so the flag tells about this use of the form alone.
  SavedFlag = false;
  if (AddFlag) {
    edname.clear();
    edvalue.clear();
    return;
  }
  DataModule& data = frmData();
  roz::TABSQuery& query = data.Open(QueryRole::Q2, "select * from lxprintpara where FItemID=:id",
                                    {{"id", int64_t{StrToInt(EditID)}}});
  query.MoveFirst();
  if (!query.Eof()) {
    edname = FieldText(query, "FName");
    edvalue = FieldText(query, "FValue");
  }
  query.Close();
}

bool TfrmPrintEdit::btnYESClick(platform::Prompts& prompts) {
  const std::string name(Trim(edname));
  const std::string value(Trim(edvalue));
  // FocusTo is set ahead of each check, so an early return leaves it on the field that failed.
  FocusTo = Focus::Name;
  if (name.empty()) {
    prompts.Information("必须输入产品参数名称！");
    return false;
  }
  FocusTo = Focus::Value;
  if (value.empty()) {
    prompts.Information("必须输入产品打印文本！");
    return false;
  }
  FocusTo = Focus::Name;
  // A value comes back only when the text is too long, and it is the width named in the message.
  if (const auto width = TextWidthExceeded("lxprintpara", "FName", name)) {
    prompts.Information(TextTooLongText("参数名称", *width));
    return false;
  }
  FocusTo = Focus::Value;
  if (const auto width = TextWidthExceeded("lxprintpara", "FValue", value)) {
    prompts.Information(TextTooLongText("打印文本", *width));
    return false;
  }
  FocusTo = Focus::Name;
  DataModule& data = frmData();
  std::string sql = "select FName from lxprintpara where FName=:name";
  SqlParams params = {{"name", name}};
  // When editing, the row itself is left out of the search; otherwise saving under an unchanged
  // name would be refused as taken.
  if (!AddFlag) {
    sql += " and FItemID<>:id";
    params.push_back({"id", int64_t{StrToInt(EditID)}});
  }
  roz::TABSQuery& query = data.Open(QueryRole::Q1, sql, params);
  query.MoveFirst();
  // The name is compared again exactly, so a row that the database matched more loosely does not
  // count as taken.
  const bool taken = !query.Eof() && FieldText(query, "FName") == name;
  query.Close();
  if (taken) {
    prompts.Information("【参数名称】已经使用，请重新输入！");
    return false;
  }
  // The next numbers are fetched inside the same transaction as the insert that uses them.
  Transaction transaction(data);
  if (AddFlag) {
    const int64_t id = StrToInt(GetNextID("lxprintpara", "FItemID"));
    const int64_t index = StrToInt(GetNextID("lxprintpara", "FIndex"));
    data.Exec(QueryRole::Q2,
              " Insert into lxprintpara(FItemID,FName,FValue,FHide,FIndex)values(:id,:name,:value,0,:index)",
              {{"id", id}, {"name", name}, {"value", value}, {"index", index}});
    saved_id_ = id;
  } else {
    // An edit keeps the row's identifier and its FIndex; the update touches the name and text
    // alone.
    saved_id_ = StrToInt(EditID);
    data.Exec(QueryRole::Q2, "update lxprintpara set FName=:name,FValue=:value where FItemID=:id",
              {{"name", name}, {"value", value}, {"id", saved_id_}});
  }
  transaction.Commit();
  FocusTo = Focus::None;
  // Set after the commit has returned, so a statement or commit that throws does not mark the text
  // as saved.
  SavedFlag = true;
  return true;
}

}  // namespace app
