// SQL text through a query component on a database file, inside one engine
// runtime with the SQL layer registered.
//
//   probe sql run <db-file> [--create] [--password <p>] [--types] [--reads] [--time] [--multi-user <session name>]
//                 [--hold <seconds>] (-e <sql text> | -f <file>)...
//   probe query open <db-file> [--create] [--password <p>] [--live] [--param <name>=<value>]...
//                    (-e <sql text> | -f <file>)
//   probe sql describe <db-file> <table> [--create] [--password <p>] [(-e <sql text> | -f <file>)...]
//   probe query exec <db-file> [--create] [--password <p>] [--param <name>=<value>]... (-e <sql text> | -f <file>)
//
// The file name ":memory:" is the shared in-memory database "MEMORY". A
// result prints as result_printer.h says; a text whose last command gives
// no rows prints "ok <RowsAffected>". A parameter value is TYPE:text or
// NULL:TYPE; a name the text has no marker for is appended, so that "?"
// marks take values by position.
//
// sql run takes several texts and runs them in order through one database
// and one query, each printing its result, "ok <RowsAffected>" or its error
// line; an error does not stop the run, and the exit status is 1 when any
// text failed. --types gives each header column as <name>:<TYPE>, sized
// types as <name>:<TYPE>(<size>). --reads prints "reads <n>" after each
// text: the rows it read from the file's tables; --time prints "time <ms>"
// after each text: how long it took to run and print, without the start
// of the process and the opening of the database. --multi-user opens the database in
// multi-user mode under that session name; --hold prints "holding" after
// the last text and keeps the database (and an open transaction with its
// locks) for that many seconds before closing it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/values/data_types.h"
#include "engine/core/values/variant.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/errors/engine_error.h"
#include "engine/datasets/errors/error_description.h"
#include "engine/datasets/session/session.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/query/query.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/sql_startup.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/table/database_data.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/os/errors.h"
#include "platform/text/code_page.h"
#include "tests/probe/probe.h"
#include "tests/probe/result_printer.h"
#include "tests/probe/typed_value.h"

namespace probe {
namespace {

constexpr const char* kComponentName = "PROBE";
constexpr int32_t kNoCursorCode = 20001;

struct Options {
  std::string File;
  bool Create = false;
  std::string Password;
  bool Live = false;
  std::vector<std::pair<std::string, std::string>> Params;
  std::vector<std::string> Texts;
  bool Types = false;
  bool Reads = false;
  bool Time = false;
  std::optional<std::string> Session;
  int64_t HoldSeconds = -1;
};

// What sql run takes besides the options every command shares.
struct RunOptions {
  bool Several = false;
  bool Types = false;
  bool MultiUser = false;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError();
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Options ParseOptions(const Args& args, bool with_live, bool with_params, RunOptions run = {}) {
  Options options;
  std::vector<std::string> positional;
  auto value_after = [&](size_t& i) -> const std::string& {
    if (i + 1 >= args.size()) throw UsageError();
    return args[++i];
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--create") {
      options.Create = true;
    } else if (arg == "--password") {
      options.Password = value_after(i);
    } else if (arg == "--live" && with_live) {
      options.Live = true;
    } else if (arg == "--param" && with_params) {
      const std::string& param = value_after(i);
      const size_t equals = param.find('=');
      if (equals == std::string::npos || equals == 0) throw UsageError();
      options.Params.emplace_back(param.substr(0, equals), param.substr(equals + 1));
    } else if (arg == "--types" && run.Types) {
      options.Types = true;
    } else if (arg == "--reads" && run.Types) {
      options.Reads = true;
    } else if (arg == "--time" && run.Types) {
      options.Time = true;
    } else if (arg == "--multi-user" && run.MultiUser) {
      options.Session = value_after(i);
    } else if (arg == "--hold" && run.MultiUser) {
      options.HoldSeconds = ParseInteger(value_after(i));
      if (options.HoldSeconds < 0) throw UsageError();
    } else if (arg == "-e" || arg == "-f") {
      if (!options.Texts.empty() && !run.Several) throw UsageError();
      options.Texts.push_back(arg == "-e" ? value_after(i) : ReadFile(value_after(i)));
    } else if (arg.starts_with("-")) {
      throw UsageError();
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 1 || options.Texts.empty()) throw UsageError();
  options.File = positional[0];
  return options;
}

// "TYPE:text" or "NULL:TYPE" into a parameter: its data type, and its value
// unless null.
void SetParam(platform::Param& param, const std::string& typed) {
  roz::TABSVariant value;
  ParseTypedValue(typed, value);
  const std::string type_name = typed.starts_with("NULL:") ? typed.substr(5) : typed.substr(0, typed.find(':'));
  const platform::FieldType type = roz::AdvancedTypeToFieldType(roz::SQLTypeNameToAdvancedType(type_name));
  if (type == platform::ftUnknown) throw UsageError();
  param.SetDataType(type);
  if (value.IsNull()) {
    param.Clear();
  } else if (value.IsBlob()) {
    param.SetValue(platform::Variant::String(
        std::string(static_cast<const char*>(value.Data()), static_cast<size_t>(value.DataSize()))));
  } else {
    param.SetValue(value.GetAsVariant());
  }
}

size_t TempTableCount() {
  std::vector<std::string> names;
  roz::TABSEngineRuntime::Engine().Registry().TemporaryDatabase()->GetTablesList(names);
  return names.size();
}

// The runtime, the database component and the query of one command.
class ProbeQuery {
 public:
  explicit ProbeQuery(const Options& options) : runtime_(Registered()) {
    if (options.Session) {
      session_ = std::make_unique<roz::TABSSession>();
      session_->SetSessionName(*options.Session);
    }
    query_ = std::make_unique<roz::TABSQuery>();
    if (options.File == ":memory:") {
      query_->SetDatabaseName("MEMORY");
    } else {
      database_ = std::make_unique<roz::TABSDatabase>();
      database_->SetName(kComponentName);
      database_->SetDatabaseName(kComponentName);
      database_->SetDatabaseFileName(options.File);
      database_->SetPassword(options.Password);
      if (options.Session) {
        database_->SetMultiUser(true);
        database_->SetSessionName(*options.Session);
        database_->SetSession(true);
      }
      if (options.Create && !std::filesystem::exists(options.File)) database_->CreateDatabase();
      database_->Open();
      query_->SetDatabaseName(kComponentName);
    }
    if (options.Session) query_->SetSessionName(*options.Session);
    query_->SetRequestLive(options.Live);
    query_->SQL().SetText(options.Texts.front());
    for (const auto& [name, value] : options.Params) {
      platform::Param* param = query_->Params().FindParam(name);
      SetParam(param != nullptr ? *param : query_->Params().Add(name), value);
    }
  }
  ~ProbeQuery() {
    query_.reset();
    database_.reset();
    session_.reset();
  }
  ProbeQuery(const ProbeQuery&) = delete;
  ProbeQuery& operator=(const ProbeQuery&) = delete;

  roz::TABSQuery& Query() { return *query_; }

  // Opens the query; false, with "ok <RowsAffected>" printed, when the text
  // ran and its last command gave no rows.
  bool Open() {
    try {
      query_->Open();
    } catch (const roz::EABSException& error) {
      if (error.NativeError() != kNoCursorCode) throw;
      std::cout << "ok " << query_->RowsAffected() << '\n';
      return false;
    }
    return true;
  }

 private:
  static roz::TABSLocalEngineOptions Registered() {
    roz::RegisterSQLLayer();
    return {};
  }

  roz::TABSEngineRuntime runtime_;
  std::unique_ptr<roz::TABSSession> session_;
  std::unique_ptr<roz::TABSDatabase> database_;
  std::unique_ptr<roz::TABSQuery> query_;
};

// <name>:<TYPE>, with (<size>) for the sized types.
std::string TypedColumnName(roz::TABSQuery& query, int32_t i) {
  const platform::Field& field = query.Fields(i);
  std::string text = field.FieldName();
  const roz::TABSLocalCursor* cursor = query.Cursor();
  const int32_t index = field.FieldNo() - 1;
  if (cursor == nullptr || index < 0 || index >= cursor->VisibleFieldDefs.GetCount()) return text;
  const roz::TABSFieldDef& def = cursor->VisibleFieldDefs.GetItem(index);
  text += ':';
  text += roz::AdvancedTypeName(def.AdvancedFieldType);
  switch (def.AdvancedFieldType) {
    case roz::atChar:
    case roz::atString:
    case roz::atWideChar:
    case roz::atWideString:
    case roz::atBytes:
    case roz::atVarBytes: text += "(" + std::to_string(def.FieldSize) + ")"; break;
    default: break;
  }
  return text;
}

void PrintTypedResult(roz::TABSQuery& query) {
  for (int32_t i = 0; i < query.FieldCount(); ++i) std::cout << (i > 0 ? "\t" : "") << TypedColumnName(query, i);
  std::cout << '\n';
  int64_t rows = 0;
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
    for (int32_t i = 0; i < query.FieldCount(); ++i) std::cout << (i > 0 ? "\t" : "") << ResultValueText(query, i);
    std::cout << '\n';
    ++rows;
  }
  std::cout << "rows " << rows << '\n';
}

// One text of sql run; false, with the error line printed as the probe
// prints an error, when it failed.
bool RunText(ProbeQuery& probe_query, const std::string& text, bool types) {
  roz::TABSQuery& query = probe_query.Query();
  try {
    query.Close();
    query.SQL().SetText(text);
    if (probe_query.Open()) {
      if (types) {
        PrintTypedResult(query);
      } else {
        PrintResult(query);
      }
    }
    return true;
  } catch (const std::exception& error) {
    const roz::ErrorText described = roz::DescribeError(error);
    std::cout << "error " << described.code << ' ' << described.message << '\n';
  }
  return false;
}

int SqlRun(const Args& args) {
  const Options options =
      ParseOptions(args, false, false, {.Several = true, .Types = true, .MultiUser = true});
  ProbeQuery probe_query(options);
  bool failed = false;
  for (const std::string& text : options.Texts) {
    const int64_t reads_before = roz::DiskRecordsRead();
    const auto started = std::chrono::steady_clock::now();
    failed = !RunText(probe_query, text, options.Types) || failed;
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    if (options.Reads) std::cout << "reads " << roz::DiskRecordsRead() - reads_before << '\n';
    if (options.Time) std::cout << "time " << std::fixed << std::setprecision(1) << took.count() << '\n';
  }
  if (options.HoldSeconds >= 0) {
    std::cout << "holding" << std::endl;
    std::this_thread::sleep_for(std::chrono::seconds(options.HoldSeconds));
  }
  return failed ? 1 : 0;
}

int QueryOpen(const Args& args) {
  ProbeQuery probe_query(ParseOptions(args, true, true));
  roz::TABSQuery& query = probe_query.Query();
  if (probe_query.Open()) {
    std::cout << (query.ReadOnly() ? "read-only" : "live") << '\n';
    PrintResult(query);
    query.Close();
  }
  std::cout << "closed rowsaffected " << query.RowsAffected() << " temp " << TempTableCount() << '\n';
  return 0;
}

int QueryExec(const Args& args) {
  ProbeQuery probe_query(ParseOptions(args, false, true));
  roz::TABSQuery& query = probe_query.Query();
  query.ExecSQL();
  std::cout << "ok " << query.RowsAffected() << " temp " << TempTableCount() << '\n';
  return 0;
}

// "a;b" of the names.
std::string JoinedNames(const std::string& list) {
  std::string text;
  for (char c : list) text += c == ',' ? ';' : c;
  return EngineText(text);
}

// The structure of one table, after the texts when any are given: a field
// line per field in field order, an index line per index in the table's
// order, and the record count.
int SqlDescribe(const Args& args) {
  if (args.size() < 2 || args[1].starts_with("-")) throw UsageError();
  Args rest(args);
  const std::string table_name = rest[1];
  rest.erase(rest.begin() + 1);
  bool has_text = false;
  for (const std::string& arg : rest) has_text = has_text || arg == "-e" || arg == "-f";
  if (!has_text) rest.insert(rest.end(), {"-e", ""});
  const Options options = ParseOptions(rest, false, false, {.Several = true});
  ProbeQuery probe_query(options);
  roz::TABSQuery& query = probe_query.Query();
  for (const std::string& text : options.Texts) {
    if (text.empty()) continue;
    query.Close();
    query.SQL().SetText(text);
    if (probe_query.Open()) PrintResult(query);
  }
  query.Close();

  roz::TABSTable table;
  table.SetDatabaseName(probe_query.Query().DatabaseName());
  table.SetTableName(table_name);
  table.Open();
  for (int32_t i = 0; i < table.AdvFieldDefs.Count(); ++i) {
    const roz::TABSAdvFieldDef& field = table.AdvFieldDefs.Items(i);
    std::string type(roz::AdvancedTypeName(field.DataType));
    if (roz::IsSizedAdvancedType(field.DataType)) type += "(" + std::to_string(field.Size) + ")";
    const std::string default_text = field.DefaultValue.IsNull() ? "-" : EngineText(field.DefaultValue.GetAsString());
    std::cout << "field\t" << EngineText(field.Name) << '\t' << type << '\t' << (field.Required ? "notnull" : "null")
              << '\t' << default_text << '\n';
  }
  for (int32_t i = 0; i < table.AdvIndexDefs.Count(); ++i) {
    const roz::TABSAdvIndexDef& index = table.AdvIndexDefs.Items(i);
    std::vector<std::string> flags;
    if ((index.Options & platform::ixPrimary) != 0) flags.emplace_back("primary");
    if ((index.Options & platform::ixUnique) != 0) flags.emplace_back("unique");
    if (!index.DescFields.empty()) flags.push_back("desc=" + JoinedNames(index.DescFields));
    if (!index.CaseInsFields.empty()) flags.push_back("nocase=" + JoinedNames(index.CaseInsFields));
    std::string flag_text;
    for (const std::string& flag : flags) flag_text += (flag_text.empty() ? "" : ",") + flag;
    std::cout << "index\t" << EngineText(index.Name) << '\t' << JoinedNames(index.Fields) << '\t'
              << (flag_text.empty() ? "-" : flag_text) << '\n';
  }
  std::cout << "rows\t" << table.RecordCount() << '\n';
  table.Close();
  return 0;
}

const ProbeCommand kSqlDescribe("sql", "describe",
                                "<db-file> <table> [--create] [--password <p>] [(-e <sql text> | -f <file>)...]",
                                SqlDescribe);
const ProbeCommand kSqlRun("sql", "run",
                           "<db-file> [--create] [--password <p>] [--types] [--reads] [--time] [--multi-user <session name>] "
                           "[--hold <seconds>] (-e <sql text> | -f <file>)...",
                           SqlRun);
const ProbeCommand kQueryOpen("query", "open",
                              "<db-file> [--create] [--password <p>] [--live] "
                              "[--param <name>=<TYPE:text|NULL:TYPE>]... (-e <sql text> | -f <file>)",
                              QueryOpen);
const ProbeCommand kQueryExec("query", "exec",
                              "<db-file> [--create] [--password <p>] [--param <name>=<TYPE:text|NULL:TYPE>]... "
                              "(-e <sql text> | -f <file>)",
                              QueryExec);

}  // namespace
}  // namespace probe
