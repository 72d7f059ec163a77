// MainForm: what the main window holds and does apart from its widgets:
// the product tree and specification grid models, the standards list, and
// the steps of its creation, showing, closing and destruction. The Qt
// window (app/ui/main/main_window.h) shows it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/grid/grid_model.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/tree/tree_model.h"

namespace app {

class MainForm {
 public:
  // Widths of the status panels around the user's name.
  static constexpr int kPanel0Width = 185;
  static constexpr int kPanel2Width = 450;
  static constexpr int kHintIntervalMs = 60000;

  MainForm();

  platform::TreeModel tvproduct;
  platform::GridModel advgrid;

  // Opens, upgrades and reads the data (InitSystem); errors pass on.
  void FormCreate();

  // What showing fills in, after the login: the tree, the caption, the
  // user's status panel, the standards and the logo. Errors pass on and
  // leave the later steps undone.
  void FillOnShow();

  // The exit question; true when the answer is Yes.
  bool FormCloseQuery(platform::Prompts& prompts) const;

  // Disconnects the database.
  void FormDestroy();

  const std::string& Caption() const { return caption_; }
  const std::string& UserName() const { return user_name_; }
  int UserPanelWidth() const { return user_panel_width_; }
  // The shown standards in FItemID order, and the current one's index (-1:
  // none equals the current standard's name).
  const std::vector<std::string>& Standards() const { return standards_; }
  int StandardIndex() const { return standard_index_; }
  // The logo beside the program, or "" when there is none.
  const std::string& LogoFile() const { return logo_file_; }

  // Reads the shown standards again and finds the current one.
  void LoadStandards();

 private:
  std::string caption_;
  std::string user_name_;
  int user_panel_width_ = 0;
  std::vector<std::string> standards_;
  int standard_index_ = -1;
  std::string logo_file_;
};

// "FullTitle - UserName - EnglishTitle".
std::string MainCaption(const std::string& full_title, const std::string& user_name,
                        const std::string& english_title);

// Width of the status panel showing the user's name: 8 pixels per byte of
// the name in the engine's code page, plus 10.
int UserPanelWidth(std::string_view user_name);

}  // namespace app
