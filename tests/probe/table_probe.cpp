// Probe area "table": disk tables of a database file, through the disk test
// session and cursor and the B-tree record index.
//
//   table create <file> <table> <column>... [--index <name>:<col>[,<col>...][:unique]]...
//                [--blob <field>:<algorithm>:<mode>:<block size>]... [--page-size <n>]
//   table insert <file> <table> [--count <n>] [--crash-after-writes <k>] <value>...
//   table rows <file> <table> [--index <name>]
//   table list <file>
//   table rename <file> <old> <new>
//   table delete <file> <table> <row>...   (rows counted from 1 in physical order)
//   table check <file> [<table>]
//
// Every command takes --password <text> and --cipher <n> for an encrypted
// file (create makes the file encrypted with them); a wrong password is the
// engine's error.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/containers/bit_array.h"
#include "engine/core/values/data_types.h"
#include "engine/core/values/variant.h"
#include "engine/storage/table/index_key_path.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_table_data.h"
#include "engine/storage/table/constraint_manager.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "platform/os/write_hooks.h"
#include "platform/text/code_page.h"
#include "tests/probe/probe.h"
#include "tests/probe/typed_value.h"
#include "tests/storage/test_engine/disk_test_cursor.h"

namespace {

using probe::Args;
using probe::EngineArg;
using probe::EngineText;
using probe::ProbeCommand;
using probe::UsageError;
using roz::test::DiskTestCursor;
using roz::test::DiskTestSession;
using roz::test::TestField;
using roz::test::TestIndexSpec;

// Cuts at each separator and keeps empty pieces, so "a::b" gives "a", "" and "b" and the parsers
// below can refuse an empty part. Empty text gives no parts at all.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline reports nothing behind a final separator, so that empty piece is added by hand: "ix:"
  // becomes "ix" and "", not just "ix".
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// "<name>:<type>" or "<name>:<type>(<size>)".
TestField ParseColumn(const std::string& text) {
  const size_t colon = text.find(':');
  // A column needs both a colon and a name in front of it. Only the first colon splits, so
  // whatever follows it belongs to the type.
  if (colon == std::string::npos || colon == 0) throw UsageError();
  TestField field;
  field.Name = EngineArg(text.substr(0, colon));
  std::string type = text.substr(colon + 1);
  const size_t open = type.find('(');
  if (open != std::string::npos) {
    // The text holds at least the "(" here, so back() has a character to read. Demanding ")" at
    // the end also keeps the length computed below from going under zero.
    if (type.back() != ')') throw UsageError();
    // The count leaves out both parentheses. For "VARCHAR(20)" open is 7 and the size is 11, so 11
    // - 7 - 2 = 2 characters are taken from position 8, which is "20".
    field.Size = static_cast<int32_t>(probe::ParseInteger(type.substr(open + 1, type.size() - open - 2)));
    type = type.substr(0, open);
  }
  field.Type = roz::SQLTypeNameToAdvancedType(type);
  // The lookup answers a name it does not know with atUnknown, which becomes a usage error before
  // any table is touched.
  if (field.Type == roz::atUnknown) throw UsageError();
  return field;
}

// "<name>:<column>[,<column>...][:unique]".
TestIndexSpec ParseIndex(const std::string& text) {
  std::vector<std::string> parts = Split(text, ':');
  // Two parts mean a plain index and three a unique one. The third part is accepted only as the
  // exact word "unique", so line-end leftovers such as "ix:a:" are refused too.
  if (parts.size() < 2 || parts.size() > 3 || parts[0].empty() || parts[1].empty()) throw UsageError();
  if (parts.size() == 3 && parts[2] != "unique") throw UsageError();
  TestIndexSpec index;
  index.Name = EngineArg(parts[0]);
  for (const std::string& column : Split(parts[1], ',')) {
    // Catches "a,,b" and "a,", both of which Split turns into a list with an empty column name.
    if (column.empty()) throw UsageError();
    index.Fields.push_back(EngineArg(column));
  }
  index.Unique = parts.size() == 3;
  return index;
}

// "<field>:<algorithm>:<mode>:<block size>" onto a BLOB column's definition;
// the values go in as given, for the engine to judge.
void SetBlobStorage(roz::TABSFieldDefs& defs, const std::string& text) {
  const std::vector<std::string> parts = Split(text, ':');
  if (parts.size() != 4 || parts[0].empty()) throw UsageError();
  // The definitions must already hold the column, because the name is resolved to a position here.
  // A negative position means there is no such column, and a column that is not of a BLOB base
  // type is refused in the same way.
  const int32_t field_no = defs.IndexOfName(EngineArg(parts[0]));
  if (field_no < 0 || !roz::IsBlobBaseType(defs.GetItem(field_no).BaseFieldType)) throw UsageError();
  std::string algorithm = parts[1];
  // The algorithm name is matched without regard to case. The cast to unsigned char is needed
  // because toupper is undefined for negative char values.
  for (char& c : algorithm) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The order of this list is the encoding: the position found is stored as the algorithm code, so
  // "zlib" gives 1 and "ppm" gives 3. Reordering or inserting names changes what is written to the
  // definition.
  static const std::vector<std::string> kAlgorithms = {"NONE", "ZLIB", "BZIP", "PPM"};
  const auto found = std::find(kAlgorithms.begin(), kAlgorithms.end(), algorithm);
  if (found == kAlgorithms.end()) throw UsageError();
  const auto code = static_cast<uint8_t>(found - kAlgorithms.begin());
  const int64_t mode = probe::ParseInteger(parts[2]);
  const int64_t block_size = probe::ParseInteger(parts[3]);
  // These limits only make sure that the narrowing casts below keep the number unchanged. Whether
  // a mode or block size makes sense for the algorithm is not decided here.
  if (mode < 0 || mode > 255 || block_size < INT32_MIN || block_size > INT32_MAX) throw UsageError();
  roz::TABSFieldDef& field = defs.GetItem(field_no);
  field.BlobCompressionAlgorithm = code;
  field.BlobCompressionMode = static_cast<uint8_t>(mode);
  field.BlobBlockSize = static_cast<int32_t>(block_size);
}

// The first SQL name of a declared type.
std::string_view DeclaredTypeName(roz::TABSAdvancedType type) {
  // Several rows may name the same type, so the order of the table decides which name is printed.
  for (const roz::TSQLFieldType& row : roz::kSQLFieldTypes) {
    if (row.AdvancedType == type) return row.Name;
  }
  return "UNKNOWN";
}

// Keeps a row on one output line with tabs only between columns. The backslash is doubled so the
// result can be read back: a real tab prints as \t, while a backslash followed by the letter t
// prints as \\t.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  // Binary mode prevents newline translation, and the stream buffer iterators do not skip white
  // space, so the bytes arrive unchanged. An empty file gives an empty vector, which SetColumn
  // then stores as null.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError();
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The options every command takes, or create alone (--page-size), taken out
// of the arguments wherever they stand.
struct FileOptions {
  roz::TABSPassword Password;
  // Keeps this value unless create was given --page-size.
  int32_t PageSize = 4096;
};

// Decides whether --page-size counts as an option. For the other commands it stays among the
// ordinary arguments and falls under their own argument checks.
enum class TCreating : bool { No = false, Yes = true };

// Removes the file options together with their values and leaves the other arguments in their
// order, so the commands can count positions from 0. When an option is repeated, the last value
// wins.
FileOptions TakeFileOptions(Args& args, TCreating creating) {
  FileOptions options;
  Args rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool named = arg == "--password" || arg == "--cipher" || (creating == TCreating::Yes && arg == "--page-size");
    if (!named) {
      rest.push_back(arg);
      continue;
    }
    if (i + 1 == args.size()) throw UsageError();
    const std::string& value = args[++i];
    if (arg == "--password") {
      options.Password.Password = EngineArg(value);
    } else if (arg == "--cipher") {
      const int64_t cipher = probe::ParseInteger(value);
      // The range keeps the cast to one byte from wrapping: 256 would otherwise turn into 0.
      if (cipher < 0 || cipher > 255) throw UsageError();
      options.Password.Algorithm = static_cast<uint8_t>(cipher);
    } else {
      const int64_t page_size = probe::ParseInteger(value);
      if (page_size < 512 || page_size > 65535) throw UsageError();
      options.PageSize = static_cast<int32_t>(page_size);
    }
  }
  // The caller's list is replaced only after the loop, because arg and value are references into
  // it while the loop runs.
  args = std::move(rest);
  return options;
}

// A database file opened by one single-user session with the B-tree record
// index; a missing file is made first when asked.
enum class TMissingFile { Refuse, Create };

// Everything one command needs, built in dependency order: the record index, the database data,
// the session on that data, then cursors on that session. The commands that use it create one on
// the stack, so teardown also happens when they throw.
struct TableProbe {
  TableProbe(const std::string& path, TMissingFile missing, const FileOptions& options)
      : data(Settings(path, options)) {
    // The file has to be made before the session connects to it. An existing file is left as it
    // is, so create can add a table to a database that already has some.
    if (missing == TMissingFile::Create && !std::filesystem::exists(path)) data.CreateDatabase();
    session = std::make_unique<DiskTestSession>(data);
    session->Connect();
  }
  // Cursors were built on the session and the session on data, so they are released in that order.
  // The data and index members follow on their own, in reverse order of declaration.
  ~TableProbe() {
    cursors.clear();
    session.reset();
  }
  // Static because it runs in the initializer list, before the members of the object exist.
  static roz::TABSDiskDatabaseSettings Settings(const std::string& path, const FileOptions& options) {
    roz::TABSDiskDatabaseSettings settings;
    settings.FileName = path;
    settings.Password = options.Password;
    settings.PageSize = options.PageSize;
    settings.PagesPerExtent = 8;
    settings.MaxConnections = 500;
    return settings;
  }
  // Hands out a cursor that is not yet open; the caller decides between Open, Create or neither.
  // Holding cursors through unique_ptr keeps earlier references valid when the vector grows, which
  // matters to commands that ask for one cursor per table.
  DiskTestCursor& Cursor(const std::string& table) {
    cursors.push_back(std::make_unique<DiskTestCursor>(*session, table));
    return *cursors.back();
  }

  // Must stay the first member: it is then constructed before data and destroyed after it, so it
  // is there for as long as the database is.
  roz::ScopedBTreeRecordIndex index;
  roz::TABSDiskDatabaseData data;
  std::unique_ptr<DiskTestSession> session;
  std::vector<std::unique_ptr<DiskTestCursor>> cursors;
};

// One column of the cursor's record, as "TYPE:text" or "NULL:TYPE" with the
// declared type's first SQL name.
std::string ColumnText(DiskTestCursor& cursor, int32_t field_no) {
  const roz::TABSFieldDef& field = cursor.TableFieldDefs.GetItem(field_no);
  const std::string type(DeclaredTypeName(field.AdvancedFieldType));
  // Nulls are answered before any content is read, so the branches below deal with stored values
  // only.
  if (cursor.IsNull(field_no)) return "NULL:" + type;
  if (field.BaseFieldType == roz::btBlob) {
    // Binary content is shown as its size and CRC-32 in place of the bytes. The three bytes of
    // "abc" print as 3:352441c2 after the type name.
    const std::vector<uint8_t> bytes = cursor.GetBlob(field_no);
    // Room for eight hex digits and the terminating zero.
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08lx", crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
    return type + ':' + std::to_string(bytes.size()) + ':' + crc;
  }
  if (field.BaseFieldType == roz::btMemo) {
    const std::vector<uint8_t> bytes = cursor.GetBlob(field_no);
    return type + ':' + Escaped(EngineText(std::string(bytes.begin(), bytes.end())));
  }
  if (field.BaseFieldType == roz::btWideMemo) {
    const std::vector<uint8_t> bytes = cursor.GetBlob(field_no);
    // Two bytes make one UTF-16 unit, and an odd last byte is left out: 5 bytes give 2 units.
    // Copying with memcpy avoids reading the byte buffer through a pointer of the wrong type or
    // alignment.
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    return type + ':' + Escaped(platform::Utf16ToUtf8(text));
  }
  roz::TABSVariant value(field.BaseFieldType);
  cursor.GetFieldValue(value, field_no, roz::TFieldNumbering::Table);
  const std::string typed = probe::FormatTypedValue(value);
  // The prefix of the formatted value is swapped for the declared type's name, keeping everything
  // from the first colon on. This relies on FormatTypedValue returning a colon, since substr
  // throws when none is found.
  return type + typed.substr(typed.find(':'));
}

// Starts the line with the record's page and record number, then adds the columns in the order of
// the table definition. The cursor must already be on the record.
void PrintRow(DiskTestCursor& cursor) {
  std::cout << cursor.CurrentRecordID.PageNo << ':' << cursor.CurrentRecordID.RecordNo;
  for (int32_t i = 0; i < cursor.TableFieldDefs.GetCount(); ++i) std::cout << '\t' << ColumnText(cursor, i);
  std::cout << '\n';
}

// Puts one argument into a column: "TYPE:text", "NULL:TYPE" or, for BLOB
// columns, "BLOB:@<path>" too.
void SetColumn(DiskTestCursor& cursor, int32_t field_no, const std::string& argument) {
  const roz::TABSFieldDef& field = cursor.TableFieldDefs.GetItem(field_no);
  if (argument.rfind("NULL:", 0) == 0) {
    // The result is not used: the column's own type stays in force whatever type name the argument
    // carries.
    probe::ParseTypeName(argument.substr(5));
    cursor.SetNull(field_no);
    return;
  }
  if (!roz::IsBlobBaseType(field.BaseFieldType)) {
    roz::TABSVariant value;
    probe::ParseTypedValue(argument, value);
    cursor.SetFieldValue(value, field_no, roz::TFieldNumbering::Table);
    return;
  }
  std::vector<uint8_t> bytes;
  // Tested before the general parser, so the text behind "BLOB:@" is taken as a path and not as
  // the value itself.
  if (argument.rfind("BLOB:@", 0) == 0) {
    bytes = FileBytes(argument.substr(6));
  } else {
    roz::TABSVariant value;
    probe::ParseTypedValue(argument, value);
    // A value of a BLOB type supplies its raw bytes and a null supplies none. Any other type is
    // written as its text form, so a number given to a memo column is stored as digits.
    if (roz::IsBlobBaseType(value.BaseType()) || value.IsNull()) {
      const auto* data = static_cast<const uint8_t*>(value.Data());
      if (!value.IsNull()) bytes.assign(data, data + value.DataSize());
    } else {
      const std::string text = value.GetAsString();
      bytes.assign(text.begin(), text.end());
    }
  }
  // An empty value is stored as null.
  if (bytes.empty()) {
    cursor.SetNull(field_no);
  } else {
    cursor.SetBlob(field_no, bytes);
  }
}

// Parses and checks the columns, indexes and BLOB settings before TableProbe is built, so a
// mistake in them does not leave a new database file behind.
const ProbeCommand kCreate(
    "table", "create",
    "<file> <table> <column>... [--index <name>:<column>[,<column>...][:unique]]... "
    "[--blob <field>:<algorithm>:<mode>:<block size>]... [--page-size <n>] [--password <text>] [--cipher <n>]",
    [](const Args& given) -> int {
      Args args = given;
      const FileOptions options = TakeFileOptions(args, TCreating::Yes);
      if (args.size() < 3) throw UsageError();
      std::vector<TestField> fields;
      std::vector<TestIndexSpec> indexes;
      std::vector<std::string> blobs;
      for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--index" || args[i] == "--blob") {
          if (i + 1 == args.size()) throw UsageError();
          if (args[i] == "--index") {
            indexes.push_back(ParseIndex(args[++i]));
          } else {
            blobs.push_back(args[++i]);
          }
        } else {
          fields.push_back(ParseColumn(args[i]));
        }
      }
      roz::TABSFieldDefs defs;
      roz::test::MakeFieldDefs(fields, defs);
      // Applied once all the columns are defined, because each setting looks its column up by
      // name. A --blob option may therefore stand in front of its column on the command line.
      for (const std::string& blob : blobs) SetBlobStorage(defs, blob);
      TableProbe p(args[0], TMissingFile::Create, options);
      const std::string name = EngineArg(args[1]);
      p.Cursor(name).Create(defs, indexes);
      std::cout << "created " << args[1] << ' ' << p.data.FindTableInList(name).TableID << '\n';
      return 0;
    });

const ProbeCommand kInsert(
    "table", "insert",
    "<file> <table> [--count <n>] [--crash-after-writes <k>] [--password <text>] [--cipher <n>] <value>...",
    [](const Args& given) -> int {
      Args args = given;
      const FileOptions options = TakeFileOptions(args, TCreating::No);
      if (args.size() < 2) throw UsageError();
      int64_t count = 1;
      int64_t crash_after = 0;
      std::vector<std::string> values;
      for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--count" || args[i] == "--crash-after-writes") {
          if (i + 1 == args.size()) throw UsageError();
          (args[i] == "--count" ? count : crash_after) = probe::ParseInteger(args[i + 1]);
          ++i;
        } else {
          values.push_back(args[i]);
        }
      }
      if (count < 1 || crash_after < 0) throw UsageError();
      // The counter and the limit are set before the database is opened, so writes made while
      // opening and connecting count towards the limit as well as those of the inserts.
      platform::write_hooks::ResetWriteCount();
      platform::write_hooks::SetCrashAfterWrites(crash_after);
      TableProbe p(args[0], TMissingFile::Refuse, options);
      DiskTestCursor& cursor = p.Cursor(EngineArg(args[1]));
      cursor.Open();
      // The column count is known only once the table is open, so this check cannot move up to the
      // argument parsing. Each column needs one value, with NULL:TYPE for a null.
      if (static_cast<int32_t>(values.size()) != cursor.TableFieldDefs.GetCount()) throw UsageError();
      roz::TABSDiskTableData& table = *cursor.Table;
      // Several rows share one transaction, committed after the last of them. A single row is
      // inserted without an explicit transaction.
      if (count > 1) p.session->StartTransaction();
      for (int64_t n = 0; n < count; ++n) {
        // As the cursor layer posts a new record: defaults, the values, the
        // autoincrement values against the stored counters, the constraints.
        cursor.ClearRecord();
        // The steps depend on their order: the arguments overwrite the defaults, even with a null,
        // and the constraints are checked on the record as it will be stored, with the
        // autoincrement values in place.
        table.FieldManager->ApplyDefaults(p.session.get(), cursor.CurrentRecordBuffer);
        for (size_t i = 0; i < values.size(); ++i) SetColumn(cursor, static_cast<int32_t>(i), values[i]);
        table.ReloadMostUpdated(p.session->SessionID);
        table.FieldManager->AssignAutoincValues(*p.session, cursor.CurrentRecordBuffer);
        table.ConstraintManager->CheckConstraints(p.session->SessionID, cursor.CurrentRecordBuffer, nullptr,
                                                  roz::TRecordChange::Insert, cursor.CurrentRecordID,
                                                  roz::TRaiseOnFail::Yes);
        // Stops at the first refused row and returns without reaching Commit, so a transaction
        // begun above is not committed by this command.
        if (!cursor.Insert()) {
          std::cout << "refused\n";
          return 1;
        }
      }
      if (count > 1) p.session->Commit(roz::TFlushOnCommit::No);
      // Prints the position of the last row only, whatever the count.
      std::cout << "inserted " << count << ' ' << cursor.CurrentRecordID.PageNo << ':'
                << cursor.CurrentRecordID.RecordNo << '\n';
      return 0;
    });

// Walks the table in one of two ways. Without an index it follows the cursor's own record order;
// with one it follows the index entries and fetches the record behind each, so the two outputs can
// be compared for missing rows.
const ProbeCommand kRows("table", "rows", "<file> <table> [--index <name>] [--password <text>] [--cipher <n>]",
                         [](const Args& given) -> int {
  Args args = given;
  const FileOptions options = TakeFileOptions(args, TCreating::No);
  if (args.size() != 2 && !(args.size() == 4 && args[2] == "--index")) throw UsageError();
  TableProbe p(args[0], TMissingFile::Refuse, options);
  DiskTestCursor& cursor = p.Cursor(EngineArg(args[1]));
  cursor.Open();
  int64_t count = 0;
  if (args.size() == 2) {
    for (bool found = cursor.FirstRecord(); found; found = cursor.NextRecord()) {
      PrintRow(cursor);
      ++count;
    }
  } else {
    roz::TABSBaseIndexManager& indexes = *cursor.Table->IndexManager;
    const roz::TABSIndexDef* def = indexes.IndexDefs.FindByName(EngineArg(args[3]));
    if (def == nullptr) throw UsageError();
    // The reference cast throws std::bad_cast if the index is of another kind, since the key path
    // calls below exist for the B-tree index.
    auto& index = dynamic_cast<roz::TABSBTreeRecordIndex&>(indexes.GetIndex(def->ObjectID));
    const int32_t session_id = p.session->SessionID;
    std::unique_ptr<roz::TABSKeyPath> path(index.CreateKeyPath());
    for (bool found = index.FindFirstEntry(session_id, *path); found; found = index.NextEntry(session_id, *path)) {
      // Places the cursor by hand: the record ID comes from the index entry, both end flags are
      // cleared, and the move to the current record then loads its contents for PrintRow.
      cursor.CurrentRecordID = index.ReadRecordID(session_id, *path);
      cursor.Bof = false;
      cursor.Eof = false;
      // An entry that leads to no readable record is raised as an error and not skipped, so the
      // printed count stands for entries that all had their record.
      if (cursor.Move(roz::grmCurrent) != roz::grOK) {
        roz::RaiseIndexEntryWithoutRecord(cursor.TableName, def->Name().str(), cursor.CurrentRecordID);
      }
      PrintRow(cursor);
      ++count;
    }
  }
  std::cout << "count " << count << '\n';
  return 0;
});

const ProbeCommand kList("table", "list", "<file> [--password <text>] [--cipher <n>]", [](const Args& given) -> int {
  Args args = given;
  const FileOptions options = TakeFileOptions(args, TCreating::No);
  if (args.size() != 1) throw UsageError();
  TableProbe p(args[0], TMissingFile::Refuse, options);
  // The list is a local copy made before the first table is opened, so the loop does not depend on
  // the engine's own list.
  const std::vector<roz::TABSTableListEntry> entries = p.data.TableListEntries();
  for (const roz::TABSTableListEntry& entry : entries) {
    DiskTestCursor& cursor = p.Cursor(entry.Name);
    cursor.Open();
    std::cout << EngineText(entry.Name) << ' ' << entry.TableID << ' ' << cursor.Table->RecordCount() << '\n';
    // The cursor object lives on in the probe until the command ends, so it is closed here to
    // avoid holding every table open at once.
    cursor.Close();
  }
  return 0;
});

const ProbeCommand kRename("table", "rename", "<file> <old> <new> [--password <text>] [--cipher <n>]",
                           [](const Args& given) -> int {
  Args args = given;
  const FileOptions options = TakeFileOptions(args, TCreating::No);
  if (args.size() != 3) throw UsageError();
  TableProbe p(args[0], TMissingFile::Refuse, options);
  DiskTestCursor& cursor = p.Cursor(EngineArg(args[1]));
  // The cursor is not opened; it only serves to find the table's data object. The static cast is
  // valid because this probe works on a disk database alone.
  auto& table = static_cast<roz::TABSDiskTableData&>(p.data.GetTableData(cursor));
  table.RenameTable(EngineArg(args[2]), &cursor);
  std::cout << "renamed " << args[1] << ' ' << args[2] << '\n';
  return 0;
});

// Works in two passes. The first turns row numbers into record IDs, the second deletes by ID, so a
// deletion cannot shift the numbering of rows still to be found.
const ProbeCommand kDelete("table", "delete", "<file> <table> <row>... [--password <text>] [--cipher <n>]",
                           [](const Args& given) -> int {
  Args args = given;
  const FileOptions options = TakeFileOptions(args, TCreating::No);
  if (args.size() < 3) throw UsageError();
  std::vector<int64_t> wanted;
  for (size_t i = 2; i < args.size(); ++i) wanted.push_back(probe::ParseInteger(args[i]));
  TableProbe p(args[0], TMissingFile::Refuse, options);
  DiskTestCursor& cursor = p.Cursor(EngineArg(args[1]));
  cursor.Open();
  std::vector<roz::RecordID> doomed;
  int64_t row = 0;
  for (bool found = cursor.FirstRecord(); found; found = cursor.NextRecord()) {
    // The row number is raised for each record visited, matched or not, so the first record is 1.
    if (std::find(wanted.begin(), wanted.end(), ++row) != wanted.end()) doomed.push_back(cursor.CurrentRecordID);
  }
  // Fewer matches than requests means a number below 1, past the last row or given twice. With "2
  // 2" there are two requests and one match, so the command stops before deleting anything.
  if (doomed.size() != wanted.size()) throw UsageError();
  for (const roz::RecordID& id : doomed) {
    cursor.CurrentRecordID = id;
    cursor.Bof = false;
    cursor.Eof = false;
    // The first failure ends the command. No transaction is started around the loop, so rows
    // deleted before that point are not rolled back here.
    if (cursor.Move(roz::grmCurrent) != roz::grOK || !cursor.Delete()) {
      std::cout << "refused\n";
      return 1;
    }
  }
  std::cout << "deleted " << doomed.size() << " count " << cursor.Table->RecordCount() << '\n';
  return 0;
});

const ProbeCommand kCheck("table", "check", "<file> [<table>] [--password <text>] [--cipher <n>]",
                          [](const Args& given) -> int {
  Args args = given;
  const FileOptions options = TakeFileOptions(args, TCreating::No);
  if (args.empty() || args.size() > 2) throw UsageError();
  TableProbe p(args[0], TMissingFile::Refuse, options);
  roz::TABSDiskPageManager& pages = p.data.DiskPageManager();
  // Reported before any table is opened, so the line describes the file as the session found it. A
  // negative number of recovered pages is printed as 0.
  std::cout << "open state=" << static_cast<int>(pages.OpenHeaderState())
            << " recovered=" << std::max(pages.OpenRecoveredPages(), 0)
            << " needs_repair=" << (p.session->NeedsRepair ? 1 : 0) << '\n';
  std::vector<std::string> names;
  if (args.size() == 2) {
    names.push_back(EngineArg(args[1]));
  } else {
    for (const roz::TABSTableListEntry& entry : p.data.TableListEntries()) names.push_back(entry.Name);
  }
  int bad = 0;
  for (const std::string& name : names) {
    DiskTestCursor& cursor = p.Cursor(name);
    // Caught per table, so one damaged table is reported and the rest are still checked. Only
    // engine exceptions are handled; another kind ends the command.
    try {
      cursor.Open();
      cursor.Table->CheckTable(cursor);
      std::cout << "table " << EngineText(name) << " ok\n";
    } catch (const roz::EABSException& error) {
      ++bad;
      std::cout << "table " << EngineText(name) << " bad " << error.NativeError() << ' '
                << EngineText(error.Message()) << '\n';
    }
    cursor.Close();
  }
  // The exit code tells a script whether a table failed, without its having to read the lines
  // above.
  return bad == 0 ? 0 : 1;
});

}  // namespace
