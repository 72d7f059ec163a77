// DataModule: the program's one connection to its database and the five
// shared queries, reached through frmData(); and the one way the program
// runs SQL: text with ":name" markers, values bound from SqlParams.
//
// ABSDB is the database component "QUOTE" of the default session,
// non-exclusive, single-user, 5000 connections, no password. The queries
// ABSQ1, ABSQ2, ABSPRINT, ABSHINT and ABSLAST run on it by role.
//
// Before a statement runs:
// - every marker of the text takes the value of the parameter of its name
//   (all markers of a repeated name), and every given value must have a
//   marker; otherwise nothing runs;
// - a text holding a character the engine code page cannot hold is refused
//   (UnsavableTextError naming the field by its caption), so nothing turns
//   into "?"; in a lookup (Open of a text that stores nothing) such a text
//   equals no stored text: it is bound as NULL and matches no row;
// - a text bound for a VARCHAR column of an INSERT or UPDATE that is longer
//   than the column (bytes of the engine code page) is refused naming the
//   field by its caption and the column's width, so nothing is stored cut
//   short.
// Names of tables and columns that come from data are checked against the
// catalogue (CheckTable, CheckColumn ...) before they go into a text. The
// catalogue is read once and again after any structure statement run
// through Exec (or ForgetCatalogue).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/data/query_role.h"
#include "app/data/statement_params.h"
#include "platform/db/field_type.h"

namespace roz {
class TABSDatabase;
class TABSQuery;
}  // namespace roz

namespace app {

struct StoredParam;

// One column of a table as the catalogue gives it.
struct ColumnInfo {
  std::string Name;  // as the table spells it
  platform::FieldType Type = platform::ftUnknown;
  int32_t Size = 0;  // bytes of engine code page for 8-bit text, else 0
};

class DataModule {
 public:
  static constexpr std::string_view kDatabaseName = "QUOTE";
  static constexpr int32_t kMaxConnections = 5000;

  // Needs a running engine runtime; becomes the current data module.
  // Refused while another one lives.
  DataModule();
  ~DataModule();
  DataModule(const DataModule&) = delete;
  DataModule& operator=(const DataModule&) = delete;

  roz::TABSDatabase& ABSDB() { return *database_; }
  roz::TABSQuery& Query(QueryRole role);

  // Close, set the text, bind, check, open. A text whose last command gives
  // no rows raises the engine's 20001.
  roz::TABSQuery& Open(QueryRole role, std::string_view sql, const SqlParams& params = {});
  // Close, set the text, bind, check, run; returns RowsAffected. A
  // structure statement makes the catalogue be read again.
  int64_t Exec(QueryRole role, std::string_view sql, const SqlParams& params = {});

  // Disconnects, sets the file and opens it (errors pass on).
  void Connect(const std::string& database_file);
  // Closes the queries and the database.
  void Disconnect();
  bool Connected() const;

  // The tables of the database as the catalogue spells them.
  const std::vector<std::string>& Tables();
  // The table's columns in physical order; the table must be listed.
  const std::vector<ColumnInfo>& Columns(std::string_view table);

  // Identifier checks: each returns the name as the catalogue spells it, or
  // raises AppError naming the refused name.
  std::string CheckTable(std::string_view table);
  std::string CheckColumn(std::string_view table, std::string_view column);
  // One of the five consumption tables (lxConsume, lxConsume2 .. 5).
  std::string CheckConsumeTable(std::string_view table);
  // A norm column FBOM1 .. FBOM50 (any case), spelt "FBOM<n>".
  static std::string CheckNormColumn(std::string_view column);
  void ForgetCatalogue();

 private:
  // `lookup`: the statement is opened for its rows, not run for a change.
  void Prepare(roz::TABSQuery& query, std::string_view sql, const SqlParams& params, bool lookup);
  void CheckTextWidths(std::string_view sql, const SqlParams& params);
  // Refuses a text the engine code page cannot hold (savable_text.h); in a
  // lookup that stores nothing, gives the names of such texts instead.
  std::vector<std::string> CheckSavableTexts(std::string_view sql, const SqlParams& params, bool lookup);
  // The column a marker is stored into ("" when the table is not listed).
  std::string StoredColumn(const StoredParam& stored);

  std::unique_ptr<roz::TABSDatabase> database_;
  std::array<std::unique_ptr<roz::TABSQuery>, kQueryRoleCount> queries_;
  // Reads the columns of a table, apart from the role queries.
  std::unique_ptr<roz::TABSQuery> catalogue_query_;
  std::optional<std::vector<std::string>> tables_;
  std::map<std::string, std::vector<ColumnInfo>> columns_;  // by folded table name
};

// The current data module; raises AppError when none exists.
DataModule& frmData();

// A transaction on the data module's database: started on construction,
// committed by Commit, rolled back when the scope ends without it. The
// engine refuses structure statements inside it.
class Transaction {
 public:
  explicit Transaction(DataModule& data);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  DataModule& data_;
  bool open_ = true;
};

// A field of the current row "as text": NULL gives "", FLOAT its 15-digit
// form, DATE yyyy-mm-dd, text as stored (UTF-8). A missing name raises the
// dataset's error.
std::string FieldText(roz::TABSQuery& query, std::string_view field);
// As an integer; NULL gives 0.
int32_t FieldInteger(roz::TABSQuery& query, std::string_view field);

}  // namespace app
