/*
 * Converts index lists between the framework, dataset-level and engine forms by rebuilding the
 * target entry by entry in source order. On the way into the engine BuildIndexDef parses the
 * separated texts; on the way out EngineIndexDefsToAdvIndexDefs joins such texts again from the
 * column records. SameAdvIndexSource compares two engine lists directly, without converting
 * either.
 */
#include "engine/datasets/definitions/index_def_conversions.h"

#include <string>

#include "engine/datasets/definitions/build_index_def.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

void AppendName(std::string& list, std::string_view name) {
  // The separator goes in front of every name but the first, so A and B give "A;B" with no empty
  // part at the end.
  if (!list.empty()) list += ';';
  list += name;
}

}  // namespace

void IndexDefsToAdvIndexDefs(const platform::IndexDefs& index_defs, TABSAdvIndexDefs& adv_index_defs) {
  adv_index_defs.Clear();
  for (int32_t i = 0; i < index_defs.Count(); ++i) {
    const platform::IndexDef& def = index_defs[i];
    TABSAdvIndexDef& entry = adv_index_defs.Add();
    entry.Name = platform::Utf8ToEngine(def.Name);
    entry.Fields = platform::Utf8ToEngine(def.Fields);
    entry.DescFields = platform::Utf8ToEngine(def.DescFields);
    entry.CaseInsFields = platform::Utf8ToEngine(def.CaseInsFields);
    entry.Options = def.Options;
  }
}

// KeyLengthLimits and Temporary are not handed to the framework's definition, so they do not
// survive a round trip through it.
void AdvIndexDefsToIndexDefs(const TABSAdvIndexDefs& adv_index_defs, platform::IndexDefs& index_defs) {
  index_defs.Clear();
  for (int32_t i = 0; i < adv_index_defs.Count(); ++i) {
    const TABSAdvIndexDef& entry = adv_index_defs.Items(i);
    platform::IndexDef& def =
        index_defs.Add(platform::EngineToUtf8(entry.Name), platform::EngineToUtf8(entry.Fields), entry.Options);
    def.DescFields = platform::EngineToUtf8(entry.DescFields);
    def.CaseInsFields = platform::EngineToUtf8(entry.CaseInsFields);
  }
}

void AdvIndexDefsToEngineIndexDefs(const TABSAdvIndexDefs& adv_index_defs, TABSIndexDefs& engine_index_defs,
                                   const platform::FieldDefs& field_defs) {
  engine_index_defs.Clear();
  for (int32_t i = 0; i < adv_index_defs.Count(); ++i) {
    const TABSAdvIndexDef& entry = adv_index_defs.Items(i);
    // The new index joins the list before it is filled. When BuildIndexDef throws, the list keeps
    // the earlier indexes and an unfinished last one.
    BuildIndexDef(engine_index_defs.AddCreated(), entry.Name, entry.Fields, field_defs, entry.KeyLengthLimits,
                  entry.CaseInsFields, entry.DescFields, entry.Temporary, entry.Options);
  }
}

void EngineIndexDefsToAdvIndexDefs(const TABSIndexDefs& engine_index_defs, TABSAdvIndexDefs& adv_index_defs) {
  adv_index_defs.Clear();
  for (int32_t i = 0; i < engine_index_defs.GetCount(); ++i) {
    const TABSIndexDef& def = engine_index_defs.GetItem(i);
    TABSAdvIndexDef& entry = adv_index_defs.Add();
    entry.Name = def.Name().str();
    for (const TABSIndexColumn& column : def.Columns) {
      AppendName(entry.Fields, column.FieldName);
      if (column.Descending != 0) AppendName(entry.DescFields, column.FieldName);
      if (column.CaseInsensitive != 0) AppendName(entry.CaseInsFields, column.FieldName);
      // A limit is written for every column, the default included, so that positions stay in step
      // with Fields: limits 20 and 10 give "20;10".
      AppendName(entry.KeyLengthLimits, std::to_string(column.MaxIndexedSize));
    }
    // Direction and case are carried by the two lists alone. With no descending column the list is
    // empty and ixDescending is unset, which BuildIndexDef reads back as ascending.
    entry.Options = static_cast<platform::IndexOptions>((def.Unique != 0 ? platform::ixUnique : 0) |
                                                        (def.Primary != 0 ? platform::ixPrimary : 0));
    entry.Temporary = def.Temporary != 0;
  }
}

bool SameAdvIndexSource(const TABSIndexDefs& a, const TABSIndexDefs& b) noexcept {
  if (a.GetCount() != b.GetCount()) return false;
  for (int32_t i = 0; i < a.GetCount(); ++i) {
    const TABSIndexDef& x = a.GetItem(i);
    const TABSIndexDef& y = b.GetItem(i);
    // Marks are compared by value, not just as zero or nonzero, so both lists must use the same
    // set value, as BuildIndexDef does with 1 and 0xFF. The column counts must be equal before the
    // loop below indexes both.
    if (x.Name() != y.Name() || x.Unique != y.Unique || x.Primary != y.Primary || x.Temporary != y.Temporary ||
        x.Columns.size() != y.Columns.size()) {
      return false;
    }
    for (size_t j = 0; j < x.Columns.size(); ++j) {
      const TABSIndexColumn& p = x.Columns[j];
      const TABSIndexColumn& q = y.Columns[j];
      if (p.FieldName != q.FieldName || p.Descending != q.Descending || p.CaseInsensitive != q.CaseInsensitive ||
          p.MaxIndexedSize != q.MaxIndexedSize) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace roz
