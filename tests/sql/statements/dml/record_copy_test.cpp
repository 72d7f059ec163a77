// The table copy through the record appender (CopyRecordsIntoNewTable, as
// the table's copy and restructure use it) against the copy through the
// destination's insert state and fields (CopyRecords): for every column
// type the record level copies, over values written by SQL (extremes,
// fractions, NULLs, cut and multi-byte text), the same stored values, the
// same log and the same result; a layout it does not copy as stored falls
// back to the fields, and refusals are logged alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/core/values/variant.h"
#include "tests/sql/statements/dml/stored_values.h"
#include "tests/support/sql_database_test.h"

namespace roz::testing {
namespace record_copy_test {

using stored_values::StoredFields;

constexpr const char* kLayout =
    "(K integer, S string(10), C char(5), G guid, W widestring(5), SI smallint, TI shortint, I integer, "
    "L largeint, WO word, YB byte, CA cardinal, AI autoinc, F float, CU currency, SG single, EX extended, B logical, "
    "D date, T time, DT datetime, TS timestamp, BI bytes(4), VB varbytes(4), R integer not null default 9)";

// Rows of values as SQL stores them, each column reached by ordinary,
// extreme and empty values.
const char* const kRows[] = {
    "(1, 'abc', 'x', '{11111111-2222-3333-4444-555555555555}', 'wide', 1, 2, 3, 4, 5, 6, 7, 8, 1.5, 2.25, 3.125, 3.125, "
    "true, '2024-03-05', '12:30:15', '2024-03-05 12:30:15', '2024-03-05 12:30:15.123', 'abcd', 'ab', 1)",
    "(2, '螺丝螺丝', '螺丝', null, '螺丝', -32768, -128, -2147483648, -9223372036854775807, 0, 0, 0, 9, "
    "-1e300, -922337203685477.5807, -1e30, -1e300, false, '1850-01-02', '00:00:00', '1850-01-02 00:00:01', "
    "'9999-12-31 23:59:59.999', 'a', '', 2)",
    "(3, '', '', null, '', 32767, 127, 2147483647, 9223372036854775807, 65535, 255, 4294967295, 10, 1e-300, "
    "922337203685477.5807, 1e-30, 1e-300, null, null, null, null, null, null, null, 3)",
    "(4, null, null, null, null, null, null, null, null, null, null, null, 11, 0.1, 0.0001, 0.1, 0.1, true, "
    "'2000-02-29', '23:59:59', '2000-02-29 23:59:59', '2000-02-29 23:59:59.999', null, 'abcd', 4)",
    "(5, 'a b  ', ' c ', '{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}', 'a b', 7, 7, 7, 7, 7, 7, 7, 12, "
    "3.141592653589793, 1234.5678, 0.333333, 0.3333333333333333, false, '2024-01-01', '01:02:03', '2024-01-01 01:02:03', "
    "'2024-01-01 01:02:03.004', 'a b', 'a', 5)",
};

class RecordCopyTest : public SqlDatabaseTest {
 protected:
  void MakeTables(const std::string& layout) {
    ASSERT_EQ(Exec("create table S " + layout), "ok 0");
    ASSERT_EQ(Exec("create table D1 " + layout), "ok 0");
    ASSERT_EQ(Exec("create table D2 " + layout), "ok 0");
  }

  struct Copied {
    bool result = false;
    std::string log;
    int32_t posts = 0;  // AfterPost calls of the destination component
  };

  // S into `into` through one of the two copies.
  Copied Copy(const std::string& into, bool record_level, bool ignore_errors = true) {
    auto source = Table("S");
    source->Open();
    auto dest = Table(into);
    dest->Open();
    Copied copied;
    dest->AfterPost = [&copied](platform::DataSet&) { ++copied.posts; };
    bool continue_ = true;
    try {
      copied.result = record_level ? dest->CopyRecordsIntoNewTable(*source, *dest, 0, 100, nullptr, false,
                                                                    ignore_errors, continue_, copied.log)
                                   : dest->CopyRecords(*source, *dest, 0, 100, nullptr, false, ignore_errors,
                                                       continue_, copied.log);
    } catch (const std::exception& error) {
      copied.log += std::string("raised: ") + error.what();
    }
    // The log names the destination: both copies' logs read as D1's.
    for (size_t at = copied.log.find(into); at != std::string::npos; at = copied.log.find(into, at + 2)) {
      copied.log.replace(at, into.size(), "D1");
    }
    return copied;
  }

  // Every stored row in storage order: each field's stored bytes, "NULL"
  // for null.
  std::vector<std::vector<std::string>> StoredRows(const std::string& name) {
    std::vector<std::vector<std::string>> rows;
    auto table = Table(name);
    table->Open();
    for (table->MoveFirst(); !table->Eof(); table->MoveNext()) {
      rows.push_back(StoredFields(*table, 0));
    }
    return rows;
  }
};

TEST_F(RecordCopyTest, EveryColumnTypeIsCopiedAsTheFieldsCopyIt) {
  MakeTables(kLayout);
  for (const char* row : kRows) ASSERT_EQ(Exec(std::string("insert into S values ") + row), "ok 1");
  const Copied by_fields = Copy("D1", false);
  const Copied by_records = Copy("D2", true);
  EXPECT_TRUE(by_fields.result);
  EXPECT_EQ(by_records.result, by_fields.result);
  EXPECT_EQ(by_records.log, by_fields.log);
  // The fields posted each row through the component; the record level
  // did not go through it.
  EXPECT_EQ(by_fields.posts, static_cast<int32_t>(std::size(kRows)));
  EXPECT_EQ(by_records.posts, 0);
  const auto expected = StoredRows("D1");
  ASSERT_EQ(expected.size(), std::size(kRows));
  EXPECT_EQ(StoredRows("D2"), expected);
  EXPECT_EQ(expected, StoredRows("S"));
}

TEST_F(RecordCopyTest, ALayoutNotCopiedAsStoredGoesThroughTheFields) {
  struct Case {
    const char* name;
    const char* source;
    const char* dest;
  };
  const Case cases[] = {
      {"a BLOB", "(K integer, N blob)", "(K integer, N blob)"},
      {"a memo", "(K integer, N memo)", "(K integer, N memo)"},
      {"types that differ", "(K integer, N string(10))", "(K integer, N integer)"},
      {"sizes that differ", "(K integer, N string(10))", "(K integer, N string(4))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Exec(std::string("create table S ") + c.source), "ok 0");
    ASSERT_EQ(Exec(std::string("create table D1 ") + c.dest), "ok 0");
    ASSERT_EQ(Exec(std::string("create table D2 ") + c.dest), "ok 0");
    ASSERT_EQ(Exec("insert into S values (1, '12'), (2, 'text longer'), (3, null)"), "ok 3");
    const Copied by_fields = Copy("D1", false);
    const Copied by_records = Copy("D2", true);
    EXPECT_EQ(by_records.result, by_fields.result);
    EXPECT_EQ(by_records.log, by_fields.log);
    EXPECT_EQ(by_records.posts, by_fields.posts);
    EXPECT_EQ(StoredRows("D2"), StoredRows("D1"));
    for (const char* table : {"S", "D1", "D2"}) ASSERT_EQ(Exec(std::string("drop table ") + table), "ok 0");
  }
}

TEST_F(RecordCopyTest, RefusedRowsAreLoggedAndSkippedAlike) {
  // A unique index refuses the second of two equal keys; a NOT NULL
  // column refuses a NULL with the field's message.
  ASSERT_EQ(Exec("create table S (K integer, A integer, B string(4))"), "ok 0");
  ASSERT_EQ(Exec("create table D1 (K integer, A integer, B string(4) not null)"), "ok 0");
  ASSERT_EQ(Exec("create table D2 (K integer, A integer, B string(4) not null)"), "ok 0");
  ASSERT_EQ(Exec("create unique index D1_A on D1 (A)"), "ok 0");
  ASSERT_EQ(Exec("create unique index D2_A on D2 (A)"), "ok 0");
  ASSERT_EQ(Exec("insert into S values (1, 10, 'a'), (2, 10, 'b'), (3, 30, null), (4, 40, 'd')"), "ok 4");
  for (const bool ignore_errors : {true, false}) {
    SCOPED_TRACE(ignore_errors ? "ignoring errors" : "stopping at the first");
    const Copied by_fields = Copy("D1", false, ignore_errors);
    const Copied by_records = Copy("D2", true, ignore_errors);
    EXPECT_FALSE(by_fields.result);
    EXPECT_EQ(by_records.result, by_fields.result);
    EXPECT_EQ(by_records.log, by_fields.log);
    EXPECT_NE(by_fields.log.find("was not imported due to error"), std::string::npos);
    EXPECT_EQ(StoredRows("D2"), StoredRows("D1"));
    Exec("delete from D1");
    Exec("delete from D2");
  }
}

}  // namespace record_copy_test
}  // namespace roz::testing
