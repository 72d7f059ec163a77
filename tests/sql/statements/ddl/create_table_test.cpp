// CREATE TABLE: type names, sizes, column options, AUTOINC options, keys
// and indexes, IF NOT EXISTS, the grammar's errors and the wrapped errors
// of the table component, read back through the table's definitions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/values/data_types.h"
#include "tests/support/sql_query_test.h"

namespace roz::testing {
namespace create_table_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Sends CREATE TABLE statements to the engine and compares what was stored with what was written.
// Accepted statements are read back with Describe, and fields are then looked up by position and
// indexes by name. Refused ones go through ErrorOf, which gives the code and the message. Some
// tests also insert rows, because defaults and counters show their effect only on new records. The
// fixture adds no table, so each test starts without T.
class CreateTableTest : public SqlQueryTest {};

// The statement is built from kSQLFieldTypes itself, one column for each entry and named C0, C1
// and so on. A type name added to that table is therefore tested without a change here.
TEST_F(CreateTableTest, EachTypeNameGivesItsDeclaredType) {
  std::string sql = "create table T (";
  for (size_t i = 0; i < kSQLFieldTypes.size(); ++i) {
    const TSQLFieldType& type = kSQLFieldTypes[i];
    if (i != 0) sql += ", ";
    sql += "C" + std::to_string(i) + " " + std::string(type.Name);
    // Sized types are refused without a size, so they get "(7)". A GUID counts as sized too but is
    // written without one.
    if (IsSizedAdvancedType(type.AdvancedType) && type.AdvancedType != atGuid) sql += "(7)";
  }
  sql += ")";
  Run(sql);
  auto structure = Describe("T");
  // This stops the test on a mismatch, since the loop below indexes the stored fields by the same
  // count.
  ASSERT_EQ(structure->Fields.Count(), static_cast<int32_t>(kSQLFieldTypes.size()));
  for (size_t i = 0; i < kSQLFieldTypes.size(); ++i) {
    const TABSAdvFieldDef& field = structure->Fields.Items(static_cast<int32_t>(i));
    EXPECT_EQ(field.DataType, kSQLFieldTypes[i].AdvancedType) << kSQLFieldTypes[i].Name;
    // The condition must stay the same as the one that wrote "(7)" above, or the check would
    // expect 7 for a column that never got it.
    if (IsSizedAdvancedType(kSQLFieldTypes[i].AdvancedType) && kSQLFieldTypes[i].AdvancedType != atGuid) {
      EXPECT_EQ(field.Size, 7) << kSQLFieldTypes[i].Name;
    }
  }
}

TEST_F(CreateTableTest, TheApplicationsTableKeepsItsColumns) {
  Run("create table T1 (ID Integer, FName char(20), FMemo String(50), FPrice FLOAT)");
  auto structure = Describe("T1");
  EXPECT_THAT(FieldNames(*structure), ElementsAre("ID", "FName", "FMemo", "FPrice"));
  EXPECT_EQ(structure->Fields.Items(0).DataType, atInteger);
  // Char and string remain two distinct types after storage, each with its own size.
  EXPECT_EQ(structure->Fields.Items(1).DataType, atChar);
  EXPECT_EQ(structure->Fields.Items(1).Size, 20);
  EXPECT_EQ(structure->Fields.Items(2).DataType, atString);
  EXPECT_EQ(structure->Fields.Items(2).Size, 50);
  EXPECT_EQ(structure->Fields.Items(3).DataType, atFloat);
}

// Code must match exactly, while Text is compared only as a prefix, so a case can leave out the
// position or other detail at the end of a message.
struct ErrorCase {
  const char* Sql;
  int32_t Code;
  const char* Text;  // the start of the message
};

// Each case breaks the grammar at one place, and the code tells which check refused it. Columns
// count from 1: in "create table T (A numberish)" the bracket is at 16, A at 17 and the type name
// at 19, the column its message gives.
TEST_F(CreateTableTest, GrammarErrors) {
  const ErrorCase cases[] = {
      {"create table", 30249, "Blank SQL command"},
      {"create table if T (A integer)", 30486, "Token 'NOT' expected, but 'T' found"},
      {"create table if not T (A integer)", 30487, "Token 'EXISTS' expected, but 'T' found"},
      {"create table T A integer", 30226, "Token '(' expected, but 'integer' found"},
      {"create table T (1 integer)", 30227, "Field name expected, but '1' found"},
      {"create table T (A 'integer')", 30228, "Field type expected, but 'integer' found"},
      {"create table T (A numberish)", 30232, "Unknown field type 'numberish' at line 1, column 19"},
      {"create table T (A char)", 30233, "'(' symbol expected, but ')' found"},
      {"create table T (A char(x))", 30235, "Decimal constant expected, but 'x' found"},
      {"create table T (A char(5 x))", 30236, "')' or ',' symbol expected, but 'x' found"},
      {"create table T (A float(8))", 30229, "')' or ',' symbol expected, but '(' found"},
      // Nothing after a column's definition is skipped unread.
      {"create table W (ID integer, size integer 8 value float, first integer)", 30229,
       "')' or ',' symbol expected, but '8' found at line 1, column 42"},
      {"create table W (ID integer, size integer 'a')", 30229, "')' or ',' symbol expected, but 'a' found"},
      {"create table W (ID integer, size varchar(10) 8 extra junk)", 30229,
       "')' or ',' symbol expected, but '8' found"},
      {"create table W (ID integer, size integer default 3 8)", 30229,
       "')' or ',' symbol expected, but '8' found at line 1, column 52"},
      {"create table W (ID integer not null value)", 30229, "')' or ',' symbol expected, but 'value' found"},
      {"create table T (A integer) x", 30246, "Unexpected token 'x' found at line 1, column 28"},
      {"create table T (A integer not 5)", 30237, "Unexpected end of SQL command found at line 1, column 31"},
      {"create table T (A integer not key)", 2011, "'NULL' expected (for NOT NULL), but 'key' found"},
      {"create table T (A integer default )", 30297, "Error parsing parameter ')'"},
      {"create table T (A integer default 1 default 2)", 30299, "default value for column 'A' declared twice"},
      {"create table T (A blob blobblocksize x)", 30292, "Integer expected, but 'x' found"},
      {"create table T (A integer, unique ix (A))", 30267, "'INDEX' keyword expected, but 'ix' found"},
      {"create table T (A integer, unique key (A))", 30268, "'INDEX' keyword expected, but 'key' found"},
      {"create table T (A integer, unique (A))", 30267, "'INDEX' keyword expected, but '(' found"},
      {"create table T (A integer, index 5 (A))", 30269, "index name expected, but '5' found"},
      {"create table T (A integer, primary key (5))", 30274, "Field name expected, but '5' found"},
      {"create table T (if A integer)", 30488, "Token 'NOT' expected, but 'A' found"},
      {"create table T (if not A integer)", 30489, "Token 'EXISTS' expected, but 'A' found"},
      {"create table T (A autoinc(increment x))", 30292, "Integer expected, but 'x' found"},
      {"create table T (A autoinc(increment 99999999999999999999))", 30291, "Integer expected"},
      {"create table T (A autoincsmallint(integer))", 30294, "Unexpected token 'integer' found"},
      {"create table T (A autoinc(float))", 30295, "Unsupported Autoinc DataType (float) found"},
      {"create table T (A autoinc(smallint, integer))", 30294, "Unexpected token 'integer' found"},
  };
  // The checks in the loop do not stop the test, so one wrong case does not hide the others. The
  // statement is printed with each failure to identify it.
  for (const ErrorCase& c : cases) {
    std::string message;
    EXPECT_EQ(ErrorOf(c.Sql, &message), c.Code) << c.Sql << ": " << message;
    EXPECT_THAT(message, StartsWith(c.Text)) << c.Sql;
  }
  // Inside the parentheses the end of the command comes only after the
  // lexer's own check of the parentheses.
  EXPECT_EQ(ErrorOf("create table T (A integer default"), 30059);
  // None of them made the table.
  EXPECT_FALSE(database_->TableExists("T"));
}

TEST_F(CreateTableTest, ColumnOptionsReachTheDefinitions) {
  Run("create table T (A integer not null default 5, B integer null, C string(20) default 'x', "
      "D integer minvalue 1 maxvalue 9, E integer nominvalue nomaxvalue, F integer default null, "
      "G integer default 5 null, H datetime default now, "
      "I blob blobblocksize 4096 blobcompressionalgorithm zlib blobcompressionmode 6)");
  auto structure = Describe("T");
  // This is a reference into the structure, so the object returned by Describe has to stay alive
  // in its own variable.
  const TABSAdvFieldDefs& f = structure->Fields;
  EXPECT_TRUE(f.Items(0).Required);
  EXPECT_EQ(f.Items(0).DefaultValue.GetAsString(), "5");
  EXPECT_FALSE(f.Items(1).Required);
  // A string default is stored as a quoted literal, while the number above is stored bare.
  EXPECT_EQ(f.Items(2).DefaultValue.GetAsString(), "\"x\"");
  EXPECT_EQ(f.Items(3).MinValue.GetAsInt64(), 1);
  EXPECT_EQ(f.Items(3).MaxValue.GetAsInt64(), 9);
  // NOMINVALUE and NOMAXVALUE leave the bounds null, which is different from a bound of zero.
  EXPECT_TRUE(f.Items(4).MinValue.IsNull());
  EXPECT_TRUE(f.Items(4).MaxValue.IsNull());
  EXPECT_TRUE(f.Items(5).DefaultValue.IsNull());
  // NULL after DEFAULT 5 is read as the column option that permits nulls. It does not replace the
  // default.
  EXPECT_EQ(f.Items(6).DefaultValue.GetAsString(), "5");
  EXPECT_FALSE(f.Items(6).Required);
  // The word itself is stored, not the time at which the table was created.
  EXPECT_EQ(f.Items(7).DefaultValue.GetAsString(), "now");
  EXPECT_EQ(f.Items(8).BlobBlockSize, 4096);
  // The algorithm's name is turned into a number when it is stored; zlib gives 1.
  EXPECT_EQ(f.Items(8).BlobCompressionAlgorithm, 1);
  EXPECT_EQ(f.Items(8).BlobCompressionMode, 6);
}

TEST_F(CreateTableTest, AFractionalBoundIsAConversionError) {
  // An integer column cannot take 1.5 as a bound. The test requires only that some error is
  // raised, and that no table results.
  EXPECT_NE(ErrorOf("create table T (A integer minvalue 1.5)"), 0);
  EXPECT_FALSE(database_->TableExists("T"));
}

TEST_F(CreateTableTest, DefaultsFillANewRecord) {
  // The string default contains double quotes, the same character that encloses a stored string
  // default, so this checks that inner quotes survive being stored and read back.
  Run("create table T (ID integer, S string(20) default 'say \"hi\"', N integer default 7, "
      "F float default 2.5, Z integer default null)");
  // Only ID is given, so the other columns must come from their defaults. Z, with DEFAULT NULL,
  // stays null.
  Insert("T", {{"ID", "1"}});
  EXPECT_THAT(Rows("T"), ElementsAre(ElementsAre("1", "say \"hi\"", "7", "2.5", "NULL")));
}

TEST_F(CreateTableTest, AutoincOptions) {
  // The type in the parentheses selects one of several autoinc types, so B becomes a smallint
  // counter. D has no options and gets the same type as A, whose type is written out as integer.
  Run("create table T (A autoinc(integer, increment 2, initialvalue 100, minvalue 1, maxvalue 1000, cycled), "
      "B autoinc(smallint), C autoinclargeint(startvalue 7, nomaxvalue, nominvalue, nocycled), D autoinc)");
  auto structure = Describe("T");
  const TABSAdvFieldDefs& f = structure->Fields;
  EXPECT_EQ(f.Items(0).DataType, atAutoInc);
  EXPECT_EQ(f.Items(0).AutoincIncrement, 2);
  EXPECT_EQ(f.Items(0).AutoincInitialValue, 100);
  EXPECT_EQ(f.Items(0).AutoincMinValue, 1);
  EXPECT_EQ(f.Items(0).AutoincMaxValue, 1000);
  EXPECT_TRUE(f.Items(0).AutoincCycled);
  EXPECT_EQ(f.Items(1).DataType, atAutoIncSmallInt);
  EXPECT_EQ(f.Items(2).DataType, atAutoIncLargeInt);
  // STARTVALUE sets the same field as INITIALVALUE does for column A.
  EXPECT_EQ(f.Items(2).AutoincInitialValue, 7);
  // Without bounds the counter still has limits: the largest 64-bit value above and 0 below, not
  // the lowest negative value.
  EXPECT_EQ(f.Items(2).AutoincMaxValue, INT64_MAX);
  EXPECT_EQ(f.Items(2).AutoincMinValue, 0);
  EXPECT_FALSE(f.Items(2).AutoincCycled);
  EXPECT_EQ(f.Items(3).DataType, atAutoInc);
  // The insert names only D, and with NULL. All four counters still supply a value.
  Insert("T", {{"D", "NULL"}});
  Insert("T", {{"D", "NULL"}});
  // The initial value is where counting starts from and is not handed out itself. A begins at 100
  // with step 2 and gives 102 and then 104; C begins at 7 with step 1 and gives 8 and then 9.
  EXPECT_THAT(Rows("T"), ElementsAre(ElementsAre("102", "1", "8", "1"), ElementsAre("104", "2", "9", "2")));
}

TEST_F(CreateTableTest, KeysAndIndexesWithAndWithoutNames) {
  // Keys are declared both on a column and as separate clauses, with and without names, to cover
  // each way an index can get its name.
  Run("create table T (A integer, B integer, C string(10) unique, D integer primary key, "
      "primary key (A), unique index ix (B desc), index (A, B), index named (C nocase, A desc))");
  auto structure = Describe("T");
  struct Expected {
    const char* Name;
    const char* Fields;
    platform::IndexOptions Options;
    const char* Desc;
    const char* CaseIns;
  };
  // Unnamed indexes get a name built from their kind and fields: "C_Unique$" or "C_PK$" plus the
  // field for constraints, and "i" with "$" before each field for plain ones, so index (A, B)
  // becomes i$A$B. Names given in the SQL are kept. Field lists are joined by semicolons.
  const Expected expected[] = {
      {"C_Unique$C", "C", platform::ixUnique, "", ""},
      {"C_PK$D", "D", platform::ixPrimary, "", ""},
      {"C_PK$A", "A", platform::ixPrimary, "", ""},
      {"ix", "B", platform::ixUnique, "B", ""},
      {"i$A$B", "A;B", 0, "", ""},
      {"named", "C;A", 0, "A", "C"},
  };
  for (const Expected& e : expected) {
    const TABSAdvIndexDef* index = FindIndex(*structure, e.Name);
    ASSERT_NE(index, nullptr) << e.Name;
    EXPECT_EQ(index->Fields, e.Fields) << e.Name;
    // The mask keeps just the primary and unique bits, so other option bits do not affect the
    // comparison. Descending and case-insensitive fields are checked through their own lists
    // below.
    EXPECT_EQ(index->Options & (platform::ixPrimary | platform::ixUnique), e.Options) << e.Name;
    EXPECT_EQ(index->DescFields, e.Desc) << e.Name;
    EXPECT_EQ(index->CaseInsFields, e.CaseIns) << e.Name;
  }
}

TEST_F(CreateTableTest, IfNotExistsLeavesAnExistingTable) {
  Run("create table T (A integer)");
  Insert("T", {{"A", "1"}});
  // The second statement declares a different column, so finding A and its row afterwards shows
  // that it was skipped entirely and did not replace the table.
  Run("create table if not exists T (B string(5))");
  EXPECT_THAT(FieldNames(*Describe("T")), ElementsAre("A"));
  EXPECT_THAT(Rows("T"), ElementsAre(ElementsAre("1")));
  // Without IF NOT EXISTS the same statement is an error with its own code, 30247, not the general
  // 30248 of the test below.
  test::ExpectEngineError([&] { Run("create table T (B string(5))"); }, 30247,
                          "Cannot create table. Table 'T' already exists");
}

TEST_F(CreateTableTest, TableComponentErrorsAreWrapped) {
  std::string message;
  // The statement is correct grammar, and the unknown field is noticed only when the table is
  // made. The error is then wrapped: code 30248 outside, with the original text, including the
  // field's name, quoted in the message.
  EXPECT_EQ(ErrorOf("create table T (A integer, index ix (NOPE))", &message), 30248);
  EXPECT_THAT(message, StartsWith("Error creating table: '"));
  EXPECT_THAT(message, HasSubstr("NOPE"));
  EXPECT_FALSE(database_->TableExists("T"));
}

TEST_F(CreateTableTest, InMemoryAndInAnotherFile) {
  Run("create table memory M (A integer primary key)");
  // The second argument names the database to look in, so this reads M from MEMORY and not from
  // the test's own file.
  EXPECT_THAT(FieldNames(*Describe("M", "MEMORY")), ElementsAre("A"));
  auto other = OpenDatabase("OTHER", "other.db", "pw");
  // The file is made first, with its password, and closed so that the statement can open it by
  // path. Opening it again afterwards reads what was really written to the file.
  other->Close();
  Run("create table '" + PathOf("other.db") + "'.X password 'pw' (A integer, B string(4))");
  other->Open();
  EXPECT_TRUE(other->TableExists("X"));
  EXPECT_THAT(FieldNames(*Describe("X", "OTHER")), ElementsAre("A", "B"));
  // X must exist only in the file named by the path, so the query's own database is checked as
  // well.
  EXPECT_FALSE(database_->TableExists("X"));
}

}  // namespace create_table_test
}  // namespace roz::testing
