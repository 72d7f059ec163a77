// MaterialPicker: the left side of both composition forms. The material
// classes in a tree (first class selected on show) and, under it, the shown
// materials of the selected class in the materials register's layout; the
// identifier is grid column 1 and the name column 3.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/grid/grid_model.h"
#include "platform/ui/tree/tree_model.h"

namespace app {

struct PickedMaterial {
  std::string id;
  std::string name;
};

class MaterialPicker {
 public:
  static constexpr std::string_view kHeading = "双击原材料进行选择";

  // The tree's onChange fills the grid.
  MaterialPicker();
  MaterialPicker(const MaterialPicker&) = delete;
  MaterialPicker& operator=(const MaterialPicker&) = delete;

  platform::TreeModel tvmaterial;
  platform::GridModel advgrid_material;

  // Fills the tree and selects its first class.
  void Show();
  // Fills the grid with the materials of the selected class (one statement).
  void tvmaterialChange();
  // The material of a grid row; nothing when the row has no identifier.
  std::optional<PickedMaterial> MaterialAt(int row) const;
  // Selects the class of the shown material of that name and returns its
  // grid row; nothing when no shown material has the name.
  std::optional<int> SelectMaterial(std::string_view name);
};

}  // namespace app
