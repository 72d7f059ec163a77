/*
 * Copies field definitions one by one between the framework's list, the dataset-level entries and
 * the engine's schema. Required and the value bounds are not written to the engine field itself
 * but travel as constraints: AdvFieldDefsToEngineDefs emits them, and EngineDefsToAdvFieldDefs
 * folds them back into the entries. NotNullMarks works out the not-null part of that folding
 * without building a list. Throughout, item i of the target stands for item i of the source, and
 * the constraint passes depend on that.
 */
#include "engine/datasets/definitions/field_def_conversions.h"

#include "engine/core/errors/exception.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

constexpr int32_t kCheckFieldNotFoundCode = 30031;
constexpr int32_t kNotNullFieldNotFoundCode = 30032;
constexpr int32_t kUnknownConstraintCode = 30039;

// The entries whose visible field shows the table field of that object id.
template <typename Apply>
void ForEntriesShowing(int32_t object_id, int32_t missing_code, const TABSFieldDefs& visible,
                       const TABSFieldDefs& all, TABSAdvFieldDefs& adv_field_defs, Apply apply) {
  // FieldNoReference is compared with a position in `all`, not with an object id, hence this
  // translation. If id 7 stands at position 2, each visible field with FieldNoReference 2 has its
  // entry changed. The entries must already match `visible` one to one.
  const int32_t position = all.IndexOfObjectID(object_id);
  // Only a field absent from `all` is an error; one that is merely not visible matches nothing in
  // the loop and is passed over silently.
  if (position < 0) throw EABSException(missing_code, "Field #%d not found", {object_id});
  for (int32_t i = 0; i < visible.GetCount(); ++i) {
    if (visible.GetItem(i).FieldNoReference == position) apply(adv_field_defs.Items(i));
  }
}

}  // namespace

void FieldDefsToAdvFieldDefs(const platform::FieldDefs& field_defs, TABSAdvFieldDefs& adv_field_defs) {
  // ResetTo comes first because the loop fills existing entries by index. The bounds, defaults,
  // BLOB and autoinc settings are not assigned here.
  adv_field_defs.ResetTo(field_defs.Count());
  for (int32_t i = 0; i < field_defs.Count(); ++i) {
    const platform::FieldDef& def = field_defs[i];
    TABSAdvFieldDef& entry = adv_field_defs.Items(i);
    entry.Name = platform::Utf8ToEngine(def.Name);
    entry.DataType = FieldTypeToAdvancedType(def.DataType);
    entry.Size = def.Size;
    entry.Required = def.Required;
  }
}

// Bounds, default value, BLOB and autoinc settings are not passed on, so a trip through the
// framework's list does not preserve them.
void AdvFieldDefsToFieldDefs(const TABSAdvFieldDefs& adv_field_defs, platform::FieldDefs& field_defs) {
  field_defs.Clear();
  field_defs.Reserve(adv_field_defs.Count());
  for (int32_t i = 0; i < adv_field_defs.Count(); ++i) {
    const TABSAdvFieldDef& entry = adv_field_defs.Items(i);
    field_defs.Add(platform::EngineToUtf8(entry.Name), AdvancedTypeToFieldType(entry.DataType), entry.Size,
                   entry.Required);
  }
}

// Required is not carried over, since this conversion has no constraint list to put it in.
void FieldDefsToEngineFieldDefs(const platform::FieldDefs& field_defs, TABSFieldDefs& engine_field_defs) {
  engine_field_defs.Clear();
  engine_field_defs.Reserve(field_defs.Count());
  for (int32_t i = 0; i < field_defs.Count(); ++i) {
    const platform::FieldDef& def = field_defs[i];
    TABSFieldDef& field = engine_field_defs.AddCreated();
    field.SetName(platform::Utf8ToEngine(def.Name));
    field.SetDataType(FieldTypeToAdvancedType(def.DataType), def.Size);
  }
}

void AdvFieldDefsToEngineDefs(const TABSAdvFieldDefs& adv_field_defs, TABSFieldDefs& engine_field_defs,
                              const TABSIndexDefs& index_defs, bool temporary, TABSConstraintDefs& constraint_defs) {
  engine_field_defs.Clear();
  constraint_defs.Clear();
  engine_field_defs.Reserve(adv_field_defs.Count());
  for (int32_t i = 0; i < adv_field_defs.Count(); ++i) {
    const TABSAdvFieldDef& entry = adv_field_defs.Items(i);
    TABSFieldDef& field = engine_field_defs.AddCreated();
    field.SetName(entry.Name);
    field.SetDataType(entry.DataType, entry.Size);
    field.BlobCompressionAlgorithm = entry.BlobCompressionAlgorithm;
    field.BlobCompressionMode = entry.BlobCompressionMode;
    // A block size of zero or less stands for "not given" and becomes the default.
    field.BlobBlockSize = entry.BlobBlockSize > 0 ? entry.BlobBlockSize : TABSAdvFieldDef::kDefaultBlobBlockSize;
    field.AutoincIncrement = entry.AutoincIncrement;
    field.AutoincInitialValue = entry.AutoincInitialValue;
    field.AutoincMinValue = entry.AutoincMinValue;
    field.AutoincMaxValue = entry.AutoincMaxValue;
    field.AutoincCycled = entry.AutoincCycled ? 1 : 0;
    field.DefaultValue.Assign(entry.DefaultValue, CopyMode::Copy);
    // This skips only the entry's own not-null and check constraints; the loop over the indexes
    // below still runs for a temporary table.
    if (temporary) continue;
    if (entry.Required) constraint_defs.AddNotNull().TargetName = field.Name();
    // One bound is enough for a check, and the other is copied as null: a minimum of 1 without a
    // maximum gives a check whose MaxValue is null.
    if (!entry.MinValue.IsNull() || !entry.MaxValue.IsNull()) {
      TABSConstraintDefCheck& check = constraint_defs.AddCheck();
      check.TargetName = field.Name();
      check.MinValue.Assign(entry.MinValue, CopyMode::Copy);
      check.MaxValue.Assign(entry.MaxValue, CopyMode::Copy);
    }
  }
  // The constraints from indexes come last, after those of all the fields. index_defs is only
  // read, so it has to be filled before the call.
  for (int32_t i = 0; i < index_defs.GetCount(); ++i) ConvertIndexDefsToConstraints(index_defs.GetItem(i), constraint_defs);
}

// Works in two passes: the entries are first filled from the visible fields, then the constraints
// are applied on top. An exception in the second pass leaves adv_field_defs filled but with only
// the earlier constraints applied.
void EngineDefsToAdvFieldDefs(const TABSFieldDefs& visible, const TABSFieldDefs& all,
                              const TABSConstraintDefs& constraint_defs, TABSAdvFieldDefs& adv_field_defs) {
  adv_field_defs.ResetTo(visible.GetCount());
  for (int32_t i = 0; i < visible.GetCount(); ++i) {
    const TABSFieldDef& field = visible.GetItem(i);
    TABSAdvFieldDef& entry = adv_field_defs.Items(i);
    entry.Name = field.Name().str();
    // FieldNo receives the engine's object id, not the field's position in the list.
    entry.FieldNo = field.ObjectID;
    entry.DataType = field.AdvancedFieldType;
    entry.Size = field.AdvancedFieldType == atGuid ? 0 : field.FieldSize;
    entry.AutoincIncrement = field.AutoincIncrement;
    entry.AutoincInitialValue = field.AutoincInitialValue;
    entry.AutoincMinValue = field.AutoincMinValue;
    entry.AutoincMaxValue = field.AutoincMaxValue;
    entry.AutoincCycled = field.AutoincCycled != 0;
    entry.BlobCompressionAlgorithm = AdvBlobCompressionAlgorithm(field.BlobCompressionAlgorithm);
    entry.BlobCompressionMode = field.BlobCompressionMode;
    entry.BlobBlockSize = field.BlobBlockSize;
    entry.DefaultValue.Assign(field.DefaultValue, CopyMode::Copy);
  }
  for (int32_t i = 0; i < constraint_defs.GetCount(); ++i) {
    const TABSConstraintDef& constraint = constraint_defs.GetItem(i);
    switch (constraint.ConstraintKind) {
      case kConstraintPrimary:
      case kConstraintUnique:
        break;  // they come with the indexes
      case kConstraintNotNull:
        ForEntriesShowing(constraint.TargetObjectID, kNotNullFieldNotFoundCode, visible, all, adv_field_defs,
                          [](TABSAdvFieldDef& entry) { entry.Required = true; });
        break;
      case kConstraintCheck: {
        const auto& check = static_cast<const TABSConstraintDefCheck&>(constraint);
        // The check constraint lives until the call returns, so the lambda may hold it by
        // reference. Should two checks target the same field, the later one overwrites both
        // bounds, even with nulls.
        ForEntriesShowing(constraint.TargetObjectID, kCheckFieldNotFoundCode, visible, all, adv_field_defs,
                          [&check](TABSAdvFieldDef& entry) {
                            entry.MinValue.Assign(check.MinValue, CopyMode::Copy);
                            entry.MaxValue.Assign(check.MaxValue, CopyMode::Copy);
                          });
        break;
      }
      default:
        throw EABSException(kUnknownConstraintCode, "Not implemented yet");
    }
  }
}

// Does the lookups of the two conversions without changing any definitions, and answers false
// where EngineDefsToAdvFieldDefs would throw for a missing field or an unknown kind. After false,
// `marks` may be filled only in part and should not be used.
bool NotNullMarks(const TABSFieldDefs& visible, const TABSFieldDefs& all, const TABSConstraintDefs& constraint_defs,
                  std::vector<uint8_t>& marks) {
  marks.assign(static_cast<size_t>(visible.GetCount()), 0);
  for (int32_t i = 0; i < constraint_defs.GetCount(); ++i) {
    const TABSConstraintDef& constraint = constraint_defs.GetItem(i);
    if (constraint.ConstraintKind == kConstraintPrimary || constraint.ConstraintKind == kConstraintUnique) continue;
    if (constraint.ConstraintKind != kConstraintNotNull) return false;
    const int32_t position = all.IndexOfObjectID(constraint.TargetObjectID);
    if (position < 0) return false;
    for (int32_t j = 0; j < visible.GetCount(); ++j) {
      const TABSFieldDef& field = visible.GetItem(j);
      // The two tests are independent, because a projection can make them differ. With a
      // constraint on id 7 at position 2, a visible field with ObjectID 7 and FieldNoReference 2
      // gets 1 | 2 = 3, while one that matches by reference alone gets 2.
      if (field.ObjectID == constraint.TargetObjectID) marks[static_cast<size_t>(j)] |= 1;
      if (field.FieldNoReference == position) marks[static_cast<size_t>(j)] |= 2;
    }
  }
  return true;
}

bool FieldDefsHaveName(const platform::FieldDefs& field_defs, std::string_view name) {
  return field_defs.IndexOf(name) >= 0;
}

uint8_t AdvBlobCompressionAlgorithm(uint8_t stored) { return stored >= 1 && stored <= 3 ? stored : 0; }

}  // namespace roz
