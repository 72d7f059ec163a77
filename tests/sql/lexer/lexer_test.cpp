/*
 * Checks how SQL text is cut into commands of tokens and how parameter values are attached to
 * those tokens. The lexer's constructor does the whole cut, so a test builds a lexer over a text
 * and then either reads the token lists directly or walks them with the navigation calls. The
 * table tests turn tokens into lines of text and compare those with expected lines, while
 * malformed text must fail in the constructor with a given code and message. The engine code page
 * is process state that the scoped helpers set and restore, so a test that needs a certain page
 * declares the helper before its lexer. Later tests cover rebinding new values to an existing cut,
 * sharing values between lexers, sets of token kinds and random input.
 */
#include "engine/sql/lexer/lexer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/errors.h"
#include "platform/text/code_page.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace lexer_test {

using ::testing::ElementsAreArray;

// The lexer reads the engine code page when it starts; most tests use GBK.
class ScopedCodePage {
 public:
  // The initializer saves the page in force before the body replaces it. The destructor then
  // restores it on every way out of a test, including the early return of a failed ASSERT.
  explicit ScopedCodePage(platform::CodePage code_page) : previous_(platform::EngineCodePage()) {
    platform::SetEngineCodePage(code_page);
  }
  ~ScopedCodePage() { platform::SetEngineCodePage(previous_); }
  // A copy would restore the page a second time, at the end of its own scope, so copying is ruled
  // out.
  ScopedCodePage(const ScopedCodePage&) = delete;
  ScopedCodePage& operator=(const ScopedCodePage&) = delete;

 private:
  platform::CodePage previous_;
};

// Declared as the first local of a test, it is destroyed last, so the page stays GBK for as long
// as the lexers of that test exist.
class ScopedGbk : public ScopedCodePage {
 public:
  ScopedGbk() : ScopedCodePage(platform::CodePage::Gbk) {}
};

// Null is tested before the type, so a null integer prints as "null 7", with btInteger's number,
// and not as some integer. Strings get quotes, which keeps the string '7' apart from the integer
// 7.
std::string ValueText(const TABSVariant& value) {
  if (value.IsNull()) return "null " + std::to_string(static_cast<int>(value.BaseType()));
  if (value.IsString()) return "'" + value.GetAsString() + "'";
  if (value.BaseType() == btInteger) return std::to_string(value.GetAsInt32());
  return "type " + std::to_string(static_cast<int>(value.BaseType()));
}

// "<command> <line>:<column> <kind> <id> <text>", and for a parameter a
// tab and its value.
std::string Describe(int32_t command, const TToken& token) {
  // For example, name a at column 8 of the first command reads "1 1:8 tktString 292 a". Here 292
  // is kNoReservedWord; zero could not serve for that, because it is the id of a real word,
  // "absolute".
  std::string line = std::to_string(command) + " " + std::to_string(token.Line) + ":" +
                     std::to_string(token.Column) + " " + std::string(TokenTypeName(token.TokenType)) + " " +
                     std::to_string(token.ReservedWord) + " " + token.Text;
  // The value is added whenever the pointer is set, whatever the token's kind, so a value on a
  // token that is no parameter would show up as a mismatch.
  if (token.ParamValue != nullptr) line += "\t" + ValueText(*token.ParamValue);
  return line;
}

// Flattens the commands into one list, numbering them from 1. Empty commands take no number: in
// "select a from t; ; select b from u;" the second select belongs to command 2.
std::vector<std::string> DescribeAll(const TABSLexer& lexer) {
  std::vector<std::string> lines;
  for (int32_t c = 0; c < lexer.CommandCount(); ++c) {
    for (const TToken& token : lexer.Commands(c).Tokens) lines.push_back(Describe(c + 1, token));
  }
  return lines;
}

// P = 7, "my p" = 'x', Q = null integer.
void FillParams(TABSSQLParams& params) {
  // The order of adding matters, since "?" marks take items by position: the first mark gets 7,
  // the second 'x' and a third the null.
  TABSSQLParam& p = params.Add();
  p.Name = "P";
  p.SetAsInt32(7);
  TABSSQLParam& my_p = params.Add();
  my_p.Name = "my p";
  my_p.SetAsString("x");
  TABSSQLParam& q = params.Add();
  q.Name = "Q";
  // Setting only the type leaves the value null, which is how the tests get a typed null.
  q.SetDataType(btInteger);
}

// Compares whole token lists, so a missing, extra or misplaced token fails the row. The same
// parameter list serves all the rows, and each row starts counting its "?" marks afresh because it
// builds its own lexer.
TEST(LexerTest, CutsTextIntoCommandsOfTokens) {
  ScopedGbk gbk;
  TABSSQLParams params;
  FillParams(params);
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  } cases[] = {
      // Commands and empty commands.
      {"select a from t; ; select b from u;",
       {"1 1:1 tktReservedWord 179 select", "1 1:8 tktString 292 a", "1 1:10 tktReservedWord 90 from",
        "1 1:15 tktString 292 t", "2 1:20 tktReservedWord 179 select", "2 1:27 tktString 292 b",
        "2 1:29 tktReservedWord 90 from", "2 1:34 tktString 292 u"}},
      {"", {}},
      {" \t\r\n ", {}},
      {";;", {}},
      {"  -- only a comment\n  ", {}},
      {"/* x */ ; -- y\n ;", {}},
      {";x;", {"1 1:2 tktString 292 x"}},
      // Comments, and text joined across them.
      {"a/*x*/b", {"1 1:1 tktString 292 ab"}},
      {"sel/**/ect 1", {"1 1:1 tktReservedWord 179 select", "1 1:12 tktInt 292 1"}},
      {"a--c\nb c", {"1 1:1 tktString 292 ab", "1 2:3 tktString 292 c"}},
      {"select -- c\n x", {"1 1:1 tktReservedWord 179 select", "1 2:2 tktString 292 x"}},
      {"/* a\nb */ x", {"1 2:6 tktString 292 x"}},
      {"a /* never closed", {"1 1:1 tktString 292 a"}},
      {"/*/ x */y", {"1 1:9 tktString 292 y"}},
      {"'--' -x", {"1 1:1 tktQuotedString 292 --", "1 1:6 tktString 292 -", "1 1:7 tktString 292 x"}},
      // Quoted forms.
      {"'it''s'", {"1 1:1 tktQuotedString 292 it's"}},
      {"\"say \"\"hi\"\"\"", {"1 1:1 tktQuotedString 292 say \"hi\""}},
      {"[my ]] name]", {"1 1:1 tktBracketedString 292 my ] name"}},
      {"'a;b' [c'd]", {"1 1:1 tktQuotedString 292 a;b", "1 1:7 tktBracketedString 292 c'd"}},
      {"''", {"1 1:1 tktQuotedString 292 "}},
      {"'a\nb' c", {"1 1:1 tktQuotedString 292 a\nb", "1 2:4 tktString 292 c"}},
      {"`my name`", {"1 1:1 tktString 292 my name"}},
      {"`a\\xb` `a\\\\b` `a``b`",
       {"1 1:1 tktString 292 axb", "1 1:8 tktString 292 a\\b", "1 1:15 tktString 292 a`b"}},
      {"`a\\`b", {"1 1:1 tktString 292 a", "1 1:5 tktString 292 b"}},
      {"'x'y", {"1 1:1 tktQuotedString 292 x", "1 1:4 tktString 292 y"}},
      {"ab'c'", {"1 1:1 tktString 292 ab'c'"}},
      // Reserved words back-quoted or bracketed are names.
      {"`select` [select] \"select\"",
       {"1 1:1 tktReservedWord 292 select", "1 1:10 tktBracketedString 292 select",
        "1 1:19 tktQuotedString 292 select"}},
      // Parameters, and the colon forms.
      {":p, :'my p', :\"MY P\", :[q]",
       {"1 1:1 tktParameter 292 p\t7", "1 1:3 tktComma 292 ,", "1 1:5 tktParameter 292 my p\t'x'",
        "1 1:12 tktComma 292 ,", "1 1:14 tktParameter 292 MY P\t'x'", "1 1:21 tktComma 292 ,",
        "1 1:23 tktParameter 292 q\tnull 7"}},
      {"a=?;b=?",
       {"1 1:1 tktString 292 a", "1 1:2 tktString 292 =", "1 1:3 tktParameter 292 Param1\t7",
        "2 1:5 tktString 292 b", "2 1:6 tktString 292 =", "2 1:7 tktParameter 292 Param2\t'x'"}},
      {"(:p)", {"1 1:1 tktLeftParenthesis 292 (", "1 1:2 tktParameter 292 p\t7", "1 1:4 tktRightParenthesis 292 )"}},
      // Numbers.
      {"1e-5 2.5E+3", {"1 1:1 tktFloat 292 1e-5", "1 1:6 tktFloat 292 2.5E+3"}},
      {"5-3", {"1 1:1 tktInt 292 5", "1 1:2 tktString 292 -", "1 1:3 tktInt 292 3"}},
      {"x+1-y", {"1 1:1 tktString 292 x", "1 1:2 tktString 292 +", "1 1:3 tktInt 292 1", "1 1:4 tktString 292 -",
                 "1 1:5 tktString 292 y"}},
      {".5", {"1 1:1 tktFloat 292 .5"}},
      {"t.a", {"1 1:1 tktString 292 t", "1 1:2 tktDot 292 .", "1 1:3 tktString 292 a"}},
      {"t. 5", {"1 1:1 tktString 292 t", "1 1:2 tktDot 292 .", "1 1:4 tktInt 292 5"}},
      {"t.\r\n\ta", {"1 1:1 tktString 292 t", "1 1:2 tktDot 292 .", "1 2:2 tktString 292 a"}},
      {"1e+5+", {"1 1:1 tktFloat 292 1e+5", "1 1:5 tktString 292 +"}},
      {"12.75,3", {"1 1:1 tktFloat 292 12.75", "1 1:6 tktComma 292 ,", "1 1:7 tktInt 292 3"}},
      {"-7", {"1 1:1 tktString 292 -", "1 1:2 tktInt 292 7"}},
      {"1/*c*/2", {"1 1:1 tktInt 292 12"}},
      // Operators.
      {"a<>b", {"1 1:1 tktString 292 a", "1 1:2 tktString 292 <>", "1 1:4 tktString 292 b"}},
      {"a<=b", {"1 1:1 tktString 292 a", "1 1:2 tktString 292 <=", "1 1:4 tktString 292 b"}},
      {"a>=b", {"1 1:1 tktString 292 a", "1 1:2 tktString 292 >=", "1 1:4 tktString 292 b"}},
      {"a||b", {"1 1:1 tktString 292 a", "1 1:2 tktString 292 ||", "1 1:4 tktString 292 b"}},
      {"a!=b", {"1 1:1 tktString 292 a!", "1 1:3 tktString 292 =", "1 1:4 tktString 292 b"}},
      {"a<<b", {"1 1:1 tktString 292 a", "1 1:2 tktString 292 <", "1 1:3 tktString 292 <", "1 1:4 tktString 292 b"}},
      {"|||", {"1 1:1 tktString 292 ||", "1 1:3 tktString 292 |"}},
      {"a*b/c", {"1 1:1 tktString 292 a", "1 1:2 tktString 292 *", "1 1:3 tktString 292 b", "1 1:4 tktString 292 /",
                 "1 1:5 tktString 292 c"}},
      {"> =", {"1 1:1 tktString 292 >", "1 1:3 tktString 292 ="}},
      // Line ends: CR counts nothing.
      {"select\r\n  a\r\n\r\nb\rc", {"1 1:1 tktReservedWord 179 select", "1 2:3 tktString 292 a",
                                        "1 4:1 tktString 292 b", "1 4:2 tktString 292 c"}},
      // GBK counts bytes; a second byte that is ASCII punctuation stays in
      // its character.
      {"select \xC3\xFB from t",
       {"1 1:1 tktReservedWord 179 select", "1 1:8 tktString 292 \xC3\xFB", "1 1:11 tktReservedWord 90 from",
        "1 1:16 tktString 292 t"}},
      {"'\xC3\xFB' x", {"1 1:1 tktQuotedString 292 \xC3\xFB", "1 1:6 tktString 292 x"}},
      {"a\x81\x7C" "b|c", {"1 1:1 tktString 292 a\x81\x7C" "b", "1 1:5 tktString 292 |", "1 1:6 tktString 292 c"}},
      {"[\x81\x5D] `\x81\x60` `\x81\x5C`",
       {"1 1:1 tktBracketedString 292 \x81\x5D", "1 1:6 tktString 292 \x81\x60", "1 1:11 tktString 292 \x81\x5C"}},
      // A second byte above 0x7F is no lead byte of its own: the closing
      // character after it still closes.
      {"[\xB1\xED] `\xB1\xED` '\xB5\xE7\xC0\xC2' \xB1\xED|x",
       {"1 1:1 tktBracketedString 292 \xB1\xED", "1 1:6 tktString 292 \xB1\xED",
        "1 1:11 tktQuotedString 292 \xB5\xE7\xC0\xC2", "1 1:18 tktString 292 \xB1\xED", "1 1:20 tktString 292 |",
        "1 1:21 tktString 292 x"}},
      // The absolute-value function under both spellings.
      {"abs(x) Abs ROZ roz absolute",
       {"1 1:1 tktReservedWord 267 abs", "1 1:4 tktLeftParenthesis 292 (", "1 1:5 tktString 292 x",
        "1 1:6 tktRightParenthesis 292 )", "1 1:8 tktReservedWord 267 Abs", "1 1:12 tktReservedWord 267 ROZ",
        "1 1:16 tktReservedWord 267 roz", "1 1:20 tktReservedWord 0 absolute"}},
      {"END-EXEC", {"1 1:1 tktReservedWord 73 END", "1 1:4 tktString 292 -", "1 1:5 tktReservedWord 78 EXEC"}},
      // The lexer passes unbalanced parentheses that net to zero.
      {") (", {"1 1:1 tktRightParenthesis 292 )", "1 1:3 tktLeftParenthesis 292 ("}},
  };
  for (const auto& c : cases) {
    TABSLexer lexer(c.text, &params);
    // The text is printed on failure because the loop gives no other hint of which row went wrong.
    EXPECT_THAT(DescribeAll(lexer), ElementsAreArray(c.tokens)) << c.text;
    // Cutting the text does not enter a command: the lexer stands before the first one until
    // GetNextCommand is called.
    EXPECT_EQ(lexer.CurrentCommand(), -1);
    for (int32_t i = 0; i < lexer.CommandCount(); ++i) {
      EXPECT_EQ(lexer.Commands(i).CurrentToken, 0);
      // A command that is kept has at least one token. For ";;" the count is zero and this loop
      // does not run at all.
      EXPECT_GT(lexer.Commands(i).TokenCount(), 0);
    }
  }
}

// Runs malformed texts through the constructor and compares code and message. Parentheses are
// judged by their count over a command, and the message names the last one of the surplus kind:
// "(a)) + b)" reports column 9, although the unmatched ")" stands at column 4.
TEST(LexerTest, ErrorsNameTheirPlace) {
  ScopedGbk gbk;
  TABSSQLParams params;
  FillParams(params);
  struct Case {
    std::string text;
    // False passes a null list. A name or mark then fails with the same code as a name that a real
    // list does not hold.
    bool with_params;
    int32_t code;
    // The place is where the faulty item starts. For :'p that is the colon in column 1, not the
    // quote after it, and for 12 followed by a two-byte character the message shows both bytes, at
    // column 3.
    std::string message;
  } cases[] = {
      {"select (a", true, 30059, "Missing symbol ')' at line 1, column 8"},
      // The last "(" of the command, not the unmatched one.
      {"select ((a) + (b", true, 30059, "Missing symbol ')' at line 1, column 15"},
      {"select 1;\n select (", true, 30059, "Missing symbol ')' at line 2, column 9"},
      {"select a)", true, 30060, "Unexpected symbol ')' found at line 1, column 9"},
      {"(a)) + b)", true, 30060, "Unexpected symbol ')' found at line 1, column 9"},
      {"select 'abc", true, 30061, "Unterminated string at line 1, column 8"},
      {"select 'a' \r\n [b", true, 30061, "Unterminated string at line 2, column 2"},
      {"x `a``", true, 30061, "Unterminated string at line 1, column 3"},
      {":'p", true, 30061, "Unterminated string at line 1, column 1"},
      {"select 1; 'a;b", true, 30061, "Unterminated string at line 1, column 11"},
      // Parentheses are tested before the open string.
      {"select ('abc", true, 30059, "Missing symbol ')' at line 1, column 8"},
      {"select\n  1x", true, 30062, "Invalid numeric symbol 'x' at line 2, column 4"},
      {"select 1.5,\r\n\r\n  2.5y", true, 30062, "Invalid numeric symbol 'y' at line 3, column 6"},
      {"1'a'", true, 30062, "Invalid numeric symbol ''' at line 1, column 2"},
      {"0x1F", true, 30062, "Invalid numeric symbol 'x' at line 1, column 2"},
      {"12\xC3\xFB", true, 30062, "Invalid numeric symbol '\xC3\xFB' at line 1, column 3"},
      {"select :nope", true, 30358, "Value for parameter 'nope' not found"},
      {"select :'no pe'", true, 30358, "Value for parameter 'no pe' not found"},
      {"select :", true, 30358, "Value for parameter '' not found"},
      {"select :p", false, 30358, "Value for parameter 'p' not found"},
      {"select ?", false, 30358, "Value for parameter 'Param1' not found"},
  };
  for (const auto& c : cases) {
    // The lexer is built inside the lambda because the error comes from its constructor, and the
    // check has to be the one to call it.
    test::ExpectEngineError([&] { TABSLexer lexer(c.text, c.with_params ? &params : nullptr); }, c.code, c.message);
  }
}

// In UTF-8 no byte of a multi-byte character is ASCII, so every ASCII byte
// keeps its meaning; columns still count bytes.
TEST(LexerTest, Utf8TextCountsBytesAndKeepsEveryAsciiByte) {
  // Here 0x81 is a lone byte, so in the bracketed name the first two "]" stand for one and the
  // third closes it. Under GBK 0x81 would take the first "]" as its second byte and the name would
  // come out differently.
  ScopedCodePage utf8(platform::CodePage::Utf8);
  TABSLexer lexer("select \xC3\xA9|x, [\x81]]]", nullptr);
  EXPECT_THAT(DescribeAll(lexer),
              ElementsAreArray({"1 1:1 tktReservedWord 179 select", "1 1:8 tktString 292 \xC3\xA9",
                                "1 1:10 tktString 292 |", "1 1:11 tktString 292 x", "1 1:12 tktComma 292 ,",
                                "1 1:14 tktBracketedString 292 \x81]"}));
  // The message must quote the whole character after the digit, both bytes of it, since one byte
  // alone would not be valid UTF-8.
  test::ExpectEngineError([] { TABSLexer number("1\xC3\xA9", nullptr); }, 30062,
                          "Invalid numeric symbol '\xC3\xA9' at line 1, column 2");
}

// A "?" beyond the list fails with the list's own exception, unlike a missing name, which raises
// an engine error with code 30358.
TEST(LexerTest, AMarkBeyondTheListRaisesTheListIndexError) {
  struct Case {
    std::string text;
    // This is also the index expected in the error, because marks count from 0: with 2 items, the
    // marks of "select ?; select ?, ?" ask for 0, 1 and 2, and 2 is the first that is missing.
    int32_t count;  // items in the list
    const char* message;
  } cases[] = {
      {"select ?, ?, ?, ?", 3, "List index out of bounds (3)"},
      // The count runs on across commands.
      {"select ?; select ?, ?", 2, "List index out of bounds (2)"},
      {"select ?", 0, "List index out of bounds (0)"},
  };
  for (const auto& c : cases) {
    TABSSQLParams params;
    // The items get no names, so only their position can bind them.
    for (int32_t i = 0; i < c.count; ++i) params.Add().SetAsInt32(i);
    try {
      TABSLexer lexer(c.text, &params);
      // Reached only if the constructor did not throw. A try block is used because both the text
      // and the index of the exception are checked.
      ADD_FAILURE() << "no error: " << c.text;
    } catch (const platform::EListError& error) {
      EXPECT_STREQ(error.what(), c.message) << c.text;
      EXPECT_EQ(error.Index(), c.count);
    }
  }
}

// Lookup by name returns the first match or null, and access by position throws outside the list.
// The GBK page is needed for folding the case of the double-byte name.
TEST(SQLParamsTest, FindsByNameWithoutCaseAndIndexesByPosition) {
  ScopedGbk gbk;
  TABSSQLParams params;
  EXPECT_EQ(params.FindParam("a"), nullptr);
  TABSSQLParam& first = params.Add();
  // A new item has no type, no value and an empty name until the caller sets them.
  EXPECT_EQ(first.BaseType(), btUnknown);
  EXPECT_TRUE(first.IsNull());
  EXPECT_EQ(first.Name, "");
  first.Name = "Price";
  first.SetAsInt32(1);
  params.Add().Name = "PRICE";  // a second item of the same name is never found
  // Fullwidth Latin letters (GBK A3 E1 / A3 C1) upper-case as letters.
  params.Add().Name = "\xA3\xE1" "b";
  EXPECT_EQ(params.Count(), 3);
  // Addresses are compared, not values, to prove which of the two equally named items was found.
  EXPECT_EQ(params.FindParam("price"), &params.Items(0));
  EXPECT_EQ(params.FindParam("pRiCe"), &params.Items(0));
  // The literal is split because B is a hex digit and would otherwise be read as part of the
  // escape before it.
  EXPECT_EQ(params.FindParam("\xA3\xC1" "B"), &params.Items(2));
  // A leading part of a name is no match; the whole name has to agree.
  EXPECT_EQ(params.FindParam("Pric"), nullptr);
  // A plain name of the same byte length never meets a double-byte one.
  EXPECT_EQ(params.FindParam("AAB"), nullptr);
  EXPECT_EQ(params.FindParam(""), nullptr);
  // With three items the valid positions are 0 to 2, so this is the first one past the end.
  EXPECT_THROW(params.Items(3), platform::EListError);
  EXPECT_THROW(params.Items(-1), platform::EListError);
  // The const overloads are called through this reference and must find the same item as the
  // others.
  const TABSSQLParams& constant = params;
  EXPECT_EQ(constant.FindParam("PRICE"), &constant.Items(0));
  params.Clear();
  EXPECT_EQ(params.Count(), 0);
  EXPECT_EQ(params.FindParam("price"), nullptr);
}

// Binds a string, a null date and a number, then changes and empties the list to show that the
// tokens do not depend on it.
TEST(SQLParamsTest, TokensHoldCopiesOfTypeSizeNullFlagAndData) {
  TABSSQLParams params;
  // This reference is used again after two more Add calls, so the list must not move its items
  // when it grows.
  TABSSQLParam& text = params.Add();
  text.Name = "t";
  text.SetAsString("abc");
  TABSSQLParam& null_date = params.Add();
  null_date.Name = "d";
  null_date.SetDataType(btDate);
  TABSSQLParam& number = params.Add();
  number.Name = "n";
  number.SetAsDouble(2.5);

  // The names are written in the other case from the list's, and the "?" stands between them to
  // show that names and marks are resolved independently.
  TABSLexer lexer(":T :d ? :N", &params);
  const auto& tokens = lexer.Commands(0).Tokens;
  // An ASSERT, because the lines below index the four tokens and must not run on a shorter list.
  ASSERT_EQ(tokens.size(), 4u);
  const TABSVariant& t = *tokens[0].ParamValue;
  EXPECT_EQ(t.BaseType(), btString);
  EXPECT_EQ(t.DataSize(), text.DataSize());
  EXPECT_EQ(t.GetAsString(), "abc");
  // Equal contents at a different address show that the bytes were copied, and the owned flag that
  // the token's value holds that buffer itself.
  EXPECT_NE(t.Data(), text.Data());
  EXPECT_TRUE(t.IsOwned());
  const TABSVariant& d = *tokens[1].ParamValue;
  EXPECT_EQ(d.BaseType(), btDate);
  EXPECT_TRUE(d.IsNull());
  // The first "?" is item 0 whatever names came before it.
  EXPECT_EQ(tokens[2].Text, "Param1");
  EXPECT_EQ(tokens[2].ParamValue->GetAsString(), "abc");
  EXPECT_EQ(tokens[3].ParamValue->BaseType(), btFloat);
  EXPECT_EQ(tokens[3].ParamValue->GetAsDouble(), 2.5);

  // Changing or dropping the list later leaves the tokens as they were.
  text.SetAsString("changed");
  // The references into the list end here, so the last change through one of them has to come
  // before this call.
  params.Clear();
  EXPECT_EQ(tokens[0].ParamValue->GetAsString(), "abc");
  EXPECT_EQ(tokens[3].ParamValue->GetAsDouble(), 2.5);
}

// Rebind replaces the values in tokens already cut. The measure is a fresh lexer over the same
// text and list: both must give the same lines.
TEST(LexerTest, RebindGivesTheTokensOfACutWithTheNewValues) {
  ScopedGbk gbk;
  const std::string text = "select :P, ?, :'my p' from t where a = ?; update t set b = :q, c = ?";
  const auto fill = [](TABSSQLParams& params, int32_t p, const char* my_p, int32_t first, int32_t second,
                        int32_t third) {
    // The three unnamed items come first because the text has three marks, which take items 0, 1
    // and 2 across both commands. The named ones follow at 3, 4 and 5.
    params.Add().SetAsInt32(first);
    params.Add().SetAsInt32(second);
    params.Add().SetAsInt32(third);
    TABSSQLParam& named = params.Add();
    named.Name = "P";
    named.SetAsInt32(p);
    TABSSQLParam& text_param = params.Add();
    text_param.Name = "my p";
    text_param.SetAsString(my_p);
    TABSSQLParam& q = params.Add();
    q.Name = "Q";
    // Q stays a null integer, so null values pass through Rebind as well.
    q.SetDataType(btInteger);
  };
  TABSSQLParams first;
  fill(first, 7, "x", 1, 2, 3);
  TABSLexer lexer(text, &first);
  // Kept as text before the rebind, because Rebind changes the tokens of this very lexer.
  const std::vector<std::string> first_tokens = DescribeAll(lexer);
  ASSERT_TRUE(lexer.GetNextCommand());
  TToken token;
  // Moves off the first token, and the next call moves on to the second command, so that the reset
  // done by Rebind can be seen.
  ASSERT_TRUE(lexer.GetNextToken(token));
  ASSERT_TRUE(lexer.GetNextCommand());

  TABSSQLParams second;
  fill(second, 8, "yy", 4, 5, 6);
  lexer.Rebind(&second);
  EXPECT_THAT(DescribeAll(lexer), ElementsAreArray(DescribeAll(TABSLexer(text, &second))));
  // Guards against a comparison that would hold even if Rebind did nothing: P went from 7 to 8,
  // for instance.
  EXPECT_NE(DescribeAll(lexer), first_tokens);
  // Back before the first command, each command at its first token.
  EXPECT_EQ(lexer.CurrentCommand(), -1);
  ASSERT_TRUE(lexer.GetNextCommand());
  // This command had been left at token 1, so 0 shows that its position was reset too, not only
  // the current command.
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 0);
  // The values are copies: the list may change or go.
  second.Clear();
  // Token 0 is "select" and token 1 is :P, which the second list set to 8.
  EXPECT_EQ(lexer.Commands(0).Tokens[1].ParamValue->GetAsInt32(), 8);

  // A value missing now fails as the cut would.
  TABSSQLParams two;
  two.Add().SetAsInt32(1);
  two.Add().SetAsInt32(2);
  TABSLexer marks("select ?, ?", &two);
  TABSSQLParams one;
  one.Add().SetAsInt32(1);
  // The text has two marks and the list one item, so the second mark asks for index 1 and fails.
  EXPECT_THROW(marks.Rebind(&one), platform::EListError);
  TABSSQLParams no_names;
  fill(no_names, 7, "x", 1, 2, 3);
  // Item 3 is the one named P. Renaming it leaves the marks satisfied, so only the lookup by name
  // can fail.
  no_names.Items(3).Name = "R";
  try {
    lexer.Rebind(&no_names);
    ADD_FAILURE() << "no error";
  } catch (const EABSException& error) {
    EXPECT_EQ(error.NativeError(), 30358);
    // A find from position 0 that returns 0 means the message starts with this text; more may
    // follow it.
    EXPECT_EQ(error.Message().rfind("Value for parameter 'P' not found", 0), 0u) << error.Message();
  }
}

// Rebinds one lexer to a series of lists in which the names keep their place, move, repeat or
// disappear. Where a name stood in an earlier list must not decide which value it gets now.
TEST(LexerTest, RebindFollowsTheNamesWhereTheyMoveOrGo) {
  // Each list gets its own heap object, so replacing the pointer destroys the list used before.
  const auto named = [](std::vector<std::pair<const char*, int32_t>> items) {
    auto params = std::make_unique<TABSSQLParams>();
    for (const auto& [name, value] : items) {
      TABSSQLParam& param = params->Add();
      param.Name = name;
      param.SetAsInt32(value);
    }
    return params;
  };
  const auto values = [](const TABSLexer& lexer) {
    const TSQLCommand& command = lexer.Commands(0);
    // The tokens of "select :a, :b" are select, :a, the comma and :b, which puts the two values at
    // 1 and 3.
    return std::make_pair(command.Tokens[1].ParamValue->GetAsInt32(), command.Tokens[3].ParamValue->GetAsInt32());
  };
  auto params = named({{"A", 1}, {"B", 2}});
  TABSLexer lexer("select :a, :b", params.get());
  // The same names again, then moved, then with another before them.
  const struct {
    std::vector<std::pair<const char*, int32_t>> items;
    // The values of :a and :b in the order of the text, not of the list: for B = 7, A = 8 that is
    // 8, 7. With two items named A the first one counts, giving 13 and 15.
    std::pair<int32_t, int32_t> expected;
  } cases[] = {
      {{{"A", 3}, {"B", 4}}, {3, 4}},
      {{{"A", 5}, {"B", 6}}, {5, 6}},
      {{{"B", 7}, {"A", 8}}, {8, 7}},
      {{{"b", 9}, {"a", 10}}, {10, 9}},
      {{{"X", 0}, {"a", 11}, {"B", 12}}, {11, 12}},
      {{{"A", 13}, {"A", 14}, {"B", 15}}, {13, 15}},
  };
  for (const auto& c : cases) {
    // The list of the previous round is freed here, so Rebind must work from the new list and may
    // not read the old one.
    params = named(c.items);
    lexer.Rebind(params.get());
    EXPECT_EQ(values(lexer), c.expected);
  }
  // A name that went fails, also on the next rebind of fewer names, and
  // the values stay.
  params = named({{"A", 16}, {"C", 17}});
  // A is present with 16 and only B is missing.
  EXPECT_THROW(lexer.Rebind(params.get()), EABSException);
  params = named({});
  EXPECT_THROW(lexer.Rebind(params.get()), EABSException);
  // Still 13 and 15: not even the A that was found took its new value, so a failed rebind replaces
  // neither of them.
  EXPECT_EQ(values(lexer), std::make_pair(13, 15));
  params = named({{"B", 18}, {"A", 19}});
  // After the failures the lexer can still be rebound, here with the names in swapped order.
  lexer.Rebind(params.get());
  EXPECT_EQ(values(lexer), std::make_pair(19, 18));
}

// Walks two commands, of three tokens and of one, stepping off both ends. The calls report failure
// by returning false, and the checks pin down what each failure does to the position and to the
// caller's token.
TEST(LexerTest, NavigationStaysSafeAtAndPastTheEnd) {
  TABSLexer lexer("a b c; d", nullptr);
  TToken token;
  token.Text = "kept";
  // No command yet: nothing to read.
  EXPECT_FALSE(lexer.GetCurrentToken(token));
  // The kind is set to tktNone even when there is nothing to read, so a caller can test it without
  // looking at the result.
  EXPECT_EQ(token.TokenType, TTokenType::tktNone);
  EXPECT_EQ(lexer.TokenCount(), 0);

  ASSERT_TRUE(lexer.GetNextCommand());
  EXPECT_EQ(lexer.CurrentCommand(), 0);
  EXPECT_EQ(lexer.TokenCount(), 3);
  ASSERT_TRUE(lexer.GetCurrentToken(token));
  EXPECT_EQ(token.Text, "a");
  // Looking ahead reads token 1 but leaves the position at 0, as the check below shows.
  ASSERT_TRUE(lexer.LookNextToken(token));
  EXPECT_EQ(token.Text, "b");
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 0);
  ASSERT_TRUE(lexer.GetNextToken(token));
  EXPECT_EQ(token.Text, "b");
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 1);

  // Save the position, read on, and come back.
  const int32_t saved = lexer.GetCurrentTokenNo();
  ASSERT_TRUE(lexer.GetNextToken(token));
  EXPECT_EQ(token.Text, "c");
  EXPECT_FALSE(lexer.GetNextToken(token));
  EXPECT_EQ(token.TokenType, TTokenType::tktNone);
  EXPECT_EQ(token.Text, "");
  // A failed GetNextToken still moves the position, to 3 and then to 4. Code that reads ahead must
  // therefore go back to a saved number and cannot simply step back by one.
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 3);
  EXPECT_FALSE(lexer.GetNextToken(token));
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 4);
  // Past the end GetCurrentToken changes only the kind.
  token.Text = "kept";
  token.Line = 9;
  EXPECT_FALSE(lexer.GetCurrentToken(token));
  EXPECT_EQ(token.TokenType, TTokenType::tktNone);
  EXPECT_EQ(token.Text, "kept");
  EXPECT_EQ(token.Line, 9);
  // Returning to a saved position works even from beyond the end, and fills the token again with b
  // from column 3.
  ASSERT_TRUE(lexer.SetCurrentToken(saved, token));
  EXPECT_EQ(token.Text, "b");
  EXPECT_EQ(token.Column, 3);

  EXPECT_TRUE(lexer.SetCurrentTokenNo(2));
  EXPECT_FALSE(lexer.SetCurrentTokenNo(3));
  // The refused number is stored all the same: reading the current token fails next, and looking
  // ahead from -1 finds token 0.
  EXPECT_FALSE(lexer.SetCurrentTokenNo(-1));
  EXPECT_FALSE(lexer.GetCurrentToken(token));
  // From -1 the next token is the first.
  ASSERT_TRUE(lexer.LookNextToken(token));
  EXPECT_EQ(token.Text, "a");
  EXPECT_FALSE(lexer.SetCurrentToken(-5, token));
  // From -5 the next position is -4, which is still before the first token.
  EXPECT_FALSE(lexer.LookNextToken(token));

  // Each command keeps its own position.
  ASSERT_TRUE(lexer.GetNextCommand());
  // The first command was left at -5, yet the second starts at its own 0.
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 0);
  ASSERT_TRUE(lexer.GetCurrentToken(token));
  EXPECT_EQ(token.Text, "d");
  EXPECT_FALSE(lexer.LookNextToken(token));
  EXPECT_FALSE(lexer.GetNextCommand());
  EXPECT_FALSE(lexer.GetNextCommand());
  EXPECT_FALSE(lexer.GetCurrentToken(token));
  EXPECT_FALSE(lexer.GetNextToken(token));
  // Past the last command there is none to position in, so even 0 is refused, and the token number
  // then reads 0.
  EXPECT_FALSE(lexer.SetCurrentTokenNo(0));
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 0);
  // Access by index does not depend on the current command and still works after the walk has
  // ended.
  EXPECT_EQ(lexer.Commands(1).Tokens[0].Text, "d");
  EXPECT_THROW(lexer.Commands(2), platform::EListError);
  EXPECT_THROW(lexer.Commands(-1), platform::EListError);
}

// Copies tokens from one lexer into a new command of another, then destroys the source lexer and
// clears the list. The parameter value must live as long as a token still refers to it.
TEST(LexerTest, AddedCommandsShareParameterValuesThatOutliveTheirLexer) {
  TABSSQLParams params;
  TABSSQLParam& name = params.Add();
  name.Name = "name";
  name.SetAsString("cable");

  TABSLexer target("select x", nullptr);
  TToken copy;
  {
    auto source = std::make_unique<TABSLexer>("update t set a = :name where b = ?", &params);
    ASSERT_TRUE(source->GetNextCommand());
    target.AddCommand();
    EXPECT_EQ(target.CommandCount(), 2);
    // AddCommand also makes the new, still empty command the current one, which is where AddToken
    // puts its tokens.
    EXPECT_EQ(target.CurrentCommand(), 1);
    EXPECT_EQ(target.TokenCount(), 0);
    TToken token;
    // Counting from 0, "update t set a =" takes tokens 0 to 4, so :name is 5 and "where" is 6.
    ASSERT_TRUE(source->SetCurrentToken(5, token));
    ASSERT_EQ(token.TokenType, TTokenType::tktParameter);
    target.AddToken(token);
    ASSERT_TRUE(source->SetCurrentToken(6, token));
    target.AddToken(token);
    EXPECT_EQ(target.TokenCount(), 2);
    // Adding moves the position to the token just added, so a reader has to go back to 0 first, as
    // is done further down.
    EXPECT_EQ(target.GetCurrentTokenNo(), 1);
    copy = source->Commands(0).Tokens[5];
    // Equal pointers show that a copied token shares the value and does not duplicate it.
    EXPECT_EQ(copy.ParamValue.get(), target.Commands(1).Tokens[0].ParamValue.get());
  }
  // The source lexer and its list entry are gone; the copies still read.
  params.Clear();
  TToken token;
  ASSERT_TRUE(target.SetCurrentToken(0, token));
  EXPECT_EQ(token.Text, "name");
  EXPECT_EQ(token.ParamValue->GetAsString(), "cable");
  EXPECT_EQ(copy.ParamValue->GetAsString(), "cable");
  ASSERT_TRUE(target.LookNextToken(token));
  EXPECT_TRUE(IsReservedWord(token, ReservedWordId("WHERE")));

  // AddToken with no current command starts one.
  TABSLexer empty("", nullptr);
  EXPECT_EQ(empty.CommandCount(), 0);
  // The copy comes from a lexer that no longer exists, and its value is still readable through the
  // new command.
  empty.AddToken(copy);
  EXPECT_EQ(empty.CommandCount(), 1);
  EXPECT_EQ(empty.CurrentCommand(), 0);
  ASSERT_TRUE(empty.GetCurrentToken(token));
  EXPECT_EQ(token.ParamValue->GetAsString(), "cable");
}

// Checks the reserved-word test on bare, back-quoted, plain and quoted tokens, then the set of
// token kinds, where the number of a kind is the position of its bit.
TEST(TokenTest, ReservedWordTestsAndKindSets) {
  TABSLexer lexer("select `select` name 'from'", nullptr);
  const auto& tokens = lexer.Commands(0).Tokens;
  const uint16_t select = ReservedWordId("SELECT");
  EXPECT_TRUE(IsReservedWord(tokens[0], select));
  // Passing kNoReservedWord asks for any reserved word, and the answer then rests on the kind of
  // the token.
  EXPECT_TRUE(IsReservedWord(tokens[0], kNoReservedWord));
  EXPECT_FALSE(IsReservedWord(tokens[0], ReservedWordId("FROM")));
  // A back-quoted word is any reserved word but not a particular one.
  EXPECT_FALSE(IsReservedWord(tokens[1], select));
  EXPECT_TRUE(IsReservedWord(tokens[1], kNoReservedWord));
  EXPECT_FALSE(IsReservedWord(tokens[2], kNoReservedWord));
  EXPECT_FALSE(IsReservedWord(tokens[3], kNoReservedWord));

  const TTokenTypes names{TTokenType::tktString, TTokenType::tktQuotedString, TTokenType::tktBracketedString};
  // The three kinds have the numbers 1, 2 and 3, so bits 1 to 3 are set and bit 0, for tktNone, is
  // not.
  EXPECT_EQ(names.Bits(), 0b1110);
  EXPECT_TRUE(names.Contains(TTokenType::tktQuotedString));
  EXPECT_FALSE(names.Contains(TTokenType::tktNone));
  // The number 200 lies far outside the set's bits and must be answered with false, not used as a
  // shift count.
  EXPECT_FALSE(names.Contains(static_cast<TTokenType>(200)));
  TTokenTypes all = TTokenTypes::FromBits(0xFFFF);
  // Twelve kinds need twelve bits, so FromBits drops the upper four of 0xFFFF.
  EXPECT_EQ(all.Bits(), 0x0FFF);
  all.Exclude(TTokenType::tktDot).Exclude(TTokenType::tktNone);
  // Taking bit 11 (0x800) and bit 0 out of 0x0FFF leaves 0x07FE.
  EXPECT_EQ(all.Bits(), 0x07FE);
  EXPECT_EQ((all & names), names);
  EXPECT_EQ((TTokenTypes{TTokenType::tktInt} | TTokenTypes{TTokenType::tktFloat}).Bits(), 0b110000);
  EXPECT_TRUE(TTokenTypes().Empty());
  EXPECT_FALSE(TTokenTypes().Include(TTokenType::tktComma).Empty());
  // Evaluated at compile time, so the build breaks if the set can no longer be used in constant
  // expressions.
  static_assert(TTokenTypes{TTokenType::tktDot}.Bits() == 1 << 11);

  // The position in this array is the number of the kind, so reordering the kinds has to be
  // matched here.
  const char* names_in_order[] = {"tktNone",         "tktString",    "tktQuotedString",    "tktBracketedString",
                                  "tktInt",          "tktFloat",     "tktReservedWord",    "tktParameter",
                                  "tktLeftParenthesis", "tktRightParenthesis", "tktComma", "tktDot"};
  for (int i = 0; i < kTokenTypeCount; ++i) {
    EXPECT_EQ(TokenTypeName(static_cast<TTokenType>(i)), names_in_order[i]);
  }
  // The number 12 is the first after the last kind and gives a placeholder, not a read past the
  // names.
  EXPECT_EQ(TokenTypeName(static_cast<TTokenType>(12)), "?");
}

// Random bytes, weighted towards the characters the rules single out: each
// text gives well-formed tokens or one clean error.
TEST(LexerTest, RandomBytesGiveTokensOrOneCleanError) {
  ScopedGbk gbk;
  TABSSQLParams params;
  // One named item without a value and one unnamed 3: ":a" and up to two marks can be bound, while
  // other names and a third mark lead into the error branches.
  params.Add().Name = "a";
  params.Add().SetAsInt32(3);
  static constexpr char kSpecial[] = {'\0', ':', '?', '\'', '"', '[', ']', '`', '\\', '-', '-', '/', '*', ';',
                                      '(',  ')', '.', 'e',  'E', '+', '1', '5', ' ',  '\n', '\r', '|', '<', '>',
                                      '=',  ',', 'a', 's', '\x81', '\xC3', '\xFE', '\x7C', '\x5D'};
  // The fixed seed gives the same texts on each run, so a failure can be repeated. The raw
  // generator is used with a remainder because the standard fixes its output, which it does not do
  // for the distributions.
  std::mt19937 random(20261214);
  int tokens_seen = 0;
  int errors_seen = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 48, '\0');
    for (char& c : text) {
      // About one byte in three is arbitrary and the others come from the special list, where '-'
      // stands twice to make comments more frequent.
      c = random() % 3 == 0 ? static_cast<char>(random() % 256) : kSpecial[random() % sizeof kSpecial];
    }
    try {
      TABSLexer lexer(text, &params);
      // These start below the first possible place and are not reset between commands, so the
      // order is checked over the whole text.
      int32_t last_line = 0;
      int32_t last_column = 0;
      for (int32_t c = 0; c < lexer.CommandCount(); ++c) {
        const auto& tokens = lexer.Commands(c).Tokens;
        ASSERT_FALSE(tokens.empty());
        for (const TToken& token : tokens) {
          ++tokens_seen;
          // Positions grow strictly through the text.
          ASSERT_TRUE(token.Line > last_line || (token.Line == last_line && token.Column > last_column))
              << ::testing::PrintToString(text);
          last_line = token.Line;
          last_column = token.Column;
          ASSERT_LT(static_cast<int>(token.TokenType), kTokenTypeCount);
          ASSERT_NE(token.TokenType, TTokenType::tktNone);
          // Holds in both directions: a parameter has a value object, even a null one, and no
          // other kind has one.
          ASSERT_EQ(token.ParamValue != nullptr, token.TokenType == TTokenType::tktParameter);
          // An id other than kNoReservedWord is allowed only on the reserved-word kind. The
          // reverse is not demanded, since a back-quoted reserved word has that kind without an
          // id.
          ASSERT_EQ(token.ReservedWord != kNoReservedWord && token.TokenType != TTokenType::tktReservedWord, false);
        }
      }
    } catch (const EABSException& error) {
      ++errors_seen;
      const int32_t code = error.NativeError();
      // These are the codes for parentheses, open strings, bad numbers and missing names; another
      // code stops the test, and an exception of another type is not caught here and fails it.
      ASSERT_TRUE(code == 30059 || code == 30060 || code == 30061 || code == 30062 || code == 30358)
          << error.Message();
    } catch (const platform::EListError&) {
      ++errors_seen;
    }
  }
  // Both roads were taken many times.
  EXPECT_GT(tokens_seen, 10000);
  EXPECT_GT(errors_seen, 1000);
}

}  // namespace lexer_test
}  // namespace roz
