/*
 * Covers a list of SQL parameters and the parser that fills it. The parser turns each named marker
 * into a question mark and, if asked, adds a parameter for it in order of appearance, so that
 * position in the list matches position in the statement. The other tests fill values by name from
 * an older list or take them from a dataset field.
 */
#include "platform/db/params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/database_error.h"
#include "platform/text/code_page.h"
#include "tests/platform/db/vector_dataset.h"

namespace platform {
namespace params_test {

// Collects the names in list order, with repeats, so a comparison checks order and count as well.
std::vector<std::string> Names(const Params& params) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < params.Count(); ++i) names.push_back(params[i].Name());
  return names;
}

TEST(ParseParamsInSQLTest, Markers) {
  struct Case {
    const char* sql;
    std::vector<std::string> names;
    const char* scanned;
  };
  // Two colons in a row yield one colon and no parameter, so "a::int" becomes "a:int". A name runs
  // on to a blank, comma, semicolon, closing parenthesis or line end, which is why ":c=1" gives
  // the name "c=1". The character that ends a name stays in the text.
  const Case cases[] = {
      {"select * from t where a = :a and b = :b", {"a", "b"}, "select * from t where a = ? and b = ?"},
      {"select ':a' from t where x = :x", {"x"}, "select ':a' from t where x = ?"},
      {"select \":a\" from t", {}, "select \":a\" from t"},
      {"select `:a` from t", {}, "select `:a` from t"},
      {"select 'it''s :a' from t", {}, "select 'it''s :a' from t"},
      // Quoted text ends only at its own quote.
      {"select 'it\"s', :x from t", {"x"}, "select 'it\"s', ? from t"},
      {"select \"a'b\", `c\"d`, :y", {"y"}, "select \"a'b\", `c\"d`, ?"},
      {"select \"say 'hi :z' now\"", {}, "select \"say 'hi :z' now\""},
      {"select a::int from t", {}, "select a:int from t"},
      {"x = ::y and z = :z", {"z"}, "x = :y and z = ?"},
      {"insert into t values (:a, :b)", {"a", "b"}, "insert into t values (?, ?)"},
      // Each name terminator, and the end of the text.
      {":a b", {"a"}, "? b"},
      {":a,b", {"a"}, "?,b"},
      {":a;b", {"a"}, "?;b"},
      {":a)b", {"a"}, "?)b"},
      {":a\rb", {"a"}, "?\rb"},
      {":a\nb", {"a"}, "?\nb"},
      {"x=:a", {"a"}, "x=?"},
      // Anything else belongs to the name.
      {":a+b :c=1 :d\te", {"a+b", "c=1", "d\te"}, "? ? ?"},
      // Repeated names give one parameter per marker.
      {"where a = :p or b = :P or c = :p", {"p", "P", "p"}, "where a = ? or b = ? or c = ?"},
      // A colon standing alone, between double quotes or not, is text.
      {"select \":\" from t where a = :a", {"a"}, "select \":\" from t where a = ?"},
      {"a : b", {}, "a : b"},
      {"a:", {}, "a:"},
      // A name in quotes loses them and may hold a blank.
      {"where a = :\"my name\" and b = 1", {"my name"}, "where a = ? and b = 1"},
      {"where 名称 = :名称 ", {"名称"}, "where 名称 = ? "},
  };
  for (const Case& c : cases) {
    Params params;
    EXPECT_EQ(params.ParseParamsInSQL(c.sql, true), c.scanned) << c.sql;
    EXPECT_EQ(Names(params), c.names) << c.sql;
    // With false as the second argument the text is rewritten in the same way, but the list stays
    // empty.
    Params untouched;
    EXPECT_EQ(untouched.ParseParamsInSQL(c.sql, false), c.scanned) << c.sql;
    EXPECT_TRUE(untouched.IsEmpty());
  }
}

TEST(ParamsTest, FindAddAndAssignByName) {
  Params params;
  params.Add("Code", ftString);
  params.Add("Qty");
  EXPECT_EQ(params.FindParam("CODE"), &params[0]);
  EXPECT_EQ(params.FindParam("qty"), &params[1]);
  EXPECT_EQ(params.FindParam("price"), nullptr);
  try {
    params.ParamByName("price");
    ADD_FAILURE();
  } catch (const DatabaseError& error) {
    EXPECT_STREQ(error.what(), "Parameter 'price' not found");
  }
  // A new parameter is unbound and null until a value is assigned.
  EXPECT_FALSE(params[0].Bound());
  EXPECT_TRUE(params[0].IsNull());

  Params old;
  old.Add("code").SetAsString("电缆");
  old.Add("other").SetAsInteger(3);
  // Matches names without regard to case, so "code" fills "Code". Values with no partner on either
  // side are passed over: "other" is dropped and "Qty" stays empty.
  params.AssignValuesByName(old);
  // The text was given as UTF-8 but is held in the engine code page.
  EXPECT_EQ(params[0].Value(), Variant::String(Utf8ToEngine("电缆")));
  EXPECT_EQ(params[0].DataType(), ftString);
  EXPECT_TRUE(params[0].Bound());
  EXPECT_TRUE(params[1].Value().IsEmpty());  // no value of that name

  Params copy = params;
  // Changes the type as well as the value, so a parameter shared with the original would show up
  // in the next check.
  copy[0].SetAsInteger(1);
  EXPECT_EQ(params[0].DataType(), ftString);  // a copy has its own parameters
  params.Clear();
  EXPECT_EQ(params.Count(), 0);
}

TEST(ParamsTest, AssignFromField) {
  testing::VectorDataSet table({{"N", ftInteger}, {"D", ftFloat}});
  table.AddRow({testing::Native<int32_t>(12), std::nullopt});
  table.Open();
  Param param("n");
  param.AssignFromField(table.FieldByNameOrFail("N"));
  EXPECT_EQ(param.DataType(), ftInteger);
  EXPECT_EQ(param.Value(), Variant::Int32(12));
  EXPECT_TRUE(param.Bound());
  // A null field still passes on its type, and the null replaces the 12 from before. The parameter
  // keeps its own name "n" and does not take the field's.
  param.AssignFromField(table.FieldByNameOrFail("D"));
  EXPECT_EQ(param.DataType(), ftFloat);
  EXPECT_TRUE(param.IsNull());
  EXPECT_EQ(param.Name(), "n");
}

}  // namespace params_test
}  // namespace platform
