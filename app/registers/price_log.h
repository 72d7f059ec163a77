// TfrmChangePrice: the price-change log, newest first, with its export and
// its clearing.
#pragma once

#include <string>
#include <string_view>

#include "app/helpers/grid_export.h"
#include "platform/ui/grid/grid_model.h"
#include "platform/ui/prompts/prompts.h"

namespace app {

class TfrmChangePrice {
 public:
  static constexpr std::string_view kCaption = "原材料价格变更记录表";
  static constexpr std::string_view kExcelSheet = "材料价格变更记录";
  static constexpr const char* kHeaders[] = {"", "FINTERID", "变更时间", "材料名称", "变更前价格", "变更后价格",
                                             "操作用户"};
  // The log's entry number: hidden on screen, written by the export.
  static constexpr int kEntryCol = 1;
  static constexpr int kExportEntryWidth = 5;

  explicit TfrmChangePrice(platform::Prompts& prompts);
  TfrmChangePrice(const TfrmChangePrice&) = delete;
  TfrmChangePrice& operator=(const TfrmChangePrice&) = delete;

  platform::GridModel advgrid;

  // Each reports an engine error in an error box.
  void FormShow();
  ExportResult sbexcelClick(const std::string& file = {});
  // Asks first; true when the log was cleared.
  bool sbdelbillClick();
  void sbexitClick() {}
  void advgridGetAlignment(int col, int row, platform::Alignment& alignment) const;
  // Fills the grid from the log; the view sizes the columns afterwards and
  // hides the entry column.
  void LoadChangePrice();
  bool Exporting() const { return exporting_; }

 private:
  platform::Prompts& prompts_;
  bool exporting_ = false;
};

}  // namespace app
