// TfrmAddMaterial: adds or edits one raw material of lxmaterial. Its checks
// run in a fixed order and each names the control to correct; the price is
// read strictly and bound as a number. A price changed here is not logged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/prompts/prompts.h"
#include "platform/ui/tree/tree_model.h"

namespace app {

class TfrmAddMaterial {
 public:
  static constexpr std::string_view kCaption = "原材料";
  static constexpr std::string_view kTreeHeading = "请选择原材料分类";
  static constexpr std::string_view kDefaultUnit = "公斤";

  // Set by the caller before showing, read afterwards.
  bool SavedFlag = false;
  bool AddFlag = true;
  std::string EditID;
  std::string EditParentID;

  // The controls' texts.
  std::string edModel;
  std::string edAllName;
  std::string edEngName;
  std::string edMidu;
  std::string edUnit;
  std::vector<std::string> edUnitItems;
  std::string edPrice;
  std::string edMemo;
  platform::TreeModel tvmaterial;  // material classes only

  std::string Caption{kCaption};
  // The control a refusal puts the focus on ("edModel", "tvmaterial" ...);
  // empty when none.
  std::string Focus;

  void FormShow();
  // Checks and stores; true when the dialog closes. A refusal is an
  // information box naming the field; an engine error passes on with
  // nothing written.
  bool btnYESClick(platform::Prompts& prompts);
  void btnNOClick() {}
  // The controls from the row EditID.
  void LoadMaterial();

  int64_t SavedID() const { return saved_id_; }
  int64_t SavedIndex() const { return saved_index_; }

 private:
  bool Refuse(platform::Prompts& prompts, std::string_view text, const char* focus);

  int64_t saved_id_ = 0;
  int64_t saved_index_ = 0;
};

}  // namespace app
