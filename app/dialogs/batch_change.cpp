#include "app/dialogs/batch_change.h"

#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "platform/os/errors.h"
#include "platform/ui/prompts/prompts.h"

namespace app {

TfrmPiliang::TfrmPiliang(platform::Prompts& prompts) : prompts_(prompts) { FormCreate(); }

void TfrmPiliang::FormCreate() {
  ChoiceCode = kNoChoice;
  ChoiceValue.clear();
  rbgdcb = rblr = rbjgf = false;
  edValue.clear();
}

bool TfrmPiliang::btnYESClick() {
  const std::string value(Trim(edValue));
  try {
    // Only a finite decimal reaches the statement; the text itself is what
    // the cells will show.
    StrToFloat(value);
  } catch (const platform::EConvertError&) {
    prompts_.MessageBox(kNotANumber, platform::kMbIconQuestion);
    return false;
  }
  ChoiceValue = value;
  ChoiceCode = rbgdcb ? 1 : rblr ? 2 : rbjgf ? 3 : kNoChoice;
  return true;
}

}  // namespace app
