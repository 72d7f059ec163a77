// The SQL fuzz target: any bytes as SQL text, through the lexer, the
// parser and the processor, on a small fixture database.
//
// For each input: the bytes are lexed as code-page text (token by token,
// so broken double-byte sequences are fuzzed too); the fixture file is
// restored from its pristine copy, which SQL made once when the process
// started; a database component opens it and a query runs the bytes as
// UTF-8 text, reading every field of every row of a result; then all is
// closed, the MEMORY tables go and TEMP must hold no table.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/values/variant.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/query/query.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/lexer/lexer.h"
#include "engine/sql/lexer/sql_params.h"
#include "engine/storage/table/database_data.h"
#include "platform/db/field.h"
#include "platform/text/code_page.h"
#include "tests/fuzz/fuzz_common.h"
#include "tests/fuzz/fuzz_targets.h"

namespace roz::fuzz {
namespace {

constexpr const char* kDatabaseName = "FUZZ";
constexpr int32_t kNoCursorCode = 20001;

// Every kind of column, NULLs, Chinese text, BLOB and memo values, and
// unique, descending and case-insensitive indexes. The names are in the
// dictionary.
constexpr const char* kFixtureSql[] = {
    "create table ITEMS (ID autoinc primary key, CODE string(10), NAME string(20), PRICE float, QTY integer, "
    "MADE date, NOTE memo, PIC blob, unique index UX_CODE (CODE), index IX_NAME (NAME nocase), "
    "index IX_PRICE (PRICE desc, ID))",
    "insert into ITEMS (CODE, NAME, PRICE, QTY, MADE, NOTE, PIC) values "
    "('A1', 'cable', 1.5, 10, '2024-02-29', 'memo text', 'bytes of a blob'), "
    "('B2', '电缆', 2.25, null, '2000-01-01', '中文备注', null), "
    "('c3', 'Cable', null, -3, null, null, 'x'), "
    "('D4', null, 0, 0, '1999-12-31', '', '')",
    "create table ORDERS (ID integer not null, ITEM integer, AMOUNT currency, WHEN_ timestamp, PAID logical, "
    "primary key (ID), index IX_ITEM (ITEM))",
    "insert into ORDERS values (1, 1, 12.34, '2024-03-05 14:07:09', true), (2, 1, null, null, false), "
    "(3, 2, -1, '2020-02-29 00:00:00', null), (4, 9, 0, '1970-01-01 00:00:01', true)",
    "create table TYPES (A fixedchar(3), B varchar(4), D widechar(6), F widestring(8), H smallint, J shortint, "
    "L integer, N largeint, Q word, S byte, U cardinal, W double, X single, Y extended, Z logical, AD currency, "
    "AF date, AG time, AH datetime, AI timestamp, AJ bytes(4), AK varbytes(6), AL blob, AM graphic, AN memo, "
    "AP formattedmemo, AQ widememo, AS_ guid, AU autoinc, index IX_TYPES (L desc, B nocase))",
    "insert into TYPES (A, B, D, F, H, J, L, N, Q, S, U, W, X, Y, Z, AD, AF, AG, AH, AI, AN, AQ) values "
    "('ab', 'abc', '中文', '宽字符', -5, 7, 42, -9000000000, 65535, 255, 4000000000, 1.5, 2.25, 3.125, true, "
    "12.34, '2024-03-05', '14:07:09', '2024-03-05 14:07:09', '2024-03-05 14:07:09', '备注', '宽')",
    "insert into TYPES (L) values (null)",
};

// The fixture's bytes, made once by SQL.
const std::string& PristineFixture(const std::filesystem::path& folder) {
  static const std::string bytes = [&] {
    const std::filesystem::path file = folder / "pristine.abs";
    {
      TABSDatabase database;
      database.SetDatabaseName("FUZZ_FIXTURE");
      database.SetDatabaseFileName(file.string());
      database.CreateDatabase();
      database.Open();
      TABSQuery query;
      query.SetDatabaseName("FUZZ_FIXTURE");
      for (const char* text : kFixtureSql) {
        query.Close();
        query.SQL().SetText(text);
        query.ExecSQL();
      }
      query.Close();
      database.Close();
    }
    std::ifstream in(file, std::ios::binary);
    std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EmptyFolder(folder);
    return read;
  }();
  return bytes;
}

void Lex(const uint8_t* data, size_t size, SqlOutcome& outcome) {
  outcome.LexCode = Try([&] {
    const TABSSQLParams params;
    TABSLexer lexer(std::string_view(reinterpret_cast<const char*>(data), size), &params);
    TToken token;
    while (lexer.GetNextCommand()) {
      ++outcome.Commands;
      for (int32_t no = 0; no < lexer.TokenCount(); ++no) {
        if (lexer.SetCurrentToken(no, token)) ++outcome.Tokens;
      }
    }
  });
  outcome.LexOk = outcome.LexCode.empty();
}

void ReadResult(TABSQuery& query, SqlOutcome& outcome) {
  TABSVariant value;
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
    for (int32_t i = 0; i < query.FieldCount(); ++i) {
      query.GetFieldValue(value, query.Fields(i).FieldNo() - 1, TFieldNumbering::Visible);
      if (!value.IsNull() && !value.IsBlob()) (void)value.GetAsString();
    }
    ++outcome.Count;
  }
}

void Run(const uint8_t* data, size_t size, SqlOutcome& outcome) {
  TABSDatabase database;
  database.SetDatabaseName(kDatabaseName);
  database.SetDatabaseFileName((PrivateFolder("sql") / "fixture.abs").string());
  database.Open();
  TABSQuery query;
  query.SetDatabaseName(kDatabaseName);
  query.SQL().SetText(std::string_view(reinterpret_cast<const char*>(data), size));
  bool rows = true;
  try {
    query.Open();
  } catch (const EABSException& error) {
    if (error.NativeError() != kNoCursorCode) throw;
    rows = false;
  }
  if (rows) {
    outcome.RunResult = SqlOutcome::Run::Rows;
    ReadResult(query, outcome);
  } else {
    outcome.Count = query.RowsAffected();
  }
  query.Close();
  database.Close();
}

void DropMemoryTables() {
  std::vector<std::string> names;
  TABSEngineRuntime::Engine().Registry().MemoryDatabase()->GetTablesList(names);
  for (const std::string& name : names) {
    TABSTable table;
    table.SetDatabaseName("MEMORY");
    // The list is in the engine's code page, the component takes UTF-8.
    table.SetTableName(platform::EngineToUtf8(name));
    table.DeleteTable();
  }
}

}  // namespace

SqlOutcome RunSqlInput(const uint8_t* data, size_t size) {
  const std::filesystem::path& folder = PrivateFolder("sql");
  StartEngine(folder);
  const std::string& fixture = PristineFixture(folder);
  SqlOutcome outcome;
  Lex(data, size, outcome);
  EmptyFolder(folder);
  WriteFile(folder / "fixture.abs", fixture.data(), fixture.size());
  outcome.RunCode = Try([&] { Run(data, size, outcome); });
  if (!outcome.RunCode.empty()) outcome.RunResult = SqlOutcome::Run::Error;
  DropMemoryTables();
  std::vector<std::string> temp;
  TABSEngineRuntime::Engine().Registry().TemporaryDatabase()->GetTablesList(temp);
  outcome.TempTables = temp.size();
  return outcome;
}

std::string SqlOutcomeText(const SqlOutcome& outcome) {
  std::ostringstream out;
  if (outcome.LexOk) {
    out << "lex " << outcome.Commands << ' ' << outcome.Tokens << '\n';
  } else {
    out << "lex error " << outcome.LexCode << '\n';
  }
  switch (outcome.RunResult) {
    case SqlOutcome::Run::Ok: out << "run ok " << outcome.Count << '\n'; break;
    case SqlOutcome::Run::Rows: out << "run rows " << outcome.Count << '\n'; break;
    case SqlOutcome::Run::Error: out << "run error " << outcome.RunCode << '\n'; break;
  }
  out << "temp " << outcome.TempTables << '\n';
  return out.str();
}

std::string SqlErrorCode(const SqlOutcome& outcome) {
  return outcome.RunResult == SqlOutcome::Run::Error ? outcome.RunCode : std::string();
}

}  // namespace roz::fuzz
