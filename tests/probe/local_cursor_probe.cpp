// probe cursor create|insert|scan|find and probe session share: the local
// engine's session and cursor on database files.
//
// Values are typed as elsewhere in the probe (TYPE:text, NULL:TYPE), and a
// BLOB value may come from a file (BLOB:@<path>). Records print one line
// each: the field values in field order, BLOB contents as hex.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/schema/constraint_def.h"
#include "engine/core/values/data_types.h"
#include "engine/core/errors/exception.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/datasets/local/local_blob_stream.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/local/local_session.h"
#include "tests/probe/probe.h"
#include "tests/probe/probe_cursor.h"
#include "tests/probe/typed_value.h"

namespace probe {
namespace {

// --password <text> and --cipher <n>, taken out of the arguments wherever
// they stand: the password of an encrypted file (create makes it so).
roz::TABSPassword TakePassword(Args& args) {
  // Arguments that are not password options are collected in rest in their old order, so callers
  // can then count positions as if the options had never been there. Since the options are found
  // anywhere, neither word can be passed as a value.
  roz::TABSPassword password;
  Args rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--password" && args[i] != "--cipher") {
      rest.push_back(args[i]);
      continue;
    }
    // An option at the very end has no value to read.
    if (i + 1 == args.size()) throw UsageError();
    if (args[i] == "--password") {
      password.Password = EngineArg(args[i + 1]);
    } else {
      const int64_t cipher = ParseInteger(args[i + 1]);
      // The algorithm is stored in one byte, so a number that would be cut by the cast is refused
      // first.
      if (cipher < 0 || cipher > 255) throw UsageError();
      password.Algorithm = static_cast<uint8_t>(cipher);
    }
    // Steps over the option's value so that it is not taken for an ordinary argument.
    ++i;
  }
  args = std::move(rest);
  return password;
}

// Create, Insert, Scan and Find assign this before they connect. Share does not take it from its
// arguments and passes it on as it stands.
roz::TABSPassword g_password;  // of the command being run

// The options after <file> <table>; the rest are values.
struct Options {
  // Empty when --count was not given; Insert then adds one record.
  std::optional<int64_t> Count;
  TMultiUser MultiUser = TMultiUser::No;
  bool Transaction = false;
  bool Deferred = false;
  std::optional<std::string> Index;
  bool CountOnly = false;
  std::vector<std::string> Values;
};

// Which command the options are parsed for. ParseOptions refuses those of the other one;
// --multi-user is open to both.
enum class TAllowed : uint8_t { Insert, Scan };

// Reads options from position first up to the first argument that does not start with "--";
// everything from there on is a value, even if a later one looks like an option.
Options ParseOptions(const Args& args, size_t first, TAllowed allowed) {
  Options options;
  size_t i = first;
  for (; i < args.size() && args[i].starts_with("--"); ++i) {
    const std::string& option = args[i];
    if (option == "--multi-user") {
      options.MultiUser = TMultiUser::Yes;
    } else if (allowed == TAllowed::Insert && option == "--count" && i + 1 < args.size()) {
      options.Count = ParseInteger(args[++i]);
      if (*options.Count < 1) throw UsageError();
    } else if (allowed == TAllowed::Insert && option == "--transaction") {
      options.Transaction = true;
    } else if (allowed == TAllowed::Insert && option == "--deferred") {
      options.Deferred = true;
    } else if (allowed == TAllowed::Scan && option == "--index" && i + 1 < args.size()) {
      options.Index = EngineArg(args[++i]);
    } else if (allowed == TAllowed::Scan && option == "--count-only") {
      options.CountOnly = true;
    } else {
      throw UsageError();
    }
  }
  // Insert ends the two modes in different ways, Commit for one and CommitChanges for the other,
  // so a run can have only one of them.
  if (options.Transaction && options.Deferred) throw UsageError();
  options.Values.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return options;
}

// <name>:<TYPE>[(<size>)] into a new field definition.
void AddField(roz::TABSFieldDefs& fields, const std::string& argument) {
  // Splits at the first colon, and a colon at position 0 would mean an empty field name.
  const size_t colon = argument.find(':');
  if (colon == std::string::npos || colon == 0) throw UsageError();
  std::string type = argument.substr(colon + 1);
  int32_t size = 0;
  // For "STRING(20)" open is 6 and the length 10, so the size is the 10 - 6 - 2 = 2 characters
  // from position 7, "20", and the type is cut back to "STRING". Without parentheses the size
  // stays 0.
  if (const size_t open = type.find('('); open != std::string::npos) {
    if (type.back() != ')') throw UsageError();
    size = static_cast<int32_t>(ParseInteger(type.substr(open + 1, type.size() - open - 2)));
    type.resize(open);
  }
  roz::TABSFieldDef& field = fields.AddCreated();
  field.SetName(EngineArg(argument.substr(0, colon)));
  field.SetDataType(roz::SQLTypeNameToAdvancedType(type), size);
}

// Creates the database file when it is missing, then the table (a table of
// that name is replaced), with a unique index "<table>_<field>" and its
// constraint when --unique names a field.
int Create(const Args& given) {
  // TakePassword removes what it reads, so it needs a copy that can be changed.
  Args args = given;
  g_password = TakePassword(args);
  if (args.size() < 3) throw UsageError();
  roz::TABSFieldDefs fields;
  roz::TABSIndexDefs indexes;
  roz::TABSConstraintDefs constraints;
  const std::string table = EngineArg(args[1]);
  // Fields and --unique may come in any order, since they are only collected here and reach the
  // engine together in CreateTable. A --unique at the end with no field goes to AddField, which
  // refuses it for lack of a colon.
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--unique" && i + 1 < args.size()) {
      const std::string field = EngineArg(args[++i]);
      roz::TABSIndexDef& index = indexes.AddCreated();
      // For table T and field ID the index is "T_ID". The constraint takes its TargetName from the
      // index, so the two cannot drift apart.
      index.SetName(table + "_" + field);
      index.Unique = 1;
      index.SetColumnsFromLists({field}, {""}, {""});
      roz::TABSConstraintDefUnique& unique = constraints.AddUnique();
      unique.SetName("C_UNIQUE$" + field);
      unique.TargetName = index.Name();
      unique.Columns.push_back({.FieldName = field, .FieldObjectID = 0});
    } else {
      AddField(fields, args[i]);
    }
  }
  // Declared before the sessions, so the engine object outlives them; the other commands keep the
  // same order.
  const roz::TABSLocalEngine engine{roz::TABSLocalEngineOptions{}};
  // The creating session lives only in this block and is gone before Connect opens the file. It
  // uses the same password record as the connection after it, so a new file can be opened with
  // what it was made with.
  if (!std::filesystem::exists(args[0])) {
    roz::TABSLocalSession creator;
    creator.DatabaseName = "PROBE";
    creator.DatabaseFileName = args[0];
    creator.PasswordRecord() = g_password;
    creator.CreateDatabase();
  }
  auto session = Connect(args[0], TMultiUser::No, g_password);
  roz::TABSLocalCursor cursor;
  cursor.Session = session.get();
  cursor.TableName = table;
  cursor.CreateTable(fields, indexes, constraints);
  std::cout << "created " << EngineText(table) << '\n';
  return 0;
}

// Adds the same values count times, each time as a new record, then reports the record count. The
// commit that matches the chosen mode comes last.
int Insert(const Args& given) {
  Args args = given;
  g_password = TakePassword(args);
  if (args.size() < 2) throw UsageError();
  const Options options = ParseOptions(args, 2, TAllowed::Insert);
  const roz::TABSLocalEngine engine{roz::TABSLocalEngineOptions{}};
  auto session = Connect(args[0], options.MultiUser, g_password);
  // Declared after session, so the cursor is destroyed before the session it was opened on.
  ProbeCursor open(*session, args[1]);
  roz::TABSLocalCursor& cursor = open.Cursor();
  if (options.Transaction) session->StartTransaction();
  if (options.Deferred) cursor.MarkModified();
  const int64_t count = options.Count.value_or(1);
  for (int64_t n = 0; n < count; ++n) {
    // Every round starts from a fresh record with defaults applied. Values fill the fields from
    // number 0 up, so fields beyond the last value keep what InitRecord gave them.
    cursor.InitRecord(open.Buffer(), roz::TApplyDefaults::Yes);
    for (size_t i = 0; i < options.Values.size(); ++i) open.SetValue(static_cast<int32_t>(i), options.Values[i]);
    cursor.PostRecord(roz::TRecordEdit::Insert);
    // A refused record shows up in ResultCode. The command then prints it and returns 1 at once,
    // without reaching either commit below.
    if (cursor.ResultCode != 0) {
      std::cout << "result " << cursor.ResultCode << ' ' << EngineText(cursor.ErrorText) << '\n';
      return 1;
    }
  }
  // Read before the commits, so this is the count as the cursor sees it while the changes are
  // still pending.
  const int64_t records = cursor.GetRecordCount();
  if (options.Deferred) cursor.CommitChanges();
  if (options.Transaction) session->Commit(roz::TFlushOnCommit::Yes);
  std::cout << "inserted " << count << " count " << records << '\n';
  return 0;
}

int Scan(const Args& given) {
  Args args = given;
  g_password = TakePassword(args);
  if (args.size() < 2) throw UsageError();
  const Options options = ParseOptions(args, 2, TAllowed::Scan);
  // ParseOptions puts leftover arguments into Values, and a scan has no use for them.
  if (!options.Values.empty()) throw UsageError();
  const roz::TABSLocalEngine engine{roz::TABSLocalEngineOptions{}};
  auto session = Connect(args[0], options.MultiUser, g_password);
  ProbeCursor open(*session, args[1]);
  roz::TABSLocalCursor& cursor = open.Cursor();
  // The index is chosen before First, so the whole walk follows its order.
  if (options.Index) cursor.SetIndexName(*options.Index);
  // Counted from the records really read, with --count-only too, which leaves out just the
  // printing.
  int64_t count = 0;
  cursor.First();
  while (open.Read(roz::grmNext) == roz::grOK) {
    ++count;
    if (!options.CountOnly) std::cout << open.FormatRecord() << '\n';
  }
  std::cout << "count " << count << '\n';
  return 0;
}

// Looks up one record by exact key: it builds a record holding the key fields, lends it to the
// cursor as the search key, and prints the record found. File, table, index and at least one value
// are required.
int Find(const Args& given) {
  Args args = given;
  g_password = TakePassword(args);
  if (args.size() < 4) throw UsageError();
  const roz::TABSLocalEngine engine{roz::TABSLocalEngineOptions{}};
  auto session = Connect(args[0], TMultiUser::No, g_password);
  ProbeCursor open(*session, args[1]);
  roz::TABSLocalCursor& cursor = open.Cursor();
  const std::string index_name = EngineArg(args[2]);
  cursor.SetIndexName(index_name);
  const roz::TABSIndexDef* index = cursor.IndexDefs.FindByName(index_name);
  if (index == nullptr) throw roz::EABSException(30647, "Index '%s' not found", {index_name});
  // The first three arguments are file, table and index. The key may cover just the leading
  // columns: four arguments on a two-column index give a key of one field.
  const auto key_count = static_cast<int32_t>(args.size() - 3);
  if (key_count > index->GetColumnCount()) throw UsageError();
  // Sized for the larger of the two record sizes, so the key buffer is big enough for either.
  roz::MemBlock key = roz::MakeMemBlock(std::max(cursor.RecordBufferSize, cursor.DataSetRecordSize));
  // Defaults are left out, so the key gets no field values beyond those set in the loop.
  cursor.InitRecord(key.get(), roz::TApplyDefaults::No);
  roz::TABSVariant value;
  for (int32_t i = 0; i < key_count; ++i) {
    // Values follow the order of the index columns, which can differ from field order, so each
    // column is matched to its field by name.
    const int32_t field_no = cursor.TableFieldDefs.IndexOfName(index->GetColumn(i).FieldName);
    if (field_no < 0) throw roz::EABSException(30648, "Field '%s' not found", {index->GetColumn(i).FieldName.str()});
    ParseTypedValue(args[3 + static_cast<size_t>(i)], value);
    cursor.SetFieldValue(value, field_no, roz::TFieldNumbering::Table, key.get());
  }
  // The cursor gets a plain pointer while key keeps ownership, so the buffer must stay alive
  // through FindKey.
  cursor.SearchKeyBuffer = key.get();
  cursor.SearchKeyFieldCount = key_count;
  // TFindNearest::No asks for an exact match. Read runs only after a hit and fetches the record
  // that FormatRecord prints.
  const bool found = cursor.FindKey(roz::TFindNearest::No) && open.Read(roz::grmCurrent) == roz::grOK;
  // Taken back before key is freed on return, so the cursor is not left pointing at released
  // memory.
  cursor.SearchKeyBuffer = nullptr;
  std::cout << (found ? open.FormatRecord() : std::string("not found")) << '\n';
  return 0;
}

// Two arguments are paths opened in single-user mode; four add a session name for each and switch
// both to multi-user.
int Share(const Args& args) {
  if (args.size() != 2 && args.size() != 4) throw UsageError();
  const TMultiUser multi_user = args.size() == 4 ? TMultiUser::Yes : TMultiUser::No;
  const roz::TABSLocalEngine engine{roz::TABSLocalEngineOptions{}};
  auto first = Connect(args[0], multi_user, g_password, multi_user == TMultiUser::Yes ? args[2] : std::string());
  auto second = Connect(args[1], multi_user, g_password, multi_user == TMultiUser::Yes ? args[3] : std::string());
  // Both sessions are still open here, so equal results mean that they use the same database data
  // at the same time.
  const bool shared = first->DatabaseData() == second->DatabaseData();
  std::cout << (shared ? "shared " : "separate ") << first->SessionID << ' ' << second->SessionID << '\n';
  return 0;
}

// Every cursor command also takes --password <text> and --cipher <n>.
const ProbeCommand kCreate("cursor", "create", "<file> <table> <name>:<TYPE>[(<size>)]... [--unique <field>]...",
                           Create);
const ProbeCommand kInsert("cursor", "insert",
                           "<file> <table> [--count <n>] [--multi-user] [--transaction | --deferred] <value>...",
                           Insert);
const ProbeCommand kScan("cursor", "scan", "<file> <table> [--index <name>] [--multi-user] [--count-only]", Scan);
const ProbeCommand kFind("cursor", "find", "<file> <table> <index> <value>...", Find);
const ProbeCommand kShare("session", "share", "<path1> <path2> [<session name 1> <session name 2>]", Share);

}  // namespace
}  // namespace probe
