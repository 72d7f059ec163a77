// MainForm: the main window's logic (MainWindowLogic: the tree and grid
// models, the panels, the handlers) with the steps of its creation,
// showing, closing and destruction. The Qt window
// (app/ui/main/main_window.h) shows it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/main/main_window_logic.h"
#include "platform/ui/prompts/prompts.h"

namespace app {

class MainForm : public MainWindowLogic {
 public:
  // Widths of the status panels around the user's name.
  static constexpr int kPanel0Width = 185;
  static constexpr int kPanel2Width = 450;
  static constexpr int kHintIntervalMs = 60000;

  // `prompts` is borrowed and must outlive the form.
  explicit MainForm(platform::Prompts& prompts);

  // Opens, upgrades and reads the data (InitSystem); errors pass on.
  void FormCreate();

  // What showing fills in, after the login: the tree, the caption, the
  // user's status panel, the standards and the logo. Errors pass on and
  // leave the later steps undone.
  void FillOnShow();

  // The exit question; true when the answer is Yes and an open quote with
  // unsaved lines may be given up.
  bool FormCloseQuery(platform::Prompts& prompts) const;

  // Disconnects the database.
  void FormDestroy();

  // The caption and the user's status panel, once shown: they follow the
  // user name of the settings at once ("" before showing).
  std::string Caption() const;
  std::string UserName() const;
  int UserPanelWidth() const;
  // The logo beside the program, or "" when there is none.
  const std::string& LogoFile() const { return logo_file_; }

 private:
  bool shown_ = false;
  std::string logo_file_;
};

// "FullTitle - UserName - EnglishTitle".
std::string MainCaption(const std::string& full_title, const std::string& user_name,
                        const std::string& english_title);

// Width of the status panel showing the user's name: 8 pixels per byte of
// the name in the engine's code page, plus 10.
int UserPanelWidth(std::string_view user_name);

}  // namespace app
