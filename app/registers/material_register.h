// TfrmMaterial: the materials register. A tree of material classes and a
// grid of the shown materials of the selected class; prices are typed into
// grid column 4, each accepted entry stored and logged in one transaction.
// The window is made once and kept; FormShow reloads the tree.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/helpers/grid_export.h"
#include "app/registers/register_dialogs.h"
#include "platform/ui/grid/grid_model.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/tree/tree_model.h"

namespace app {

class TfrmMaterial {
 public:
  static constexpr std::string_view kCaption = "原材料";
  static constexpr std::string_view kPriceHint = "直接输入单价，输入完毕，回车确认";
  static constexpr std::string_view kExcelSheet = "原材料";
  static constexpr int kIdCol = 1;
  static constexpr int kNameCol = 3;
  static constexpr int kNumberWidth = 30;  // the row numbers
  static constexpr int kPriceCol = 4;
  static constexpr platform::Color kFixedColor = platform::ColorFromBgr(0xE4E4E4);
  // Placed at the bottom right, this far above the screen's bottom edge.
  static constexpr int kBottomGap = 50;

  // `dialogs` and `prompts` outlive the form.
  TfrmMaterial(RegisterDialogs& dialogs, platform::Prompts& prompts);
  TfrmMaterial(const TfrmMaterial&) = delete;
  TfrmMaterial& operator=(const TfrmMaterial&) = delete;

  platform::TreeModel tvmaterial;
  platform::GridModel advgrid;

  // Every handler reports an engine error in an error box.
  void FormShow();
  void tvmaterialChange();
  void sbaddclassClick();
  void sbeditclassClick();
  void sbdeleteclassClick();
  void sbAddMaterialClick();
  void sbeditmaterialClick();
  void advgridDblClick() { sbeditmaterialClick(); }
  // A double-click on the price edits it in its cell, as a click on the
  // current cell does; on any other cell of a data row it opens the editor.
  void advgridDblClickCell(int col, int row);
  void sbdeletematerialClick();
  // `file` empty: the save dialog asks.
  ExportResult sbexcelClick(const std::string& file = {});
  bool Exporting() const { return exporting_; }

  // The grid's hooks.
  bool advgridCanEditCell(int col, int row) const;
  void advgridGetCellColor(int col, int row, platform::CellLook& look) const;
  void advgridGetEditorType(int col, int row, platform::CellEditor& editor) const;
  void advgridGridHint(int col, int row, std::string& hint) const;
  // The price edit: `valid` false leaves the stored price and the cell as
  // they were and writes nothing.
  void advgridCellValidate(int col, int row, std::string& value, bool& valid);

  // Runs after a stored price edit and after the editor saved a material,
  // so that figures worked out from the old prices are worked out again.
  std::function<void()> pricesChanged;

  // Where the window goes on a screen of that size.
  static std::pair<int, int> Placement(int screen_width, int screen_height, int width, int height);

 private:
  const TBases* SelectedClass() const;
  void PricesChanged();

  RegisterDialogs& dialogs_;
  platform::Prompts& prompts_;
  bool exporting_ = false;
};

}  // namespace app
