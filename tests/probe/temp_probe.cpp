// Probe area "temp": a work table of the temporary database that spills.
//
//   temp spill <count> <record-size> <limit> [--index] [--in-memory]
//              [--temp-dir <dir>] [--hold <seconds>]
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/memory/memory_manager.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/temporary/temporary_database_data.h"
#include "engine/storage/temporary/temporary_table_data.h"
#include "platform/os/temp_file.h"
#include "tests/core/fixtures/fake_session.h"
#include "tests/probe/probe.h"
#include "tests/storage/engine_cursor.h"
#include "tests/storage/test_engine/test_table.h"

namespace {

using probe::Args;
using probe::ProbeCommand;
using probe::UsageError;

// Fills a temporary table with records that can be recomputed from their number, reads them back
// and reports how many sit in memory and how many in the file. Spill and its checker both call
// PatternByte, so no copy of the data is kept for comparison. The n >> 8 term separates records
// 256 apart: byte 0 is 0 for record 0 but 1 for record 256. Readback goes by record id first,
// then, if asked, through a descending index, and both passes share one marker for the first bad
// record.
uint8_t PatternByte(int64_t n, int32_t i) { return static_cast<uint8_t>(n * 131 + i * 7 + (n >> 8)); }

int Spill(const Args& args) {
  if (args.size() < 3) throw UsageError();
  int64_t count = probe::ParseInteger(args[0]);
  int64_t record_size = probe::ParseInteger(args[1]);
  int64_t limit = probe::ParseInteger(args[2]);
  bool indexed = false, in_memory = false;
  int64_t hold = 0;
  std::string temp_dir;
  for (size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--index") {
      indexed = true;
    } else if (args[i] == "--in-memory") {
      in_memory = true;
    } else if (args[i] == "--temp-dir" && i + 1 < args.size()) {
      temp_dir = args[++i];
    } else if (args[i] == "--hold" && i + 1 < args.size()) {
      hold = probe::ParseInteger(args[++i]);
    } else {
      throw UsageError();
    }
  }
  // N INTEGER and the null bitmap take 5 bytes; BYTES(n) takes n + 1.
  if (count < 0 || record_size < 8 || record_size > 1 << 30 || limit < 0) throw UsageError();
  if (!temp_dir.empty()) platform::SetTempFolder(temp_dir);
  // The limit is in force before the table exists, so it covers the creation and every insert.
  roz::MemoryManager().Limit = limit;

  // Locals are destroyed in reverse order, so the cursor, session and database go before the index
  // and service scopes declared here.
  roz::test::BlobSQLServices services;
  roz::ScopedSQLServices services_scope(services);
  roz::ScopedBTreeRecordIndex btree_index;
  roz::TABSTemporaryDatabaseData database;
  roz::testing::FakeSession session;
  database.ConnectSession(session);
  roz::test::EngineCursor cursor(session, "SPILL");
  cursor.DisableTempFiles = in_memory;

  roz::TABSFieldDefs fields;
  // PAD is sized to make the record come out exactly as requested: 100 gives BYTES(94), which
  // takes 95 bytes, plus 5 for N and the bitmap.
  roz::test::MakeFieldDefs({{"N", roz::atInteger}, {"PAD", roz::atBytes, static_cast<int32_t>(record_size - 6)}},
                           fields);
  roz::TABSIndexDefs indexes;
  if (indexed) {
    roz::TABSIndexDef& def = indexes.AddCreated();
    def.SetName("IX_N");
    def.SetColumnsFromLists({"N"}, {"DESC"}, {"CASE"});
  }
  roz::TABSConstraintDefs constraints;
  // The cast is unchecked and relies on this database handing out temporary table data.
  auto& table = static_cast<roz::TABSTemporaryTableData&>(database.GetTableData(cursor));
  table.CreateTable(cursor, fields, indexes, constraints);
  cursor.Bind(table);
  // The engine's own layout has the last word: a size that differs from the arithmetic above is
  // refused before anything is inserted.
  if (cursor.RecordSize != record_size) throw UsageError();
  const int32_t pad_offset = cursor.TableFieldDefs.GetItem(1).BufferOffset;
  const int32_t pad = cursor.TableFieldDefs.GetItem(1).DataSize;

  for (int64_t n = 0; n < count; ++n) {
    cursor.ClearRecord();
    cursor.SetInt(0, n);
    for (int32_t i = 0; i < pad; ++i) cursor.CurrentRecordBuffer[pad_offset + i] = PatternByte(n, i);
    // PAD is written straight into the buffer, so its null bit, number 1, has to be cleared by
    // hand.
    roz::SetBit(false, 1, cursor.CurrentRecordBuffer);
    if (!table.InsertRecord(cursor)) {
      std::cout << "append refused at " << n << '\n';
      return 1;
    }
  }

  int64_t bad = -1;
  // Whether the cursor's record is record n, byte for byte.
  auto holds = [&](int64_t n) {
    if (cursor.GetInt(0) != n) return false;
    for (int32_t i = 0; i < pad; ++i) {
      if (cursor.CurrentRecordBuffer[pad_offset + i] != PatternByte(n, i)) return false;
    }
    return true;
  };
  // Record ids are taken to run from 0 in insertion order. The loop stops at the first mismatch,
  // which also keeps the index walk from starting.
  for (int64_t n = 0; n < count && bad < 0; ++n) {
    if (!cursor.Read(roz::TemporaryRecordID(n)) || !holds(n)) bad = n;
  }
  int32_t index_pages = 0;
  if (indexed) {
    // The descending index gives N from count - 1 down to 0.
    cursor.IndexID = table.IndexManager->IndexDefs.GetItem(0).ObjectID;
    cursor.Bof = true;
    cursor.Eof = false;
    int64_t expected = count - 1;
    while (bad < 0 && table.GetRecord(cursor, roz::grmNext) == roz::grOK) {
      // With count 3 the walk expects 2, 1, 0 and ends at -1. A fourth entry is reported as 3, one
      // past the last record; a walk that ends early is caught after the loop.
      if (expected < 0 || !holds(expected)) bad = expected < 0 ? count : expected;
      --expected;
    }
    if (bad < 0 && expected != -1) bad = expected;
    index_pages = table.Pages().GetPageCount();
  }

  const roz::TABSTemporaryRecordManager& records = *table.Records();
  std::cout << "records " << records.RecordCount << '\n';
  std::cout << "in-memory " << records.InMemoryCount() << '\n';
  std::cout << "in-file " << records.RecordsInFile() << '\n';
  if (indexed) {
    std::cout << "index-pages " << index_pages << '\n';
    std::cout << "index-pages-in-file " << table.Pages().PagesInFile() << '\n';
  }
  if (bad < 0) {
    std::cout << "readback ok\n";
  } else {
    std::cout << "readback bad " << bad << '\n';
  }
  // Flushed before the sleep so that a reader sees the figures while the table still exists.
  std::cout.flush();
  if (hold > 0) sleep(static_cast<unsigned>(hold));
  cursor.Unbind();
  table.DeleteTable(nullptr, roz::TForceDelete::No);
  roz::MemoryManager().Limit = 0;
  return 0;
}

const ProbeCommand kSpill("temp", "spill",
                          "<count> <record-size> <limit> [--index] [--in-memory] [--temp-dir <dir>] [--hold <seconds>]",
                          Spill);

}  // namespace
