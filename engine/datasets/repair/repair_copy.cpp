/*
 * Copies single tables from a damaged database into a fresh one, and reads a finished copy back to
 * compare it with what was copied. CopyTableForRepair opens the source read-only, builds the
 * destination table from the source's stored definitions, and then appends the records in one
 * pass, counting those it reads. A damaged record becomes a line in the caller's log and the copy
 * goes on, while a table that cannot be opened or created raises. The caller collects the results
 * and hands them to VerifyDatabaseCopy, which matches table names and record counts against the
 * connected copy.
 */
#include "engine/datasets/repair/repair_copy.h"

#include <algorithm>
#include <exception>
#include <set>

#include "engine/core/errors/best_effort.h"
#include "engine/core/errors/exception.h"
#include "engine/core/schema/constraint_def.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/core/values/data_types.h"
#include "engine/datasets/records/field_value_copy.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_session.h"
#include "engine/datasets/table/deferred_commit.h"
#include "engine/datasets/table/table.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/table_data.h"
#include "platform/text/case_mapping.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

// A table component on a connected database, found through its session.
void Aim(TABSTable& table, const TABSDatabase& database, const std::string& table_name) {
  table.SetSessionName(database.SessionName());
  table.SetDatabaseName(database.DatabaseName());
  table.SetTableName(table_name);
}

// The destination table, made from the file's own stored definitions:
// nothing is lost in a conversion, autoinc settings and compression
// included.
void CreateLike(const TABSLocalCursor& source, TABSDatabase& dest, const std::string& table_name) {
  TABSFieldDefs fields;
  fields.Assign(source.TableFieldDefs);
  TABSIndexDefs indexes;
  for (int32_t i = 0; i < source.IndexDefs.GetCount(); ++i) {
    const TABSIndexDef& index = source.IndexDefs.GetItem(i);
    // Temporary indexes stay behind, so the new table can have fewer indexes than the source
    // cursor lists.
    if (index.Temporary == 0) indexes.AddCreated().Assign(index);
  }
  TABSConstraintDefs constraints;
  constraints.Assign(source.ConstraintDefs);
  TABSLocalCursor maker;
  maker.Session = dest.Handle();
  maker.TableName = platform::Utf8ToEngine(table_name);
  maker.CreateTable(fields, indexes, constraints);
}

// One field's value, as it is: BLOB bytes go over untouched (a graphic
// header is data here, not something to drop).
void CopyValue(const platform::Field& from, platform::Field& to) {
  if (from.IsBlob() && to.IsBlob()) {
    // Null is cleared rather than written as zero bytes, so that a null BLOB is not turned into an
    // empty one.
    if (from.IsNull()) {
      to.Clear();
    } else {
      const platform::Bytes bytes = from.ReadBlob();
      to.WriteBlob(bytes);
    }
    return;
  }
  CopyDataSetFieldValue(from, to);
}

// Counters that ran past the highest value left in the table (its last
// records were deleted) go on where they were, so that no number is given
// out twice: a placeholder record carries them in and is deleted again. A
// table whose constraints refuse the placeholder keeps the counters the
// copied values gave it.
void KeepAutoincCounters(TABSTable& from, TABSTable& to) {
  // For example, the source counter stands at 120 but the highest copied value left the new one at
  // 100: 120 > 100, so the placeholder is posted with 120 and deleted. Counters that are level or
  // ahead are left alone, and with none behind no placeholder is made.
  TABSTableData* source = from.Cursor()->TableData();
  TABSTableData* dest = to.Cursor()->TableData();
  if (source == nullptr || dest == nullptr || source->FieldManager == nullptr || dest->FieldManager == nullptr) return;
  const std::vector<int64_t>& had = source->FieldManager->AutoincCounters;
  const std::vector<int64_t>& has = dest->FieldManager->AutoincCounters;
  const TABSFieldDefs& fields = from.Cursor()->TableFieldDefs;
  std::vector<std::pair<int32_t, int64_t>> behind;
  for (int32_t i = 0; i < fields.GetCount() && i < to.FieldCount(); ++i) {
    const auto at = static_cast<size_t>(i);
    if (!IsAutoincAdvancedType(fields.GetItem(i).AdvancedFieldType) || at >= had.size() || at >= has.size()) continue;
    if (had[at] > has[at]) behind.emplace_back(i, had[at]);
  }
  if (behind.empty()) return;
  try {
    to.Append();
    for (const auto& [field, value] : behind) to.Fields(field).SetAsLargeInt(value);
    to.Post();
    to.Delete();
  } catch (...) {
    BestEffort("the counters are a courtesy; the records are what counts", [&] { to.Cancel(); });
  }
}

std::string Upper(const std::string& name) { return platform::UpperCase(platform::Utf8ToEngine(name)); }

}  // namespace

std::string RepairErrorText(const std::exception& error) {
  if (const auto* engine = dynamic_cast<const EABSException*>(&error)) return engine->Utf8Message();
  return error.what();
}

TABSRepairTableCopy CopyTableForRepair(TABSDatabase& source, TABSDatabase& dest, const std::string& table_name,
                                       int32_t progress_from, int32_t progress_to, const TABSRepairProgress& progress,
                                       std::string& log) {
  TABSRepairTableCopy result;
  result.TableName = table_name;
  TABSTable from;
  Aim(from, source, table_name);
  from.SetReadOnly(true);
  from.Open();
  TABSLocalCursor* source_cursor = from.Cursor();
  if (source_cursor == nullptr) {
    throw EABSException(kRepairCopyShortCode, "Table '%s' has no cursor", {platform::Utf8ToEngine(table_name)});
  }
  // Needs the opened source for its definitions, and has to come before the destination is opened.
  CreateLike(*source_cursor, dest, table_name);

  TABSTable to;
  Aim(to, dest, table_name);
  to.Open();
  TABSLocalCursor* dest_cursor = to.Cursor();
  if (dest_cursor == nullptr) {
    throw EABSException(kRepairCopyShortCode, "Table '%s' has no cursor", {platform::Utf8ToEngine(table_name)});
  }
  // One commit for the whole table; a failure discards the copy anyway.
  DeferredCommit deferred(*dest_cursor);

  const int64_t counted = from.RecordCount();
  const int32_t fields = std::min(from.FieldCount(), to.FieldCount());
  const int32_t span = progress_to - progress_from;
  // Spreads the calls over the table's share: 1000 records over a span of 33 give 1000 / 33 + 1 =
  // 31, so progress is called at every 31st record. A span of zero, which occurs with more than
  // 100 tables, gives 1 and avoids the division.
  const int64_t step = span > 0 ? std::max<int64_t>(counted / span + 1, 1) : 1;
  bool readable = true;
  try {
    from.MoveFirst();
  } catch (const std::exception& error) {
    log += "Table '" + table_name + "': its records cannot be read: " + RepairErrorText(error) + kRepairLineBreak;
    // The loop is then skipped, but the table still goes through the count check and the commit
    // below.
    readable = false;
  }
  while (readable && !from.Eof()) {
    // Counted before the copying, so the log lines number records from 1, and a record the
    // destination refuses still counts as read.
    ++result.RecordsRead;
    // Outside the try: a failed Append ends this table with an error instead of a log line.
    to.Append();
    try {
      for (int32_t i = 0; i < fields; ++i) CopyValue(from.Fields(i), to.Fields(i));
      to.Post();
    } catch (const std::exception& error) {
      log += "Table '" + table_name + "': record #" + std::to_string(result.RecordsRead) +
             " was not copied: " + RepairErrorText(error) + kRepairLineBreak;
      BestEffort("the record's own error is the one to report", [&] { to.Cancel(); });
    }
    try {
      from.MoveNext();
    } catch (const std::exception& error) {
      log += "Table '" + table_name + "': reading stopped after record #" + std::to_string(result.RecordsRead) + ": " +
             RepairErrorText(error) + kRepairLineBreak;
      // Without a next position there is no way on; the records not reached are left to the count
      // check below.
      break;
    }
    if (progress && result.RecordsRead % step == 0) {
      // The larger number is the base, so a stored count that is too low cannot push the
      // percentage past progress_to. With 1000 counted and a share from 33 to 66, record 310 gives
      // 33 + 310 * 33 / 1000 = 43.
      const int64_t total = std::max<int64_t>(counted, result.RecordsRead);
      const auto percent =
          static_cast<int32_t>(progress_from + result.RecordsRead * span / std::max<int64_t>(total, 1));
      if (!progress(percent)) {
        // Leaves before the commit; Stopped tells the caller that the table is cut short.
        result.Stopped = true;
        return result;
      }
    }
  }
  // Records the table counts but that could not be reached are lost in
  // the copy: say so, so that the copy is not installed.
  if (result.RecordsRead < counted) {
    log += "Table '" + table_name + "': " + std::to_string(result.RecordsRead) + " of its " + std::to_string(counted) +
           " records could be read" + kRepairLineBreak;
  }
  // Runs before the commit, so the placeholder's insertion and deletion fall under the same commit
  // as the records.
  KeepAutoincCounters(from, to);
  deferred.Commit();
  to.Close();
  from.Close();
  return result;
}

void VerifyDatabaseCopy(TABSDatabase& copy, const std::vector<TABSRepairTableCopy>& copied) {
  std::vector<std::string> tables;
  copy.GetTablesList(tables);
  // Multisets rather than sets, so a name that occurs twice on one side has to occur twice on the
  // other. Upper makes the comparison blind to case.
  std::multiset<std::string> have;
  std::multiset<std::string> want;
  for (const std::string& name : tables) have.insert(Upper(name));
  for (const TABSRepairTableCopy& table : copied) want.insert(Upper(table.TableName));
  if (have != want) {
    throw EABSException(kRepairVerifyTablesCode, "The copy holds %d tables, not the %d of the file",
                        {static_cast<int32_t>(tables.size()), static_cast<int32_t>(copied.size())});
  }
  for (const TABSRepairTableCopy& expected : copied) {
    TABSTable table;
    Aim(table, copy, expected.TableName);
    table.SetReadOnly(true);
    int64_t read = 0;
    try {
      table.Open();
      // The values are fetched just to see whether they can be; the results are dropped.
      for (table.MoveFirst(); !table.Eof(); table.MoveNext()) {
        ++read;
        for (int32_t i = 0; i < table.FieldCount(); ++i) {
          const platform::Field& field = table.Fields(i);
          if (field.IsBlob()) {
            (void)field.ReadBlob();
          } else {
            (void)field.IsNull();
            (void)field.AsString();
          }
        }
      }
      // Compares the copy's own count with the records it yields; the check after the try compares
      // the same number with what was read from the file.
      if (table.RecordCount() != read) {
        throw EABSException(
            kRepairVerifyCountCode, "Table '%s' of the copy counts %d records but reads %d",
            {platform::Utf8ToEngine(expected.TableName), table.RecordCount(), static_cast<int32_t>(read)});
      }
      table.Close();
    } catch (const EABSException& error) {
      // The count error above is thrown inside this try and keeps its own code; other engine
      // errors become 30703 with the table's name and their OS error.
      if (error.NativeError() == kRepairVerifyCountCode) throw;
      throw EABSException(kRepairVerifyReadCode, "Table '%s' of the copy cannot be read: %s",
                          {platform::Utf8ToEngine(expected.TableName), error.Message()})
          .WithOSError(error.OSError());
    } catch (const std::exception& error) {
      throw EABSException(kRepairVerifyReadCode, "Table '%s' of the copy cannot be read: %s",
                          {platform::Utf8ToEngine(expected.TableName), platform::Utf8ToEngine(error.what())});
    }
    if (read != expected.RecordsRead) {
      throw EABSException(kRepairVerifyCountCode, "Table '%s' of the copy reads %d records, not the %d copied",
                          {platform::Utf8ToEngine(expected.TableName), static_cast<int32_t>(read),
                           static_cast<int32_t>(expected.RecordsRead)});
    }
  }
}

}  // namespace roz
