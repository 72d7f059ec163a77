// The main window's life-cycle steps on its models and the data.
#include "app/main/main_form.h"

#include <filesystem>

#include "app/data/data_module.h"
#include "app/startup/init_system.h"
#include "app/startup/sys_paras.h"
#include "platform/text/code_page.h"

namespace app {

MainForm::MainForm(platform::Prompts& prompts) : MainWindowLogic(prompts) {}

std::string MainCaption(const std::string& full_title, const std::string& user_name,
                        const std::string& english_title) {
  return full_title + " - " + user_name + " - " + english_title;
}

int UserPanelWidth(std::string_view user_name) {
  // A five-letter ASCII name gives 5 * 8 + 10 = 50 pixels, and an empty name gives 10.
  return static_cast<int>(platform::Utf8ToEngine(user_name).size()) * 8 + 10;
}

void MainForm::FormCreate() { InitSystem(); }

void MainForm::FillOnShow() {
  LoadTree();
  // Set between the two loads: if LoadTree throws, the caption stays empty; if LoadStandards
  // throws, the caption already shows but the logo is not looked up.
  shown_ = true;
  LoadStandards();
  const std::string logo = SysParas.AppDir + "60X60.bmp";
  std::error_code error;
  // The error_code overload makes a failed file check count as no logo instead of throwing.
  logo_file_ = std::filesystem::is_regular_file(logo, error) ? logo : std::string();
}

std::string MainForm::Caption() const {
  return shown_ ? MainCaption(SysParas.FullTitle, SysParas.UserName, SysParas.EnglishTitle) : std::string();
}

std::string MainForm::UserName() const { return shown_ ? SysParas.UserName : std::string(); }

int MainForm::UserPanelWidth() const { return app::UserPanelWidth(UserName()); }

// A No ends it before the quote window is asked. With no quoteCloseQuery set, the Yes alone is
// enough.
bool MainForm::FormCloseQuery(platform::Prompts& prompts) const {
  if (prompts.MessageBox("确实要退出【" + SysParas.ProductTitle + "】吗？", platform::kMbYesNo) != platform::kIdYes) {
    return false;
  }
  // The quote window goes with the program; its typed lines are not lost
  // unasked.
  return !windows.quoteCloseQuery || windows.quoteCloseQuery();
}

void MainForm::FormDestroy() { frmData().Disconnect(); }

}  // namespace app
