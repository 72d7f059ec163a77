// TABSSQLParams: the named values that parameter marks of SQL text stand for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/values/variant.h"

namespace roz {

// A value with a name (in the engine code page).
class TABSSQLParam : public TABSVariant {
 public:
  std::string Name;
};

// An ordered list that owns its items.
class TABSSQLParams {
 public:
  TABSSQLParams() = default;
  TABSSQLParams(const TABSSQLParams&) = delete;
  TABSSQLParams& operator=(const TABSSQLParams&) = delete;

  // Appends an item without a name, type or value; the caller fills it in.
  TABSSQLParam& Add();
  void Clear() noexcept { FItems.clear(); }
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  // 0-based; a bad index raises platform::EListError.
  TABSSQLParam& Items(int32_t index);
  const TABSSQLParam& Items(int32_t index) const;
  // The first item whose name equals `name` when both are upper-cased by
  // the engine's case mapping; nullptr when there is none.
  const TABSSQLParam* FindParam(std::string_view name) const;
  TABSSQLParam* FindParam(std::string_view name);
  // The position of the item FindParam finds; -1 when there is none.
  int32_t FindIndex(std::string_view name) const;

 private:
  std::vector<std::unique_ptr<TABSSQLParam>> FItems;
};

}  // namespace roz
