// TfrmStandard ("产品标准"): the product standards 1 to 5 of lxstandard
// (each has its consumption table; no other number has one), renamed
// through TfrmStandardEdit, and the default standard that start-up loads.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/ui/grid/grid_model.h"
#include "platform/ui/prompts/prompts.h"

namespace app {

class TfrmStandardEdit;

class TfrmStandard {
 public:
  static constexpr std::string_view kCaption = "产品标准";
  static constexpr std::string_view kHeading = "允许最多设置5套产品标准   ";
  static constexpr std::string_view kSelectFirst = "请首先选择一个产品标准！";

  TfrmStandard();

  // Header, five data rows; columns: number, FITEMID (hidden), 标准名称,
  // 说明, 是否默认.
  platform::GridModel advgrid{5, 6};
  // Shows TfrmStandardEdit modally; unset: the editor is only prepared.
  std::function<void(TfrmStandardEdit& editor)> showEditor;

  void FormShow() { LoadStandard(); }
  void LoadStandard();
  void sbeditClick(platform::Prompts& prompts);
  void advgridDblClick(platform::Prompts& prompts) { sbeditClick(prompts); }
  // Marks the current row's standard as the default, all others (hidden
  // ones too) not, in one transaction.
  void sbdefaultClick(platform::Prompts& prompts);
  void sbexitClick() {}
};

}  // namespace app
