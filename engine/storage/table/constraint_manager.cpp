// TABSBaseConstraintManager: checking records, resolving targets and naming
// constraints.
#include "engine/storage/table/constraint_manager.h"

#include <string>

#include "engine/core/containers/bit_array.h"
#include "engine/core/errors/exception.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/core/values/short_string.h"
#include "engine/core/values/variant_compare.h"
#include "engine/storage/table/database_data.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "platform/os/random.h"
#include "platform/text/char_boundary.h"

namespace roz {

namespace {

// Room kept for the random suffix of a generated name, so that the suffix
// survives the cut to a short string.
constexpr size_t kSuffixRoom = 5;

// Failed checks of a record.
constexpr int32_t kPrimaryKeyNullCode = 30330;
constexpr int32_t kPrimaryKeyDuplicateCode = 30319;
constexpr int32_t kUniqueDuplicateCode = 30320;
constexpr int32_t kNotNullViolatedCode = 30026;
constexpr int32_t kBelowMinimumCode = 30029;
constexpr int32_t kAboveMaximumCode = 30030;

// A constraint whose field is gone, by its kind.
constexpr int32_t kPrimaryKeyFieldGoneCode = 30329;
constexpr int32_t kNotNullFieldGoneCode = 30024;
constexpr int32_t kCheckFieldGoneCode = 30028;

// Targets that cannot be resolved by name.
constexpr int32_t kPrimaryKeyIndexNotFoundCode = 30325;
constexpr int32_t kUniqueIndexNotFoundCode = 30326;
constexpr int32_t kPrimaryKeyFieldNotFoundCode = 30331;
constexpr int32_t kUniqueFieldNotFoundCode = 30332;
constexpr int32_t kTargetFieldNotFoundCode = 30027;

// Constraint kinds that the routine does not handle.
constexpr int32_t kCheckUnknownKindCode = 30036;
constexpr int32_t kResolveUnknownKindCode = 30037;
constexpr int32_t kNameUnknownKindCode = 30038;

// Gives a view into the record buffer, not a copy, so the buffer must outlive the result.
TypedValueRef FieldValue(const TABSFieldDef& field, const uint8_t* buffer) {
  // Texts compare up to their terminator, not over the whole slot.
  int32_t size = IsStringBaseType(field.BaseFieldType) ? -1 : field.DataSize;
  return {buffer + field.BufferOffset, size, field.BaseFieldType, false};
}

// Wraps a CHECK bound in the same form as FieldValue, so that both sides of the comparison follow
// one rule: -1 as the size of texts, the byte size for everything else. It points into the
// variant, which must stay alive and unchanged while the result is used.
TypedValueRef BoundValue(const TABSVariant& value) {
  return {value.Data(), IsStringBaseType(value.BaseType()) ? -1 : value.DataSize(), value.BaseType(), false};
}

}  // namespace

TABSBaseConstraintManager::TABSBaseConstraintManager(TABSTableData& table_data) : TableData(table_data) {}

TABSBaseConstraintManager::~TABSBaseConstraintManager() = default;

// Reads the definitions only. Targets are not looked up here, so the object IDs that
// CheckConstraints works with must come from the stream or from a later ResolveAllTargets.
void TABSBaseConstraintManager::LoadMetadata(TABSStream& stream) { ConstraintDefs.LoadFromStream(stream); }

void TABSBaseConstraintManager::SaveMetadata(TABSStream& stream) { ConstraintDefs.SaveToStream(stream); }

// Walks the definitions in list order and stops at the first failure, which is either thrown or
// turned into false depending on raise_on_fail. A definition whose field no longer exists throws
// whatever raise_on_fail says, because then the definition is broken and not the record. An empty
// list accepts every record.
bool TABSBaseConstraintManager::CheckConstraints(int32_t session_id, const uint8_t* record_buffer,
                                                 const uint8_t* old_record_buffer, TRecordChange change, RecordID,
                                                 TRaiseOnFail raise_on_fail) {
  // A table without a field manager is treated as having no fields: field_of then gives null, and
  // the constraints that need a field end in their "Field #%d not found" error.
  const TABSFieldDefs* fields = TableData.FieldManager != nullptr ? &TableData.FieldManager->FieldDefs : nullptr;
  auto field_of = [fields](int32_t object_id) -> const TABSFieldDef* {
    return fields != nullptr ? fields->FindByObjectID(object_id) : nullptr;
  };
  // Uses fields without a null test, so it may only be called with a field that field_of has
  // returned.
  auto field_no_of = [fields](const TABSFieldDef& field) { return fields->IndexOfObjectID(field.ObjectID); };
  // The null bitmap lies at the start of the record buffer and is indexed by the position of the
  // field in the list, not by its object ID. A set bit means null.
  auto is_null = [&](const TABSFieldDef& field) { return GetBit(field_no_of(field), record_buffer); };
  // For PRIMARY KEY and UNIQUE the target object ID is that of the index, so the lookup goes to
  // the index that ResolveTarget found. The old record and the kind of change are passed along
  // with the new record.
  auto duplicate = [&](const TABSConstraintDef& def) {
    return TableData.DuplicateKeyExists(session_id, def.TargetObjectID, record_buffer, old_record_buffer, change);
  };

  for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
    const TABSConstraintDef& def = ConstraintDefs.GetItem(i);
    // Messages show this name, so a constraint should have been through NameConstraints or been
    // given a name before records are checked.
    const std::string& name = def.Name().str();
    // The failure of this constraint, or none.
    std::unique_ptr<EABSException> failure;
    switch (def.ConstraintKind) {
      case kConstraintPrimary: {
        const auto& primary = static_cast<const TABSConstraintDefUnique&>(def);
        std::string names;
        bool has_value = false;
        // The key counts as null only when all its columns are null. For a key (A, B) with A null
        // and B = 7 the loop stops at B with has_value set, and the duplicate check decides. The
        // list in names is complete exactly when no column had a value, which is the one case that
        // prints it. A key without columns also ends as a null key.
        for (const TABSConstraintColumn& column : primary.Columns) {
          const TABSFieldDef* field = field_of(column.FieldObjectID);
          if (field == nullptr) {
            throw EABSException(kPrimaryKeyFieldGoneCode, "Field #%d not found", {column.FieldObjectID});
          }
          if (!names.empty()) names += ',';
          names += field->Name().str();
          if (!is_null(*field)) {
            has_value = true;
            break;
          }
        }
        if (!has_value) {
          failure = std::make_unique<EABSException>(kPrimaryKeyNullCode,
                                                    "Constraint '%s' violated. Value in field '%s' cannot be null",
                                                    std::initializer_list<FormatArg>{name, names});
        } else if (duplicate(def)) {
          failure = std::make_unique<EABSException>(kPrimaryKeyDuplicateCode,
                                                    "Primary Key constraint '%s' violated. Duplicate found.",
                                                    std::initializer_list<FormatArg>{name});
        }
        break;
      }
      case kConstraintUnique:
        // There is no null test for this kind; how nulls count is left entirely to
        // DuplicateKeyExists.
        if (duplicate(def)) {
          failure = std::make_unique<EABSException>(kUniqueDuplicateCode,
                                                    "Constraint unique '%s' violated. Duplicate found.",
                                                    std::initializer_list<FormatArg>{name});
        }
        break;
      case kConstraintNotNull: {
        const TABSFieldDef* field = field_of(def.TargetObjectID);
        if (field == nullptr) throw EABSException(kNotNullFieldGoneCode, "Field #%d not found", {def.TargetObjectID});
        if (is_null(*field)) {
          failure = std::make_unique<EABSException>(
              kNotNullViolatedCode, "Constraint '%s' violated. Value in field '%s' cannot be null",
              std::initializer_list<FormatArg>{name, field->Name().str()});
        }
        break;
      }
      case kConstraintCheck: {
        const auto& check = static_cast<const TABSConstraintDefCheck&>(def);
        const TABSFieldDef* field = field_of(def.TargetObjectID);
        if (field == nullptr) throw EABSException(kCheckFieldGoneCode, "Field #%d not found", {def.TargetObjectID});
        // A null value passes every CHECK; only a NOT NULL or PRIMARY KEY constraint can refuse
        // it.
        if (is_null(*field)) break;
        TypedValueRef value = FieldValue(*field, record_buffer);
        // The bound is the left operand, so "greater" means the value lies below the minimum.
        // Bounds are inclusive: with a minimum of 10, the value 9 gives kCompareGreater and fails,
        // while 10 compares equal and passes. A null bound means no limit on that side. Texts are
        // compared case-sensitively.
        if (!check.MinValue.IsNull() &&
            CompareTypedValues(BoundValue(check.MinValue), value, -1, platform::CaseSensitivity::Sensitive) ==
                kCompareGreater) {
          failure = std::make_unique<EABSException>(
              kBelowMinimumCode, "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'",
              std::initializer_list<FormatArg>{name, field->Name().str(), check.MinValue.GetAsString()});
        } else if (!check.MaxValue.IsNull() &&
                   CompareTypedValues(BoundValue(check.MaxValue), value, -1, platform::CaseSensitivity::Sensitive) ==
                       kCompareLess) {
          failure = std::make_unique<EABSException>(
              kAboveMaximumCode, "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'",
              std::initializer_list<FormatArg>{name, field->Name().str(), check.MaxValue.GetAsString()});
        }
        break;
      }
      default:
        // An unknown kind is reported like a failed check, so without raise_on_fail the record is
        // refused with false instead of an exception.
        failure = std::make_unique<EABSException>(kCheckUnknownKindCode, "Not implemented yet");
    }
    // The one exit for failures of the record itself. Each case only fills in failure, so a new
    // kind gets the raise_on_fail behaviour by doing the same.
    if (failure != nullptr) {
      if (raise_on_fail == TRaiseOnFail::Yes) throw EABSException(*failure);
      return false;
    }
  }
  return true;
}

// Turns the names in a definition into the object IDs that CheckConstraints uses. PRIMARY KEY and
// UNIQUE name an index and, in Columns, its fields; NOT NULL and CHECK name a field directly.
// Indexes and fields must therefore be defined before their constraints are resolved. Any name
// that is not found throws.
void TABSBaseConstraintManager::ResolveTarget(TABSConstraintDef& def) {
  const TABSFieldDefs* fields = TableData.FieldManager != nullptr ? &TableData.FieldManager->FieldDefs : nullptr;
  auto find_field = [fields](std::string_view name) -> const TABSFieldDef* {
    return fields != nullptr ? fields->FindByName(name) : nullptr;
  };
  switch (def.ConstraintKind) {
    case kConstraintPrimary:
    case kConstraintUnique: {
      bool primary = def.ConstraintKind == kConstraintPrimary;
      const TABSIndexDef* index =
          TableData.IndexManager != nullptr ? TableData.IndexManager->IndexDefs.FindByName(def.TargetName) : nullptr;
      if (index == nullptr) {
        throw EABSException(primary ? kPrimaryKeyIndexNotFoundCode : kUniqueIndexNotFoundCode, "Index '%s' not found",
                            {def.TargetName.str()});
      }
      // Set before the columns are resolved, so an unknown column leaves the definition half
      // resolved. AddIndexConstraint deals with this by deleting the definition when an exception
      // passes through.
      def.TargetObjectID = index->ObjectID;
      for (TABSConstraintColumn& column : static_cast<TABSConstraintDefUnique&>(def).Columns) {
        const TABSFieldDef* field = find_field(column.FieldName);
        if (field == nullptr) {
          throw EABSException(primary ? kPrimaryKeyFieldNotFoundCode : kUniqueFieldNotFoundCode, "Field '%s' not found",
                              {column.FieldName.str()});
        }
        column.FieldObjectID = field->ObjectID;
      }
      break;
    }
    case kConstraintNotNull:
    case kConstraintCheck: {
      const TABSFieldDef* field = find_field(def.TargetName);
      if (field == nullptr) {
        throw EABSException(kTargetFieldNotFoundCode, "Field '%s' not found", {def.TargetName.str()});
      }
      def.TargetObjectID = field->ObjectID;
      break;
    }
    default:
      throw EABSException(kResolveUnknownKindCode, "Not implemented yet");
  }
}

// The first name that cannot be resolved ends the run with an exception; definitions before it
// keep their new IDs, those after it are untouched.
void TABSBaseConstraintManager::ResolveAllTargets() {
  for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) ResolveTarget(ConstraintDefs.GetItem(i));
}

// Builds names from the kind, the table and the target, for example "$C_Check$Orders$Qty" for a
// CHECK on Qty in Orders. TableName and TargetName must be filled in beforehand. Definitions that
// already have a name are left alone, and an unnamed PRIMARY KEY or UNIQUE constraint throws, as
// only the other two kinds get generated names.
void TABSBaseConstraintManager::NameConstraints() {
  for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
    TABSConstraintDef& def = ConstraintDefs.GetItem(i);
    if (!def.Name().empty()) continue;
    const char* kind_name = nullptr;
    if (def.ConstraintKind == kConstraintNotNull) {
      kind_name = "C_NotNull";
    } else if (def.ConstraintKind == kConstraintCheck) {
      kind_name = "C_Check";
    } else {
      throw EABSException(kNameUnknownKindCode, "Not implemented yet");
    }
    std::string base = std::string("$") + kind_name + "$" + def.TableName.str() + "$" + def.TargetName.str();
    ShortString name(base);
    if (ConstraintDefs.IndexOfName(name) >= 0) {
      // A suffix cut away by the length limit would never end the search.
      std::string stem = base.substr(0, platform::CutAtCharBoundary(base, kMaxShortStringLength - kSuffixRoom));
      do {
        // The number is appended to the shortened stem and never to the previous attempt, so the
        // name does not grow from one try to the next. A second CHECK on Qty could become
        // "$C_Check$Orders$Qty4711".
        name = ShortString(stem + std::to_string(platform::RtlRandom(65535)));
      } while (ConstraintDefs.IndexOfName(name) >= 0);
    }
    // Set before the next definition is looked at, so that IndexOfName sees the new name and two
    // definitions in the same run cannot end up with the same one.
    def.SetName(name);
  }
}

void TABSBaseConstraintManager::AddIndexConstraint(const TABSIndexDef& index_def) {
  // The new definition is appended to ConstraintDefs and the pointer refers to the entry in the
  // list, which keeps ownership. Null means the index carries no constraint.
  TABSConstraintDef* def = ConvertIndexDefsToConstraints(index_def, ConstraintDefs);
  if (def == nullptr) return;
  try {
    def->TableName = TableData.TableName;
    def->ObjectID = TableData.DatabaseData().GetNextObjectID();
    // Looks the index up by name in the index manager, so the index has to be in IndexDefs before
    // this method is called.
    ResolveTarget(*def);
  } catch (...) {
    // A constraint that cannot be resolved is not kept.
    ConstraintDefs.Delete(ConstraintDefs.GetCount() - 1);
    // The caller still learns of the failure; only the list has been put back to its earlier
    // length.
    throw;
  }
}

void TABSBaseConstraintManager::DeleteIndexConstraint(int32_t index_id) {
  for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
    const TABSConstraintDef& def = ConstraintDefs.GetItem(i);
    // The kind is tested along with the ID because for NOT NULL and CHECK the target is a field,
    // not an index.
    if ((def.ConstraintKind == kConstraintPrimary || def.ConstraintKind == kConstraintUnique) &&
        def.TargetObjectID == index_id) {
      // After the deletion def no longer refers to a valid entry and later entries move down, so
      // the method returns at once.
      ConstraintDefs.Delete(i);
      return;
    }
  }
}

}  // namespace roz
