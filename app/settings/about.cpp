// The about box.
#include "app/settings/about.h"

#include <filesystem>

#include "app/startup/sys_paras.h"

namespace app {

void TFRMABOUT::FormShow() {
  linfo = {
      "  系统名称: " + SysParas.FullTitle,
      "  系统版本: " + SysParas.VersionText,
      "  使用用户: " + SysParas.UserName,
      "  使用范围: 经常需要外出报价的人员",
      "                     或有需要快速报价的厂家",
  };
  // AppDir is joined without a separator, so it must already end in one.
  const std::string logo = SysParas.AppDir + "about.jpg";
  std::error_code ignored;
  // With an error code passed in, the check reports failure instead of throwing, and LogoFile is
  // then left empty.
  LogoFile = std::filesystem::is_regular_file(logo, ignored) ? logo : std::string();
}

std::string TFRMABOUT::InfoText() const {
  std::string text;
  for (const std::string& line : linfo) text += line + "\n";
  return text;
}

}  // namespace app
