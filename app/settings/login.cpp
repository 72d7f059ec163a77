// The login's check.
#include "app/settings/login.h"

#include <filesystem>
#include <optional>

#include "app/settings/password.h"
#include "app/startup/sys_paras.h"

namespace app {

void TFRMLOGIN::FormShow() {
  edPassword.clear();
  edUser = SysParas.UserName;
  lver = SysParas.VersionText;
  const std::string picture = SysParas.AppDir + "login.jpg";
  std::error_code ignored;
  LoginPicture = std::filesystem::is_regular_file(picture, ignored) ? picture : std::string();
}

bool TFRMLOGIN::btnLoginClick(platform::Prompts& prompts) {
  const std::optional<std::string> typed = PasswordDigest(edPassword);
  edPassword.clear();
  const std::string stored = StoredPasswordDigest();
  // An empty stored text matches nothing: a file without a password row
  // lets nobody in rather than everybody.
  if (!typed || stored.empty() || *typed != stored) {
    prompts.Error(kWrongPassword);
    return false;
  }
  accepted_ = true;
  needs_password_ = IsEmptyPasswordDigest(stored);
  return true;
}

}  // namespace app
