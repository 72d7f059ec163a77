// TfrmSetPassword ("设置登录密码"): asked after a login with the empty
// password, so that no installation keeps running without one. "确定"
// stores the digest of the trimmed new password; "以后再说" keeps the empty
// one, and the request comes again at the next start. The user name stays.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/prompts/prompts.h"

namespace app {

class TfrmSetPassword {
 public:
  static constexpr std::string_view kCaption = "设置登录密码";
  static constexpr std::string_view kEmpty = "密码不能为空。";
  static constexpr std::string_view kMismatch = "两次输入的密码不相同，请重新输入。";
  static constexpr std::string_view kDone = "密码设置成功！";

  std::string fnewpw1;  // "新密码:"
  std::string fnewpw2;  // "重输入:"
  bool SavedFlag = false;

  // "确定": true when the password was stored (the dialog closes). A refusal
  // is an error box; both edits are cleared after every attempt.
  bool btnYESClick(platform::Prompts& prompts);
  // "以后再说".
  void btnLaterClick() {}
};

}  // namespace app
