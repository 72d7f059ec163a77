// TfrmPiliang: asks which cost item (fixed cost, profit %, processing fee
// %) to set on the selected specifications, and to which number; the main
// window applies it. Starts with ChoiceCode 8 and no button checked; the
// view mirrors its radio buttons and edit into the fields before it calls
// btnYESClick.
#pragma once

#include <string>

#include "app/dialogs/choice_code.h"

namespace platform {
class Prompts;
}  // namespace platform

namespace app {

class TfrmPiliang {
 public:
  static constexpr const char* kCaption = "批量更改";
  static constexpr const char* kGroup = "更改项目";
  static constexpr const char* kFixedCost = "固定成本";
  static constexpr const char* kProfit = "利润(%)";
  static constexpr const char* kFee = "加工费(%)";
  static constexpr const char* kValueLabel = "批量更改为:";
  static constexpr const char* kNotANumber = "没有输入任何值，或者所输入的不是数值！";

  // Borrowed; FormCreate runs here.
  explicit TfrmPiliang(platform::Prompts& prompts);

  int ChoiceCode = kNoChoice;
  std::string ChoiceValue;  // the trimmed number text as typed
  bool rbgdcb = false;      // 1: Fgudingchengben
  bool rblr = false;        // 2: Flirun
  bool rbjgf = false;       // 3: Fjiagongfei
  std::string edValue;

  void FormCreate();
  // True when the dialog closes. The trimmed edValue must be a finite
  // decimal (the program's strict StrToFloat); otherwise the box is shown,
  // the fields keep their values and the focus goes back to edValue.
  bool btnYESClick();
  void btnNOClick() { ChoiceCode = kNoChoice; }

 private:
  platform::Prompts& prompts_;
};

}  // namespace app
