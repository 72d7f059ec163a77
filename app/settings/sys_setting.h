// TFRMSYSSETTING ("系统设置"): the display and print switches with the
// price decimals ("系统参数", "打印设置"), the print texts of lxprintpara,
// and the user name and password ("登录设置"). Each change runs in one
// transaction, and SysParas follows only after it committed, so a failure
// leaves the table and SysParas as they were.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/data/query_role.h"
#include "app/data/statement_params.h"
#include "app/settings/print_edit.h"
#include "app/startup/sys_paras.h"
#include "platform/ui/grid/grid_model.h"
#include "platform/ui/prompts/prompts.h"

namespace app {

// One switch of the form, in the order it is stored and printed.
struct SettingSwitch {
  const char* Control;  // cbshowmatprice ...
  const char* Key;      // fname in pisysparameter
  std::string TSysParas::*Field;
  const char* Caption;  // the check box
  const char* Label;    // the text before it
  int Page;             // 0 "系统参数", 1 "打印设置"
};

inline constexpr size_t kSwitchCount = 7;
const SettingSwitch (&SettingSwitches())[kSwitchCount];

inline constexpr std::string_view kDecimalsKey = "小数位数";

// "0" for 0 decimals, else "0." and that many zeros.
std::string PriceFormatOf(int decimals);
// What the decimals edit shows for a pattern: 0 for "0", else its length
// less 2, kept within 0..9.
int DecimalsOf(std::string_view pattern);

class TFRMSYSSETTING {
 public:
  static constexpr std::string_view kCaption = "系统设置";
  static constexpr const char* kPages[3] = {"系统参数", "打印设置", "登录设置"};
  enum class Focus { None, UserName, OldPassword, NewPassword };

  // Runs one statement; tests put a failing one in place.
  using Executor = std::function<int64_t(QueryRole role, std::string_view sql, const SqlParams& params)>;
  Executor Exec;

  TFRMSYSSETTING();

  int ActivePage = 0;
  int edxiaoshuweishu = 2;      // 0..9
  bool Switches[kSwitchCount] = {};  // in SettingSwitches() order
  std::string edusername;
  std::string foldpw;
  std::string fnewpw1;
  std::string fnewpw2;
  std::string lHINT;
  Focus FocusTo = Focus::None;
  platform::GridModel advgrid{4, 2};  // the print texts

  // Shows TfrmPrintEdit modally; unset: the editor is only prepared.
  std::function<void(TfrmPrintEdit& editor)> showPrintEdit;

  void FormShow();
  // "确定(&O)": the decimals and the seven switches; true when stored (the
  // form closes). An error passes on after the rollback.
  bool btnsaveClick();
  // "应用(&A)": true when the user name and password were changed. The
  // password edits are cleared after every attempt.
  bool sbmodiftpasswordClick(platform::Prompts& prompts);
  void sbnewClick();
  void sbeditClick(platform::Prompts& prompts);
  void sbdeleteClick(platform::Prompts& prompts);
  void LoadPrintParas();
};

}  // namespace app
