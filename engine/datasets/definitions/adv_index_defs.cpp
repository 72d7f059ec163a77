/*
 * Keeps an ordered list of index definitions and copies it entry by entry, optionally leaving
 * temporary indexes out. The new list is built aside and moved in at the end, so a failed copy
 * leaves the old one intact.
 */
#include "engine/datasets/definitions/adv_index_defs.h"

#include <stdexcept>

#include "platform/text/case_mapping.h"

namespace roz {

void TABSAdvIndexDef::Assign(const TABSAdvIndexDef& source) {
  if (&source == this) return;
  Name = source.Name;
  Fields = source.Fields;
  DescFields = source.DescFields;
  CaseInsFields = source.CaseInsFields;
  Options = source.Options;
  KeyLengthLimits = source.KeyLengthLimits;
  Temporary = source.Temporary;
}

TABSAdvIndexDef& TABSAdvIndexDefs::Items(int32_t index) const {
  if (index < 0 || index >= Count()) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  }
  return *items_[static_cast<size_t>(index)];
}

TABSAdvIndexDef& TABSAdvIndexDefs::Add() { return *items_.emplace_back(std::make_unique<TABSAdvIndexDef>()); }

void TABSAdvIndexDefs::Assign(const TABSAdvIndexDefs& source, bool skip_temporary) {
  if (&source == this) {
    if (!skip_temporary) return;
    // Filtering a list into itself: work from a copy.
    TABSAdvIndexDefs copy;
    // This copy is unfiltered; the next call then sees two different lists, so the recursion ends
    // after one level.
    copy.Assign(source);
    Assign(copy, true);
    return;
  }
  std::vector<std::unique_ptr<TABSAdvIndexDef>> copies;
  copies.reserve(source.items_.size());
  for (const auto& item : source.items_) {
    // Either sign is enough: an index named "tmp_Temporary1" is left out even with its flag false.
    if (skip_temporary &&
        (item->Temporary || platform::UpperCase(item->Name).find("TEMPORARY") != std::string::npos)) {
      continue;
    }
    copies.push_back(std::make_unique<TABSAdvIndexDef>());
    copies.back()->Assign(*item);
  }
  items_ = std::move(copies);
}

}  // namespace roz
