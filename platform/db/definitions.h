// Field and index definitions of a dataset: the layout a record source
// reports (FieldDefs) and the indexes it offers (IndexDefs). Names are
// UTF-8 and found without regard to case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/field_type.h"

namespace platform {

struct FieldDef {
  std::string Name;
  FieldType DataType = ftUnknown;
  int32_t Size = 0;  // bytes for 8-bit strings, characters for wide ones
  bool Required = false;
  int32_t FieldNo = 0;  // 1-based position in the list
};

class FieldDefs {
 public:
  // The new definition takes the next field number.
  FieldDef& Add(std::string name, FieldType type, int32_t size = 0, bool required = false);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const FieldDef& operator[](int32_t index) const { return items_.at(static_cast<size_t>(index)); }
  FieldDef& operator[](int32_t index) { return items_.at(static_cast<size_t>(index)); }
  // -1 / nullptr when no definition has that name.
  int32_t IndexOf(std::string_view name) const;
  const FieldDef* Find(std::string_view name) const;
  void Clear();
  // Room for that many definitions without moving the list again.
  void Reserve(int32_t count) {
    if (count > 0) items_.reserve(static_cast<size_t>(count));
  }
  void Assign(const FieldDefs& source);

  // Set once the list matches its record source.
  bool Updated() const { return updated_; }
  void SetUpdated(bool updated) { updated_ = updated; }

 private:
  std::vector<FieldDef> items_;
  bool updated_ = false;
};

// A set of index options stored as one byte.
using IndexOptions = uint8_t;
inline constexpr IndexOptions ixPrimary = 1;
inline constexpr IndexOptions ixUnique = 2;
inline constexpr IndexOptions ixDescending = 4;
inline constexpr IndexOptions ixCaseInsensitive = 8;

struct IndexDef {
  std::string Name;
  std::string Fields;  // ";"-separated
  std::string DescFields;
  std::string CaseInsFields;
  IndexOptions Options = 0;
};

class IndexDefs {
 public:
  IndexDef& Add(std::string name, std::string fields, IndexOptions options = 0);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const IndexDef& operator[](int32_t index) const { return items_.at(static_cast<size_t>(index)); }
  IndexDef& operator[](int32_t index) { return items_.at(static_cast<size_t>(index)); }
  int32_t IndexOf(std::string_view name) const;
  const IndexDef* Find(std::string_view name) const;
  void Clear();
  void Assign(const IndexDefs& source);

  // The first index, neither descending nor (when asked) case-sensitive,
  // whose field list begins with the given ";"-separated list; nullptr when
  // none does.
  const IndexDef* GetIndexForFields(std::string_view fields, bool case_insensitive = false) const;
  // The same; none raises DatabaseError "No index for fields '%s'".
  const IndexDef& FindIndexForFields(std::string_view fields) const;

  bool Updated() const { return updated_; }
  void SetUpdated(bool updated) { updated_ = updated; }

 private:
  std::vector<IndexDef> items_;
  bool updated_ = false;
};

}  // namespace platform
