// Setting the first password.
#include "app/settings/set_password.h"

#include <optional>

#include "app/data/data_module.h"
#include "app/helpers/trim.h"
#include "app/settings/password.h"
#include "app/startup/sys_paras.h"

namespace app {

bool TfrmSetPassword::btnYESClick(platform::Prompts& prompts) {
  const std::string first(Trim(fnewpw1));
  const std::string second(Trim(fnewpw2));
  // Both edits are emptied before the first check, so every return below leaves no password text
  // in the form; the checks work on the trimmed copies.
  fnewpw1.clear();
  fnewpw2.clear();
  if (first.empty()) {
    prompts.Error(kEmpty);
    return false;
  }
  if (first != second) {
    prompts.Error(kMismatch);
    return false;
  }
  const std::optional<std::string> digest = PasswordDigest(first);
  if (!digest) {
    prompts.Error(kUnusablePasswordText);
    return false;
  }
  frmData().Exec(QueryRole::Q1, " update pisysparameter set fparameter=:digest where fname=:key",
                 {{"digest", *digest}, {"key", std::string(kPasswordKey)}});
  // Set only once Exec has returned: if the statement throws, SysParas keeps the old digest and
  // SavedFlag is not raised.
  SysParas.PasswordDigest = *digest;
  SavedFlag = true;
  prompts.Information(kDone);
  return true;
}

}  // namespace app
