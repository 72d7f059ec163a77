/*
 * Turns three button flags into one ChoiceCode; the first one set wins.
 */
#include "app/dialogs/replace_choice.h"

namespace app {

void TfrmTihuan::FormCreate() {
  ChoiceCode = kNoChoice;
  rbxingtocheng = rbchengtoxing = rbtocheng = false;
}

void TfrmTihuan::btnYESClick() { ChoiceCode = rbxingtocheng ? 1 : rbchengtoxing ? 2 : rbtocheng ? 3 : kNoChoice; }

}  // namespace app
