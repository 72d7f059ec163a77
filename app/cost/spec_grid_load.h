// The specification grid of a model in the current standard, as choosing
// the model in the tree loads it: the shown rows of SysParas.ConsumeTable
// with the model's material columns, filled by FillSpecGrid. Only the
// loading; widths by switches, modes and the composition question belong
// to the main window.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
class GridModel;
}  // namespace platform

namespace app {

class DataModule;
struct TBases;

// The select of the model's grid: the fixed fields and the model's norm
// columns (each checked to be FBOM1..FBOM50; another raises AppError naming
// model and column), shown rows of its standard in FIndex order. The model
// id and standard are bound.
std::string SpecGridSelect(DataModule& data, const TBases& model);

// Opens that select on ABSQ1 and fills the grid from it.
void LoadSpecGrid(platform::GridModel& grid, DataModule& data, const TBases& model);

}  // namespace app
