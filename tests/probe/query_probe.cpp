// SQL text through a query component on a database file, inside one engine
// runtime with the SQL layer registered.
//
//   probe sql run <db-file> [--create] [--password <p>] (-e <sql text> | -f <file>)
//   probe query open <db-file> [--create] [--password <p>] [--live] [--param <name>=<value>]...
//                    (-e <sql text> | -f <file>)
//   probe sql describe <db-file> <table> [--create] [--password <p>] [-e <sql text> | -f <file>]
//   probe query exec <db-file> [--create] [--password <p>] [--param <name>=<value>]... (-e <sql text> | -f <file>)
//
// The file name ":memory:" is the shared in-memory database "MEMORY". A
// result prints as result_printer.h says; a text whose last command gives
// no rows prints "ok <RowsAffected>". A parameter value is TYPE:text or
// NULL:TYPE; a name the text has no marker for is appended, so that "?"
// marks take values by position.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/values/data_types.h"
#include "engine/core/values/variant.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/query/query.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/sql_startup.h"
#include "engine/storage/table/database_data.h"
#include "platform/db/params.h"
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
  std::string Text;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError();
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Options ParseOptions(const Args& args, bool with_live, bool with_params) {
  Options options;
  std::optional<std::string> text;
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
    } else if (arg == "-e" || arg == "-f") {
      if (text) throw UsageError();
      text = arg == "-e" ? value_after(i) : ReadFile(value_after(i));
    } else if (arg.starts_with("-")) {
      throw UsageError();
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 1 || !text) throw UsageError();
  options.File = positional[0];
  options.Text = std::move(*text);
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
    query_ = std::make_unique<roz::TABSQuery>();
    if (options.File == ":memory:") {
      query_->SetDatabaseName("MEMORY");
    } else {
      database_ = std::make_unique<roz::TABSDatabase>();
      database_->SetName(kComponentName);
      database_->SetDatabaseName(kComponentName);
      database_->SetDatabaseFileName(options.File);
      database_->SetPassword(options.Password);
      if (options.Create && !std::filesystem::exists(options.File)) database_->CreateDatabase();
      database_->Open();
      query_->SetDatabaseName(kComponentName);
    }
    query_->SetRequestLive(options.Live);
    query_->SQL().SetText(options.Text);
    for (const auto& [name, value] : options.Params) {
      platform::Param* param = query_->Params().FindParam(name);
      SetParam(param != nullptr ? *param : query_->Params().Add(name), value);
    }
  }
  ~ProbeQuery() {
    query_.reset();
    database_.reset();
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
  std::unique_ptr<roz::TABSDatabase> database_;
  std::unique_ptr<roz::TABSQuery> query_;
};

int SqlRun(const Args& args) {
  ProbeQuery probe_query(ParseOptions(args, false, false));
  if (probe_query.Open()) PrintResult(probe_query.Query());
  return 0;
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
  const Options options = ParseOptions(rest, false, false);
  ProbeQuery probe_query(options);
  if (!options.Text.empty() && probe_query.Open()) PrintResult(probe_query.Query());
  probe_query.Query().Close();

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
                                "<db-file> <table> [--create] [--password <p>] [-e <sql text> | -f <file>]",
                                SqlDescribe);
const ProbeCommand kSqlRun("sql", "run", "<db-file> [--create] [--password <p>] (-e <sql text> | -f <file>)", SqlRun);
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
