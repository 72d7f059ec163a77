// MainWindowLogic: what the main window holds and does apart from its
// widgets: the product tree and the specification grid of the selected
// model, the price panels (pModel's caption, lmaterialprice, lModelPrice,
// lDetailPrice) and CurWeight, the status hint, and the handlers of the
// tree buttons, the grid, the grid bar, the standards list and the status
// bar. The Qt window shows the models and calls the handlers.
//
// The grid's hooks are the grid handlers: choosing a tree node runs
// tvproductChange, a click on a cell advgridClickCell, a committed edit
// advgridCellValidate, and so on. Handlers never throw: an error is shown
// in an error box with the shared error text. Every change of more than one
// statement runs in one transaction, and the grid changes only after the
// commit.
//
// Windows that the main window opens are reached through MainWindows; a
// command whose window is not there is disabled (Enabled).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/helpers/grid_export.h"
#include "app/main/main_windows.h"
#include "app/startup/sys_paras.h"
#include "platform/ui/grid/grid_model.h"
#include "platform/ui/tree/tree_model.h"

namespace platform {
class Prompts;
}  // namespace platform

namespace app {

class RowProgress;
class SpecCostPanels;
struct PanelMemo;

// The main window's commands, for their enabled state.
enum class MainCommand {
  AddClass, AddModel, Edit, Delete, TreeExpand, ModelSetting, Import,
  AddSpec, CopySpec, DeleteSpec, DeleteAll, MoveUp, MoveDown, Excel, Locate,
  EditStandard, AddQuoteBill, QueryBill, MaterialPrice, ChangePrice,
  Settings, Customers, Linkers, Knowledge, About, Calculator, Online, Help, Exit,
};

class MainWindowLogic : private platform::GridObserver {
 public:
  static constexpr const char* kExpandCaption = "展开";
  static constexpr const char* kCollapseCaption = "收起";
  static constexpr const char* kExcelSheet = "定额消耗";
  static constexpr int kFirstNormCol = 8;
  static constexpr uint32_t kReadOnlyColor = 0xE4E4E4;  // $E4E4E4

  // `prompts` is borrowed and must outlive this object.
  explicit MainWindowLogic(platform::Prompts& prompts);
  ~MainWindowLogic();
  MainWindowLogic(const MainWindowLogic&) = delete;
  MainWindowLogic& operator=(const MainWindowLogic&) = delete;

  platform::TreeModel tvproduct;
  platform::GridModel advgrid;

  // The windows opened from here (empty entries: not there yet).
  MainWindows windows;
  // The status bar's progress bar for loops over grid rows (nil: none).
  void SetProgress(RowProgress* progress);
  // Runs after the panels, the tree button's caption, the hint or the
  // enabled state changed, so the view shows them again.
  std::function<void()> changed;

  // --- state shown by the window
  // The selected node's record (nil: none) and whether it is a model.
  const TBases* SelectedNode() const;
  const TBases* SelectedModel() const;
  // The specification id of a row: cell 1, trimmed.
  std::string SpecID(int row) const;
  double CurWeight() const;
  // The price panels and the cost of the row last clicked.
  const SpecCostPanels& Panels() const { return *panels_; }
  const std::string& ModelCaption() const;  // pModel
  const PanelMemo& MaterialPrice() const;   // lmaterialprice
  const PanelMemo& ModelPrice() const;      // lModelPrice
  const PanelMemo& DetailPrice() const;     // lDetailPrice
  const std::string& TreeButtonCaption() const { return tree_caption_; }  // sbtvce
  const std::string& StatusHint() const { return status_hint_; }          // status panel 2
  bool Enabled(MainCommand command) const;
  // False while an export runs (the grid and sbexcel are disabled).
  bool GridEnabled() const { return !exporting_; }

  // --- tree
  // LoadProductClassTree, then the models under every class.
  void LoadTree();
  void sbaddclassClick();
  void sbaddmodelClick();
  void sbeditClick();
  void sbdeleteClick();
  void sbtvceClick();
  void sbModelSettingClick();
  void sbImportClick();
  void tvproductChange();

  // --- grid
  bool advgridCanEditCell(int col, int row) const;
  void advgridGetCellColor(int col, int row, platform::CellLook& look) const;
  void advgridGetEditorType(int col, int row, platform::CellEditor& editor) const;
  void advgridCellValidate(int col, int row, std::string& value, bool& valid);
  // The consumption table's column a data cell is stored in: FGuige,
  // Fgudingchengben, Flirun, Fjiagongfei, FLOAD, or the material's FBOMn
  // (through lxrelate and the header's tag, checked); "" for the others.
  std::string StoredColumn(int col, int row) const;
  // False when the cost could not be worked out (its box was shown).
  bool advgridClickCell(int col, int row);
  // The panels follow the grid's current row however it became current (a
  // click, the arrow, Page, Home and End keys, a command): a row of another
  // specification is costed as a click costs it.
  void FollowCurrentRow();
  // The data behind the figures changed (a material price, norms changed
  // in bulk): the cost cells that show a figure and the panels are worked
  // out again, or cleared where that fails.
  void RefreshFigures();
  // A data row: the hand-over; the header row: the header commands (set by
  // whoever has them; nothing until then).
  void advgridDblClickCell(int col, int row);
  std::function<void(int col)> headerDblClick;

  // --- grid bar
  void sbAddGuigeClick();
  void spcopyguigeClick();
  void sbdeleteGuigeClick();
  void sbdeleteallClick();
  void btnmpveupClick();
  void btnmpvedownClick();
  // The export; `file` names the target, "" lets the dialog ask.
  ExportResult sbexcelClick(const std::string& file = {});
  void SpeedButton1Click();
  // The popup's "5、批量计算表格中的产品成本".
  void nrecalcClick();

  // --- standards: the shown standards and the current one's index.
  void LoadStandards();
  const std::vector<std::string>& Standards() const { return standards_; }
  int StandardIndex() const { return standard_index_; }
  void cbstandardChange(const std::string& name);
  void btneditstandardClick();

  // --- hand-over and other windows
  // The line the quote window takes from the current row, costed now
  // through the panels (which then show it): nothing without a model node
  // or a specification id, or when the cost fails (its box shown).
  std::optional<HandOver> PrepareHandOver();
  void sbaddquotebillClick();
  void sbquerybillClick();
  void sbmatpriceClick();
  void sbchangepriceClick();
  void nsyssettingClick();
  void ncustomerClick();
  void nlinkerClick();
  void ncableClick();
  void naboutClick();
  // The calculator found on `path` (the PATH value; the process's when
  // nil), or the information box.
  void ncalcClick(const char* path = nullptr);
  // Nothing: there is no help.
  void nhelpClick() {}

  // --- status bar
  void TimerHintTimer();
  void SBDblClick() { TimerHintTimer(); }

  // After a restore: the materials register and the quote window told,
  // the tree, the standards list and the grid read again (SysParas already
  // hold the restored file's).
  void ReloadAfterRestore();

 private:
  void InstallHooks();
  void Notify();
  void GridChanged(const platform::GridChange& change) override;
  // After the grid was read again: the panels cleared, the current row
  // taken as followed (its figures come with the next move or click).
  void GridReloaded();
  void ReloadTreeExpanded(bool expanded);
  void ClearGrid();
  void LoadModelGrid(const TBases& model);
  void ValidateCell(int col, int row, std::string& value, bool& valid);
  // One block move: `first`..`last` rows written with the shift of each.
  bool MoveBlock(bool up);
  void OpenSpecDialog(const AddSpecRequest& request);

  platform::Prompts& prompts_;
  std::unique_ptr<SpecCostPanels> panels_;
  RowProgress* progress_ = nullptr;
  std::string tree_caption_ = kExpandCaption;
  std::string status_hint_;
  std::vector<std::string> standards_;
  int standard_index_ = -1;
  bool moving_ = false;
  bool exporting_ = false;
  // The specification id of the current row the panels last followed.
  std::string followed_id_;
  int reloading_ = 0;  // tvproductChange nesting: no following meanwhile
};

}  // namespace app
