/*
 * Keeps the field and index definitions in plain vectors and looks them up by a linear scan with
 * SameName, so the first of two equal names wins. Find builds on IndexOf and returns a pointer
 * into the vector, which a later Add or Clear can invalidate. Index selection splits both field
 * lists into names and compares them position by position from the start. The updated flag is
 * reset by Clear but not carried over by Assign.
 */
#include "platform/db/definitions.h"

#include "platform/db/database_error.h"
#include "platform/db/names.h"

namespace platform {

namespace {

// The views point into the list's own characters, so that text must outlive the result.
std::vector<std::string_view> SplitNames(std::string_view list) {
  std::vector<std::string_view> names;
  ForEachNameInList(list, [&](std::string_view name) { names.push_back(name); });
  return names;
}

// Whether the index's fields begin with the wanted ones, whole names only.
bool FieldsBeginWith(std::string_view index_fields, const std::vector<std::string_view>& wanted) {
  std::vector<std::string_view> have = SplitNames(index_fields);
  // An empty request matches no index. For an index on "Country;City;Name", "country;city"
  // matches, while "City" fails at the first position.
  if (wanted.empty() || have.size() < wanted.size()) return false;
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (!SameName(have[i], wanted[i])) return false;
  }
  return true;
}

}  // namespace

FieldDef& FieldDefs::Add(std::string name, FieldType type, int32_t size, bool required) {
  FieldDef& def = items_.emplace_back();
  def.Name = std::move(name);
  def.DataType = type;
  def.Size = size;
  def.Required = required;
  // Count already includes the new item, so the first definition gets number 1. The returned
  // reference holds only until the vector grows again.
  def.FieldNo = Count();
  return def;
}

int32_t FieldDefs::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (SameName(items_[i].Name, name)) return static_cast<int32_t>(i);
  }
  return -1;
}

const FieldDef* FieldDefs::Find(std::string_view name) const {
  int32_t index = IndexOf(name);
  return index < 0 ? nullptr : &items_[static_cast<size_t>(index)];
}

void FieldDefs::Clear() {
  items_.clear();
  updated_ = false;
}

void FieldDefs::Assign(const FieldDefs& source) {
  if (&source == this) return;
  items_ = source.items_;
}

IndexDef& IndexDefs::Add(std::string name, std::string fields, IndexOptions options) {
  IndexDef& def = items_.emplace_back();
  def.Name = std::move(name);
  def.Fields = std::move(fields);
  def.Options = options;
  return def;
}

int32_t IndexDefs::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (SameName(items_[i].Name, name)) return static_cast<int32_t>(i);
  }
  return -1;
}

const IndexDef* IndexDefs::Find(std::string_view name) const {
  int32_t index = IndexOf(name);
  return index < 0 ? nullptr : &items_[static_cast<size_t>(index)];
}

void IndexDefs::Clear() {
  items_.clear();
  updated_ = false;
}

void IndexDefs::Assign(const IndexDefs& source) {
  if (&source == this) return;
  items_ = source.items_;
}

const IndexDef* IndexDefs::GetIndexForFields(std::string_view fields, bool case_insensitive) const {
  const std::vector<std::string_view> wanted = SplitNames(fields);
  for (const IndexDef& def : items_) {
    if ((def.Options & ixDescending) != 0) continue;
    if (case_insensitive && (def.Options & ixCaseInsensitive) == 0) continue;
    if (FieldsBeginWith(def.Fields, wanted)) return &def;
  }
  return nullptr;
}

// The reference points into items_, so it must not be kept across changes to the list.
const IndexDef& IndexDefs::FindIndexForFields(std::string_view fields) const {
  const IndexDef* def = GetIndexForFields(fields);
  if (def == nullptr) throw DatabaseError("No index for fields '" + std::string(fields) + "'");
  return *def;
}

}  // namespace platform
