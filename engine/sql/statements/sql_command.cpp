/*
 * Reads a statement's tokens one at a time through the shared field Token: a helper moves the
 * lexer on and refreshes Token, and the parsing methods choose their branch by looking at it. An
 * optional part is therefore tested on a token already read, and a part that matches steps past
 * itself before returning, which lets the next test start from Token again. The two free functions
 * take the lexer as const and judge the current command as a whole.
 */
#include "engine/sql/statements/sql_command.h"

#include <algorithm>
#include <atomic>

#include "engine/core/errors/exception.h"
#include "engine/core/values/variant.h"
#include "engine/sql/lexer/reserved_words.h"
#include "engine/sql/lexer/token_errors.h"

namespace roz {

namespace {

constexpr int32_t kUnexpectedEndCode = 30161;
constexpr int32_t kTableNameCode = 30230;
constexpr int32_t kTableNameAfterMemoryCode = 30231;
constexpr int32_t kPasswordCode = 30238;
constexpr int32_t kPseudonymCode = 30177;

constexpr const char* kPasswordMessage =
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d";
constexpr const char* kPseudonymMessage = "Field pseudonym expected, but '%s' found at line %d, column %d";

constexpr TTokenTypes kPasswordTokens{TTokenType::tktQuotedString, TTokenType::tktParameter};
constexpr TTokenTypes kPseudonymAfterAsTokens{TTokenType::tktString, TTokenType::tktQuotedString,
                                              TTokenType::tktBracketedString, TTokenType::tktParameter};
// Lacks the quoted string that is allowed after AS: in `t "x"` the quoted text is left unread,
// while `t AS "x"` takes it as the pseudonym.
constexpr TTokenTypes kPlainPseudonymTokens{TTokenType::tktString, TTokenType::tktBracketedString,
                                            TTokenType::tktParameter};

std::atomic<int64_t> g_parses{0};

}  // namespace

int64_t TABSSQLCommand::ParseCount() noexcept { return g_parses.load(); }

// Relaxed order is enough because no other data is published through the counter; only the
// increments themselves must not be lost.
void TABSSQLCommand::CountParse() noexcept { g_parses.fetch_add(1, std::memory_order_relaxed); }

// Compares addresses, not contents: two parameters that both hold 5 stay distinct, and leaving one
// of them out of `read` gives false. The vector is taken by value, so sorting it for the binary
// search leaves the caller's order alone.
bool CommandParametersAmong(const TABSLexer& lexer, std::vector<const TABSVariant*> read) {
  std::sort(read.begin(), read.end());
  const int32_t index = lexer.CurrentCommand();
  // No current command gives false, whereas a command without parameters gives true.
  if (index < 0 || index >= lexer.CommandCount()) return false;
  for (const TToken& token : lexer.Commands(index).Tokens) {
    // A parameter read as a name, a count or a pattern cannot change.
    if (token.ParamValue != nullptr && !std::binary_search(read.begin(), read.end(), token.ParamValue.get())) {
      return false;
    }
  }
  return true;
}

void CheckEndOfCommand(const TABSLexer& lexer) {
  if (TToken left; lexer.GetCurrentToken(left)) {
    throw EABSException(20260, "End of SQL command expected, but '%s' found at line %d, column %d",
                        {left.Text, left.Line, left.Column});
  }
}

TABSSQLCommand::~TABSSQLCommand() = default;

TABSCursor* TABSSQLCommand::GetResultCursor() { return nullptr; }

TABSTable* TABSSQLCommand::GetResultTable() { return nullptr; }

bool TABSSQLCommand::GetCurrentToken() { return Lexer.GetCurrentToken(Token); }

bool TABSSQLCommand::GetNextToken() { return Lexer.GetNextToken(Token); }

bool TABSSQLCommand::GetNextSpecifiedToken(TTokenTypes kinds, int32_t error_code, std::string_view message) {
  const bool found = GetNextToken();
  // With -1 the kinds are not checked either; the caller learns only whether there was a token.
  if (error_code == -1) return found;
  if (!found) {
    ThrowUnexpectedEnd(kUnexpectedEndCode, Token);
  }
  if (!kinds.Empty() && !kinds.Contains(Token.TokenType)) {
    throw EABSException(error_code, message, {Token.Text, Token.Line, Token.Column});
  }
  return true;
}

bool TABSSQLCommand::GetNextSpecifiedToken(TTokenTypes kinds, int32_t error_code, TFoundTokenText text) {
  // No kinds: only the end is checked.
  const bool found = GetNextSpecifiedToken(TTokenTypes{}, error_code, std::string_view());
  // The inner call returns instead of throwing for -1, even at the end of the command, so -1 has
  // to be excluded here again.
  if (error_code != -1 && !kinds.Empty() && !kinds.Contains(Token.TokenType)) ThrowAtFound(error_code, text, Token);
  return found;
}

std::string TABSSQLCommand::TokenName(const TToken& token) {
  if (token.TokenType == TTokenType::tktParameter && token.ParamValue != nullptr) {
    return token.ParamValue->GetAsString();
  }
  return token.Text;
}

TABSParsedTableName TABSSQLCommand::ParseTableName() {
  TABSParsedTableName reference;
  if (!kTableNameTokens.Contains(Token.TokenType)) {
    ThrowAtFound(kTableNameCode, TFoundTokenText::TableNameExpected, Token);
  }
  // Reserved words are accepted as table names, so MEMORY passes the check above and must be
  // recognised here before it is taken as the name.
  if (IsReservedWord(Token, ReservedWordId("MEMORY"))) {
    reference.InMemory = true;
    GetNextSpecifiedToken(kTableNameTokens, kTableNameAfterMemoryCode, TFoundTokenText::TableNameExpected);
  }
  reference.TableName = TokenName(Token);
  GetNextToken();
  if (Token.TokenType == TTokenType::tktDot) {
    // Only the dot shows that the first name was a database: for `d.t`, TableName is first d, then
    // d moves to DatabaseName and TableName becomes t.
    reference.DatabaseName = std::move(reference.TableName);
    GetNextToken();
    reference.TableName = TokenName(Token);
    GetNextToken();
  }
  // PASSWORD is a reserved word, which is no plain pseudonym kind, so `t PASSWORD "p"` gives an
  // empty pseudonym and leaves the word for the test below.
  if (!ParsePseudonym(reference.Pseudonym)) reference.Pseudonym.clear();
  if (Token.TokenType == TTokenType::tktReservedWord && Token.ReservedWord == ReservedWordId("PASSWORD")) {
    GetNextSpecifiedToken(kPasswordTokens, kPasswordCode, kPasswordMessage);
    reference.Password = TokenName(Token);
    GetNextToken();
  }
  return reference;
}

bool TABSSQLCommand::ParsePseudonym(std::string& pseudonym) {
  if (IsReservedWord(Token, ReservedWordId("AS"))) {
    GetNextSpecifiedToken(kPseudonymAfterAsTokens, kPseudonymCode, kPseudonymMessage);
  } else if (!kPlainPseudonymTokens.Contains(Token.TokenType)) {
    // The caller's string is left untouched on this path.
    return false;
  }
  pseudonym = TokenName(Token);
  GetNextToken();
  return true;
}

}  // namespace roz
