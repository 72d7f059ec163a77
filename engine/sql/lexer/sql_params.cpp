// The parameter list.
#include "engine/sql/lexer/sql_params.h"

#include "platform/os/errors.h"
#include "platform/text/case_mapping.h"

namespace roz {

TABSSQLParam& TABSSQLParams::Add() {
  FItems.push_back(std::make_unique<TABSSQLParam>());
  return *FItems.back();
}

TABSSQLParam& TABSSQLParams::Items(int32_t index) {
  return const_cast<TABSSQLParam&>(static_cast<const TABSSQLParams&>(*this).Items(index));
}

const TABSSQLParam& TABSSQLParams::Items(int32_t index) const {
  if (index < 0 || index >= Count()) throw platform::EListError(index);
  return *FItems[static_cast<size_t>(index)];
}

const TABSSQLParam* TABSSQLParams::FindParam(std::string_view name) const {
  const std::string wanted = platform::UpperCase(name);
  for (const auto& item : FItems) {
    // Upper-casing keeps byte lengths, so a length mismatch settles it.
    if (item->Name.size() == wanted.size() && platform::UpperCase(item->Name) == wanted) return item.get();
  }
  return nullptr;
}

TABSSQLParam* TABSSQLParams::FindParam(std::string_view name) {
  return const_cast<TABSSQLParam*>(static_cast<const TABSSQLParams&>(*this).FindParam(name));
}

}  // namespace roz
