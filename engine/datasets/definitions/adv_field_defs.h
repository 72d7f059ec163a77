// TABSAdvFieldDef and TABSAdvFieldDefs: a table's fields as the dataset
// level keeps them, with everything the engine can store about a field, in
// a form the table component and the SQL statements fill and edit.
//
// Names and text values are in the engine code page (the SQL statements
// fill these lists); the framework's FieldDefs are UTF-8.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/values/data_types.h"
#include "engine/core/values/variant.h"

namespace roz {

class TABSAdvFieldDef {
 public:
  static constexpr int32_t kDefaultBlobBlockSize = 102400;

  TABSAdvFieldDef() = default;
  TABSAdvFieldDef(const TABSAdvFieldDef&) = delete;
  TABSAdvFieldDef& operator=(const TABSAdvFieldDef&) = delete;

  // Copies every field, the three values with their data.
  void Assign(const TABSAdvFieldDef& source);

  std::string Name;
  int32_t FieldNo = -1;  // the engine field's object id: a field's identity across renames
  TABSAdvancedType DataType = atUnknown;
  bool Required = false;
  int32_t Size = 0;
  TABSVariant DefaultValue;  // null: none; a text may hold an expression
  TABSVariant MinValue;      // bounds of a check on the field; null: none
  TABSVariant MaxValue;
  int64_t AutoincIncrement = 1;
  int64_t AutoincInitialValue = 0;
  int64_t AutoincMinValue = 0;
  int64_t AutoincMaxValue = std::numeric_limits<int64_t>::max();
  bool AutoincCycled = false;
  uint8_t BlobCompressionAlgorithm = 0;  // 0 none, 1 ZLIB, 2 BZIP, 3 PPM
  uint8_t BlobCompressionMode = 0;       // 1..9; 0 none chosen
  int32_t BlobBlockSize = kDefaultBlobBlockSize;
};

class TABSAdvFieldDefs {
 public:
  TABSAdvFieldDefs() = default;
  TABSAdvFieldDefs(const TABSAdvFieldDefs&) = delete;
  TABSAdvFieldDefs& operator=(const TABSAdvFieldDefs&) = delete;

  int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
  // 0-based; a bad index raises std::out_of_range.
  TABSAdvFieldDef& Items(int32_t index) const;
  // Appends a new entry and returns it.
  TABSAdvFieldDef& Add();
  void Clear() noexcept { items_.clear(); }
  // Room for that many entries without moving the list again.
  void Reserve(int32_t count) {
    if (count > 0) items_.reserve(static_cast<size_t>(count));
  }
  // Clear, then `count` new entries: those already held are reset in place,
  // not made again (a dataset reloads its list at every open).
  void ResetTo(int32_t count);
  // Clear, then a copy of each entry of the source.
  void Assign(const TABSAdvFieldDefs& source);
  // The first entry of that name, without regard to case; nil when none.
  TABSAdvFieldDef* FindByName(std::string_view name) const;
  // Removes the first entry of that name; none raises 30349.
  void DeleteByName(std::string_view name);

 private:
  int32_t IndexOfName(std::string_view name) const;

  std::vector<std::unique_ptr<TABSAdvFieldDef>> items_;
};

}  // namespace roz
