// TABSTable: selecting the index by name or by a field list.
#include <string>

#include "engine/datasets/table/table.h"
#include "platform/db/database_error.h"

namespace roz {

void TABSTable::SetIndexName(std::string_view name) { SetIndex(name, false); }

void TABSTable::SetIndexFieldNames(std::string_view fields) { SetIndex(fields, !fields.empty()); }

void TABSTable::SetIndex(std::string_view value, bool by_fields) {
  if (Active()) CheckBrowseMode();
  if (value == index_text_ && by_fields == index_by_fields_) return;
  if (Active()) {
    const std::string index_name = GetIndexParams(value, by_fields);
    SwitchToIndex(index_name);
    MasterChanged();
  }
  index_text_ = std::string(value);
  index_by_fields_ = by_fields;
  // A deferred open has read nothing yet: its first navigation reads in
  // the new order anyway.
  if (Active() && !OpenReadPending()) Resync();
}

std::string TABSTable::GetIndexParams(std::string_view text, bool by_fields) {
  UpdateIndexDefs();
  if (!by_fields || text.empty()) return std::string(text);
  const platform::IndexDef* index = GetIndexDefs().GetIndexForFields(text);
  if (index == nullptr) throw platform::DatabaseError(this, "No index for fields '" + std::string(text) + "'");
  return index->Name;
}

}  // namespace roz
