// TfrmStandardEdit ("编辑产品标准"): renames one standard and edits its
// description. The name is required and unique among all standards; texts
// longer than their columns are refused.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/prompts/prompts.h"

namespace app {

class TfrmStandardEdit {
 public:
  static constexpr std::string_view kCaption = "编辑产品标准";
  enum class Focus { None, Name, Memo };

  std::string EditID;  // FItemID as text
  std::string edname;  // "产品标准:"
  std::string edmemo;  // "说明:"
  bool SavedFlag = false;
  Focus FocusTo = Focus::None;

  void FormShow();
  // true when stored (the dialog closes); a refusal is an information box.
  bool btnYESClick(platform::Prompts& prompts);
  void btnNOClick() {}
};

}  // namespace app
