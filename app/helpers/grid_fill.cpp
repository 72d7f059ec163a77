/*
 * Turns an open dataset plus stored layout lists into grid cells. The two dataset fills first read
 * captions, widths, alignments and fields into local vectors matched purely by index, then open an
 * update scope, size the grid, write row 0 as the header and hand the data rows to one shared
 * loop. The layout lookups run queries of their own while the caller's dataset is open, so that
 * dataset must not sit on the query objects they use (Q2, and Last for material names). The
 * specification fill finally sums each row's norms from the cell texts already written.
 */
#include "app/helpers/grid_fill.h"

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "app/data/data_module.h"
#include "app/helpers/close_on_exit.h"
#include "app/helpers/lookups.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/setting_lists.h"
#include "app/helpers/trim.h"
#include "engine/datasets/query/query.h"
#include "platform/db/dataset_base.h"
#include "platform/os/errors.h"
#include "platform/text/case_mapping.h"
#include "platform/ui/grid/grid_model.h"

namespace app {

namespace grid_fill {

// Entry i of a layout list; a short list raises "List index out of bounds".
const std::string& At(const std::vector<std::string>& list, size_t i) {
  if (i >= list.size()) throw platform::EListError(static_cast<int64_t>(i));
  return list[i];
}

// An alignment code of the layout tables; others leave the cell as it is.
std::optional<platform::Alignment> AlignmentOf(std::string_view code) {
  if (code == "-1") return platform::Alignment::Left;
  if (code == "0") return platform::Alignment::Center;
  if (code == "1") return platform::Alignment::Right;
  return std::nullopt;
}

// Header row plus one row per record, so 5 records give 6. A count of zero or less still gives 2,
// which leaves one blank data row under the header.
int DataRowCount(platform::DataSet& dataset) {
  const int32_t records = dataset.RecordCount();
  return records > 0 ? records + 1 : 2;
}

// The cell's text; grows the grid when the dataset has more rows than it
// counted.
void Put(platform::GridModel& grid, int col, int row, std::string_view text) {
  if (row >= grid.RowCount()) grid.SetRowCount(row + 1);
  grid.SetCell(col, row, text);
}

// A material column's stored width as the composition form writes it
// (digits only, an int); anything else (empty, "abc", "1e3", more digits
// than an int holds) gets the form's default.
int CompositionWidth(std::string_view stored) {
  const std::string_view text = Trim(stored);
  int width = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), width);
  // from_chars accepts a minus sign, so that is refused separately, and comparing `end` with the
  // end of the text refuses a number with a tail. " 80 " gives 80; "80px" and "-5" give 60.
  const bool digits = !text.empty() && text.front() != '-' && error == std::errc() && end == text.data() + text.size();
  return digits ? width : kDefaultCompositionWidth;
}

// The prefix is compared in upper case, so "fbom12" counts as a norm field.
bool IsNormField(const std::string& name) {
  return name.size() >= 4 && platform::AsciiUpperCase(name.substr(0, 4)) == "FBOM";
}

// A column of data cells: which field, and how its cells are aligned.
struct DataColumn {
  int col = 0;
  platform::Field* field = nullptr;
  std::optional<platform::Alignment> alignment;
};

// Row 0 is the header, so records start at row 1. The cursor is moved to the first record here and
// ends at Eof, whatever its position before. The field pointers are looked up once by the caller
// and read again for each record, so the dataset must stay open throughout.
void FillRows(platform::GridModel& grid, platform::DataSet& dataset, const std::vector<DataColumn>& columns) {
  int row = 1;
  for (dataset.MoveFirst(); !dataset.Eof(); dataset.MoveNext(), ++row) {
    // Column 0 goes through Put first: it adds the row if needed, so the plain SetCell calls below
    // find it there.
    Put(grid, 0, row, std::to_string(row));
    for (const DataColumn& column : columns) {
      grid.SetCell(column.col, row, column.field->AsString());
      if (column.alignment) grid.SetCellAlignment(column.col, row, *column.alignment);
    }
  }
}

}  // namespace grid_fill

void FillGridFromDataSet(platform::GridModel& grid, platform::DataSet& dataset, std::string_view grid_name) {
  using grid_fill::At;
  // The three lists share one filter and one order, so entry i of each describes the same layout
  // row.
  const std::vector<std::string> captions = GetSettingValues(grid_name, "picxGridsetting", "fshowname");
  const std::vector<std::string> widths_text = GetSettingValues(grid_name, "picxGridsetting", "fwidth");
  const std::vector<std::string> aligns = GetSettingValues(grid_name, "picxGridsetting", "falign");

  // Everything that can fail is read before the grid changes.
  std::vector<int> widths;
  for (size_t i = 0; i < captions.size(); ++i) widths.push_back(StrToInt(At(widths_text, i)));
  std::vector<grid_fill::DataColumn> columns;
  // Field i goes to grid column i + 1. More fields than layout rows raise the list error here;
  // surplus layout rows only give columns with a header and no data.
  for (int32_t i = 0; i < dataset.FieldCount(); ++i) {
    const size_t layout = static_cast<size_t>(i);
    At(captions, layout);
    columns.push_back({i + 1, &dataset.Fields(i), grid_fill::AlignmentOf(At(aligns, layout))});
  }
  // The extra column is the row number's. Testing here keeps an oversized layout from clearing the
  // grid first.
  if (captions.size() + 1 > static_cast<size_t>(platform::GridModel::kMaxCols)) {
    throw platform::EListError(platform::GridModel::kMaxCols);
  }

  platform::GridModel::UpdateScope update(grid);
  grid.Clear();
  grid.SetColCount(static_cast<int>(captions.size()) + 1);
  grid.SetRowCount(grid_fill::DataRowCount(dataset));
  for (size_t i = 0; i < captions.size(); ++i) {
    const int col = static_cast<int>(i) + 1;
    grid.SetColWidth(col, widths[i]);
    grid.SetCell(col, 0, captions[i]);
    grid.SetCellAlignment(col, 0, platform::Alignment::Center);
  }
  grid_fill::FillRows(grid, dataset, columns);
}

void FillSpecGrid(platform::GridModel& grid, platform::DataSet& dataset, int32_t model_id) {
  using grid_fill::At;
  using platform::Alignment;
  const std::vector<std::string> materials = GetModelFieldValues(model_id, "lxrelate", "FMaterialID");
  const std::vector<std::string> widths_text = GetModelFieldValues(model_id, "lxrelate", "fwidth");
  const std::vector<std::string> aligns = GetModelFieldValues(model_id, "lxrelate", "falign");

  std::vector<std::string> fields;
  for (int32_t i = 0; i < dataset.FieldCount(); ++i) fields.push_back(dataset.Fields(i).FieldName());
  // 0 doubles as "no norm field". That works because the fixed fields stand before the norms in
  // the dataset.
  size_t first = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (grid_fill::IsNormField(fields[i])) {
      first = i;
      break;
    }
  }
  // The list starts with the eight fixed names. Two materials make it 10 long: 13 grid columns,
  // materials in 8 and 9, then weight 10, cost 11 and load 12.
  const int col_count = static_cast<int>(materials.size()) + 3;
  const int weight_col = col_count - 3;
  const int cost_col = col_count - 2;
  const int load_col = col_count - 1;

  // The fixed columns: grid column, field, alignment.
  struct Fixed {
    int col;
    const char* field;
    Alignment alignment;
  };
  // Looked up by name, not position: the dataset has FGuige before FStandardID, while the grid
  // shows them the other way round.
  const Fixed fixed[] = {{1, "FModelID", Alignment::Left},       {2, "FClassID", Alignment::Left},
                         {3, "FStandardID", Alignment::Left},    {4, "FGuige", Alignment::Left},
                         {5, "Fgudingchengben", Alignment::Right}, {6, "Flirun", Alignment::Right},
                         {7, "Fjiagongfei", Alignment::Right}};
  std::vector<grid_fill::DataColumn> columns;
  for (const Fixed& f : fixed) columns.push_back({f.col, &dataset.FieldByNameOrFail(f.field), f.alignment});
  columns.push_back({load_col, &dataset.FieldByNameOrFail("FLOAD"), Alignment::Right});

  // The material columns: width, header and tag read before the grid changes.
  struct Material {
    int width;
    int32_t id;
    std::string name;
  };
  std::vector<Material> headers;
  if (first != 0) {
    // Index j serves the composition lists, the dataset and the grid alike. Eight fixed fields
    // precede the norms in the dataset, and the row number plus seven fixed columns precede them
    // in the grid, as FLOAD moves to the far right.
    for (size_t j = first; j < materials.size(); ++j) {
      const int32_t id = StrToInt(At(materials, j));
      // Older or hand-edited compositions may hold no usable width or
      // alignment: the composition form's defaults stand in.
      headers.push_back({grid_fill::CompositionWidth(At(widths_text, j)), id,
                         GetFieldValue("lxmaterial", "FName", " where FItemID=:id", {{"id", int64_t{id}}})});
      // Only the bounds test matters here: a composition longer than the dataset fails before a
      // field that does not exist is asked for.
      At(fields, j);
      columns.push_back({static_cast<int>(j), &dataset.Fields(static_cast<int32_t>(j)),
                         grid_fill::AlignmentOf(At(aligns, j).empty() ? std::string_view(kDefaultCompositionAlign)
                                                                       : std::string_view(At(aligns, j)))});
    }
  }

  // The bracket lasts until the function returns, the early return below included.
  platform::GridModel::UpdateScope update(grid);
  grid.Clear();
  grid.SetColCount(col_count);
  grid.SetRowCount(grid_fill::DataRowCount(dataset));
  const char* captions[] = {"FModelID", "FClassID", "FStandardID", "规格", "固定成本", "利润(%)", "加工费(%)"};
  const int widths[] = {0, 0, 0, 100, 55, 50, 65};
  // Width 0 hides the three identifier columns but keeps their texts readable in the grid.
  for (int col = 1; col <= 7; ++col) {
    grid.SetCell(col, 0, captions[col - 1]);
    grid.SetColWidth(col, widths[col - 1]);
    grid.SetCellAlignment(col, 0, Alignment::Center);
  }
  for (size_t k = 0; k < headers.size(); ++k) {
    const int col = static_cast<int>(first + k);
    grid.SetColWidth(col, headers[k].width);
    grid.SetCell(col, 0, headers[k].name);
    grid.SetCellTag(col, 0, headers[k].id);
    grid.SetCellAlignment(col, 0, Alignment::Center);
  }

  // Must come before the sums: they read the norms back from the cells, and the row count may
  // still grow in here.
  grid_fill::FillRows(grid, dataset, columns);

  const char* totals[] = {"重量", "成本", "载流量"};
  for (int k = 0; k < 3; ++k) {
    grid.SetCell(weight_col + k, 0, totals[k]);
    grid.SetCellAlignment(weight_col + k, 0, Alignment::Center);
  }
  // Without norm columns there is nothing to sum, so the rows get no total colours either.
  if (first == 0) return;
  for (int row = 1; row < grid.RowCount(); ++row) {
    grid.SetCell(weight_col, row, "");
    // Colours are in blue-green-red order: 0xFF0000 is blue and 0x008000 green. The cost column
    // gets only its look here, no amounts.
    grid.SetCellFontColor(weight_col, row, platform::ColorFromBgr(0xFF0000));
    grid.SetCellFontColor(cost_col, row, platform::ColorFromBgr(0xC08000));
    grid.SetCellBold(cost_col, row, true);
    grid.SetCellFontColor(load_col, row, platform::ColorFromBgr(0x008000));
    long double weight = 0;
    for (int col = 8; col < weight_col; ++col) {
      const std::string_view text = Trim(grid.CellView(col, row));
      if (!text.empty()) weight += StrToFloat(text);
    }
    // Blank norms are skipped, so "1.5", "" and "2" give 3.5. A sum of 0 leaves the cell empty, as
    // in the blank row of an empty dataset.
    if (weight != 0) {
      grid.SetCell(weight_col, row, FloatToStr(weight));
      grid.SetCellAlignment(weight_col, row, Alignment::Right);
    }
  }
}

void FillClassMaterials(platform::GridModel& grid, int64_t class_id) {
  DataModule& data = frmData();
  const std::string columns = GetGridSelectList("lxmaterial", "lxmaterial");
  // Q1 keeps this dataset apart from the layout lookups, which open and close Q2 during the fill.
  roz::TABSQuery& query = data.Open(QueryRole::Q1,
                                    "select " + columns +
                                        " from lxmaterial where FParentID<>0 and fhide=0 and FParentID=:class "
                                        "order by findex asc",
                                    {{"class", class_id}});
  CloseOnExit close(query);
  FillGridFromDataSet(grid, query, "lxmaterial");
}

}  // namespace app
