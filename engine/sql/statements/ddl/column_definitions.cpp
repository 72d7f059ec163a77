#include "engine/sql/statements/ddl/column_definitions.h"

#include "engine/datasets/definitions/adv_field_defs.h"

namespace roz {

void CopyFieldDef(const TSQLFieldDef& source, TABSAdvFieldDef& dest) {
  dest.Name = source.Name;
  if (source.DataTypeSet) dest.DataType = source.DataType;
  if (source.SizeSet) dest.Size = source.Size;
  if (source.RequiredSet) dest.Required = source.Required;
  if (source.AutoincIncrementSet) dest.AutoincIncrement = source.AutoincIncrement;
  if (source.AutoincInitialValueSet) dest.AutoincInitialValue = source.AutoincInitialValue;
  if (source.AutoincMinValueSet) dest.AutoincMinValue = source.AutoincMinValue;
  if (source.AutoincMaxValueSet) dest.AutoincMaxValue = source.AutoincMaxValue;
  if (source.AutoincCycledSet) dest.AutoincCycled = source.AutoincCycled;
  if (source.BlobBlockSizeSet) dest.BlobBlockSize = source.BlobBlockSize;
  if (source.BlobCompressionAlgorithmSet) dest.BlobCompressionAlgorithm = source.BlobCompressionAlgorithm;
  if (source.BlobCompressionModeSet) dest.BlobCompressionMode = source.BlobCompressionMode;
  if (source.DefaultValueSet) dest.DefaultValue.Assign(source.DefaultValue, CopyMode::Copy);
  if (source.MinValueSet) dest.MinValue.Assign(source.MinValue, CopyMode::Copy);
  if (source.MaxValueSet) dest.MaxValue.Assign(source.MaxValue, CopyMode::Copy);
}

namespace ddl {

std::string GeneratedIndexName(const TABSIndex& index) {
  std::string name = index.Primary ? "C_PK" : (index.Unique ? "C_Unique" : "i");
  for (const TABSIndexField& field : index.Fields) name += "$" + field.Name;
  return name;
}

}  // namespace ddl
}  // namespace roz
