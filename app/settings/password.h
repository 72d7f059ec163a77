// Passwords as the program stores them: the MD5 digest (md5.h) of the
// password's bytes in the engine code page, under the key "密码" of
// pisysparameter. A password the code page cannot hold has no digest: it
// never matches at login and is refused when being set.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/prompts/prompts.h"

namespace app {

inline constexpr std::string_view kPasswordKey = "密码";
inline constexpr std::string_view kUserNameKey = "用户名";
inline constexpr std::string_view kUnusablePasswordText = "密码中含有无法使用的字符，请重新输入。";

// The digest text of a UTF-8 password; nothing when a character of it has
// no form in the engine code page.
std::optional<std::string> PasswordDigest(std::string_view password);

// True for the digest of the empty password (a fresh database's).
bool IsEmptyPasswordDigest(std::string_view digest);

// fparameter of the "密码" row; empty when there is none. Runs on ABSQ1.
std::string StoredPasswordDigest();

}  // namespace app
