// Filling grids from an open dataset: the register grids from their
// picxGridsetting layout, and the main window's specification grid from a
// model's material columns. Each fill runs in one update bracket of the grid
// and looks each field up once. A layout that does not fit the dataset is an
// error raised before the grid changes.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {
class DataSet;
class GridModel;
}  // namespace platform

namespace app {

// Column i+1 shows the dataset's field i with the caption, width and
// alignment of the grid's layout row i (fshowname, fwidth, falign; "-1"
// left, "0" centre, "1" right); column 0 numbers the rows. The dataset
// selects the layout's columns in findex order (GetGridSelectList). Fewer
// layout rows than fields raise platform::EListError.
void FillGridFromDataSet(platform::GridModel& grid, platform::DataSet& dataset, std::string_view grid_name);

// The specification grid of a model: columns 1-7 FModelID, FClassID,
// FStandardID, 规格, 固定成本, 利润(%), 加工费(%) (the first three hidden);
// then one column per material of the model (lxrelate, findex order), its
// header the material's name tagged with the material's identifier; then
// 重量 (the row's norms summed), 成本 and 载流量. The dataset's columns are
// GetModelFieldList(model, "lxrelate", "ffieldname").
// A composition row without width or alignment shows its column this wide
// and with this alignment code (left), as the composition form saves it; so
// does a width that is no whole number of pixels.
inline constexpr int kDefaultCompositionWidth = 60;
inline constexpr std::string_view kDefaultCompositionAlign = "-1";

void FillSpecGrid(platform::GridModel& grid, platform::DataSet& dataset, int32_t model_id);

// The shown materials of one class of the material tree (lxmaterial rows
// with that FParentID, in findex order) in the lxmaterial layout, on ABSQ1,
// which is closed again also when the fill fails. The caller holds the
// grid's update bracket around this and its own column settings.
void FillClassMaterials(platform::GridModel& grid, int64_t class_id);

}  // namespace app
