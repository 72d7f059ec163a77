// TfrmModelStructure: the material composition of one model (its lxrelate
// rows) as a working grid: add materials from the picker, set widths and
// alignments, order rows, save all rows in one transaction; removal and
// replacement are written at once. TfrmModOldMaterial replaces one
// material of the composition by another that keeps its norm column.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue/material_picker.h"
#include "platform/ui/grid/grid_model.h"
#include "platform/ui/prompts/prompts.h"

namespace app {

// The norm columns of the consumption tables, FBOM1 .. FBOM50.
inline constexpr int kNormColumns = 50;

// The number of a norm column name "FBOM<n>" (any case) of 1..50, or
// nothing. Other names of older files never go into a statement.
std::optional<int> NormColumnNumber(std::string_view field_name);

// The norm number a new material takes: the largest number on screen plus
// one while that is at most 50, else the lowest of 1..50 no row uses;
// nothing when all fifty are used. Names that are not FBOM<n> count their
// number when they have one (FBOM51 is 51).
std::optional<int> NextNormNumber(const std::vector<std::string>& field_names);

class TfrmModOldMaterial {
 public:
  static constexpr std::string_view kCaption = "更改 原材料(单个)";

  std::string ModelID;
  std::string OldMaterialID;
  std::string OldMaterialName;

  MaterialPicker picker;
  std::string loldmat;
  std::string lnewmat;  // maroon
  bool btnSaveEnabled = true;

  void FormShow();
  void tvmaterialChange() { picker.tvmaterialChange(); }
  void advgrid_materialClickCell(int col, int row);
  // True when the form closes.
  bool btnSaveClick(platform::Prompts& prompts);
  void btnExitClick() {}

  const std::string& NewMaterialID() const { return new_id_; }

 private:
  std::string new_id_;
};

class TfrmModelStructure {
 public:
  static constexpr std::string_view kCaption = "设置型号的原材料构成";
  static constexpr std::string_view kListCaption = "   原材料构成列表";
  static constexpr int kColCount = 8;
  // Columns of the composition grid.
  enum Col { kNo = 0, kClassID, kMaterialID, kFieldName, kIndex, kName, kWidth, kAlign };
  static constexpr std::array<std::string_view, 3> kAlignTexts = {"向左", "居中", "向右"};

  // Opens the replacement form modally (the Qt dialog, or a test's script).
  using ShowReplace = std::function<void(TfrmModOldMaterial& form)>;

  TfrmModelStructure();
  TfrmModelStructure(const TfrmModelStructure&) = delete;
  TfrmModelStructure& operator=(const TfrmModelStructure&) = delete;

  std::string ModelID;
  std::string ModelName;

  std::string Caption{kCaption};
  std::string pMaterial{kListCaption};
  MaterialPicker picker;
  platform::GridModel advgrid;

  void FormShow();
  void tvmaterialChange() { picker.tvmaterialChange(); }
  // Reads the stored composition into the grid.
  void LoadComposition();
  // Adds the picker's material of that row.
  void advgrid_materialDblClick(int row, platform::Prompts& prompts);
  bool advgridCanEditCell(int col, int row) const;
  void advgridGetEditorType(int col, int row, platform::CellEditor& editor) const;
  void advgridGetCellColor(int col, int row, platform::CellLook& look) const;
  void advgridGetAlignment(int col, int row, platform::Alignment& alignment) const;
  void sbupClick();
  void sbdownClick();
  // Removes the current row's material; the rows changed in each of the
  // five consumption tables (all 0 when no norm was cleared), or nothing
  // when the database was not touched.
  std::optional<std::array<int64_t, 5>> sbdeleterowClick(platform::Prompts& prompts);
  void N1Click(const ShowReplace& show);
  // Saves every row; true when the form closes.
  bool btnSaveClick(platform::Prompts& prompts);
  void btnExitClick() {}

 private:
  void SetUpGrid();
};

}  // namespace app
