/*
 * Runs SQL on one shared database through a fixed set of queries, one per role, and refuses input
 * the database could not keep as given. Open and Exec both go through Prepare, which screens the
 * texts, sets the statement, binds its markers and checks widths before anything runs. Those
 * checks look up tables and columns in a catalogue that is read on first use and kept until a
 * structure statement, Connect or Disconnect drops it. Connect names and opens the file the
 * queries work on. Transaction groups changes that must stand or fall together.
 */
#include "app/data/data_module.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "app/data/app_error.h"
#include "app/data/consume_tables.h"
#include "app/data/field_captions.h"
#include "app/data/savable_text.h"
#include "app/data/statement_scan.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/query/query.h"
#include "platform/db/field.h"
#include "platform/db/names.h"
#include "platform/db/params.h"
#include "platform/text/code_page.h"

namespace app {

namespace data_module {

// Set as the constructor's last step, so a constructor that throws leaves it null and another
// module can still be created.
DataModule* current = nullptr;

template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

void Bind(platform::Param& param, const SqlValue& value) {
  std::visit(Overloaded{
                 [&](const std::string& text) { param.SetAsString(text); },
                 [&](int64_t number) {
                   // A number that fits 32 bits is bound as a plain integer, a wider one as a
                   // large integer: 2147483647 takes the first branch, 2147483648 the second.
                   if (number >= INT32_MIN && number <= INT32_MAX) {
                     param.SetAsInteger(static_cast<int32_t>(number));
                   } else {
                     param.SetAsLargeInt(number);
                   }
                 },
                 [&](long double number) { param.SetAsFloat(static_cast<double>(number)); },
                 [&](const SqlDate& date) { param.SetAsDate(date.value); },
                 [&](const SqlNull& null) {
                   // A NULL has no value to tell its type from, so the caller's SqlNull supplies
                   // it.
                   param.SetDataType(null.type);
                   param.Clear();
                 },
             },
             value);
}

const SqlParam* FindValue(const SqlParams& params, std::string_view name) {
  for (const SqlParam& param : params) {
    if (platform::SameName(param.name, name)) return &param;
  }
  return nullptr;
}

bool IsEightBitText(platform::FieldType type) { return type == platform::ftString || type == platform::ftFixedChar; }

}  // namespace data_module

DataModule::DataModule() {
  if (data_module::current != nullptr) throw AppError("A data module exists already");
  database_ = std::make_unique<roz::TABSDatabase>();
  database_->SetName(kDatabaseName);
  database_->SetDatabaseName(kDatabaseName);
  database_->SetExclusive(false);
  database_->SetMultiUser(false);
  database_->SetMaxConnections(kMaxConnections);
  database_->SetPassword("");
  for (auto& query : queries_) {
    query = std::make_unique<roz::TABSQuery>();
    query->SetDatabaseName(kDatabaseName);
    query->SetRequestLive(false);
  }
  catalogue_query_ = std::make_unique<roz::TABSQuery>();
  catalogue_query_->SetDatabaseName(kDatabaseName);
  data_module::current = this;
}

DataModule::~DataModule() {
  try {
    Disconnect();
  } catch (...) {
    // Closing never fails in a way the program could act on while it ends.
  }
  // The queries go before the database they run on.
  catalogue_query_.reset();
  for (auto& query : queries_) query.reset();
  database_.reset();
  if (data_module::current == this) data_module::current = nullptr;
}

roz::TABSQuery& DataModule::Query(QueryRole role) { return *queries_.at(static_cast<size_t>(role)); }

void DataModule::Prepare(roz::TABSQuery& query, std::string_view sql, const SqlParams& params, bool lookup) {
  // Comes before Close, so a text refused here leaves the role's earlier result as it was. The
  // later refusals find the query already closed and holding the new statement.
  const std::vector<std::string> unmatchable = CheckSavableTexts(sql, params, lookup);
  query.Close();
  query.SQL().SetText(std::string(sql));
  platform::Params& markers = query.Params();
  for (int32_t i = 0; i < markers.Count(); ++i) {
    if (data_module::FindValue(params, markers[i].Name()) == nullptr) {
      throw AppError("No value for the parameter :" + markers[i].Name());
    }
  }
  for (const SqlParam& param : params) {
    const bool match_nothing = std::any_of(unmatchable.begin(), unmatchable.end(),
                                           [&](const std::string& name) { return name == param.name; });
    bool used = false;
    // Runs on after a match, since one name may stand at several markers.
    for (int32_t i = 0; i < markers.Count(); ++i) {
      if (!platform::SameName(markers[i].Name(), param.name)) continue;
      // A comparison with NULL is not true in SQL, so "FName = :name" selects no row when the text
      // cannot be matched.
      data_module::Bind(markers[i], match_nothing ? SqlValue(SqlNull{platform::ftString}) : param.value);
      used = true;
    }
    if (!used) throw AppError("The statement has no parameter :" + param.name);
  }
  CheckTextWidths(sql, params);
}

// A statement that names its columns gives the answer directly. Otherwise Position counts from 0
// in physical column order: in a table of three columns, 2 gives the third column's name and 3
// gives an empty one.
std::string DataModule::StoredColumn(const StoredParam& stored) {
  if (!stored.Column.empty() || stored.Position < 0) return stored.Column;
  const auto& tables = Tables();
  // Columns would raise its own error for an unlisted table, and that would displace the
  // unsavable-text error the caller is about to raise.
  if (std::none_of(tables.begin(), tables.end(),
                   [&](const std::string& name) { return platform::SameName(name, stored.Table); })) {
    return {};
  }
  const std::vector<ColumnInfo>& columns = Columns(stored.Table);
  return static_cast<size_t>(stored.Position) < columns.size() ? columns[static_cast<size_t>(stored.Position)].Name
                                                               : std::string();
}

std::vector<std::string> DataModule::CheckSavableTexts(std::string_view sql, const SqlParams& params, bool lookup) {
  std::vector<std::string> unmatchable;
  const std::vector<StoredParam> stored_params = FindStoredParams(sql);
  // Only a text that is compared, never stored, can go on unheld.
  const bool compares_only = lookup && stored_params.empty() && !ChangesStructure(sql);
  for (const SqlParam& param : params) {
    const auto* text = std::get_if<std::string>(&param.value);
    if (text == nullptr) continue;
    std::string character = FirstUnsavableChar(*text);
    if (character.empty()) continue;
    if (compares_only) {
      // Every stored text is one the code page holds, so none equals this
      // one: the lookup finds nothing, as for any name not on file, and the
      // text never becomes "?" to match a stored "?".
      unmatchable.push_back(param.name);
      continue;
    }
    // The caption of the field the statement stores the text in.
    std::string caption;
    for (const StoredParam& stored : stored_params) {
      if (!platform::SameName(stored.Param, param.name)) continue;
      const std::string column = StoredColumn(stored);
      if (!column.empty()) caption = FieldCaption(stored.Table, column);
      break;
    }
    throw UnsavableTextError(std::move(caption), std::move(character));
  }
  return unmatchable;
}

void DataModule::CheckTextWidths(std::string_view sql, const SqlParams& params) {
  for (const StoredParam& stored : FindStoredParams(sql)) {
    const SqlParam* param = data_module::FindValue(params, stored.Param);
    const auto* text = param == nullptr ? nullptr : std::get_if<std::string>(&param->value);
    if (text == nullptr) continue;
    // A table the catalogue does not list is the engine's to report.
    const auto& tables = Tables();
    if (std::none_of(tables.begin(), tables.end(),
                     [&](const std::string& name) { return platform::SameName(name, stored.Table); })) {
      continue;
    }
    const std::vector<ColumnInfo>& columns = Columns(stored.Table);
    const ColumnInfo* column = nullptr;
    if (stored.Position >= 0) {
      if (static_cast<size_t>(stored.Position) < columns.size()) column = &columns[static_cast<size_t>(stored.Position)];
    } else {
      for (const ColumnInfo& info : columns) {
        if (platform::SameName(info.Name, stored.Column)) column = &info;
      }
    }
    if (column == nullptr || !data_module::IsEightBitText(column->Type) || column->Size <= 0) continue;
    // Counted after conversion, because the column's width is in bytes of the engine code page
    // while the text arrives as UTF-8, where the same characters may take a different number. With
    // Size 10, a text of 10 bytes passes and one of 11 is refused.
    const size_t bytes = platform::Utf8ToEngine(*text).size();
    if (bytes > static_cast<size_t>(column->Size)) {
      throw AppError(TextTooLongText(FieldCaption(stored.Table, column->Name), column->Size));
    }
  }
}

// The returned query is the role's shared one: the next Open or Exec in that role closes it, so
// read the rows before then.
roz::TABSQuery& DataModule::Open(QueryRole role, std::string_view sql, const SqlParams& params) {
  roz::TABSQuery& query = Query(role);
  Prepare(query, sql, params, true);
  query.Open();
  return query;
}

int64_t DataModule::Exec(QueryRole role, std::string_view sql, const SqlParams& params) {
  roz::TABSQuery& query = Query(role);
  Prepare(query, sql, params, false);
  const bool structure = ChangesStructure(sql);
  // Prepare may just have filled the catalogue while checking widths, and that copy describes the
  // tables as they were before the change.
  if (structure) ForgetCatalogue();
  try {
    query.ExecSQL();
  } catch (...) {
    // A failed structure statement may have done part of its work.
    if (structure) ForgetCatalogue();
    throw;
  }
  if (structure) ForgetCatalogue();
  return query.RowsAffected();
}

// Starting with Disconnect drops the old file's table list and closes what is open on it before
// the name changes. If opening then fails, the former connection is already gone.
void DataModule::Connect(const std::string& database_file) {
  Disconnect();
  database_->SetDatabaseFileName(database_file);
  database_->Open();
}

// The catalogue goes first, so it is dropped even if a Close throws. The queries are closed ahead
// of the database they read from.
void DataModule::Disconnect() {
  ForgetCatalogue();
  catalogue_query_->Close();
  for (auto& query : queries_) query->Close();
  database_->Close();
}

bool DataModule::Connected() const { return database_->Connected(); }

// An empty list counts as read, because the optional tells it from no list yet. The reference
// dangles after ForgetCatalogue, so it must not be held across a structure statement.
const std::vector<std::string>& DataModule::Tables() {
  if (!tables_) {
    std::vector<std::string> names;
    database_->GetTablesList(names);
    tables_ = std::move(names);
  }
  return *tables_;
}

std::string DataModule::CheckTable(std::string_view table) {
  for (const std::string& name : Tables()) {
    if (platform::SameName(name, table)) return name;
  }
  throw AppError("数据库中没有表 " + std::string(table));
}

// std::map keeps its entries in place when others are added, so the returned reference survives
// reads of other tables, but not ForgetCatalogue.
const std::vector<ColumnInfo>& DataModule::Columns(std::string_view table) {
  const std::string name = CheckTable(table);
  const std::string key = platform::FoldName(name);
  auto found = columns_.find(key);
  if (found != columns_.end()) return found->second;
  std::vector<ColumnInfo> columns;
  catalogue_query_->Close();
  // The name is the catalogue's own spelling.
  catalogue_query_->SQL().SetText("select * from " + name + " where 1=2");
  // 1=2 holds for no row, so the query opens with its field descriptions and no data.
  catalogue_query_->Open();
  for (int32_t i = 0; i < catalogue_query_->FieldCount(); ++i) {
    const platform::Field& field = catalogue_query_->Fields(i);
    columns.push_back({field.FieldName(), field.DataType(), data_module::IsEightBitText(field.DataType()) ? field.Size() : 0});
  }
  catalogue_query_->Close();
  // Stored only once the whole read has succeeded; after an error the next call reads again.
  return columns_.emplace(key, std::move(columns)).first->second;
}

std::string DataModule::CheckColumn(std::string_view table, std::string_view column) {
  for (const ColumnInfo& info : Columns(table)) {
    if (platform::SameName(info.Name, column)) return info.Name;
  }
  throw AppError("表 " + CheckTable(table) + " 中没有字段 " + std::string(column));
}

std::string DataModule::CheckConsumeTable(std::string_view table) {
  for (const char* name : kConsumeTables) {
    if (platform::SameName(name, table)) return CheckTable(name);
  }
  throw AppError("不是消耗定额表：" + std::string(table));
}

// Needs no catalogue, as the valid names follow a pattern. "fbom7" gives "FBOM7"; "FBOM0" and
// "FBOM07" fail on the leading zero, "FBOM100" on its three digits, and a number above
// kNormColumnCount on the range test.
std::string DataModule::CheckNormColumn(std::string_view column) {
  if (column.size() > 4 && platform::SameName(column.substr(0, 4), "FBOM")) {
    const std::string_view digits = column.substr(4);
    // Two digits at most, which also keeps std::stoi within range. The length test above
    // guarantees that digits[0] exists.
    const bool all_digits =
        digits.size() <= 2 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (all_digits && digits[0] != '0') {
      const int number = std::stoi(std::string(digits));
      if (number >= 1 && number <= kNormColumnCount) return "FBOM" + std::to_string(number);
    }
  }
  throw AppError("不是定额字段：" + std::string(column));
}

void DataModule::ForgetCatalogue() {
  tables_.reset();
  columns_.clear();
}

DataModule& frmData() {
  if (data_module::current == nullptr) throw AppError("The data module has not been created");
  return *data_module::current;
}

Transaction::Transaction(DataModule& data) : data_(data) { data_.ABSDB().StartTransaction(); }

Transaction::~Transaction() {
  if (!open_) return;
  try {
    data_.ABSDB().Rollback();
  } catch (...) {
    // The scope is unwinding already; the error that caused it is the one to report.
  }
}

void Transaction::Commit() {
  // A Commit that throws leaves open_ true, so the destructor still tries to roll back.
  data_.ABSDB().Commit();
  open_ = false;
}

std::string FieldText(roz::TABSQuery& query, std::string_view field) {
  return query.FieldByNameOrFail(field).AsString();
}

int32_t FieldInteger(roz::TABSQuery& query, std::string_view field) {
  return query.FieldByNameOrFail(field).AsInteger();
}

}  // namespace app
