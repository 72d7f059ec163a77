// TfrmTihuan: asks which character replacement to apply to the
// specification texts of the grid; the main window applies it. Starts with
// ChoiceCode 8 and no button checked; the view mirrors its radio buttons
// into the fields before it calls btnYESClick.
#pragma once

#include "app/dialogs/choice_code.h"

namespace app {

class TfrmTihuan {
 public:
  static constexpr const char* kCaption = "替换";
  static constexpr const char* kStarToX = "将规格中的星号(*) 替换成 乘号(X)";
  static constexpr const char* kXToStar = "将规格中的乘号(X) 替换成 星号(*)";
  static constexpr const char* kTimesToX = "将规格中的乘号(×) 替换成 乘号(X)";

  TfrmTihuan() { FormCreate(); }

  int ChoiceCode = kNoChoice;
  bool rbxingtocheng = false;  // 1: "*" -> "X"
  bool rbchengtoxing = false;  // 2: "X" -> "*"
  bool rbtocheng = false;      // 3: "×" -> "X"

  void FormCreate();
  // ChoiceCode from the first checked button (8 for none); closes.
  void btnYESClick();
  void btnNOClick() { ChoiceCode = kNoChoice; }
};

}  // namespace app
