// The SELECT and query-expression parsers: well-formed statements against
// the structure they parse into, malformed ones against their error's code,
// message and place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/sql/lexer/lexer.h"
#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/statements/select/union_statement.h"
#include "platform/text/code_page.h"
#include "tests/sql/statements/select/describe_statement.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace select_parse_test {

// Parses SQL text and checks the outcome as plain strings, so that a case is one pair of text and
// expected result. Parse turns the UTF-8 text into the engine's encoding, lexes it against the
// fixture's parameters and builds the query. Describe renders that query as a compact line or an
// error code, and the free function ErrorOf gives the code with its message. The members are
// public because ErrorOf is not a member and calls Parse from outside. The lexer and the parameter
// list are shared state: a new Parse replaces the lexer but keeps the parameters.
class SelectParseTest : public ::testing::Test {
 public:
  // The texts name these parameters in lower case and the list holds them in upper case, so the
  // cases also rely on a lookup that ignores case. N and FIRST turn "top :n, :first" into top=3,2.
  // QNAME holds a whole qualified name whose doubled quote stands for one, so it parses to
  // database c:\da"ta and table items. NOTHING keeps no value, which is what makes "TOP :nothing"
  // fail with 30158.
  SelectParseTest() {
    AddParam("N", [](TABSVariant& v) { v.SetAsInt32(3); });
    AddParam("FIRST", [](TABSVariant& v) { v.SetAsInt32(2); });
    AddParam("TNAME", [](TABSVariant& v) { v.SetAsString("items"); });
    AddParam("QNAME", [](TABSVariant& v) { v.SetAsString("\"c:\\da\"\"ta\".items"); });
    AddParam("PW", [](TABSVariant& v) { v.SetAsString("secret"); });
    AddParam("COL", [](TABSVariant& v) { v.SetAsString("price"); });
    AddParam("NOTHING", [](TABSVariant&) {});
  }

  // Set can be any callable that takes a TABSVariant&. It sees the parameter as a bare value, so
  // it can set the value, or leave it unset as NOTHING does, while the name is set here.
  template <typename Set>
  void AddParam(const char* name, Set set) {
    TABSSQLParam& param = params.Add();
    param.Name = name;
    set(static_cast<TABSVariant&>(param));
  }

  // The query the text parses into, as the processor makes it (with the
  // check for tokens left over).
  std::unique_ptr<TABSSQLUnion> Parse(const std::string& utf8_sql) {
    // The lexer is a member, so it stays alive after Parse has returned and until the next Parse
    // replaces it. It gets a pointer to params, not a copy made here, so parameters have to be
    // added before the text is parsed.
    lexer = std::make_unique<TABSLexer>(platform::Utf8ToEngine(utf8_sql), &params);
    // This has to come before Create, which parses the lexer's current command.
    lexer->GetNextCommand();
    // No query component is passed, so these tests cover parsing alone: no database is opened and
    // no table named in a text has to exist.
    auto query = TABSSQLCommand::Create<TABSSQLUnion>(*lexer, nullptr);
    CheckEndOfCommand(*lexer);
    return query;
  }

  // The structure, or "error <code>" for a text that does not parse.
  std::string Describe(const std::string& utf8_sql) {
    // Engine errors become text here, so a case that fails to parse shows up as a mismatch with
    // its code and the loop goes on to the next case. An exception of another type is not caught
    // and ends the test.
    try {
      return platform::EngineToUtf8(DescribeQuery(*Parse(utf8_sql)));
    } catch (const EABSException& error) {
      return "error " + std::to_string(error.NativeError());
    }
  }

  TABSSQLParams params;
  // Replaced by each Parse. Tests that drive a lexer themselves use a local one instead.
  std::unique_ptr<TABSLexer> lexer;
};

// The expected text nests as the parser does. INTERSECT binds tighter than UNION and EXCEPT, which
// group from the left: "a union b intersect c" gives (a union (b intersect c)), while "a union b
// except c" gives ((a union b) except c). An ORDER BY after an unparenthesised last SELECT belongs
// to that SELECT and prints inside the brackets; after a closing parenthesis it belongs to the
// whole expression and prints outside.
TEST_F(SelectParseTest, WellFormedStatementsMapToTheirStructure) {
  struct Case {
    const char* sql;
    const char* expected;
  };
  // A column repeated in the select list becomes an expression with a numbered name, and the
  // number skips names already taken: "a as a_1, a, a" gives a_1, a_2, a_3. Repeats are found by
  // the reference as written but without regard to case, so B repeats b, while t.a and a count as
  // different. An alias inside parentheses is dropped, as in "(t x)", and one after them is kept,
  // as in "(t) x". NATURAL OUTER without a side comes out as an inner join.
  const Case cases[] = {
      // ---- select list ----
      {"select * from t",
       "select * from=t"},
      {"select all a, b from t",
       "select a;b from=t"},
      {"select distinct a from t",
       "select distinct a from=t"},
      {"select t.*, a x, b as \"y z\", [c] as [w] from t",
       "select t.*[all];a as x;b as y z;c as w from=t"},
      {"select a + 1, upper(b) u, 'k' from t",
       "select expr:+(field(a), INTEGER:1);expr:UPPER(field(b)) as u;expr:STRING:k from=t"},
      {"select a, a, a from t",
       "select a;expr:field(a) as a_1 repeat;expr:field(a) as a_2 repeat from=t"},
      {"select a as a_1, a, a from t",
       "select a as a_1;expr:field(a) as a_2 repeat;expr:field(a) as a_3 repeat from=t"},
      {"select t.a, t.a, a, b, B from t",
       "select t.a;expr:field(t.a) as a_1 repeat;a;b;expr:field(B) as B_1 repeat from=t"},
      {"select a, a z from t",
       "select a;expr:field(a) as z repeat from=t"},
      {"select top 10 a from t",
       "select top=10 a from=t"},
      {"select top 10, 5 * from t order by a",
       "select top=10,5 * from=t order=a"},
      {"select top :n, :first * from t",
       "select top=3,2 * from=t"},
      // ---- into ----
      {"select * into t2 from t",
       "select * into=t2 from=t"},
      {"select * into memory t2 from t",
       "select * into=mem:t2 from=t"},
      {"select * into memory immediate t2 from t",
       "select * into=mem:immediate:t2 from=t"},
      {"select * into other.t2 from t",
       "select * into=other.t2 from=t"},
      {"select * into \"c:\\x.db\".[t 2] from t",
       "select * into=c:\\x.db.t 2 from=t"},
      {"select * into :tname from t",
       "select * into=items from=t"},
      // ---- from ----
      {"select * from t x, memory u as y, other.v, 'c:\\d.db'.w z password 'pw'",
       "select * from=t x,mem:u y,other.v,c:\\d.db.w z pw=pw"},
      {"select * from :tname, :qname q password :pw",
       "select * from=items,c:\\da\"ta.items q pw=secret"},
      {"select * from (t x)",
       "select * from=t"},
      {"select * from (t) x",
       "select * from=t x"},
      {"select * from (select a from t) d",
       "select * from={select a from=t} d"},
      {"select * from (select a from t union select b from u) d where d.a > 0",
       "select * from={(select a from=t union select b from=u)} d where=>[strict](field(d.a), INTEGER:0)"},
      // ---- joins ----
      {"select * from a join b on a.x = b.y",
       "select * from=(a inner join b on =[strict](field(a.x), field(b.y)))"},
      {"select * from a inner join b on a.x = b.y and b.z = 1",
       "select * from=(a inner join b on AND(=[strict](field(a.x), field(b.y)), =[strict](field(b.z), INTEGER:1)))"},
      {"select * from a left join b using (x, y)",
       "select * from=(a left join b using(x,y))"},
      {"select * from a left outer join b on a.x = b.y",
       "select * from=(a left join b on =[strict](field(a.x), field(b.y)))"},
      {"select * from a right join b on a.x = b.y",
       "select * from=(a right join b on =[strict](field(a.x), field(b.y)))"},
      {"select * from a full outer join b on a.x = b.y",
       "select * from=(a full join b on =[strict](field(a.x), field(b.y)))"},
      {"select * from a cross join b",
       "select * from=(a cross join b)"},
      {"select * from a natural join b",
       "select * from=(a inner natural join b)"},
      {"select * from a natural left outer join b",
       "select * from=(a left natural join b)"},
      {"select * from a natural outer join b",
       "select * from=(a inner natural join b)"},
      {"select * from a join b",
       "select * from=(a inner join b)"},
      {"select * from a join b on c1 = 1 join c on c2 = 2",
       "select * from=((a inner join b on =[strict](field(c1), INTEGER:1)) inner join c on =[strict](field(c2), INTEGER:2))"},
      {"select * from a join b join c on c2 = 2 on c1 = 1",
       "select * from=(a inner join (b inner join c on =[strict](field(c2), INTEGER:2)) on =[strict](field(c1), INTEGER:1))"},
      {"select * from (a join b on a.x = b.x) j, c",
       "select * from=(a inner join b on =[strict](field(a.x), field(b.x))) j,c"},
      {"select * from p left join (q join r on q.id = r.qid) on p.id = q.pid",
       "select * from=(p left join (q inner join r on =[strict](field(q.id), field(r.qid))) on =[strict](field(p.id), field(q.pid)))"},
      {"select * from (select a from t) d join u on d.a = u.a",
       "select * from=({select a from=t} d inner join u on =[strict](field(d.a), field(u.a)))"},
      // ---- where, group, having, order ----
      {"select a as x from t where x > 1 and b = 2",
       "select a as x from=t where=AND(>[strict](field(a), INTEGER:1), =[strict](field(b), INTEGER:2))"},
      {"select * from t where a = 1",
       "select * from=t where==[strict](field(a), INTEGER:1)"},
      {"select a, count(*) from t group by a, t.b having count(*) > 1",
       "select a;expr:COUNT(*) from=t group=a,t.b having=>[strict](COUNT(*), INTEGER:1)"},
      {"select a from t having a > 1",
       "select a from=t having=>[strict](field(a), INTEGER:1)"},
      {"select a from t order by :col, a, t.b desc, 2 asc",
       "select a from=t order=price;a;t.b:desc;2"},
      {"select a from t order by \"a b\", [c], select",
       "select a from=t order=a b;c;select"},
      // ---- query expressions ----
      {"select a from t union select a from u",
       "(select a from=t union select a from=u)"},
      {"select a from t union all select a from u",
       "(select a from=t union all select a from=u)"},
      {"select a from t minus select a from u",
       "(select a from=t except select a from=u)"},
      {"select a from t except select a from u",
       "(select a from=t except select a from=u)"},
      {"select a from t union select a from u intersect select a from v",
       "(select a from=t union (select a from=u intersect select a from=v))"},
      {"select a from t intersect select a from u union select a from v",
       "((select a from=t intersect select a from=u) union select a from=v)"},
      {"select a from t union select a from u except select a from v",
       "((select a from=t union select a from=u) except select a from=v)"},
      {"select a from t union (select a from u except select a from v)",
       "(select a from=t union (select a from=u except select a from=v))"},
      {"(select a from t union select a from u) order by 1",
       "(select a from=t union select a from=u) order=1"},
      {"select a from t union select a from u order by 1",
       "(select a from=t union select a from=u order=1)"},
      {"(select a from t order by a) union (select a from u) order by 1 desc",
       "(select a from=t order=a union select a from=u) order=1:desc"},
      {"select a from t union corresponding select b from u",
       "(select a from=t union corr select b from=u)"},
      {"select a from t union all corresponding by (a, \"b\") select b from u",
       "(select a from=t union all corr(a,b) select b from=u)"},
      {"select a from t intersect all corresponding by (a) select a from u",
       "(select a from=t intersect all corr(a) select a from=u)"},
      {"((select a from t))",
       "select a from=t"},
      {"select * into x from (select * from t union select * from u) d",
       "select * into=x from={(select * from=t union select * from=u)} d"},
  };
  // The comparison is not fatal and the trace adds the SQL text to a failure, so one run reports
  // all cases that differ.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Describe(c.sql), c.expected);
  }
}


// Creates TABSSQLSelect directly instead of going through the query class, to reach the checks the
// SELECT parser makes on its first token. An empty command and a command that starts with another
// word have separate codes, 30155 and 30156.
TEST_F(SelectParseTest, ASelectMadeOnItsOwnStartsAtSelect) {
  TABSLexer empty("", nullptr);
  // An empty text is not lexed here. The command is added by hand, so that the parser meets a
  // command that exists but holds no tokens.
  empty.AddCommand();
  test::ExpectEngineError([&] { TABSSQLCommand::Create<TABSSQLSelect>(empty, nullptr); }, 30155,
                          "Blank SQL command");
  TABSLexer update(platform::Utf8ToEngine("\n  UPDATE 表 SET a = 1"), nullptr);
  update.GetNextCommand();
  test::ExpectEngineError([&] { TABSSQLCommand::Create<TABSSQLSelect>(update, nullptr); }, 30156,
                          "SQL token expected, but 'UPDATE' found at line 2, column 3");
}

// With a single SELECT the INTO target ends up on the query, also when that SELECT stands in
// parentheses and the ORDER BY belongs to the query around it. Without INTO the names stay empty
// and both flags false; an empty IntoTableName is how later code tells that there is no target.
// For a SELECT inside a UNION the same clause is an error, 20272, as the malformed cases show.
TEST_F(SelectParseTest, TheQueryTakesOverTheIntoTargetOfItsOnlySelect) {
  struct Case {
    const char* sql;
    const char* table;
    const char* database;  // as the query keeps it
    const char* written;   // as the text wrote it
    bool in_memory;
    bool immediate;
  };
  const Case cases[] = {
      {"select * into t2 from t", "t2", "", "", false, false},
      {"select * into other.t2 from t", "t2", "other", "other", false, false},
      {"select * into memory t2 from t", "t2", "", "", true, false},
      {"select * into memory immediate t2 from t", "t2", "", "", true, true},
      {"(select * into memory x.t2 from t) order by 1", "t2", "x", "x", true, false},
      {"select * from t", "", "", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto query = Parse(c.sql);
    EXPECT_EQ(query->IntoTableName, c.table);
    EXPECT_EQ(query->IntoDatabaseName, c.database);
    EXPECT_EQ(query->IntoWrittenDatabaseName, c.written);
    EXPECT_EQ(query->InMemory, c.in_memory);
    EXPECT_EQ(query->IntoImmediate, c.immediate);
  }
}

// Parsing places no condition, so right after Parse the answer is true just when there is nothing
// to place. WHERE and HAVING both count, and so does a WHERE in the second SELECT of a UNION, so
// the check has to go through the operands of a set operation.
TEST_F(SelectParseTest, ConditionsCountAsUnappliedUntilAPlanTakesThem) {
  EXPECT_TRUE(Parse("select * from t")->AllConditionsApplied());
  EXPECT_FALSE(Parse("select * from t where a = 1")->AllConditionsApplied());
  EXPECT_FALSE(Parse("select a from t having a > 1")->AllConditionsApplied());
  EXPECT_FALSE(Parse("select * from t union select * from u where b = 2")->AllConditionsApplied());
  EXPECT_TRUE(Parse("select * from t union select * from u")->AllConditionsApplied());
  // The ON condition belongs to its join, not to the statement's conditions.
  EXPECT_TRUE(Parse("select * from t join u on t.a = u.a")->AllConditionsApplied());
}

TEST_F(SelectParseTest, AliasesInConditionsNameTheirColumns) {
  // The alias x stands for the plain column a and is replaced by it in ON, WHERE and HAVING. The
  // alias y stands for a computed column, so it stays a reference by name, field(y), and the
  // expression b + 1 is not copied into the condition.
  EXPECT_EQ(Describe("select a as x, b + 1 as y from t join u on x = u.k where x > 1 and y < 2 having x = 3"),
            "select a as x;expr:+(field(b), INTEGER:1) as y from=(t inner join u on =[strict](field(a), field(u.k)))"
            " where=AND(>[strict](field(a), INTEGER:1), <[strict](field(y), INTEGER:2))"
            " having==[strict](field(a), INTEGER:3)");
  // With a lone "*" there are no aliases to replace.
  EXPECT_EQ(Describe("select * from t where x > 1"), "select * from=t where=>[strict](field(x), INTEGER:1)");
}

// A command that starts with a parenthesis has to be recognised as a query just like one that
// starts with SELECT. The semicolon ends the first command, so its ORDER BY does not reach the
// second, and after the second there is nothing left to parse and the call returns false.
TEST_F(SelectParseTest, TheProcessorMakesAQueryOfEverySelectCommand) {
  TABSSQLProcessor processor(nullptr);
  processor.SetSQL("select a from t union select b from u order by 1; (select c from v)");
  // The lexer reads the text back from the processor, and both ParseNextCommand calls go on in it.
  // The current command belongs to the processor, so it is fetched again after each call and the
  // earlier pointer is not used any more.
  TABSLexer lexer(processor.SQL(), nullptr);
  ASSERT_TRUE(processor.ParseNextCommand(lexer));
  auto* first = dynamic_cast<TABSSQLUnion*>(processor.CurrentCommand());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(DescribeQuery(*first), "(select a from=t union select b from=u order=1)");
  ASSERT_TRUE(processor.ParseNextCommand(lexer));
  auto* second = dynamic_cast<TABSSQLUnion*>(processor.CurrentCommand());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(DescribeQuery(*second), "select c from=v");
  EXPECT_FALSE(processor.ParseNextCommand(lexer));
}

// "code: message" of the error the text raises (message in UTF-8, without
// its native-code ending), or "no error".
std::string ErrorOf(SelectParseTest& test, const std::string& utf8_sql);

TEST_F(SelectParseTest, MalformedStatementsGiveTheirCodeMessageAndPlace) {
  struct Case {
    const char* sql;
    const char* expected;
  };
  // Chinese characters take two bytes in the engine code page, and columns
  // count bytes.
  const Case cases[] = {
      // ---- select list ----
      {"SELECT TOP 数量 名称\nFROM 表", "30158: Integer expected, but '数量' found at line 1, column 12"},
      {"SELECT TOP 5,\n  前 名称 FROM 表", "30159: Integer expected, but '前' found at line 2, column 3"},
      {"SELECT TOP :nothing * FROM 表", "30158: Integer expected, but 'nothing' found at line 1, column 12"},
      {"SELECT 名称,\n FROM 表", "30160: Expression expected, but 'FROM' found at line 2, column 2"},
      {"SELECT 名称 AS\n  10 FROM 表", "30162: Field pseudonym expected, but '10' found at line 2, column 3"},
      {"SELECT 名称 AS :n FROM 表", "30162: Field pseudonym expected, but 'n' found at line 1, column 16"},
      // ---- into ----
      {"SELECT *\nINTO (t) FROM 表", "30165: Table name expected, but '(' found at line 2, column 6"},
      {"SELECT *\nINTO MEMORY 5 FROM 表", "30165: Table name expected, but '5' found at line 2, column 13"},
      {"SELECT * INTO 库.\n  5 FROM 表", "30166: Table name expected, but '5' found at line 2, column 3"},
      // ---- from ----
      {"SELECT 名称 别名 多余\nFROM 表", "30184: Token 'FROM' expected, but '多余' found at line 1, column 18"},
      {"select *, a from t", "30184: Token 'FROM' expected, but ',' found at line 1, column 9"},
      {"SELECT 名称\nFROM", "30161: Unexpected end of SQL command found at line 2, column 1"},
      {"SELECT *\nFROM 10", "30180: Table name expected, but '10' found at line 2, column 6"},
      {"SELECT * FROM 表,\n  20", "30181: Table name expected, but '20' found at line 2, column 3"},
      {"SELECT * FROM (\n  , 乙)", "30179: Field name expected, but ',' found at line 2, column 3"},
      {"SELECT * FROM 表 PASSWORD\n  密码", "30178: Quoted password expected (for PASSWORD \"passwordData\"), but '密码' found at line 2, column 3"},
      // ---- joins ----
      {"SELECT * FROM 甲\nCROSS 乙", "30168: Unexpected token '乙' found at line 2, column 7"},
      {"SELECT * FROM 甲\nNATURAL 乙", "30169: Unexpected token '乙' found at line 2, column 9"},
      {"SELECT * FROM 甲\nINNER 乙", "30170: Unexpected token '乙' found at line 2, column 7"},
      {"SELECT * FROM 甲\nLEFT 乙", "30171: Unexpected token '乙' found at line 2, column 6"},
      {"SELECT * FROM 甲\nRIGHT 乙", "30172: Unexpected token '乙' found at line 2, column 7"},
      {"SELECT * FROM 甲\nFULL 乙", "30173: Unexpected token '乙' found at line 2, column 6"},
      {"SELECT * FROM 甲\nLEFT OUTER 乙", "30174: Unexpected token '乙' found at line 2, column 12"},
      {"SELECT * FROM 甲\nINNER OUTER JOIN 乙", "30175: Token 'JOIN' expected, but 'OUTER' found at line 2, column 7"},
      {"SELECT * FROM 甲\nCROSS OUTER JOIN 乙", "30175: Token 'JOIN' expected, but 'OUTER' found at line 2, column 7"},
      {"SELECT * FROM 表 JOIN\n  , 乙", "30176: Table name expected, but ',' found at line 2, column 3"},
      {"SELECT * FROM 甲 JOIN 乙\n  USING 编号", "30167: Token '(' expected, but '编号' found at line 2, column 9"},
      {"SELECT * FROM 甲 JOIN 乙 USING (编号,\n  3)", "10406: Unexpected token '3' found at line 2, column 3"},
      {"SELECT * FROM 甲 JOIN 乙 USING (\n 3)", "10408: Field name expected, but expression '3...' found at line 2, column 2"},
      // ---- where, group by ----
      {"SELECT 名称 FROM 表\nWHERE", "30118: Unexpected end of SQL command found at line 2, column 1"},
      {"SELECT 名称,\n  价格,", "30136: Unexpected end of SQL command found at line 2, column 7"},
      {"SELECT 名称 FROM 表 GROUP BY", "30136: Unexpected end of SQL command found at line 1, column 27"},
      {"SELECT 名称 FROM 表\nGROUP 名称", "30185: Token 'BY' expected, but '名称' found at line 2, column 7"},
      {"SELECT 名称 FROM 表\nGROUP BY 名称 + 1\nORDER BY 名称", "10409: Field name expected, but expression 'ORDER...' found at line 3, column 1"},
      {"SELECT 名称 FROM 表 GROUP BY 名称,\n  (价格)", "10410: Unexpected token '(' found at line 2, column 3"},
      // ---- query expressions ----
      {"SELECT 名称 FROM 甲\nUNION 名称", "30194: Token 'SELECT' expected, but '名称' found at line 2, column 7"},
      {"SELECT 名称 FROM 甲 UNION CORRESPONDING BY\n  名称 SELECT 名称 FROM 乙", "30193: Token '(' expected, but '名称' found at line 2, column 3"},
      {"SELECT * INTO 副本 FROM 甲\nUNION SELECT * FROM 乙", "20272: UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... union select ...) instead"},
      {"SELECT * FROM 甲\nUNION (SELECT * INTO 副本 FROM 乙)", "20272: UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... union select ...) instead"},
      {"SELECT 名称 FROM 表\nORDER 名称", "30188: Token 'BY' expected, but '名称' found at line 2, column 7"},
      {"SELECT 名称 FROM 表 ORDER BY\n  (名称)", "30187: Field name expected, but '(' found at line 2, column 3"},
      {"SELECT 名称 FROM 表 ORDER BY 表.\n  3", "30186: Unexpected token '3' found at line 2, column 3"},
      {"SELECT 名称 FROM 表 ORDER BY 名称,\n  1.5", "30189: Unexpected token '1.5' found at line 2, column 3"},
      // CORRESPONDING after the second SELECT is no part of the grammar.
      {"SELECT 名称 FROM 甲\nUNION SELECT 名称 FROM 乙 CORRESPONDING BY (名称)", "20260: End of SQL command expected, but 'CORRESPONDING' found at line 2, column 27"},
      {"select a from t where a = 1 x y", "20260: End of SQL command expected, but 'x' found at line 1, column 29"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(ErrorOf(*this, c.sql), c.expected);
  }
}

// Gives the code from the exception and the message text without the ending that repeats the code.
// A text that parses yields "no error", which matches none of the malformed cases, so an error
// that has gone missing fails its case.
std::string ErrorOf(SelectParseTest& test, const std::string& utf8_sql) {
  try {
    test.Parse(utf8_sql);
  } catch (const EABSException& error) {
    std::string text;
    // SplitMessage reports whether it could take the ending off. If it could not, the full message
    // is used, so that a message of an unexpected form appears whole in the failure.
    if (!test::engine_error_detail::SplitMessage(error.Message(), error.NativeError(), &text)) text = error.Message();
    // The message is in the engine code page while the expected strings are UTF-8, so without this
    // conversion the cases that quote Chinese tokens could not match.
    return std::to_string(error.NativeError()) + ": " + platform::EngineToUtf8(text);
  }
  return "no error";
}

}  // namespace select_parse_test
}  // namespace roz
