/*
 * Splits SQL text into tokens and then into commands, and reads just enough of each command to
 * answer two questions: which markers go unchanged into which columns, and whether the structure
 * changes. Both public functions go through Commands, which calls Tokens, so semicolons, commas
 * and colons inside quotes or comments cannot mislead them. This is no full parser: a command of a
 * shape it does not know yields no stored parameters.
 */
#include "app/data/statement_scan.h"

#include <cstdint>

#include "platform/db/names.h"

namespace app {

namespace statement_scan {

// Comments and blanks yield no token. Literal is text in single quotes or backticks; names in
// brackets or double quotes become Word, just like bare ones.
enum class TokenKind { Word, Marker, Literal, Punct };

struct Token {
  TokenKind kind;
  std::string text;
};

// The dot keeps "T.a" a single word, and bytes from 0x80 up keep UTF-8 names whole.
bool IsWordByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '$' || c >= 0x80;
}

// Where a marker's name ends, as the parameter scan of the query decides.
bool EndsMarker(char c) { return c == ' ' || c == ',' || c == ';' || c == ')' || c == '\r' || c == '\n' || c == '\t'; }

std::vector<Token> Tokens(std::string_view sql) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      size_t j = i + 1;
      while (j < sql.size()) {
        if (sql[j] == close) {
          // A doubled quote belongs to the text: 'it''s' is one literal, and both quotes stay in
          // it. Brackets have no such rule and end at the first "]".
          if (close != ']' && j + 1 < sql.size() && sql[j + 1] == close) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      const std::string inner(sql.substr(i + 1, j - i - 1));
      // Bracketed and double-quoted texts are names to the dialect.
      tokens.push_back({c == '[' || c == '"' ? TokenKind::Word : TokenKind::Literal, inner});
      // Without a closing quote j is already the text's size and must not move beyond it.
      i = j < sql.size() ? j + 1 : j;
    } else if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
      // A double colon becomes plain punctuation, so what follows it is not read as a marker name.
      tokens.push_back({TokenKind::Punct, ":"});
      i += 2;
    } else if (c == ':') {
      // Operators do not end a name: ":x+1" is one marker called "x+1", while ":x +1" gives the
      // marker "x" followed by more tokens.
      size_t j = i + 1;
      while (j < sql.size() && !EndsMarker(sql[j])) ++j;
      tokens.push_back({TokenKind::Marker, std::string(sql.substr(i + 1, j - i - 1))});
      i = j;
    } else if (IsWordByte(static_cast<unsigned char>(c))) {
      size_t j = i;
      while (j < sql.size() && IsWordByte(static_cast<unsigned char>(sql[j]))) ++j;
      tokens.push_back({TokenKind::Word, std::string(sql.substr(i, j - i))});
      i = j;
    } else {
      tokens.push_back({TokenKind::Punct, std::string(1, c)});
      ++i;
    }
  }
  return tokens;
}

using Command = std::vector<Token>;

std::vector<Command> Commands(std::string_view sql) {
  // Starts with one command, so an empty text or a trailing semicolon gives an empty command.
  // IsWord answers false for it, and the callers pass over it.
  std::vector<Command> commands(1);
  for (Token& token : Tokens(sql)) {
    if (token.kind == TokenKind::Punct && token.text == ";") {
      commands.emplace_back();
    } else {
      commands.back().push_back(std::move(token));
    }
  }
  return commands;
}

bool IsWord(const Command& command, size_t i, std::string_view word) {
  // The bounds check lets callers probe any index, even past the end, without testing the size
  // first.
  return i < command.size() && command[i].kind == TokenKind::Word && platform::SameName(command[i].text, word);
}

bool IsPunct(const Command& command, size_t i, std::string_view punct) {
  return i < command.size() && command[i].kind == TokenKind::Punct && command[i].text == punct;
}

// The items of a parenthesised list starting at `open`: each item's tokens,
// split at commas outside inner parentheses. `next` gets the index after
// the closing parenthesis.
std::vector<Command> ListItems(const Command& command, size_t open, size_t& next) {
  std::vector<Command> items(1);
  int depth = 0;
  size_t i = open;
  for (; i < command.size(); ++i) {
    const Token& token = command[i];
    if (token.kind == TokenKind::Punct && token.text == "(") {
      // Only the outermost parenthesis is dropped; inner ones stay in their item. "(a,f(b,c),:x)"
      // gives three items: a, f(b,c) and :x, because the comma between b and c is met at depth 2.
      if (depth++ == 0) continue;
    } else if (token.kind == TokenKind::Punct && token.text == ")") {
      if (--depth == 0) break;
    } else if (depth == 1 && token.kind == TokenKind::Punct && token.text == ",") {
      items.emplace_back();
      continue;
    }
    items.back().push_back(token);
  }
  // If the list is never closed this lies past the end, where IsWord and IsPunct answer false.
  next = i + 1;
  return items;
}

bool IsLoneMarker(const Command& item) { return item.size() == 1 && item[0].kind == TokenKind::Marker; }

// The items of a SELECT list from `i` up to its FROM (or the command's
// end), split at commas outside parentheses.
std::vector<Command> SelectItems(const Command& command, size_t i) {
  if (IsWord(command, i, "DISTINCT") || IsWord(command, i, "ALL")) ++i;
  std::vector<Command> items(1);
  int depth = 0;
  for (; i < command.size(); ++i) {
    const Token& token = command[i];
    // Only a FROM outside parentheses ends the list: "(select a from t),:x from u" gives two
    // items, the subquery and :x.
    if (depth == 0 && IsWord(command, i, "FROM")) break;
    if (token.kind == TokenKind::Punct && token.text == "(") ++depth;
    if (token.kind == TokenKind::Punct && token.text == ")") --depth;
    if (depth == 0 && token.kind == TokenKind::Punct && token.text == ",") {
      items.emplace_back();
      continue;
    }
    items.back().push_back(token);
  }
  return items;
}

// Pairs columns and values by their place in the lists: "insert into T(a,b) values(:x,1)" gives
// only (T, a, x), since 1 is no marker.
void ScanInsert(const Command& command, std::vector<StoredParam>& out) {
  // INSERT INTO <table> [(<columns>)] VALUES (<items>)
  // INSERT INTO <table> [(<columns>)] SELECT <items> [FROM ...]
  if (!IsWord(command, 1, "INTO") || command.size() < 3 || command[2].kind != TokenKind::Word) return;
  const std::string& table = command[2].text;
  size_t i = 3;
  std::vector<Command> columns;
  // Passing i twice is fine: `open` is a copy, and `next` is written only after the list has been
  // read.
  if (IsPunct(command, i, "(")) columns = ListItems(command, i, i);
  std::vector<Command> values;
  if (IsWord(command, i, "VALUES") && IsPunct(command, i + 1, "(")) {
    size_t end = 0;
    values = ListItems(command, i + 1, end);
  } else if (IsWord(command, i, "SELECT")) {
    values = SelectItems(command, i + 1);
  } else {
    return;
  }
  for (size_t v = 0; v < values.size(); ++v) {
    // A marker inside an expression, such as f(:x), is not stored as it stands, so it is not
    // reported.
    if (!IsLoneMarker(values[v])) continue;
    StoredParam stored{table, {}, -1, values[v][0].text};
    if (columns.empty()) {
      // Counted from 0: in "insert into T values(1,:x)" the marker x gets Position 1.
      stored.Position = static_cast<int32_t>(v);
    } else if (v < columns.size() && columns[v].size() == 1 && columns[v][0].kind == TokenKind::Word) {
      stored.Column = columns[v][0].text;
    } else {
      // There is no plain column name at this place, for example when there are more values than
      // columns, so the marker is left out.
      continue;
    }
    out.push_back(std::move(stored));
  }
}

// Takes one "column = item" per pass and goes on only after a comma. "update T set a=f(:x,1),b=:y
// where c=:z" gives only (T, b, y): a's item is an expression, and the WHERE ends the scan before
// :z.
void ScanUpdate(const Command& command, std::vector<StoredParam>& out) {
  // UPDATE <table> SET <column> = <item> {, <column> = <item>} [WHERE ...]
  if (command.size() < 3 || command[1].kind != TokenKind::Word || !IsWord(command, 2, "SET")) return;
  const std::string& table = command[1].text;
  size_t i = 3;
  while (i + 1 < command.size() && command[i].kind == TokenKind::Word && IsPunct(command, i + 1, "=")) {
    const std::string& column = command[i].text;
    Command item;
    int depth = 0;
    size_t j = i + 2;
    for (; j < command.size(); ++j) {
      const Token& token = command[j];
      // The depth test keeps a comma or WHERE inside a function call or subquery from cutting the
      // item short.
      if (depth == 0 && ((token.kind == TokenKind::Punct && token.text == ",") || IsWord(command, j, "WHERE"))) break;
      if (token.kind == TokenKind::Punct && token.text == "(") ++depth;
      if (token.kind == TokenKind::Punct && token.text == ")") --depth;
      item.push_back(token);
    }
    if (IsLoneMarker(item)) out.push_back({table, column, -1, item[0].text});
    if (!IsPunct(command, j, ",")) break;
    i = j + 1;
  }
}

}  // namespace statement_scan

// Looks at each command's first word and appends the finds in text order. Param is the marker's
// name without its colon.
std::vector<StoredParam> FindStoredParams(std::string_view sql) {
  using namespace statement_scan;
  std::vector<StoredParam> out;
  for (const Command& command : Commands(sql)) {
    if (IsWord(command, 0, "INSERT")) ScanInsert(command, out);
    if (IsWord(command, 0, "UPDATE")) ScanUpdate(command, out);
  }
  return out;
}

bool ChangesStructure(std::string_view sql) {
  using namespace statement_scan;
  for (const Command& command : Commands(sql)) {
    if (IsWord(command, 0, "CREATE") || IsWord(command, 0, "ALTER") || IsWord(command, 0, "DROP") ||
        IsWord(command, 0, "RENAME")) {
      return true;
    }
    if (IsWord(command, 0, "SELECT")) {
      // INTO counts only before the first FROM: "select * into t2 from t1" is a change. An INSERT
      // INTO never gets here, because its first word is not SELECT.
      for (size_t i = 1; i < command.size() && !IsWord(command, i, "FROM"); ++i) {
        if (IsWord(command, i, "INTO")) return true;
      }
    }
  }
  return false;
}

}  // namespace app
