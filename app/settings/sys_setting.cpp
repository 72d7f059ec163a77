// The settings form.
#include "app/settings/sys_setting.h"

#include <algorithm>
#include <optional>

#include "app/data/data_module.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "app/settings/password.h"
#include "app/helpers/text_width.h"
#include "engine/datasets/query/query.h"

namespace app {

namespace sys_setting {

// The position in this table is also the index into Switches, so FormShow and btnsaveClick can
// pair check boxes, keys and SysParas members in one loop. The number of rows must equal
// kSwitchCount: a missing row would be zero-filled, and btnsaveClick would build a std::string
// from its null Key.
constexpr SettingSwitch kSwitches[kSwitchCount] = {
    {"cbshowmatprice", "是否显示材料单价", &TSysParas::ShowMaterialPrice, "是否显示",
     "在报价主界面,是否显示材料价格信息:", 0},
    {"cbshowchengben", "是否显示追加成本", &TSysParas::ShowExtraCost, "是否显示",
     "在报价主界面,是否显示固定成本、利润、加工费:", 0},
    {"cbShowDetPrice", "是否显示明细成本", &TSysParas::ShowDetailCost, "是否显示",
     "在报价主界面,是否显示成本构成明细项:", 0},
    {"cbShowJGCBPrice", "是否显示结构成本", &TSysParas::ShowStructureCost, "是否显示",
     "在报价主界面,是否显示成本(计算结果):", 0},
    {"cbIfModConsume", "是否允许更改产品的消耗定额", &TSysParas::AllowNormEdit, "是否允许",
     "在报价主界面,是否允许更改产品消耗定额数据:", 0},
    {"cbIfPrintSpace", "是否空表格补齐打印", &TSysParas::FillEmptyRows, "是否空表格补齐",
     "【CReport打印时】未满页时是否空表格补齐:", 1},
    {"cbIfDownGIF", "是否下载GIF文件", &TSysParas::DownloadGif, "是否下载", "是否自动下载主界面右上角的介绍GIF文件:", 0},
};

const char* const kSelectPrintText = "请首先选择一个打印参数！";

// The current data row, or 0 when the current cell is not on one.
int CurrentDataRow(const platform::GridModel& grid) {
  // Row 0 is the header, so 0 is free to mean that there is no data row.
  const int row = grid.Current().row;
  return row >= 1 && row <= grid.LastDataRow() ? row : 0;
}

}  // namespace sys_setting

const SettingSwitch (&SettingSwitches())[kSwitchCount] { return sys_setting::kSwitches; }

std::string PriceFormatOf(int decimals) {
  // Clamped before the cast to size_t, where a negative number would turn into a huge count. So 2
  // gives "0.00", 12 gives nine zeros and -1 gives "0".
  decimals = std::clamp(decimals, 0, 9);
  return decimals == 0 ? std::string("0") : "0." + std::string(static_cast<size_t>(decimals), '0');
}

int DecimalsOf(std::string_view pattern) {
  if (pattern == "0") return 0;
  // Undoes PriceFormatOf by length alone: "0.00" has 4 characters, less 2 leaves 2. The cast comes
  // before the subtraction, so an empty pattern gives -2 and is clamped to 0 instead of wrapping
  // round as an unsigned size.
  return std::clamp(static_cast<int>(pattern.size()) - 2, 0, 9);
}

TFRMSYSSETTING::TFRMSYSSETTING() {
  // Only the two saves that run in a transaction go through Exec; sbdeleteClick and LoadPrintParas
  // call frmData() directly, so replacing Exec does not affect them.
  Exec = [](QueryRole role, std::string_view sql, const SqlParams& params) {
    return frmData().Exec(role, sql, params);
  };
  advgrid.SetSelectionMode(platform::SelectionMode::Row);
  advgrid.hooks.alignment = [](int col, int row, platform::Alignment& alignment) {
    if (row == 0 || col == 0) alignment = platform::Alignment::Center;
  };
}

void TFRMSYSSETTING::FormShow() {
  ActivePage = 0;
  LoadPrintParas();
  // The edits are filled from SysParas, not from the table, so the form shows the values in force.
  edusername = SysParas.UserName;
  edxiaoshuweishu = DecimalsOf(SysParas.PriceFormat);
  for (size_t i = 0; i < kSwitchCount; ++i) Switches[i] = SwitchOn(SysParas.*sys_setting::kSwitches[i].Field);
  foldpw.clear();
  fnewpw1.clear();
  fnewpw2.clear();
  lHINT.clear();
}

bool TFRMSYSSETTING::btnsaveClick() {
  const std::string pattern = PriceFormatOf(edxiaoshuweishu);
  std::string values[kSwitchCount];
  // The texts are built once, before the transaction, and the same ones go to the table and then
  // to SysParas, so the two cannot differ.
  for (size_t i = 0; i < kSwitchCount; ++i) values[i] = Switches[i] ? "1" : "0";
  {
    Transaction transaction(frmData());
    const std::string sql = " update pisysparameter set fparameter=:value where fname=:key";
    Exec(QueryRole::Q1, sql, {{"value", pattern}, {"key", std::string(kDecimalsKey)}});
    for (size_t i = 0; i < kSwitchCount; ++i) {
      Exec(QueryRole::Q1, sql, {{"value", values[i]}, {"key", std::string(sys_setting::kSwitches[i].Key)}});
    }
    transaction.Commit();
  }
  SysParas.PriceFormat = pattern;
  for (size_t i = 0; i < kSwitchCount; ++i) SysParas.*sys_setting::kSwitches[i].Field = values[i];
  return true;
}

bool TFRMSYSSETTING::sbmodiftpasswordClick(platform::Prompts& prompts) {
  const std::string user(Trim(edusername));
  const std::string old_password(Trim(foldpw));
  const std::string first(Trim(fnewpw1));
  const std::string second(Trim(fnewpw2));
  // Emptied here rather than at the end, so that each refusal, and also an exception from the
  // transaction, leaves no password in the form. The user name stays, so it need not be typed
  // again.
  foldpw.clear();
  fnewpw1.clear();
  fnewpw2.clear();
  // FocusTo is set ahead of each group of checks, so a refusal only has to return. An exception in
  // the transaction leaves it on NewPassword.
  FocusTo = Focus::UserName;
  if (user.empty()) {
    prompts.Error("必须输入用户名称。");
    return false;
  }
  if (const auto width = TextWidthExceeded("pisysparameter", "fparameter", user)) {
    prompts.Information(TextTooLongText("用户", *width));
    return false;
  }
  FocusTo = Focus::NewPassword;
  if (first != second) {
    prompts.Error("两次输入的密码不相同，请重新输入。");
    return false;
  }
  FocusTo = Focus::OldPassword;
  const std::optional<std::string> old_digest = PasswordDigest(old_password);
  // An old password that yields no digest counts as wrong. That test must come first, since an
  // empty optional may not be dereferenced.
  if (!old_digest || *old_digest != SysParas.PasswordDigest) {
    prompts.Error("原密码有误，请正确输入原来的密码。");
    return false;
  }
  FocusTo = Focus::NewPassword;
  const std::optional<std::string> digest = PasswordDigest(first);
  // Refused before the transaction opens, so neither the password nor the user name is written.
  if (!digest) {
    prompts.Error(kUnusablePasswordText);
    return false;
  }
  {
    Transaction transaction(frmData());
    const std::string sql = " update pisysparameter set fparameter=:value where fname=:key";
    // Both rows change in one transaction, so a new password is not stored without the user name
    // entered with it.
    Exec(QueryRole::Q1, sql, {{"value", *digest}, {"key", std::string(kPasswordKey)}});
    Exec(QueryRole::Q1, sql, {{"value", user}, {"key", std::string(kUserNameKey)}});
    transaction.Commit();
  }
  SysParas.PasswordDigest = *digest;
  SysParas.UserName = user;
  // Shows the trimmed name, as it was stored.
  edusername = user;
  FocusTo = Focus::None;
  lHINT = "更改【用户和密码】成功";
  prompts.Information("更改【用户和密码】成功！");
  return true;
}

void TFRMSYSSETTING::LoadPrintParas() {
  platform::GridModel::UpdateScope update(advgrid);
  advgrid.Clear();
  advgrid.SetColCount(4);
  // Two rows are the header and one blank data row, which stays when the query returns nothing.
  advgrid.SetRowCount(2);
  advgrid.SetCell(1, 0, "FITEMID");
  advgrid.SetCell(2, 0, "参数名称");
  advgrid.SetCell(3, 0, "打印文本");
  roz::TABSQuery& query = frmData().Open(QueryRole::Q2, "select * from lxprintpara where FHide=0 order by FIndex asc");
  int row = 0;
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
    ++row;
    // The first record fits the two rows already there; for the second, row is 2 and equals
    // RowCount, so the grid grows to 3.
    if (row >= advgrid.RowCount()) advgrid.SetRowCount(row + 1);
    advgrid.SetCell(1, row, FieldText(query, "FItemID"));
    advgrid.SetCell(2, row, FieldText(query, "FName"));
    advgrid.SetCell(3, row, FieldText(query, "FValue"));
  }
  query.Close();
  advgrid.Renumber();
  advgrid.AutoSizeColumns();
  advgrid.SetColWidth(0, std::max(advgrid.ColWidth(0), 30));
  // The id column is hidden by its width only: sbeditClick and sbdeleteClick still read the id
  // from it. This has to follow AutoSizeColumns, which sets the widths anew.
  advgrid.SetColWidth(1, 0);
  // Room to read a name and a text even while the list is empty.
  advgrid.SetColWidth(2, std::max(advgrid.ColWidth(2), 120));
  advgrid.SetColWidth(3, std::max(advgrid.ColWidth(3), 300));
  // After a delete or a reload with fewer records the current cell can lie below the list; it goes
  // back to the first data row, in the name column.
  if (advgrid.Current().row > advgrid.LastDataRow()) advgrid.SetCurrent(2, 1);
}

void TFRMSYSSETTING::sbnewClick() {
  TfrmPrintEdit editor;
  editor.AddFlag = true;
  if (showPrintEdit) showPrintEdit(editor);
  // Reloaded whether or not the editor stored anything, as SavedFlag is not looked at here.
  LoadPrintParas();
}

void TFRMSYSSETTING::sbeditClick(platform::Prompts& prompts) {
  const int row = sys_setting::CurrentDataRow(advgrid);
  // The id is empty on the header and also on the blank row of an empty list, so the one test
  // below refuses both cases.
  const std::string id(row == 0 ? std::string_view() : Trim(advgrid.CellView(1, row)));
  if (id.empty()) {
    prompts.Information(sys_setting::kSelectPrintText);
    return;
  }
  TfrmPrintEdit editor;
  editor.AddFlag = false;
  editor.EditID = id;
  if (showPrintEdit) showPrintEdit(editor);
  LoadPrintParas();
}

void TFRMSYSSETTING::sbdeleteClick(platform::Prompts& prompts) {
  const int row = sys_setting::CurrentDataRow(advgrid);
  const std::string id(row == 0 ? std::string_view() : Trim(advgrid.CellView(1, row)));
  // Read before the test below; with row 0 this is the header text, which goes unused because the
  // id is then empty.
  const std::string name = advgrid.Cell(2, row);
  if (id.empty()) {
    prompts.Information(sys_setting::kSelectPrintText);
    return;
  }
  if (!prompts.ConfirmDefaultNo("确实要删除打印参数【" + name + "】吗？")) return;
  // The record is really deleted, not hidden through FHide, and is found by its id, so the name
  // serves only the question above.
  frmData().Exec(QueryRole::Q2, "delete from lxprintpara where FItemID=:id", {{"id", int64_t{StrToInt(id)}}});
  LoadPrintParas();
}

}  // namespace app
