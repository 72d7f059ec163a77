// What a table statement reads from its column and key clauses before it
// hands them to the table component: column definitions that remember
// which attributes were written, and index clauses.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/values/data_types.h"
#include "engine/core/values/variant.h"

namespace roz {

class TABSAdvFieldDef;

// One column as written; only attributes whose flag is set reach the table,
// so MODIFY keeps what it does not name.
struct TSQLFieldDef {
  std::string Name;  // engine code page
  bool IfNotExists = false;
  TABSAdvancedType DataType = atUnknown;
  bool DataTypeSet = false;
  int32_t Size = 0;
  bool SizeSet = false;
  bool Required = false;
  bool RequiredSet = false;
  int64_t AutoincIncrement = 1;
  bool AutoincIncrementSet = false;
  int64_t AutoincInitialValue = 0;
  bool AutoincInitialValueSet = false;
  int64_t AutoincMinValue = 0;
  bool AutoincMinValueSet = false;
  int64_t AutoincMaxValue = std::numeric_limits<int64_t>::max();
  bool AutoincMaxValueSet = false;
  bool AutoincCycled = false;
  bool AutoincCycledSet = false;
  int32_t BlobBlockSize = 0;
  bool BlobBlockSizeSet = false;
  uint8_t BlobCompressionAlgorithm = 0;
  bool BlobCompressionAlgorithmSet = false;
  uint8_t BlobCompressionMode = 0;
  bool BlobCompressionModeSet = false;
  TABSVariant DefaultValue;  // the text of an expression, or NULL for none
  bool DefaultValueSet = false;
  TABSVariant MinValue;  // LARGEINT, or NULL for none
  bool MinValueSet = false;
  TABSVariant MaxValue;
  bool MaxValueSet = false;
};

class TSQLFieldDefs {
 public:
  TSQLFieldDef& Add() { return *items_.emplace_back(std::make_unique<TSQLFieldDef>()); }
  int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
  TSQLFieldDef& Items(int32_t index) const { return *items_.at(static_cast<size_t>(index)); }

 private:
  std::vector<std::unique_ptr<TSQLFieldDef>> items_;
};

// Copies the name, and each attribute the statement gave, into a table
// component's field definition.
void CopyFieldDef(const TSQLFieldDef& source, TABSAdvFieldDef& dest);

namespace ddl {

// The statement layer's index records (the storage engine has a class of
// the same name, hence the namespace).
struct TABSIndexField {
  std::string Name;
  bool Descending = false;
  bool CaseInsensitive = false;
};

struct TABSIndex {
  std::string Name;  // may be empty: a name is made from the fields
  bool Unique = false;
  bool Primary = false;
  std::vector<TABSIndexField> Fields;
};

// "C_PK$ID", "C_Unique$B", "i$A$B": the name of an index clause written
// without one.
std::string GeneratedIndexName(const TABSIndex& index);

}  // namespace ddl
}  // namespace roz
