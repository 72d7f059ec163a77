// The main window's life-cycle steps on its models and the data.
#include "app/main/main_form.h"

#include <filesystem>

#include "app/data/data_module.h"
#include "engine/datasets/query/query.h"
#include "app/helpers/tree_loaders.h"
#include "app/startup/init_system.h"
#include "app/startup/sys_paras.h"
#include "platform/text/code_page.h"

namespace app {

MainForm::MainForm() : advgrid(2, 2) {}

std::string MainCaption(const std::string& full_title, const std::string& user_name,
                        const std::string& english_title) {
  return full_title + " - " + user_name + " - " + english_title;
}

int UserPanelWidth(std::string_view user_name) {
  return static_cast<int>(platform::Utf8ToEngine(user_name).size()) * 8 + 10;
}

void MainForm::FormCreate() { InitSystem(); }

void MainForm::FillOnShow() {
  LoadProductClassTree(tvproduct);
  LoadProductClassChildren(tvproduct, tvproduct.FirstNode());
  caption_ = MainCaption(SysParas.FullTitle, SysParas.UserName, SysParas.EnglishTitle);
  user_name_ = SysParas.UserName;
  user_panel_width_ = app::UserPanelWidth(user_name_);
  LoadStandards();
  const std::string logo = SysParas.AppDir + "60X60.bmp";
  std::error_code error;
  logo_file_ = std::filesystem::is_regular_file(logo, error) ? logo : std::string();
}

void MainForm::LoadStandards() {
  standards_.clear();
  standard_index_ = -1;
  DataModule& data = frmData();
  roz::TABSQuery& query =
      data.Open(QueryRole::Q1, "select * from lxstandard where FHide=0 and FName<>'' order by FItemID asc");
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
    standards_.push_back(FieldText(query, "FName"));
    if (standard_index_ < 0 && standards_.back() == SysParas.StandardName) {
      standard_index_ = static_cast<int>(standards_.size()) - 1;
    }
  }
  query.Close();
}

bool MainForm::FormCloseQuery(platform::Prompts& prompts) const {
  return prompts.MessageBox("确实要退出【" + SysParas.ProductTitle + "】吗？", platform::kMbYesNo) == platform::kIdYes;
}

void MainForm::FormDestroy() { frmData().Disconnect(); }

}  // namespace app
