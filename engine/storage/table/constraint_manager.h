// TABSBaseConstraintManager: a table's constraint definitions, and the check
// of a record against them before it is written.
#pragma once

#include <cstdint>

#include "engine/core/schema/constraint_def.h"
#include "engine/core/values/record_address.h"
#include "engine/storage/table/table_data.h"

namespace roz {

class TABSIndexDef;
class TABSStream;

enum class TRaiseOnFail : bool { No = false, Yes = true };

class TABSBaseConstraintManager {
 public:
  explicit TABSBaseConstraintManager(TABSTableData& table_data);
  ~TABSBaseConstraintManager();
  TABSBaseConstraintManager(const TABSBaseConstraintManager&) = delete;
  TABSBaseConstraintManager& operator=(const TABSBaseConstraintManager&) = delete;

  void LoadMetadata(TABSStream& stream);
  void SaveMetadata(TABSStream& stream);
  // In list order; the first failure raises (or gives False without
  // raise_on_fail). The record id is not used.
  bool CheckConstraints(int32_t session_id, const uint8_t* record_buffer, const uint8_t* old_record_buffer,
                        TRecordChange change, RecordID record_id, TRaiseOnFail raise_on_fail);
  void ResolveTarget(TABSConstraintDef& constraint_def);
  void ResolveAllTargets();
  // Names every unnamed NOT NULL and CHECK constraint.
  void NameConstraints();
  // Adds the PRIMARY KEY or UNIQUE constraint of the index, if any.
  void AddIndexConstraint(const TABSIndexDef& index_def);
  // Deletes the first PRIMARY KEY or UNIQUE constraint of the index.
  void DeleteIndexConstraint(int32_t index_id);

  TABSConstraintDefs ConstraintDefs;
  TABSTableData& TableData;
};

}  // namespace roz
