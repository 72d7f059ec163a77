// A local cursor opened on a table of a session, with a current record
// buffer and a before-edit image of its own, as a dataset holds them.
#pragma once

#include <string>

#include "engine/core/memory/memory_manager.h"
#include "engine/core/schema/constraint_def.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_session.h"

namespace roz::test {

class OpenedTable {
 public:
  OpenedTable(TABSLocalSession& session, const std::string& table) {
    cursor.Session = &session;
    cursor.TableName = table;
    TABSFieldDefs fields;
    TABSIndexDefs indexes;
    TABSConstraintDefs constraints;
    cursor.OpenTable(fields, indexes, constraints);
    cursor.InitFieldDefs();
    buffer = MakeMemBlock(cursor.RecordBufferSize);
    old = MakeMemBlock(cursor.RecordBufferSize);
    cursor.CurrentRecordBuffer = buffer.get();
  }
  OpenedTable(const OpenedTable&) = delete;
  OpenedTable& operator=(const OpenedTable&) = delete;

  // The buffers outlive the cursor, which releases the current record's
  // BLOBs when it closes.
  MemBlock buffer;
  MemBlock old;
  TABSLocalCursor cursor;
};

}  // namespace roz::test
