// TABSAdvIndexDef and TABSAdvIndexDefs: a table's indexes as the dataset
// level keeps them, with the per-column options and key length limits the
// engine stores. Texts are in the engine code page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/definitions.h"

namespace roz {

class TABSAdvIndexDef {
 public:
  TABSAdvIndexDef() = default;
  TABSAdvIndexDef(const TABSAdvIndexDef&) = delete;
  TABSAdvIndexDef& operator=(const TABSAdvIndexDef&) = delete;

  void Assign(const TABSAdvIndexDef& source);

  std::string Name;
  std::string Fields;         // key field names, ";"-separated
  std::string DescFields;     // the fields sorted descending
  std::string CaseInsFields;  // the fields compared without regard to case
  platform::IndexOptions Options = 0;
  // One decimal key length limit per key field, ";"-separated; a missing
  // or empty entry means 20.
  std::string KeyLengthLimits;
  bool Temporary = false;  // made by the SQL layer for one statement
};

class TABSAdvIndexDefs {
 public:
  TABSAdvIndexDefs() = default;
  TABSAdvIndexDefs(const TABSAdvIndexDefs&) = delete;
  TABSAdvIndexDefs& operator=(const TABSAdvIndexDefs&) = delete;

  int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
  // 0-based; a bad index raises std::out_of_range.
  TABSAdvIndexDef& Items(int32_t index) const;
  TABSAdvIndexDef& Add();
  void Clear() noexcept { items_.clear(); }
  // Clear, then a copy of each source entry; with skip_temporary, not of
  // those marked Temporary nor of those whose upper-cased name contains
  // "TEMPORARY".
  void Assign(const TABSAdvIndexDefs& source, bool skip_temporary = false);

 private:
  std::vector<std::unique_ptr<TABSAdvIndexDef>> items_;
};

}  // namespace roz
