// The material picker of the composition forms.
#include "app/catalogue/material_picker.h"

#include "app/data/data_module.h"
#include "app/helpers/grid_fill.h"
#include "app/helpers/setting_lists.h"
#include "app/helpers/tree_loaders.h"
#include "app/helpers/trim.h"
#include "app/startup/sys_paras.h"
#include "engine/datasets/query/query.h"

namespace app {

// The handler captures this, so the picker has to stay at one address; that is why the header
// deletes copying. The grid starts as one header row and one empty row until a class is selected.
MaterialPicker::MaterialPicker() : advgrid_material(2, 2) {
  tvmaterial.onChange = [this](platform::TreeNode*) { tvmaterialChange(); };
}

void MaterialPicker::Show() {
  LoadMaterialTree(tvmaterial);
  if (tvmaterial.FirstNode() != nullptr) tvmaterial.Select(tvmaterial.FirstNode());
}

void MaterialPicker::tvmaterialChange() {
  const platform::TreeNode* node = tvmaterial.Selected();
  const TBases* record = node == nullptr ? nullptr : node->DataAs<TBases>();
  // A node without a TBases record, or no selection at all, leaves the grid as it was.
  if (record == nullptr) return;
  platform::GridModel::UpdateScope update(advgrid_material);
  FillClassMaterials(advgrid_material, int64_t{record->ID});
  advgrid_material.SetColWidth(0, 30);
  // Column 3 holds the name and exists only when the grid has at least four columns; the columns
  // after it stay in the grid at width 0.
  if (advgrid_material.ColCount() > 3) advgrid_material.SetColWidth(3, 120);
  for (int col = 4; col < advgrid_material.ColCount(); ++col) advgrid_material.SetColWidth(col, 0);
  advgrid_material.SetDefaultRowHeight(17);
}

std::optional<PickedMaterial> MaterialPicker::MaterialAt(int row) const {
  // Row 0 is the header, so valid rows run from 1 to RowCount() - 1.
  if (row < 1 || row >= advgrid_material.RowCount()) return std::nullopt;
  PickedMaterial picked{std::string(Trim(advgrid_material.CellView(1, row))),
                        std::string(Trim(advgrid_material.CellView(3, row)))};
  if (picked.id.empty()) return std::nullopt;
  return picked;
}

std::optional<int> MaterialPicker::SelectMaterial(std::string_view name) {
  DataModule& data = frmData();
  roz::TABSQuery& query = data.Open(
      QueryRole::Q1, "select FItemID,FParentID from lxmaterial where FParentID<>0 and fhide=0 and FName=:name",
      {{"name", std::string(name)}});
  query.MoveFirst();
  if (query.Eof()) {
    query.Close();
    return std::nullopt;
  }
  // Both values are copied out before Close, because the tree search and the grid scan below still
  // need them. If several shown materials share the name, the first row returned decides.
  const std::string id = FieldText(query, "FItemID");
  const int32_t parent = FieldInteger(query, "FParentID");
  query.Close();
  platform::TreeNode* node = tvmaterial.Find([parent](const platform::TreeNode& candidate) {
    const TBases* record = candidate.DataAs<TBases>();
    return record != nullptr && record->ID == parent;
  });
  if (node == nullptr) return std::nullopt;
  // The class may already be selected, and selecting it again is not relied on to raise onChange,
  // so the grid is refilled directly. Otherwise Select refills it through the handler. Either way
  // the grid holds this class before the scan.
  if (tvmaterial.Selected() == node)
    tvmaterialChange();
  else
    tvmaterial.Select(node);
  // The scan compares identifiers, not names, so a second material of the same name in this class
  // is not returned by mistake.
  for (int row = 1; row < advgrid_material.RowCount(); ++row) {
    if (Trim(advgrid_material.CellView(1, row)) == id) return row;
  }
  return std::nullopt;
}

}  // namespace app
