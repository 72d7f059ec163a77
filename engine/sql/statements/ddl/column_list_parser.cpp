// The column list of CREATE TABLE and of ALTER TABLE ADD and MODIFY: columns
// with their types and options, and table-level keys and indexes.
#include <charconv>
#include <string>
#include <string_view>

#include "engine/core/compression/compression.h"
#include "engine/core/errors/exception.h"
#include "engine/sql/grammar/column_name_words.h"
#include "engine/sql/grammar/expr_parser.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/lexer/reserved_words.h"
#include "engine/sql/lexer/token_errors.h"
#include "engine/sql/statements/ddl/table_manipulation.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

constexpr TTokenTypes kNameTokens{TTokenType::tktString, TTokenType::tktQuotedString,
                                  TTokenType::tktBracketedString, TTokenType::tktReservedWord};
constexpr TTokenTypes kTypeTokens{TTokenType::tktString, TTokenType::tktBracketedString,
                                  TTokenType::tktReservedWord};
constexpr TTokenTypes kAfterOptionTokens{TTokenType::tktString,           TTokenType::tktQuotedString,
                                         TTokenType::tktBracketedString,  TTokenType::tktReservedWord,
                                         TTokenType::tktRightParenthesis, TTokenType::tktComma};

constexpr const char* kFieldTypeMessage = "Field type expected, but '%s' found at line %d, column %d";
constexpr const char* kIndexKeywordMessage = "'INDEX' keyword expected, but '%s' found at line %d, column %d";
constexpr const char* kIndexNameMessage = "index name expected, but '%s' found at line %d, column %d";
constexpr const char* kUnknownTypeMessage = "Unknown field type '%s' at line %d, column %d";
constexpr const char* kLeftParenthesisMessage = "'(' symbol expected, but '%s' found at line %d, column %d";
constexpr const char* kDecimalMessage = "Decimal constant expected, but '%s' found at line %d, column %d";
constexpr const char* kCloseMessage = "')' or ',' symbol expected, but '%s' found at line %d, column %d";
constexpr const char* kIntegerMessage = "Integer expected, but '%s' found at line %d, column %d";
constexpr const char* kAutoincTypeMessage = "Unsupported Autoinc DataType (%s) found at line %d, column %d";

bool IsWord(const TToken& token, uint16_t id) { return IsReservedWord(token, id); }

// The declared type an AUTOINC column takes for a type name in its options.
TABSAdvancedType AutoincTypeFor(TABSAdvancedType type) {
  switch (type) {
    case atShortInt: return atAutoIncShortInt;
    case atSmallInt: return atAutoIncSmallInt;
    case atInteger: return atAutoInc;
    case atLargeInt: return atAutoIncLargeInt;
    case atByte: return atAutoIncByte;
    case atWord: return atAutoIncWord;
    case atCardinal: return atAutoIncCardinal;
    default: return type;
  }
}

bool TakesSize(TABSAdvancedType type) {
  return type == atChar || type == atString || type == atWideChar || type == atWideString || type == atBytes ||
         type == atVarBytes;
}

bool IsDefaultClockWord(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper == "NOW" || upper == "CURRENT_TIMESTAMP" || upper == "CURRENT_TIME" || upper == "CURRENT_DATE" ||
         upper == "SYSDATE";
}

// A text as a string literal of the expression parser: in double quotes,
// each double quote inside doubled, so that it reads back as the text.
std::string QuotedLiteral(std::string_view text) {
  std::string literal = "\"";
  for (char c : text) {
    literal += c;
    if (c == '"') literal += '"';
  }
  literal += '"';
  return literal;
}

}  // namespace

void TABSDDLTableManipulation::ParseColumnList() {
  if (Token.TokenType != TTokenType::tktLeftParenthesis) {
    ThrowTokenExpected(30226, "(", Token);
  }
  do {
    GetNextSpecifiedToken(kNameTokens, 30227, TFoundTokenText::FieldNameExpected);
    if (IsWord(Token, ReservedWordId("PRIMARY"))) {
      GetNextToken();
      if (IsWord(Token, ReservedWordId("KEY"))) GetNextToken();
      ddl::TABSIndex& index = IndexClauses.emplace_back();
      index.Primary = true;
      if (Token.TokenType != TTokenType::tktLeftParenthesis) {
        index.Name = TokenName(Token);
        GetNextToken();
      }
      ParseIndexFieldList(index);
    } else if (IsWord(Token, ReservedWordId("UNIQUE")) || IsWord(Token, ReservedWordId("INDEX"))) {
      ddl::TABSIndex& index = IndexClauses.emplace_back();
      if (IsWord(Token, ReservedWordId("UNIQUE"))) {
        index.Unique = true;
        GetNextSpecifiedToken({TTokenType::tktReservedWord}, 30267, kIndexKeywordMessage);
        if (!IsWord(Token, ReservedWordId("INDEX"))) RaiseAtToken(30268, kIndexKeywordMessage);
      }
      GetNextToken();
      if (Token.TokenType != TTokenType::tktLeftParenthesis) {
        if (!kNameTokens.Contains(Token.TokenType)) RaiseAtToken(30269, kIndexNameMessage);
        index.Name = TokenName(Token);
        GetNextToken();
      }
      ParseIndexFieldList(index);
    } else {
      ParseColumn();
    }
  } while (Token.TokenType != TTokenType::tktNone && Token.TokenType != TTokenType::tktRightParenthesis);
}

void TABSDDLTableManipulation::ParseIndexFieldList(ddl::TABSIndex& index) {
  if (Token.TokenType != TTokenType::tktLeftParenthesis) {
    ThrowTokenExpected(30226, "(", Token);
  }
  while (Token.TokenType != TTokenType::tktRightParenthesis) {
    GetNextSpecifiedToken(kNameTokens, 30274, TFoundTokenText::FieldNameExpected);
    ddl::TABSIndexField& field = index.Fields.emplace_back();
    field.Name = TokenName(Token);
    for (;;) {
      NextRequired(30333);
      if (IsWord(Token, ReservedWordId("ASC"))) {
        field.Descending = false;
      } else if (IsWord(Token, ReservedWordId("DESC"))) {
        field.Descending = true;
      } else if (IsWord(Token, ReservedWordId("CASE"))) {
        field.CaseInsensitive = false;
      } else if (IsWord(Token, ReservedWordId("NOCASE"))) {
        field.CaseInsensitive = true;
      } else {
        break;
      }
    }
  }
  GetNextToken();
}

void TABSDDLTableManipulation::ParseColumn() {
  TSQLFieldDef& column = ColumnDefs.Add();
  if (IsWord(Token, ReservedWordId("IF"))) {
    GetNextToken();
    if (!IsWord(Token, ReservedWordId("NOT"))) {
      ThrowTokenExpected(30488, "NOT", Token);
    }
    GetNextToken();
    if (!IsWord(Token, ReservedWordId("EXISTS"))) {
      ThrowTokenExpected(30489, "EXISTS", Token);
    }
    column.IfNotExists = true;
    GetNextSpecifiedToken(kNameTokens, 30227, TFoundTokenText::FieldNameExpected);
  }
  // A word that a query could not read back as this column's name.
  if (Token.TokenType == TTokenType::tktReservedWord && !IsColumnNameWord(Token.ReservedWord)) {
    ThrowAtFound(30861, TFoundTokenText::FieldNameExpected, Token);
  }
  column.Name = TokenName(Token);
  GetNextSpecifiedToken(kTypeTokens, 30228, kFieldTypeMessage);
  ParseColumnType(column);
  while (Token.TokenType != TTokenType::tktNone && Token.TokenType != TTokenType::tktRightParenthesis &&
         Token.TokenType != TTokenType::tktComma) {
    ParseColumnOption(column);
  }
}

void TABSDDLTableManipulation::ParseColumnType(TSQLFieldDef& column) {
  column.DataType = AdvancedTypeByName(Token.Text);
  if (column.DataType == atUnknown) RaiseAtToken(30232, kUnknownTypeMessage);
  column.DataTypeSet = true;
  if (TakesSize(column.DataType)) {
    GetNextSpecifiedToken({TTokenType::tktLeftParenthesis}, 30233, kLeftParenthesisMessage);
    GetNextSpecifiedToken({TTokenType::tktInt}, 30235, kDecimalMessage);
    int32_t size = 0;
    const auto [end, error] = std::from_chars(Token.Text.data(), Token.Text.data() + Token.Text.size(), size);
    if (error != std::errc() || end != Token.Text.data() + Token.Text.size()) RaiseAtToken(30235, kDecimalMessage);
    column.Size = size;
    column.SizeSet = true;
    GetNextSpecifiedToken({TTokenType::tktRightParenthesis}, 30236, kCloseMessage);
  }
  GetNextToken();
  if (IsAutoincAdvancedType(column.DataType) && Token.TokenType == TTokenType::tktLeftParenthesis) {
    ParseAutoincOptions(column);
  }
}

void TABSDDLTableManipulation::ParseAutoincOptions(TSQLFieldDef& column) {
  for (;;) {
    NextRequired(30290);
    if (Token.TokenType == TTokenType::tktRightParenthesis) break;
    if (Token.TokenType == TTokenType::tktComma) {
      NextRequired(30290);
      if (Token.TokenType == TTokenType::tktRightParenthesis) break;
    }
    const auto number_option = [this](int64_t& value, bool& set) {
      NextRequired(30290);
      value = ReadInteger();
      set = true;
    };
    if (IsWord(Token, ReservedWordId("INCREMENT"))) {
      number_option(column.AutoincIncrement, column.AutoincIncrementSet);
    } else if (IsWord(Token, ReservedWordId("MAXVALUE"))) {
      number_option(column.AutoincMaxValue, column.AutoincMaxValueSet);
    } else if (IsWord(Token, ReservedWordId("MINVALUE"))) {
      number_option(column.AutoincMinValue, column.AutoincMinValueSet);
    } else if (IsWord(Token, ReservedWordId("INITIALVALUE")) || IsWord(Token, ReservedWordId("STARTVALUE"))) {
      number_option(column.AutoincInitialValue, column.AutoincInitialValueSet);
    } else if (IsWord(Token, ReservedWordId("CYCLED")) || IsWord(Token, ReservedWordId("NOCYCLED"))) {
      column.AutoincCycled = IsWord(Token, ReservedWordId("CYCLED"));
      column.AutoincCycledSet = true;
    } else if (IsWord(Token, ReservedWordId("NOMAXVALUE"))) {
      column.AutoincMaxValue = std::numeric_limits<int64_t>::max();
      column.AutoincMaxValueSet = true;
    } else if (IsWord(Token, ReservedWordId("NOMINVALUE"))) {
      column.AutoincMinValue = 0;
      column.AutoincMinValueSet = true;
    } else {
      // A type name: only the plain AUTOINC takes one.
      if (column.DataType != atAutoInc) ThrowAtFound(30294, TFoundTokenText::UnexpectedToken, Token);
      const TABSAdvancedType named = AdvancedTypeByName(Token.Text);
      const auto code = static_cast<uint8_t>(named);
      if (code < static_cast<uint8_t>(atShortInt) || code > static_cast<uint8_t>(atAutoIncCardinal)) {
        RaiseAtToken(30295, kAutoincTypeMessage);
      }
      column.DataType = AutoincTypeFor(named);
    }
  }
  GetNextToken();
}

int64_t TABSDDLTableManipulation::ReadInteger() {
  if (Token.TokenType != TTokenType::tktInt) RaiseAtToken(30292, kIntegerMessage);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(Token.Text.data(), Token.Text.data() + Token.Text.size(), value);
  if (error != std::errc() || end != Token.Text.data() + Token.Text.size()) RaiseAtToken(30291, kIntegerMessage);
  return value;
}

void TABSDDLTableManipulation::NextAfterOption() { GetNextSpecifiedToken(kAfterOptionTokens, 30229, kCloseMessage); }

void TABSDDLTableManipulation::ParseColumnOption(TSQLFieldDef& column) {
  if (IsWord(Token, ReservedWordId("NOT"))) {
    if (!GetNextToken()) {
      ThrowUnexpectedEnd(30161, Token);
    }
    if (Token.TokenType != TTokenType::tktReservedWord) {
      ThrowUnexpectedEnd(30237, Token);
    }
    if (!IsWord(Token, ReservedWordId("NULL"))) {
      RaiseAtToken(2011, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d");
    }
    column.Required = true;
    column.RequiredSet = true;
    NextAfterOption();
  } else if (IsWord(Token, ReservedWordId("NULL"))) {
    column.Required = false;
    column.RequiredSet = true;
    NextAfterOption();
  } else if (IsWord(Token, ReservedWordId("BLOBBLOCKSIZE")) || IsWord(Token, ReservedWordId("BLOBCOMPRESSIONMODE"))) {
    const bool block_size = IsWord(Token, ReservedWordId("BLOBBLOCKSIZE"));
    GetNextSpecifiedToken({}, 30292, kIntegerMessage);
    const int64_t value = ReadInteger();
    if (block_size) {
      column.BlobBlockSize = static_cast<int32_t>(value);
      column.BlobBlockSizeSet = true;
    } else {
      column.BlobCompressionMode = static_cast<uint8_t>(value);
      column.BlobCompressionModeSet = true;
    }
    NextAfterOption();
  } else if (IsWord(Token, ReservedWordId("BLOBCOMPRESSIONALGORITHM"))) {
    GetNextSpecifiedToken({}, 30161, "");
    column.BlobCompressionAlgorithm = CompressionAlgorithmFromName(Token.Text);
    column.BlobCompressionAlgorithmSet = true;
    NextAfterOption();
  } else if (IsWord(Token, ReservedWordId("DEFAULT"))) {
    ParseDefault(column);
  } else if (IsWord(Token, ReservedWordId("MINVALUE")) || IsWord(Token, ReservedWordId("MAXVALUE"))) {
    const bool minimum = IsWord(Token, ReservedWordId("MINVALUE"));
    NextRequired(30300);
    std::string text = Token.Text;
    // A signed bound comes as two tokens; without this no bound could be
    // negative.
    if (TToken next; Token.TokenType == TTokenType::tktString && (text == "-" || text == "+") &&
                     Lexer.LookNextToken(next) &&
                     (next.TokenType == TTokenType::tktInt || next.TokenType == TTokenType::tktFloat)) {
      GetNextToken();
      text += Token.Text;
    }
    TABSVariant& bound = minimum ? column.MinValue : column.MaxValue;
    bound.SetAsString(text);
    bound.ConvertTo(btLargeInt);
    (minimum ? column.MinValueSet : column.MaxValueSet) = true;
    GetNextToken();
  } else if (IsWord(Token, ReservedWordId("NOMINVALUE")) || IsWord(Token, ReservedWordId("NOMAXVALUE"))) {
    const bool minimum = IsWord(Token, ReservedWordId("NOMINVALUE"));
    TABSVariant& bound = minimum ? column.MinValue : column.MaxValue;
    bound.SetDataType(btLargeInt);
    bound.SetNull();
    (minimum ? column.MinValueSet : column.MaxValueSet) = true;
    GetNextToken();
  } else if (IsWord(Token, ReservedWordId("PRIMARY")) || IsWord(Token, ReservedWordId("UNIQUE"))) {
    ddl::TABSIndex& index = IndexClauses.emplace_back();
    index.Primary = IsWord(Token, ReservedWordId("PRIMARY"));
    index.Unique = !index.Primary;
    index.Fields.push_back({.Name = column.Name, .Descending = false, .CaseInsensitive = false});
    GetNextToken();
    if (index.Primary && IsWord(Token, ReservedWordId("KEY"))) GetNextToken();
  } else {
    // Only a comma or the closing parenthesis ends a column: a word or value
    // left over would be lost without a word (size INTEGER 8 value FLOAT).
    RaiseAtToken(30229, kCloseMessage);
  }
}

void TABSDDLTableManipulation::ParseDefault(TSQLFieldDef& column) {
  NextRequired(30297);
  if ((Token.TokenType == TTokenType::tktQuotedString || Token.TokenType == TTokenType::tktString ||
       Token.TokenType == TTokenType::tktReservedWord) &&
      IsDefaultClockWord(Token.Text)) {
    column.DefaultValue.SetAsString(Token.Text);
    column.DefaultValueSet = true;
    NextAfterOption();
    return;
  }
  if (Token.TokenType == TTokenType::tktQuotedString) {
    column.DefaultValue.SetAsString(QuotedLiteral(Token.Text));
    column.DefaultValueSet = true;
    NextAfterOption();
    return;
  }
  const TToken start = Token;
  const auto raise_parse_error = [&start]() {
    throw EABSException(30297, "Error parsing parameter '%s' at line %d, column %d",
                        {start.Text, start.Line, start.Column});
  };
  TABSVariant value;
  {
    TABSExpression expression;
    expression.State.Token = Token;
    try {
      if (expression.ParseValue(this, Lexer) == nullptr) raise_parse_error();
      expression.State.Lexer = nullptr;
      const TABSVariant* evaluated = expression.GetValue(KeepNull::Yes);
      if (evaluated != nullptr) value.Assign(*evaluated, CopyMode::Copy);
    } catch (const EABSException& error) {
      if (error.NativeError() == 30297) throw;
      raise_parse_error();
    }
  }
  if (column.DefaultValueSet) {
    throw EABSException(30299, "default value for column '%s' declared twice", {column.Name});
  }
  column.DefaultValueSet = true;
  // DEFAULT NULL gives no default: the field starts NULL.
  if (value.IsNull()) {
    column.DefaultValue.SetDataType(btString);
    column.DefaultValue.SetNull();
  } else {
    column.DefaultValue.SetAsString(value.GetAsString());
  }
  GetCurrentToken();
}

}  // namespace roz
