// TfrmPrintEdit ("打印参数"): adds or edits one named print text of
// lxprintpara. Names are unique; every value is bound; a text longer than
// its column is refused with its label.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/prompts/prompts.h"

namespace app {

class TfrmPrintEdit {
 public:
  static constexpr std::string_view kCaption = "打印参数";
  enum class Focus { None, Name, Value };

  bool AddFlag = true;
  std::string EditID;  // FItemID being edited
  bool SavedFlag = false;

  std::string edname;   // "参数名称:"
  std::string edvalue;  // "打印文本:"
  Focus FocusTo = Focus::None;

  void FormShow();
  // true when stored (the dialog closes); a refusal is an information box
  // and sets FocusTo.
  bool btnYESClick(platform::Prompts& prompts);
  void btnNOClick() {}

  int64_t SavedID() const { return saved_id_; }

 private:
  int64_t saved_id_ = 0;
};

}  // namespace app
