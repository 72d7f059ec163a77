// The database file fuzz target: any bytes opened as a database file
// through the database component, then used as a program would use it.
//
// The bytes go to a file in the process's private folder, which a database
// component opens (with the password of the encrypted seeds, which an
// unencrypted file ignores). Every table is opened and checked; then every
// field of every row is read, BLOBs whole, and every index is walked; then
// one row with a BLOB goes into the first table and is committed, so that
// free-space maps, page allocation and index insertion run on damaged files
// too. The engine may refuse at any step with its own error, after which
// the next step goes on; but a table the check passed must read whole.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/values/typed_cast.h"
#include "engine/core/values/variant.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_session.h"
#include "engine/datasets/table/table.h"
#include "engine/storage/disk/disk_table_data.h"
#include "platform/db/blob_field_stream.h"
#include "platform/db/field.h"
#include "platform/text/code_page.h"
#include "platform/db/definitions.h"
#include "tests/fuzz/fuzz_common.h"
#include "tests/fuzz/fuzz_targets.h"

namespace roz::fuzz {
namespace {

constexpr const char* kDatabaseName = "FUZZFILE";

// Bounds that keep one input cheap; a real file may hold more, and the
// engine must cope with that, but the fuzzer need not read it all.
constexpr size_t kMaxTables = 8;
constexpr int64_t kMaxRows = 2000;
constexpr int64_t kMaxBlobRead = 8 << 20;
constexpr int64_t kBlobPiece = 64 << 10;

void ReadBlob(TABSTable& table, platform::Field& field) {
  std::unique_ptr<platform::BlobStream> stream = table.CreateBlobStream(field, platform::BlobMode::Read);
  if (stream == nullptr) return;
  // Read in pieces up to the end, not by the claimed size: a damaged claim
  // must not make the reader spend memory.
  (void)stream->Size();
  std::vector<uint8_t> piece(static_cast<size_t>(kBlobPiece));
  for (int64_t total = 0; total < kMaxBlobRead;) {
    const int64_t got = stream->Read(piece.data(), kBlobPiece);
    if (got <= 0) break;
    total += got;
  }
}

// Every row in the current order; each field on its own, so that one bad
// value does not hide the rest. The first field that fails is kept.
int64_t ReadRows(TABSTable& table, std::string& first_error) {
  TABSVariant value;
  int64_t rows = 0;
  for (table.MoveFirst(); !table.Eof() && rows < kMaxRows; table.MoveNext()) {
    for (int32_t i = 0; i < table.FieldCount(); ++i) {
      platform::Field& field = table.Fields(i);
      const std::string code = Try([&] {
        if (field.IsBlob()) {
          ReadBlob(table, field);
        } else {
          table.GetFieldValue(value, field.FieldNo() - 1, TFieldNumbering::Visible);
          // As text where the value has a text form; bytes have none.
          if (!value.IsNull() && HasCastRule(value.BaseType(), btString)) (void)value.GetAsString();
        }
      });
      if (first_error.empty()) first_error = code;
    }
    ++rows;
  }
  return rows;
}

int32_t WalkIndexes(TABSTable& table, std::string& first_error) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < table.GetIndexDefs().Count(); ++i) names.push_back(table.GetIndexDefs()[i].Name);
  auto keep = [&](const std::string& code) {
    if (first_error.empty()) first_error = code;
  };
  for (const std::string& name : names) {
    keep(Try([&] {
      table.SetIndexName(name);
      ReadRows(table, first_error);
    }));
  }
  keep(Try([&] { table.SetIndexName(""); }));
  return static_cast<int32_t>(names.size());
}

void Check(TABSTable& table) {
  TABSLocalCursor* cursor = table.Cursor();
  if (cursor == nullptr) return;
  if (auto* disk = dynamic_cast<TABSDiskTableData*>(cursor->TableData())) disk->CheckTable(*cursor);
}

// Opens the table, checks it, then reads it whole.
void UseTable(const std::string& name, DbfileTable& result) {
  TABSTable table;
  table.SetDatabaseName(kDatabaseName);
  table.SetTableName(name);
  table.Open();
  result.CheckCode = Try([&] { Check(table); });
  result.CheckPassed = result.CheckCode.empty();
  std::string& first = result.ReadCode;
  const std::string rows = Try([&] { result.Rows = ReadRows(table, first); });
  if (first.empty()) first = rows;
  const std::string indexes = Try([&] { result.Indexes = WalkIndexes(table, first); });
  if (first.empty()) first = indexes;
  table.Close();
}

// One new row: the defaults, and a BLOB of a few pages in the first BLOB
// field.
void InsertRow(TABSDatabase& database, const std::string& name) {
  TABSTable table;
  table.SetDatabaseName(kDatabaseName);
  table.SetTableName(name);
  table.Open();
  database.StartTransaction();
  try {
    table.Append();
    for (int32_t i = 0; i < table.FieldCount(); ++i) {
      platform::Field& field = table.Fields(i);
      if (!field.IsBlob()) continue;
      std::unique_ptr<platform::BlobStream> stream = table.CreateBlobStream(field, platform::BlobMode::Write);
      std::vector<uint8_t> bytes(9000);
      for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k * 7 + k / 300);
      stream->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
      break;
    }
    table.Post();
    database.Commit(TFlushOnCommit::No);
  } catch (...) {
    (void)Try([&] {
      if (table.Active()) table.Cancel();
      if (database.InTransaction()) database.Rollback();
    });
    throw;
  }
  table.Close();
}

}  // namespace

DbfileOutcome RunDbfileInput(const uint8_t* data, size_t size) {
  const std::filesystem::path& folder = PrivateFolder("dbfile");
  StartEngine(folder);
  EmptyFolder(folder);
  const std::filesystem::path file = folder / "input.abs";
  WriteFile(file, data, size);
  DbfileOutcome outcome;
  TABSDatabase database;
  database.SetDatabaseName(kDatabaseName);
  database.SetDatabaseFileName(file.string());
  database.SetPassword(kDbfilePassword);
  std::vector<std::string> tables;
  outcome.OpenCode = Try([&] {
    database.Open();
    database.Handle()->GetTablesList(tables);
    // The list is in the engine's code page, the component takes UTF-8.
    for (std::string& name : tables) name = platform::EngineToUtf8(name);
  });
  outcome.OpenOk = outcome.OpenCode.empty();
  if (!outcome.OpenOk) {
    (void)Try([&] { database.Close(); });
    return outcome;
  }
  if (tables.size() > kMaxTables) tables.resize(kMaxTables);
  for (const std::string& name : tables) {
    DbfileTable& table = outcome.Tables.emplace_back();
    table.Name = name;
    table.Code = Try([&] { UseTable(name, table); });
    if (table.Code.empty()) table.Code = table.CheckCode.empty() ? table.ReadCode : table.CheckCode;
    table.Ok = table.Code.empty();
  }
  if (!tables.empty()) {
    outcome.WriteTried = true;
    outcome.WriteCode = Try([&] { InsertRow(database, tables.front()); });
    outcome.WriteOk = outcome.WriteCode.empty();
  }
  (void)Try([&] { database.Close(); });
  return outcome;
}

std::string DbfileOutcomeText(const DbfileOutcome& outcome) {
  std::ostringstream out;
  if (!outcome.OpenOk) {
    out << "open error " << outcome.OpenCode << '\n';
    return out.str();
  }
  out << "open ok " << outcome.Tables.size() << '\n';
  for (const DbfileTable& table : outcome.Tables) {
    out << "table " << table.Name;
    if (table.Ok) {
      out << " rows " << table.Rows << " indexes " << table.Indexes << " ok\n";
    } else if (!table.CheckCode.empty()) {
      out << " check error " << table.CheckCode << '\n';
    } else if (table.ReadFailedAfterCheck()) {
      out << " read error " << table.ReadCode << " after a passed check\n";
    } else {
      out << " error " << table.Code << '\n';
    }
  }
  if (outcome.WriteTried) out << (outcome.WriteOk ? "write ok" : "write error " + outcome.WriteCode) << '\n';
  return out.str();
}

std::string DbfileErrorCode(const DbfileOutcome& outcome) {
  if (!outcome.OpenOk) return outcome.OpenCode;
  for (const DbfileTable& table : outcome.Tables) {
    if (!table.Ok) return table.Code;
  }
  return outcome.WriteTried && !outcome.WriteOk ? outcome.WriteCode : std::string();
}

}  // namespace roz::fuzz
