/*
 * Parses CREATE INDEX and DROP INDEX and applies them to an opened table. Parse gathers the index
 * name, the table reference and, for CREATE, the fields with their options. Execute then builds
 * the table component from that reference, opens it, changes the index and closes it. Names stay
 * in the engine's encoding until Execute converts them to UTF-8 for the table call.
 */
#include "engine/sql/statements/ddl/index_statements.h"

#include "engine/core/errors/exception.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/lexer/reserved_words.h"
#include "engine/sql/lexer/token_errors.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

// Reserved words are accepted as names, so an index or field may be called after one. The field
// list also depends on this to receive PASSWORD, which it tells apart only afterwards.
constexpr TTokenTypes kNameTokens{TTokenType::tktString, TTokenType::tktQuotedString,
                                  TTokenType::tktBracketedString, TTokenType::tktReservedWord};
constexpr TTokenTypes kPasswordTokens{TTokenType::tktQuotedString, TTokenType::tktParameter};
constexpr const char* kIndexKeywordMessage = "'INDEX' keyword expected, but '%s' found at line %d, column %d";
constexpr const char* kIndexNameMessage = "index name expected, but '%s' found at line %d, column %d";
constexpr const char* kOnMessage = "'ON' keyword expected, but '%s' found at line %d, column %d";
constexpr const char* kCloseMessage = "')' or ',' symbol expected, but '%s' found at line %d, column %d";
constexpr const char* kPasswordMessage =
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d";
constexpr int32_t kNoQueryCode = 30786;

// The message needs one %s and two %d in this order: token text, line, column.
[[noreturn]] void RaiseAt(const TToken& token, int32_t code, const char* message) {
  throw EABSException(code, message, {token.Text, token.Line, token.Column});
}

// Joins the names that pick accepts with ";" and keeps their order. For the fields a, b DESC, c
// the full list is "a;b;c" and the descending list is "b"; when none is accepted the result is
// empty.
std::string JoinNames(const std::vector<ddl::TABSIndexField>& fields, bool (*pick)(const ddl::TABSIndexField&)) {
  std::string text;
  for (const ddl::TABSIndexField& field : fields) {
    if (!pick(field)) continue;
    if (!text.empty()) text += ';';
    text += field.Name;
  }
  return text;
}

const TABSDataSet& RequireQuery(const TABSDataSet* dataset) {
  if (dataset == nullptr) throw EABSException(kNoQueryCode, "Table statement needs a query");
  return *dataset;
}

}  // namespace

void TABSDDLCreateIndex::Parse() {
  // Parsing begins at the current token, not the next one. After the UNIQUE branch INDEX is taken
  // to be current on both paths, so the token read next is the index name.
  if (!GetCurrentToken()) throw EABSException(30266, "Blank SQL command");
  if (IsReservedWord(Token, ReservedWordId("UNIQUE"))) {
    Unique = true;
    GetNextSpecifiedToken({TTokenType::tktReservedWord}, 30267, kIndexKeywordMessage);
    if (!IsReservedWord(Token, ReservedWordId("INDEX"))) RaiseAt(Token, 30268, kIndexKeywordMessage);
  }
  GetNextSpecifiedToken(kNameTokens, 30269, kIndexNameMessage);
  IndexName = TokenName(Token);
  GetNextSpecifiedToken({TTokenType::tktReservedWord}, 30270, kOnMessage);
  if (!IsReservedWord(Token, ReservedWordId("ON"))) RaiseAt(Token, 30271, kOnMessage);
  GetNextToken();
  Table = ParseTableName();
  if (Token.TokenType != TTokenType::tktLeftParenthesis) {
    RaiseAt(Token, 30273, "'(' symbol expected, but '%s' found at line %d, column %d");
  }
  ParseFieldList();
}

void TABSDDLCreateIndex::ParseFieldList() {
  // The condition looks at the token that ended the previous entry: "(" at first, "," to go on,
  // ")" to stop. In "(a DESC, b)" the first round stops at the comma and the second at ")". An
  // empty "()" still enters the loop and fails with 30274, because a name is required.
  while (Token.TokenType != TTokenType::tktRightParenthesis) {
    GetNextSpecifiedToken(kNameTokens, 30274, TFoundTokenText::FieldNameExpected);
    if (IsReservedWord(Token, ReservedWordId("PASSWORD"))) {
      GetNextSpecifiedToken(kPasswordTokens, 30275, kPasswordMessage);
      // PASSWORD inside the parentheses belongs to the table and adds no field. The token read
      // next is "," or ")", which the loop condition then judges.
      Table.Password = TokenName(Token);
      GetNextSpecifiedToken({TTokenType::tktRightParenthesis, TTokenType::tktComma}, 30276, kCloseMessage);
      continue;
    }
    // The reference stays valid through the option loop because Fields does not grow again until
    // the next round.
    ddl::TABSIndexField& field = Fields.emplace_back();
    field.Name = TokenName(Token);
    for (;;) {
      if (!GetNextToken()) ThrowUnexpectedEnd(30277, Token);
      if (Token.TokenType == TTokenType::tktComma || Token.TokenType == TTokenType::tktRightParenthesis) break;
      // Each option overwrites the earlier one of its pair, so "a ASC DESC" ends up descending.
      if (IsReservedWord(Token, ReservedWordId("ASC"))) field.Descending = false;
      if (IsReservedWord(Token, ReservedWordId("DESC"))) field.Descending = true;
      if (IsReservedWord(Token, ReservedWordId("CASE"))) field.CaseInsensitive = false;
      if (IsReservedWord(Token, ReservedWordId("NOCASE"))) field.CaseInsensitive = true;
    }
  }
  GetNextToken();
}

void TABSDDLCreateIndex::Execute(TABSDataSet* /*dataset*/, TABSExecuteArgs& /*args*/) {
  const std::string fields = JoinNames(Fields, [](const ddl::TABSIndexField&) { return true; });
  const std::string desc_fields = JoinNames(Fields, [](const ddl::TABSIndexField& f) { return f.Descending; });
  // The descending and case-insensitive lists repeat names from the full list, so a field with
  // both options appears in all three.
  const std::string case_ins_fields =
      JoinNames(Fields, [](const ddl::TABSIndexField& f) { return f.CaseInsensitive; });
  TABSDatabaseAndTable reached =
      CreateDatabaseAndTable(RequireQuery(Dataset), Table.DatabaseName, Table.TableName, Table.Password, Table.InMemory);
  TABSTable& table = reached.Table();
  table.Open();
  table.AddIndex(platform::EngineToUtf8(IndexName), platform::EngineToUtf8(fields),
                 Unique ? platform::ixUnique : platform::IndexOptions{0}, platform::EngineToUtf8(desc_fields),
                 platform::EngineToUtf8(case_ins_fields));
  table.Close();
}

void TABSDDLDropIndex::Parse() {
  GetCurrentToken();
  if (!GetNextToken()) ThrowUnexpectedEnd(30278, Token);
  Table = ParseTableName();
  // ParseTableName takes at most two names, so for "db.t.i" it stops at the second dot with db and
  // t read, and i is the index.
  if (Token.TokenType == TTokenType::tktDot) {
    if (!GetNextToken()) ThrowUnexpectedEnd(30281, Token);
    IndexName = TokenName(Token);
    GetNextToken();
  } else {
    // Without a second dot the names read as database.table were the
    // table and the index.
    IndexName = std::move(Table.TableName);
    // The index name had to be moved out before TableName is overwritten. For "t.i" this leaves
    // table t and index i; the clear is needed because a moved-from string has no guaranteed
    // content.
    Table.TableName = std::move(Table.DatabaseName);
    Table.DatabaseName.clear();
  }
  // A lone "i" was read as a table without a database, so the shift above leaves the table name
  // empty and the statement is refused.
  if (Table.TableName.empty()) {
    ThrowAtFound(30498, TFoundTokenText::TableNameExpected, IndexName, Token.Line, Token.Column);
  }
  if (IsReservedWord(Token, ReservedWordId("PASSWORD"))) {
    GetNextSpecifiedToken(kPasswordTokens, 30282, kPasswordMessage);
    Table.Password = TokenName(Token);
    GetNextToken();
  }
}

void TABSDDLDropIndex::Execute(TABSDataSet* /*dataset*/, TABSExecuteArgs& /*args*/) {
  TABSDatabaseAndTable reached =
      CreateDatabaseAndTable(RequireQuery(Dataset), Table.DatabaseName, Table.TableName, Table.Password, Table.InMemory);
  TABSTable& table = reached.Table();
  table.Open();
  table.DeleteIndex(platform::EngineToUtf8(IndexName));
  table.Close();
}

}  // namespace roz
