// TFRMLOGIN: the login before the main window. The password typed (not
// trimmed) is compared by digest with the stored one; a wrong one is
// refused with an error box and may be tried again without limit. The
// login locks the program's window; it does not protect the database file,
// which anyone can open and read without it.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/prompts/prompts.h"

namespace app {

class TFRMLOGIN {
 public:
  static constexpr std::string_view kWrongPassword = " 密码不正确. ";
  static constexpr std::string_view kFirstUseHint = "初次使用无须密码";

  // What the form shows.
  std::string edUser;      // disabled, read-only
  std::string edPassword;  // as typed; cleared after every attempt
  std::string lver;
  std::string LoginPicture;  // login.jpg beside the program, or empty

  void FormShow();
  // "登录(&L)" and Enter in the password edit: true when the digest of the
  // typed password matches the stored one. The edit is cleared either way.
  bool btnLoginClick(platform::Prompts& prompts);

  // True once a login was accepted.
  bool Accepted() const { return accepted_; }
  // True when the accepted login used the empty password's digest: the
  // user is then asked to set a password.
  bool NeedsPassword() const { return needs_password_; }

 private:
  bool accepted_ = false;
  bool needs_password_ = false;
};

}  // namespace app
