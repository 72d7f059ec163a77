// The table component's structure operations on a database file, inside
// one engine runtime.
//
//   probe tablecomp create <file> <table> <field>... [--index <index>]... [--memory | --temporary]
//   probe tablecomp defs <file> <table>
//   probe tablecomp restructure <file> <table> [--add <field>]... [--drop <name>]... [--rename <old>=<new>]...
//                               [--modify <field>]...
//   probe tablecomp copy <file> <table> <new name> [--to <file2> | --to MEMORY] [--password <p>] [--overwrite]
//                        [--ignore-errors] [--no-indexes]
//   probe tablecomp op <file> <table> [--in-transaction] <operation> [<args>]
//
// A <field> is NAME:TYPE or NAME:TYPE(size), then any of :required,
// :default=<text>, :min=<text>, :max=<text>. An <index> is
// <name>:<field>[;<field>...], then any of :primary, :unique, :desc, :nocase,
// :desc=<fields>, :nocase=<fields>, :limits=<n>[;<n>...]. The operations:
// empty, delete, rename <new>, rename-field <old> <new>, add-index <index>,
// delete-index <name>, import <source table>.
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/schema/constraint_def.h"
#include "engine/core/values/data_types.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/datasets/table/table.h"
#include "platform/db/names.h"
#include "platform/text/code_page.h"
#include "tests/probe/probe.h"
#include "tests/probe/typed_value.h"

namespace probe {
namespace {

// Tables are tied to a database by name, not by pointer. These names must therefore differ, so
// that a table can be directed to the main file, to the second file or to memory.
constexpr const char* kComponentName = "PROBE";
constexpr const char* kOtherComponentName = "PROBE_COPY";
constexpr const char* kMemoryDatabase = "MEMORY";

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // Restores the empty piece that getline drops after a final separator. OptionParts needs it to
  // rebuild a value that ends in a colon.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// Advances the caller's index onto the value, so its loop continues behind it. An option at the
// very end has no value and is a usage error. The reference returned points into args.
const std::string& ValueAfter(const Args& args, size_t& i) {
  if (i + 1 >= args.size()) throw UsageError();
  return args[++i];
}

// The parts after the first `fixed` ones, with a value that holds ":" put
// back together: a part that names no option continues the one before it.
std::vector<std::string> OptionParts(const std::vector<std::string>& parts, size_t fixed,
                                     const std::vector<std::string>& option_names) {
  // "t:TIME:default=10:20:30" arrives as five parts; the last two name no option, so they are
  // joined on again and the single option "default=10:20:30" results. A trailing colon survives
  // too, since its empty part adds just ":".
  std::vector<std::string> options;
  for (size_t i = fixed; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    // Without "=" the whole part is the name, which is how plain flags such as "required" are
    // recognized. A piece of a value that happens to read as an option name therefore starts a new
    // option.
    const std::string name = part.substr(0, part.find('='));
    bool known = false;
    for (const std::string& option : option_names) known = known || name == option;
    if (!known) {
      // There is no earlier option to continue, so the first extra part has to be a known one.
      if (options.empty()) throw UsageError();
      options.back() += ":" + part;
      continue;
    }
    options.push_back(part);
  }
  return options;
}

// Cuts at the first "=", so "default=a=b" gives "a=b". Text without "=" comes back whole, because
// npos + 1 wraps around to 0.
std::string OptionValue(const std::string& option) { return option.substr(option.find('=') + 1); }

// Sets the name, type, size, required flag and the three values of the definition, resetting what
// the text does not mention. FieldNo is left alone, which the --modify option of Restructure has
// to allow for.
void FillField(roz::TABSAdvFieldDef& field, const std::string& text) {
  const std::vector<std::string> parts = Split(text, ':');
  if (parts.size() < 2 || parts[0].empty()) throw UsageError();
  field.Name = EngineArg(parts[0]);
  std::string type = parts[1];
  field.Size = 0;
  const size_t open = type.find('(');
  if (open != std::string::npos) {
    if (type.back() != ')') throw UsageError();
    // Takes the digits between the parentheses: for "CHAR(10)" open is 4 and the size is 8, so 8 -
    // 4 - 2 = 2 characters remain. A type without parentheses keeps the size 0 set above.
    field.Size = static_cast<int32_t>(ParseInteger(type.substr(open + 1, type.size() - open - 2)));
    type = type.substr(0, open);
  }
  field.DataType = roz::SQLTypeNameToAdvancedType(type);
  if (field.DataType == roz::atUnknown) throw UsageError();
  field.Required = false;
  // Emptied first so that a limit or default not named in the text cannot linger from earlier use
  // of the definition.
  field.DefaultValue.Clear(roz::btUnknown);
  field.MinValue.Clear(roz::btUnknown);
  field.MaxValue.Clear(roz::btUnknown);
  for (const std::string& option : OptionParts(parts, 2, {"required", "default", "min", "max"})) {
    if (option == "required") {
      field.Required = true;
    } else if (option.starts_with("default=")) {
      // Default and limits are handed over as text whatever the field's type is; no conversion to
      // that type is made here.
      field.DefaultValue.SetAsString(EngineArg(OptionValue(option)));
    } else if (option.starts_with("min=")) {
      field.MinValue.SetAsString(EngineArg(OptionValue(option)));
    } else if (option.starts_with("max=")) {
      field.MaxValue.SetAsString(EngineArg(OptionValue(option)));
    } else {
      // Reached by a known name in the wrong shape: "default" without "=", or "required=x", passes
      // OptionParts but matches none of the branches above.
      throw UsageError();
    }
  }
}

// An index as parsed, before it goes to a definition or to AddIndex. The field lists stay single
// strings with their separators, because both takers accept them in that form.
struct IndexSpec {
  std::string Name;
  std::string Fields;
  std::string DescFields;
  std::string CaseInsFields;
  std::string Limits;
  platform::IndexOptions Options = 0;
};

// An empty name or field list is taken as written when `allow_empty`, for
// the operation to refuse.
IndexSpec ParseIndex(const std::string& text, bool allow_empty = false) {
  // Splits at every colon and does not rejoin parts as FillField does, so no index option can hold
  // a colon in its value.
  const std::vector<std::string> parts = Split(text, ':');
  if (parts.size() < 2 || (!allow_empty && (parts[0].empty() || parts[1].empty()))) throw UsageError();
  IndexSpec index{EngineArg(parts[0]), EngineArg(parts[1]), {}, {}, {}, 0};
  for (size_t i = 2; i < parts.size(); ++i) {
    const std::string& option = parts[i];
    if (option == "primary") {
      index.Options |= platform::ixPrimary;
    } else if (option == "unique") {
      index.Options |= platform::ixUnique;
    } else if (option == "desc") {
      // The bare word sets a flag for the whole index, while "desc=" further down names the fields
      // it applies to. The same pair exists for "nocase", and both forms may be given together.
      index.Options |= platform::ixDescending;
    } else if (option == "nocase") {
      index.Options |= platform::ixCaseInsensitive;
    } else if (option.starts_with("desc=")) {
      index.DescFields = EngineArg(OptionValue(option));
    } else if (option.starts_with("nocase=")) {
      index.CaseInsFields = EngineArg(OptionValue(option));
    } else if (option.starts_with("limits=")) {
      index.Limits = OptionValue(option);
    } else {
      throw UsageError();
    }
  }
  return index;
}

// The runtime and the database component of one command, the file made
// when it is missing.
class ProbeDatabase {
 public:
  // Names and file are set before the file is made or opened, since both steps work from them.
  // Without create_missing a missing file is left for Open to deal with.
  explicit ProbeDatabase(const std::string& file, bool create_missing = false) {
    database_ = std::make_unique<roz::TABSDatabase>();
    database_->SetName(kComponentName);
    database_->SetDatabaseName(kComponentName);
    database_->SetDatabaseFileName(file);
    if (create_missing && !std::filesystem::exists(file)) database_->CreateDatabase();
    database_->Open();
  }
  // Tables are released before the databases they refer to by name, and the databases before the
  // runtime, which goes last as the first declared member.
  ~ProbeDatabase() {
    tables_.clear();
    other_.reset();
    database_.reset();
  }
  ProbeDatabase(const ProbeDatabase&) = delete;
  ProbeDatabase& operator=(const ProbeDatabase&) = delete;

  roz::TABSDatabase& Database() { return *database_; }

  // Makes a new, closed component at each call, even for a name used before. Each is owned through
  // unique_ptr, so references returned earlier stay valid as the list grows.
  roz::TABSTable& Table(const std::string& name, const std::string& database = kComponentName) {
    auto table = std::make_unique<roz::TABSTable>();
    table->SetDatabaseName(database);
    table->SetTableName(name);
    tables_.push_back(std::move(table));
    return *tables_.back();
  }
  // A second component on another file, for reading a copy.
  void OpenOther(const std::string& file, const std::string& password) {
    // The component is stored before it is opened, so if Open throws it stays owned here and the
    // destructor still clears it. The password has to be set ahead of Open.
    other_ = std::make_unique<roz::TABSDatabase>();
    other_->SetDatabaseName(kOtherComponentName);
    other_->SetDatabaseFileName(file);
    other_->SetPassword(password);
    other_->Open();
  }

 private:
  // Declared first so that it is constructed before the components and outlives them.
  roz::TABSEngineRuntime runtime_;
  std::unique_ptr<roz::TABSDatabase> database_;
  std::unique_ptr<roz::TABSDatabase> other_;
  std::vector<std::unique_ptr<roz::TABSTable>> tables_;
};

// The first SQL name of a declared type.
std::string_view DeclaredTypeName(roz::TABSAdvancedType type) {
  // The first row that matches decides, so a type with several SQL names prints the same one each
  // time.
  for (const roz::TSQLFieldType& row : roz::kSQLFieldTypes) {
    if (row.AdvancedType == type) return row.Name;
  }
  return "UNKNOWN";
}

std::string ValueText(const roz::TABSVariant& value) {
  if (value.IsNull()) return "-";
  return EscapedText(EngineText(value.GetAsString()));
}

// For definition texts, where empty means that nothing was set; the dash keeps the printed line at
// a fixed number of columns.
std::string OrDash(const std::string& engine_text) {
  return engine_text.empty() ? "-" : EscapedText(EngineText(engine_text));
}

std::string ConstraintKindName(uint8_t kind) {
  switch (kind) {
    case roz::kConstraintPrimary: return "primary";
    case roz::kConstraintUnique: return "unique";
    case roz::kConstraintNotNull: return "notnull";
    case roz::kConstraintCheck: return "check";
    // A kind outside the list is printed by number, for example "kind9", so it shows up in the
    // output without stopping the command.
    default: return "kind" + std::to_string(kind);
  }
}

// Opens the table and prints its definitions.
void PrintDefs(roz::TABSTable& table) {
  // Expects a closed table and closes it again. Everything is read in between, including the
  // constraints, which are taken from the open table's cursor.
  table.Open();
  for (int32_t i = 0; i < table.AdvFieldDefs.Count(); ++i) {
    const roz::TABSAdvFieldDef& field = table.AdvFieldDefs.Items(i);
    std::cout << "field " << EngineText(field.Name) << ' ' << DeclaredTypeName(field.DataType) << ' ' << field.Size
              << " required=" << (field.Required ? 1 : 0) << " default=" << ValueText(field.DefaultValue)
              << " min=" << ValueText(field.MinValue) << " max=" << ValueText(field.MaxValue) << '\n';
  }
  for (int32_t i = 0; i < table.AdvIndexDefs.Count(); ++i) {
    const roz::TABSAdvIndexDef& index = table.AdvIndexDefs.Items(i);
    // Primary is tested first, so an index that carries both flags is printed as primary.
    const char* kind = (index.Options & platform::ixPrimary) != 0  ? "primary"
                       : (index.Options & platform::ixUnique) != 0 ? "unique"
                                                                   : "plain";
    std::cout << "index " << EngineText(index.Name) << " fields=" << EngineText(index.Fields)
              << " desc=" << OrDash(index.DescFields) << " nocase=" << OrDash(index.CaseInsFields)
              << " limits=" << OrDash(index.KeyLengthLimits) << ' ' << kind << '\n';
  }
  const roz::TABSConstraintDefs& constraints = table.Cursor()->ConstraintDefs;
  for (int32_t i = 0; i < constraints.GetCount(); ++i) {
    const roz::TABSConstraintDef& constraint = constraints.GetItem(i);
    std::cout << "constraint " << ConstraintKindName(constraint.ConstraintKind) << ' '
              << EngineText(constraint.Name().str()) << '\n';
  }
  table.Close();
}

// Prints one output line for each line of the log and drops blank ones. For "a\r\n\r\nb" the
// starts are 0, 3 and 5: "a" is printed, the empty line at 3 is skipped, and "b" follows.
void PrintLog(const std::string& log) {
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find("\r\n", start);
    // The last line may lack a line break. It then ends at the end of the text, and the step of 2
    // puts start past the size, which ends the loop.
    if (end == std::string::npos) end = log.size();
    if (end > start) std::cout << "log " << EscapedText(log.substr(start, end - start)) << '\n';
    start = end + 2;
  }
}

// The record count of a table, "-" when it does not exist.
std::string CountOf(roz::TABSTable& table) {
  // Existence is tested first so that a missing table gives a dash where opening it could fail.
  // The table must be closed on entry and is closed again on return.
  if (!table.Exists()) return "-";
  table.Open();
  const std::string count = std::to_string(table.RecordCount());
  table.Close();
  return count;
}

// Collects the arguments, builds the definitions directly in the component, creates the table, and
// prints what a second component reads back. The printed definitions are thus those of the created
// table and not an echo of the arguments.
int Create(const Args& args) {
  std::vector<std::string> fields;
  std::vector<std::string> indexes;
  std::vector<std::string> positional;
  bool memory = false;
  bool temporary = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--index") {
      indexes.push_back(ValueAfter(args, i));
    } else if (args[i] == "--memory") {
      memory = true;
    } else if (args[i] == "--temporary") {
      temporary = true;
    } else if (args[i].starts_with("--")) {
      throw UsageError();
    } else {
      positional.push_back(args[i]);
    }
  }
  // At least a file, a table and one field are required, and a table can be placed in memory or in
  // the temporary database but not in both.
  if (positional.size() < 3 || (memory && temporary)) throw UsageError();
  ProbeDatabase probe_database(positional[0], true);
  roz::TABSTable& table = probe_database.Table(positional[1]);
  // The placement is chosen before the definitions are filled and the table is created.
  if (memory) table.SetInMemory(true);
  if (temporary) table.UseTemporaryDatabase(true);
  for (size_t i = 2; i < positional.size(); ++i) FillField(table.AdvFieldDefs.Add(), positional[i]);
  for (const std::string& text : indexes) {
    const IndexSpec spec = ParseIndex(text);
    roz::TABSAdvIndexDef& index = table.AdvIndexDefs.Add();
    index.Name = spec.Name;
    index.Fields = spec.Fields;
    index.DescFields = spec.DescFields;
    index.CaseInsFields = spec.CaseInsFields;
    index.KeyLengthLimits = spec.Limits;
    index.Options = spec.Options;
  }
  table.CreateTable();
  std::cout << "created " << positional[1] << '\n';
  // Uses the database name that the first component now reports and repeats the placement option,
  // so that it looks for the table where it was created.
  roz::TABSTable& check = probe_database.Table(positional[1], table.DatabaseName());
  if (temporary) check.UseTemporaryDatabase(true);
  if (memory) check.SetInMemory(true);
  PrintDefs(check);
  return 0;
}

int Defs(const Args& args) {
  if (args.size() != 2) throw UsageError();
  ProbeDatabase probe_database(args[0]);
  PrintDefs(probe_database.Table(args[1]));
  return 0;
}

// Edits the component's layout option by option, runs the restructuring once, then lists every
// table of the database with its row count, so a table left over or lost shows as well as changed
// data.
int Restructure(const Args& args) {
  if (args.size() < 2) throw UsageError();
  ProbeDatabase probe_database(args[0]);
  roz::TABSTable& table = probe_database.Table(args[1]);
  table.UpdateIndexDefs();
  // A reference, so the edits below go straight into the layout that RestructureTable uses. They
  // apply in command line order: after "--rename a=b" a later option has to call the field b.
  roz::TABSAdvFieldDefs& layout = table.RestructureFieldDefs;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& option = args[i];
    // Every option here takes a value, so it is fetched before the option is told apart.
    const std::string& value = ValueAfter(args, i);
    if (option == "--add") {
      FillField(layout.Add(), value);
    } else if (option == "--drop") {
      layout.DeleteByName(EngineArg(value));
    } else if (option == "--rename") {
      const size_t equals = value.find('=');
      if (equals == std::string::npos) throw UsageError();
      // For an absent field DeleteByName is called to raise the engine's own error. It has to
      // throw in that case, because the line after it uses the pointer.
      roz::TABSAdvFieldDef* field = layout.FindByName(EngineArg(value.substr(0, equals)));
      if (field == nullptr) layout.DeleteByName(EngineArg(value.substr(0, equals)));  // its "not found"
      field->Name = EngineArg(value.substr(equals + 1));
    } else if (option == "--modify") {
      roz::TABSAdvFieldDef replacement;
      FillField(replacement, value);
      roz::TABSAdvFieldDef* field = layout.FindByName(replacement.Name);
      if (field == nullptr) layout.DeleteByName(replacement.Name);
      // The replacement is built from text alone and does not know the field's number. The number
      // is saved and put back around Assign, so the field keeps its link to the existing column.
      const int32_t field_no = field->FieldNo;
      field->Assign(replacement);
      field->FieldNo = field_no;
    } else {
      throw UsageError();
    }
  }
  std::string log;
  // A false result is printed with the log and the command still returns 0; the outcome is to be
  // read from the output, not from the exit code.
  const bool result = table.RestructureTable(log);
  std::cout << "result " << (result ? "true" : "false") << '\n';
  PrintLog(log);
  std::vector<std::string> names;
  probe_database.Database().GetTablesList(names);
  for (const std::string& name : names) {
    std::cout << "table " << name << ' ' << CountOf(probe_database.Table(name)) << '\n';
  }
  return 0;
}

// Runs the copy, then counts the rows of the new table at its destination, so the printed count is
// independent of the result that CopyTable returned.
int Copy(const Args& args) {
  std::vector<std::string> positional;
  std::string to;
  std::string password;
  bool overwrite = false;
  bool ignore_errors = false;
  bool copy_indexes = true;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--to") {
      to = ValueAfter(args, i);
    } else if (args[i] == "--password") {
      password = ValueAfter(args, i);
    } else if (args[i] == "--overwrite") {
      overwrite = true;
    } else if (args[i] == "--ignore-errors") {
      ignore_errors = true;
    } else if (args[i] == "--no-indexes") {
      copy_indexes = false;
    } else if (args[i].starts_with("--")) {
      throw UsageError();
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 3) throw UsageError();
  ProbeDatabase probe_database(positional[0]);
  roz::TABSTable& table = probe_database.Table(positional[1]);
  std::string log;
  bool go_on = true;
  const bool result =
      table.CopyTable(positional[2], log, go_on, to, password, ignore_errors, overwrite, copy_indexes, 0, 100);
  std::cout << "result " << (result ? "true" : "false") << '\n';
  PrintLog(log);
  // The count looks in the place the copy was sent to: the source database without --to, the
  // memory database for that name, otherwise the second file through a component of its own.
  std::string database = kComponentName;
  if (platform::SameName(to, kMemoryDatabase)) {
    database = kMemoryDatabase;
  } else if (!to.empty()) {
    // A destination that cannot be opened prints a dash for the count, as a missing table does.
    // That is an expected outcome after a failed copy, so the command still returns 0.
    try {
      probe_database.OpenOther(to, password);
      database = kOtherComponentName;
    } catch (...) {
      std::cout << "count -\n";
      return 0;
    }
  }
  std::cout << "count " << CountOf(probe_database.Table(positional[2], database)) << '\n';
  return 0;
}

// Checks the operation and its argument count first, then runs it either directly or inside a
// transaction that is rolled back afterwards in all cases.
int Operation(const Args& args) {
  if (args.size() < 3) throw UsageError();
  size_t next = 2;
  // With "f t --in-transaction rename x", next goes from 2 to 3 past the flag and to 4 past the
  // operation, which leaves "x" alone in rest.
  const bool in_transaction = args[next] == "--in-transaction";
  if (in_transaction) ++next;
  if (next >= args.size()) throw UsageError();
  const std::string operation = args[next++];
  const Args rest(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
  // Called before run, so the operations can index rest without checking it again.
  auto need = [&](size_t count) {
    if (rest.size() != count) throw UsageError();
  };
  ProbeDatabase probe_database(args[0]);
  roz::TABSTable& table = probe_database.Table(args[1]);
  if (operation == "empty" || operation == "delete") {
    need(0);
  } else if (operation == "rename" || operation == "add-index" || operation == "delete-index" ||
             operation == "import") {
    need(1);
  } else if (operation == "rename-field") {
    need(2);
  } else {
    throw UsageError();
  }
  auto run = [&] {
    if (operation == "empty") {
      table.EmptyTable();
    } else if (operation == "delete") {
      table.DeleteTable();
    } else if (operation == "rename") {
      table.RenameTable(rest[0]);
    } else if (operation == "rename-field") {
      table.RenameField(rest[0], rest[1]);
    } else if (operation == "add-index") {
      const IndexSpec spec = ParseIndex(rest[0], true);
      // Key length limits are refused because the AddIndex call below has no argument that carries
      // them.
      if (!spec.Limits.empty()) throw UsageError();
      // ParseIndex has already passed these texts through EngineArg. EngineText turns them back,
      // so AddIndex receives names in the same form as the other operations, which hand over their
      // arguments unconverted.
      table.AddIndex(EngineText(spec.Name), EngineText(spec.Fields), spec.Options, EngineText(spec.DescFields),
                     EngineText(spec.CaseInsFields));
    } else if (operation == "delete-index") {
      table.DeleteIndex(rest[0]);
    } else {
      // Only import reaches this branch, since unknown names were refused above. The source is a
      // table of the same database and is opened before the import reads it.
      roz::TABSTable& source = probe_database.Table(rest[0]);
      source.Open();
      std::string log;
      const bool result = table.ImportTable(source, log);
      std::cout << "result " << (result ? "true" : "false") << '\n';
      PrintLog(log);
      // Leaves without the "ok" line, because an import reports success through its result.
      return;
    }
    std::cout << "ok " << operation << '\n';
  };
  if (!in_transaction) {
    run();
    return 0;
  }
  roz::TABSDatabase& database = probe_database.Database();
  database.StartTransaction();
  // Counts after the rollback and under the original table name, so the line shows whether the
  // operation was undone: after a rename or delete a number is expected, and a dash means the
  // table is gone.
  auto roll_back = [&] {
    database.Rollback();
    std::cout << "rolled-back count=" << CountOf(probe_database.Table(args[1])) << '\n';
  };
  try {
    run();
  } catch (...) {
    // A failing operation is rolled back and counted just like a successful one, then the
    // exception goes on so that the error itself is still reported.
    roll_back();
    throw;
  }
  roll_back();
  return 0;
}

// These objects tie an area and a command name to a usage text and a handler. Nothing else in this
// file calls the handlers, so one without such an object could not be run.
const ProbeCommand kCreate("tablecomp", "create",
                           "tablecomp create <file> <table> <field>... [--index <index>]... [--memory | --temporary]",
                           Create);
const ProbeCommand kDefs("tablecomp", "defs", "tablecomp defs <file> <table>", Defs);
const ProbeCommand kRestructure("tablecomp", "restructure",
                                "tablecomp restructure <file> <table> [--add <field>]... [--drop <name>]... "
                                "[--rename <old>=<new>]... [--modify <field>]...",
                                Restructure);
const ProbeCommand kCopy("tablecomp", "copy",
                         "tablecomp copy <file> <table> <new name> [--to <file2> | --to MEMORY] [--password <p>] "
                         "[--overwrite] [--ignore-errors] [--no-indexes]",
                         Copy);
const ProbeCommand kOperation("tablecomp", "op",
                              "tablecomp op <file> <table> [--in-transaction] <operation> [<args>]", Operation);

}  // namespace
}  // namespace probe
