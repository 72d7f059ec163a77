/*
 * Keeps an ordered list of field definitions, each in its own heap object, so a reference to an
 * entry survives growth of the list but not that entry's removal. Copying goes through the entry's
 * Assign, which both Assign of the list and ResetTo build on. Lookup and deletion by name share
 * one linear search, where the first match wins.
 */
#include "engine/datasets/definitions/adv_field_defs.h"

#include <stdexcept>

#include "engine/core/errors/exception.h"
#include "platform/text/case_mapping.h"

namespace roz {

namespace {

constexpr int32_t kFieldNotFoundCode = 30349;

}  // namespace

// A member added to the class must be added here as well, or list copies lose it and ResetTo
// leaves its old value behind.
void TABSAdvFieldDef::Assign(const TABSAdvFieldDef& source) {
  if (&source == this) return;
  Name = source.Name;
  FieldNo = source.FieldNo;
  DataType = source.DataType;
  Required = source.Required;
  Size = source.Size;
  // The copy mode gives this entry its own data, so it does not depend on the source's lifetime.
  DefaultValue.Assign(source.DefaultValue, CopyMode::Copy);
  MinValue.Assign(source.MinValue, CopyMode::Copy);
  MaxValue.Assign(source.MaxValue, CopyMode::Copy);
  AutoincIncrement = source.AutoincIncrement;
  AutoincInitialValue = source.AutoincInitialValue;
  AutoincMinValue = source.AutoincMinValue;
  AutoincMaxValue = source.AutoincMaxValue;
  AutoincCycled = source.AutoincCycled;
  BlobCompressionAlgorithm = source.BlobCompressionAlgorithm;
  BlobCompressionMode = source.BlobCompressionMode;
  BlobBlockSize = source.BlobBlockSize;
}

TABSAdvFieldDef& TABSAdvFieldDefs::Items(int32_t index) const {
  if (index < 0 || index >= Count()) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  }
  return *items_[static_cast<size_t>(index)];
}

TABSAdvFieldDef& TABSAdvFieldDefs::Add() { return *items_.emplace_back(std::make_unique<TABSAdvFieldDef>()); }

// With 5 entries, ResetTo(3) drops the last two and resets three; with 1 entry it resets that one
// and adds two. A negative count empties the list.
void TABSAdvFieldDefs::ResetTo(int32_t count) {
  // Assign copies every member: from a new entry it makes one.
  static const TABSAdvFieldDef kNewEntry;
  const size_t wanted = count > 0 ? static_cast<size_t>(count) : 0;
  // Trimmed first, so that no entry is reset only to be dropped.
  if (items_.size() > wanted) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(wanted), items_.end());
  for (const auto& item : items_) item->Assign(kNewEntry);
  items_.reserve(wanted);
  while (items_.size() < wanted) items_.push_back(std::make_unique<TABSAdvFieldDef>());
}

void TABSAdvFieldDefs::Assign(const TABSAdvFieldDefs& source) {
  if (&source == this) return;
  // Built aside, so that a failed copy leaves the list as it was.
  std::vector<std::unique_ptr<TABSAdvFieldDef>> copies;
  copies.reserve(source.items_.size());
  for (const auto& item : source.items_) {
    copies.push_back(std::make_unique<TABSAdvFieldDef>());
    copies.back()->Assign(*item);
  }
  // The old entries are destroyed here, and pointers from FindByName or Items into this list end
  // with them.
  items_ = std::move(copies);
}

int32_t TABSAdvFieldDefs::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (platform::SameUpperCase(items_[i]->Name, name)) return static_cast<int32_t>(i);
  }
  return -1;
}

TABSAdvFieldDef* TABSAdvFieldDefs::FindByName(std::string_view name) const {
  const int32_t index = IndexOfName(name);
  return index < 0 ? nullptr : items_[static_cast<size_t>(index)].get();
}

void TABSAdvFieldDefs::DeleteByName(std::string_view name) {
  const int32_t index = IndexOfName(name);
  if (index < 0) throw EABSException(kFieldNotFoundCode, "Field '%s' not found", {name});
  items_.erase(items_.begin() + index);
}

}  // namespace roz
