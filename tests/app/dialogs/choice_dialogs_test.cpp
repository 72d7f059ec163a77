// TfrmPiliang and TfrmTihuan: what each returns for the typed value and the
// button checked, and when they stay open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dialogs/batch_change.h"
#include "app/dialogs/replace_choice.h"
#include "platform/ui/prompts/scripted_prompts.h"

namespace app {
namespace choice_dialogs_test {

// Checks two small dialogs through their public fields and button handlers, without a window.
// TfrmPiliang turns a typed number and a checked button into ChoiceValue and ChoiceCode, and stays
// open with a message when the text is no number; each PiliangCase row holds one such input and
// its outcome. TfrmTihuan only turns its checked button into a code. Both start at kNoChoice and
// return to it on cancel.
struct PiliangCase {
  const char* typed;
  int button;  // 0 none, 1 rbgdcb, 2 rblr, 3 rbjgf
  bool closes;
  int code;
  const char* value;
};

TEST(BatchChangeDialog, TypedValues) {
  // An accepted value is kept as typed apart from outer blanks, so "0.10" and "1E3" are not
  // reformatted. The refused rows include "inf", "nan" and "0x10", which strtod would accept, as
  // well as an overflowing exponent, a decimal comma and full-width digits.
  const PiliangCase cases[] = {
      {"12.5", 1, true, 1, "12.5"},      {"-5", 2, true, 2, "-5"},
      {"  7 ", 3, true, 3, "7"},         {"0.10", 1, true, 1, "0.10"},
      {"1E3", 2, true, 2, "1E3"},        {"3", 0, true, kNoChoice, "3"},  // OK without a choice
      {"", 1, false, kNoChoice, ""},     {"   ", 1, false, kNoChoice, ""},
      {"abc", 1, false, kNoChoice, ""},  {"12abc", 2, false, kNoChoice, ""},
      {"inf", 1, false, kNoChoice, ""},  {"-inf", 1, false, kNoChoice, ""},
      {"nan", 1, false, kNoChoice, ""},  {"1e999", 1, false, kNoChoice, ""},
      {"0x10", 1, false, kNoChoice, ""}, {"1,5", 1, false, kNoChoice, ""},
      {"-", 3, false, kNoChoice, ""},    {"１２", 1, false, kNoChoice, ""},
  };
  for (const PiliangCase& c : cases) {
    SCOPED_TRACE(std::string("typed '") + c.typed + "'");
    platform::ScriptedPrompts prompts;
    TfrmPiliang dialog(prompts);
    EXPECT_EQ(dialog.ChoiceCode, kNoChoice);
    // Button 0 matches none of the three, which leaves them all unchecked.
    dialog.rbgdcb = c.button == 1;
    dialog.rblr = c.button == 2;
    dialog.rbjgf = c.button == 3;
    dialog.edValue = c.typed;
    EXPECT_EQ(dialog.btnYESClick(), c.closes);
    EXPECT_EQ(dialog.ChoiceCode, c.code);
    EXPECT_EQ(dialog.ChoiceValue, c.value);
    if (c.closes) {
      EXPECT_TRUE(prompts.Records().empty());
    } else {
      EXPECT_EQ(prompts.Messages(), std::vector<std::string>{TfrmPiliang::kNotANumber});
      EXPECT_EQ(prompts.Records().at(0).flags, platform::kMbIconQuestion);
      EXPECT_EQ(dialog.edValue, c.typed);  // the fields keep their values
    }
  }
}

TEST(BatchChangeDialog, FirstCheckedButtonWinsAndCancelGivesEight) {
  platform::ScriptedPrompts prompts;
  TfrmPiliang dialog(prompts);
  // With the second and third buttons both checked, the code must be 2 and not 3.
  dialog.rblr = dialog.rbjgf = true;
  dialog.edValue = "1";
  ASSERT_TRUE(dialog.btnYESClick());
  EXPECT_EQ(dialog.ChoiceCode, 2);
  // Cancelling after an accepted OK must also wipe the code 2 it left.
  dialog.btnNOClick();
  EXPECT_EQ(dialog.ChoiceCode, kNoChoice);
}

TEST(ReplaceDialog, ButtonsGiveTheirCodes) {
  struct {
    bool star_to_x, x_to_star, times_to_x;
    int code;
  } const cases[] = {
      {true, false, false, 1},
      {false, true, false, 2},
      {false, false, true, 3},
      {false, false, false, kNoChoice},
  };
  for (const auto& c : cases) {
    TfrmTihuan dialog;
    EXPECT_EQ(dialog.ChoiceCode, kNoChoice);
    // A new dialog has nothing checked, so pressing OK straight away gives the last row's
    // kNoChoice.
    EXPECT_FALSE(dialog.rbxingtocheng || dialog.rbchengtoxing || dialog.rbtocheng);
    dialog.rbxingtocheng = c.star_to_x;
    dialog.rbchengtoxing = c.x_to_star;
    dialog.rbtocheng = c.times_to_x;
    dialog.btnYESClick();
    EXPECT_EQ(dialog.ChoiceCode, c.code);
  }
  TfrmTihuan cancelled;
  cancelled.rbtocheng = true;
  cancelled.btnNOClick();
  EXPECT_EQ(cancelled.ChoiceCode, kNoChoice);
}

}  // namespace choice_dialogs_test
}  // namespace app
