// Probe area "memory": records and BLOB values of tables of the in-memory
// database.
//
//   memory records [--index] <TYPE> <values> [--delete <k>[,<k>...]]
//   memory blob <ALGORITHM> <mode> <block-size> <file>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/compression/compression.h"
#include "engine/storage/memory/memory_database_data.h"
#include "engine/storage/memory/memory_table_data.h"
#include "tests/core/fixtures/fake_session.h"
#include "tests/probe/probe.h"
#include "tests/probe/typed_value.h"
#include "tests/storage/engine_cursor.h"
#include "engine/storage/btree/btree_record_index.h"
#include "tests/storage/test_engine/test_table.h"

namespace {

using probe::Args;
using probe::ProbeCommand;
using probe::UsageError;

// getline yields no part after a trailing separator, so the empty one is added by hand: "a," gives
// "a" and an empty text, and "," gives two empty texts. An empty text still gives no parts.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// One MEMORY database with a session, a cursor and the engine's B-tree index.
struct MemoryProbe {
  // Members are initialised in the order they are declared below, so the services are in place
  // before the database, and the session exists before the cursor that refers to it.
  MemoryProbe() : services_scope(services), cursor(session, "PROBE") { database.ConnectSession(session); }
  // Runs before any member is destroyed, so the cursor lets go of the table while the database
  // still exists. After Records this is the second Unbind of the same cursor.
  ~MemoryProbe() { cursor.Unbind(); }
  roz::TABSMemoryTableData& Create(roz::TABSFieldDefs& fields, roz::TABSIndexDefs& indexes) {
    roz::TABSConstraintDefs constraints;
    // The cast relies on the memory database handing out memory tables. The cursor is bound only
    // after the table has been created.
    auto& table = static_cast<roz::TABSMemoryTableData&>(database.GetTableData(cursor));
    table.CreateTable(cursor, fields, indexes, constraints);
    cursor.Bind(table);
    return table;
  }
  std::string FieldText(int32_t field_no) {
    roz::TABSVariant value(cursor.TableFieldDefs.GetItem(field_no).BaseFieldType);
    if (!roz::GetBit(field_no, cursor.CurrentRecordBuffer)) {
      cursor.GetFieldValue(value, field_no, roz::TFieldNumbering::Table);
    }
    return probe::FormatTypedValue(value);
  }

  roz::ScopedBTreeRecordIndex btree_index;
  roz::test::BlobSQLServices services;
  roz::ScopedSQLServices services_scope;
  roz::TABSMemoryDatabaseData database;
  roz::testing::FakeSession session;
  roz::test::EngineCursor cursor;
};

// Inserts one row per value, deletes the chosen rows, then prints the surviving records slot by
// slot, the count and, with an index, the rows in index order.
int Records(const Args& args) {
  size_t i = 0;
  bool indexed = false;
  if (i < args.size() && args[i] == "--index") {
    indexed = true;
    ++i;
  }
  // The optional flag moves i to the type, so all later argument tests are relative to i.
  if (args.size() < i + 2) throw UsageError();
  const std::string type = args[i];
  roz::TABSAdvancedType advanced = roz::SQLTypeNameToAdvancedType(type);
  if (advanced == roz::atUnknown) throw UsageError();
  std::vector<std::string> values = Split(args[i + 1], ',');
  std::vector<int64_t> deletes;
  if (args.size() == i + 4 && args[i + 2] == "--delete") {
    for (const std::string& k : Split(args[i + 3], ',')) deletes.push_back(probe::ParseInteger(k));
  } else if (args.size() != i + 2) {
    throw UsageError();
  }

  MemoryProbe p;
  roz::TABSFieldDefs fields;
  // Only the two string types get a length, 100; the others are created with size 0.
  bool sized = type == "STRING" || type == "WIDESTRING";
  roz::test::MakeFieldDefs({{"X", advanced, sized ? 100 : 0}}, fields);
  roz::TABSIndexDefs indexes;
  if (indexed) roz::test::MakeIndexDefs({{"IX_X", {"X"}}}, indexes);
  roz::TABSMemoryTableData& table = p.Create(fields, indexes);

  std::vector<roz::RecordID> inserted;
  for (const std::string& text : values) {
    p.cursor.ClearRecord();
    // The bare word NULL leaves the field cleared, so a string column cannot be given the text
    // "NULL" this way.
    if (text != "NULL") {
      roz::TABSVariant value;
      // The values are listed without a type, so the column's type is put in front: STRING and
      // "abc" become "STRING:abc".
      probe::ParseTypedValue(type + ":" + text, value);
      p.cursor.SetFieldValue(value, 0, roz::TFieldNumbering::Table);
    }
    table.InsertRecord(p.cursor);
    // Kept in insertion order, because --delete counts rows from 1: "--delete 2" removes
    // inserted[1].
    inserted.push_back(p.cursor.CurrentRecordID);
  }
  for (int64_t k : deletes) {
    if (k < 1 || k > static_cast<int64_t>(inserted.size())) throw UsageError();
    // A number listed twice finds its record gone the second time and is passed over.
    if (!p.cursor.Read(inserted[static_cast<size_t>(k - 1)])) continue;
    table.DeleteRecord(p.cursor);
  }

  roz::TABSMemoryRecordManager& records = *table.Records();
  // Visits every slot up to the capacity, including unused ones, where Read fails and nothing is
  // printed. Gaps in the printed slot numbers therefore show deleted or unused places.
  for (int64_t slot = 0; slot < records.Capacity(); ++slot) {
    if (!p.cursor.Read(roz::RecordID{static_cast<uint32_t>(slot), 0})) continue;
    std::cout << table.GetRecNoPhysical(p.cursor) << ' ' << slot << ' ' << p.FieldText(0) << '\n';
  }
  std::cout << "count " << table.GetTableRecordCount(p.cursor) << '\n';
  if (indexed) {
    p.cursor.IndexID = table.IndexManager->IndexDefs.GetItem(0).ObjectID;
    // The slot loop has moved the cursor, so it is put back before the first record; the first
    // grmNext then starts the scan at the beginning of the index.
    p.cursor.Bof = true;
    p.cursor.Eof = false;
    while (table.GetRecord(p.cursor, roz::grmNext) == roz::grOK) {
      std::cout << "index " << table.GetRecNo(p.cursor) << ' ' << p.FieldText(0) << '\n';
    }
  }
  // The cursor must release the table before the table is deleted.
  p.cursor.Unbind();
  table.DeleteTable(nullptr, roz::TForceDelete::No);
  return 0;
}

// Stores a file as a BLOB with the given compression settings, prints the sizes and block count
// from the stored data, then reads it back through a second cursor and compares the bytes.
int Blob(const Args& args) {
  if (args.size() != 4) throw UsageError();
  // The position in this list is the number stored in BlobCompressionAlgorithm, so BZIP is stored
  // as 2 and the order must not change.
  static const char* const kAlgorithms[] = {"NONE", "ZLIB", "BZIP", "PPM"};
  int algorithm = -1;
  for (int a = 0; a < 4; ++a) {
    if (args[0] == kAlgorithms[a]) algorithm = a;
  }
  if (algorithm < 0) throw UsageError();
  int64_t mode = probe::ParseInteger(args[1]);
  int64_t block_size = probe::ParseInteger(args[2]);
  // These limits make the later casts lossless: the mode goes into a uint8_t and the block size
  // into an int32_t.
  if (mode < 0 || mode > 9 || block_size < 0 || block_size > 0x7FFFFFFF) throw UsageError();
  std::ifstream file(args[3], std::ios::binary);
  if (!file) throw UsageError();
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

  MemoryProbe p;
  roz::TABSFieldDefs fields;
  roz::test::MakeFieldDefs({{"ID", roz::atInteger}, {"DATA", roz::atBlob}}, fields);
  // Set before Create, so the table is created with these settings.
  fields.GetItem(1).BlobCompressionAlgorithm = static_cast<uint8_t>(algorithm);
  fields.GetItem(1).BlobCompressionMode = static_cast<uint8_t>(mode);
  fields.GetItem(1).BlobBlockSize = static_cast<int32_t>(block_size);
  roz::TABSIndexDefs indexes;
  roz::TABSMemoryTableData& table = p.Create(fields, indexes);
  p.cursor.ClearRecord();
  p.cursor.SetInt(0, 1);
  {
    // The BLOB is written into the cursor's record before the record is inserted, and the block
    // ends the stream's life before that insert.
    auto stream = table.OpenBlob(p.cursor, 1, 0);
    // An empty file skips the write but still goes through WriteBlob.
    if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    table.WriteBlob(p.cursor, *stream);
  }
  table.InsertRecord(p.cursor);

  // A cursor of its own reads the stored record, so the check does not depend on the buffer that
  // was used for writing.
  roz::test::EngineCursor reader(p.session, "PROBE");
  reader.Bind(table);
  reader.Read(p.cursor.CurrentRecordID);
  std::vector<uint8_t> data = table.GetBlobData(reader, reader.CurrentRecordBuffer, 1);
  roz::TABSBlobInfo info;
  roz::ParseBlobData(data, info);
  std::cout << "size " << info.UncompressedSize << '\n';
  std::cout << "stored " << info.StoredSize << '\n';
  std::cout << "blocks " << info.BlockCount << '\n';
  auto stream = table.OpenBlob(reader, 1, 1);
  std::vector<uint8_t> back(static_cast<size_t>(stream->Size()));
  stream->SetPosition(0);
  if (!back.empty()) stream->ReadBuffer(back.data(), static_cast<int32_t>(back.size()));
  // Counts the equal leading bytes. Both lengths must match as well: if a 10-byte file came back
  // as its first 8 bytes, the output would be "readback differs at 8".
  size_t at = 0;
  while (at < back.size() && at < bytes.size() && back[at] == bytes[at]) ++at;
  if (at == back.size() && at == bytes.size()) {
    std::cout << "readback ok\n";
  } else {
    std::cout << "readback differs at " << at << '\n';
  }
  // The stream was opened on this cursor, so it is released before the cursor is unbound.
  stream.reset();
  reader.Unbind();
  return 0;
}

const ProbeCommand kRecords("memory", "records", "[--index] <TYPE> <values> [--delete <k>[,<k>...]]", Records);
const ProbeCommand kBlob("memory", "blob", "<NONE|ZLIB|BZIP|PPM> <mode> <block-size> <file>", Blob);

}  // namespace
