/*
 * Checks index definitions: how columns are built from parallel lists of names, orders and case
 * rules, how a list finds an index that serves a set of columns, and how definitions are copied
 * and stored. Flags that come from the text lists are 0xFF for set and 0 for clear. Temporary
 * indexes belong to one session and are left out of the stored form, so a search takes the
 * session's ID and a load ends with Temporary cleared. StoredIndex spells out the stored bytes,
 * and both the load tests and the offsets of the damage cases depend on its layout.
 */
#include "engine/core/schema/index_def.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/streams/memory_stream.h"
#include "tests/core/fixtures/byte_builder.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace index_def_test {

using testing::ByteBuilder;
using testing::DamageCase;
using testing::Damaged;
using testing::FillStream;
using test::NativeErrorOf;
using testing::StreamBytes;
using Strings = std::vector<std::string>;

// The three lists describe the columns position by position and must be equally long, or
// SetColumnsFromLists raises an error. The reference is to the list's own item, for setting
// further members.
TABSIndexDef& AddIndex(TABSIndexDefs& list, const std::string& name, int32_t id, const Strings& fields,
                       const Strings& orders, const Strings& cases) {
  TABSIndexDef& index = list.AddCreated();
  index.SetName(name);
  index.ObjectID = id;
  index.SetColumnsFromLists(fields, orders, cases);
  return index;
}

TEST(IndexDefTest, ConstructorValues) {
  TABSIndexDef index;
  // No ID has been given, and -1 stands for no root page and no owning session, since 0 is an
  // ordinary session argument in the searches below.
  EXPECT_EQ(index.ObjectID, 0);
  EXPECT_EQ(index.RootPageNo, -1);
  EXPECT_EQ(index.OwnerSessionID, -1);
  EXPECT_EQ(index.GetColumnCount(), 0);
}

TEST(IndexDefTest, SetColumnsFromListsTakesExactEntriesOnly) {
  TABSIndexDef index;
  // Only the exact words "DESC" and "NO_CASE" set a flag. Lower-case spellings are not refused but
  // read like any other text, which leaves column B ascending and case-sensitive.
  index.SetColumnsFromLists({"A", "B", "C"}, {"DESC", "desc", "ASC"}, {"NO_CASE", "no_case", "CASE"});
  ASSERT_EQ(index.GetColumnCount(), 3);
  EXPECT_EQ(index.GetColumn(0).Descending, 0xFF);
  EXPECT_EQ(index.GetColumn(0).CaseInsensitive, 0xFF);
  EXPECT_EQ(index.GetColumn(1).Descending, 0);
  EXPECT_EQ(index.GetColumn(1).CaseInsensitive, 0);
  EXPECT_EQ(index.GetColumn(2).FieldName.str(), "C");
  EXPECT_EQ(index.GetColumn(2).MaxIndexedSize, 20);
  EXPECT_THROW(index.GetColumn(3), std::out_of_range);
  index.SetColumnCount(1);
  EXPECT_EQ(index.GetColumnCount(), 1);
  // Growing the list again gives a blank column: the "B" dropped by the shorter count does not
  // come back.
  index.SetColumnCount(2);
  EXPECT_TRUE(index.GetColumn(1).FieldName.empty());
}

TEST(IndexDefTest, SetColumnsFromListsRefusesListsOfAnotherLength) {
  TABSIndexDef index;
  std::string message;
  // L1 is the number of field names and L2 the length of the list that disagrees. Orders are
  // compared under code 10278 and case rules under 10279, so the code tells which list was wrong.
  EXPECT_EQ(NativeErrorOf([&] { index.SetColumnsFromLists({"A", "B"}, {"ASC"}, {"CASE", "CASE"}); }, &message), 10278);
  EXPECT_EQ(message, "Error - different lists length. L1 = 2, L2 = 1 - Native error: 10278");
  EXPECT_EQ(NativeErrorOf([&] { index.SetColumnsFromLists({"A"}, {"ASC"}, {}); }, &message), 10279);
  EXPECT_EQ(message, "Error - different lists length. L1 = 1, L2 = 0 - Native error: 10279");
}

TEST(IndexDefsTest, FindIndexForColumnsCases) {
  TABSFieldDefs fields;
  for (const char* name : {"A", "B", "N"}) {
    TABSFieldDef& field = fields.AddCreated();
    field.SetName(name);
    field.SetDataType(std::string(name) == "N" ? atInteger : atString, 10);
  }
  TABSIndexDefs list;
  // The IDs run from 1 while positions run from 0, so the expected values below show that a search
  // returns the ObjectID and not the position.
  AddIndex(list, "ab", 1, {"A", "B"}, {"ASC", "ASC"}, {"CASE", "CASE"});
  AddIndex(list, "a_desc_nocase", 2, {"A"}, {"DESC"}, {"NO_CASE", });
  AddIndex(list, "n_nocase", 3, {"N"}, {"ASC"}, {"NO_CASE"});
  TABSIndexDef& temporary = AddIndex(list, "b_temp", 4, {"B"}, {"ASC"}, {"CASE"});
  temporary.Temporary = 1;
  temporary.OwnerSessionID = 7;

  struct Case {
    Strings names, orders, cases;
    int32_t session;
    int32_t expected;
  };
  // The wanted columns must be the leading columns of an index, in the same order. For A, DESC,
  // CASE the first index is ruled out by its order and the second by ignoring case on a string
  // column, so nothing fits. The same case rule on the number column N is met by index 3. A
  // request with no columns is met by the first index.
  const Case cases[] = {
      {{"A"}, {"ASC"}, {"CASE"}, 0, 1},                // a key prefix serves
      {{"a"}, {"ASC"}, {"CASE"}, 0, 1},                // ASCII case ignored
      {{"A", "B"}, {"", ""}, {"", ""}, 0, 1},          // any other entries accept both
      {{"B", "A"}, {"", ""}, {"", ""}, 0, -1},         // order of columns matters
      {{"A"}, {"DESC"}, {""}, 0, 2},
      {{"A"}, {"ASC"}, {"NO_CASE"}, 0, -1},
      {{"A"}, {"DESC"}, {"CASE"}, 0, -1},              // a string column compared without case
      {{"N"}, {"ASC"}, {"CASE"}, 0, 3},                // CASE asks nothing of a number column
      {{"N"}, {"ASC"}, {"NO_CASE"}, 0, 3},
      {{"B"}, {"ASC"}, {"CASE"}, 7, 4},                // own temporary index
      {{"B"}, {"ASC"}, {"CASE"}, 8, -1},               // another session's temporary index
      {{"A", "B", "N"}, {"", "", ""}, {"", "", ""}, 0, -1},  // more columns than any index
      {{}, {}, {}, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.FindIndexForColumns(&c.names, &c.orders, fields, c.session, &c.cases), c.expected)
        << ::testing::PrintToString(c.names) << ::testing::PrintToString(c.orders)
        << ::testing::PrintToString(c.cases) << " session " << c.session;
    EXPECT_EQ(list.IndexForColumnsExists(&c.names, &c.orders, fields, c.session, &c.cases), c.expected != -1);
  }
}

TEST(IndexDefsTest, FindIndexForColumnsArgumentErrors) {
  TABSIndexDefs list;
  TABSFieldDefs fields;
  const Strings one{"A"}, two{"A", "B"};
  std::string message;
  // The list holds no index and the errors still come, so the arguments are checked before any
  // search. Each null pointer has its own code.
  EXPECT_EQ(NativeErrorOf([&] { list.FindIndexForColumns(nullptr, &one, fields, 0, &one); }, &message), 10389);
  EXPECT_EQ(message, "Nil pointer occured - Native error: 10389");
  EXPECT_EQ(NativeErrorOf([&] { list.FindIndexForColumns(&one, nullptr, fields, 0, &one); }), 10390);
  EXPECT_EQ(NativeErrorOf([&] { list.FindIndexForColumns(&one, &one, fields, 0, nullptr); }), 10391);
  // The lengths are compared with the number of names: orders under 10276, case rules under 10277.
  EXPECT_EQ(NativeErrorOf([&] { list.FindIndexForColumns(&one, &two, fields, 0, &one); }, &message), 10276);
  EXPECT_EQ(message, "Error - different lists length. L1 = 1, L2 = 2 - Native error: 10276");
  EXPECT_EQ(NativeErrorOf([&] { list.FindIndexForColumns(&one, &one, fields, 0, &two); }), 10277);
}

TEST(IndexDefTest, AssignCopiesEveryFieldAndTheColumns) {
  TABSIndexDef source;
  source.SetName("PK");
  source.ObjectID = 4;
  source.SetColumnsFromLists({"A", "B"}, {"DESC", "ASC"}, {"CASE", "NO_CASE"});
  source.Unique = 1;
  source.Primary = 1;
  source.RootPageNo = 17;
  source.Temporary = 1;
  source.OwnerSessionID = 3;
  source.ChangeStamp = 9;
  TABSIndexDef copy;
  copy.Assign(source);
  // Renaming the source's column after the copy shows that the columns are not shared.
  source.GetColumn(0).FieldName = "X";
  EXPECT_EQ(copy.Name().str(), "PK");
  EXPECT_EQ(copy.ObjectID, 4);
  EXPECT_EQ(copy.Unique, 1);
  EXPECT_EQ(copy.Primary, 1);
  EXPECT_EQ(copy.RootPageNo, 17);
  EXPECT_EQ(copy.Temporary, 1);
  EXPECT_EQ(copy.OwnerSessionID, 3);
  EXPECT_EQ(copy.ChangeStamp, 9);
  ASSERT_EQ(copy.GetColumnCount(), 2);
  EXPECT_EQ(copy.GetColumn(0).FieldName.str(), "A");
  EXPECT_EQ(copy.GetColumn(0).Descending, 0xFF);
  EXPECT_EQ(copy.GetColumn(1).CaseInsensitive, 0xFF);
}

ByteBuilder StoredIndex() {
  ByteBuilder b;
  // Behind the name come the ID, the kind, the unique and primary flags, the column count and the
  // root page. The root page stands between the count and the columns it counts.
  b.ShortText("IX").I32(5).U8(0).U8(0xFF).U8(0).I32(2).I32(12);
  // Each column is a name, the descending flag, the case-insensitive flag and the largest indexed
  // size, so "A" takes 2 + 1 + 1 + 4 = 8 bytes and "Bee" takes 10.
  b.ShortText("A").U8(0xFF).U8(0).I32(20);
  b.ShortText("Bee").U8(0).U8(0xFF).I32(20);
  return b;
}

TEST(IndexDefsTest, StoredFormByteForByteLeavesOutTemporaryIndexes) {
  TABSIndexDefs list;
  TABSIndexDef& index = AddIndex(list, "IX", 5, {"A", "Bee"}, {"DESC", "ASC"}, {"CASE", "NO_CASE"});
  index.Unique = 0xFF;
  index.RootPageNo = 12;
  // The stored count has to leave this one out as well: with a count of 2 a reader would look for
  // a second index that was not written.
  AddIndex(list, "TMP", 6, {"A"}, {"ASC"}, {"CASE"}).Temporary = 1;
  TABSMemoryStream stream;
  list.SaveToStream(stream);
  EXPECT_EQ(StreamBytes(stream), ByteBuilder().I32(1).Raw(StoredIndex().str()).str());
}

TEST(IndexDefTest, LoadClearsTemporaryAndKeepsSessionAndStamp) {
  TABSMemoryStream stream;
  FillStream(stream, StoredIndex().str());
  TABSIndexDef index;
  // None of these three members is in the stored form. A stored index is by definition not
  // temporary, so loading clears that flag, while the session and the stamp keep what the caller
  // had set.
  index.Temporary = 1;
  index.OwnerSessionID = 3;
  index.ChangeStamp = 8;
  index.LoadFromStream(stream);
  EXPECT_EQ(stream.Position(), stream.Size());
  EXPECT_EQ(index.Name().str(), "IX");
  EXPECT_EQ(index.ObjectID, 5);
  EXPECT_EQ(index.Unique, 0xFF);
  EXPECT_EQ(index.RootPageNo, 12);
  EXPECT_EQ(index.Temporary, 0);
  EXPECT_EQ(index.OwnerSessionID, 3);
  EXPECT_EQ(index.ChangeStamp, 8);
  ASSERT_EQ(index.GetColumnCount(), 2);
  EXPECT_EQ(index.GetColumn(1).FieldName.str(), "Bee");
  EXPECT_EQ(index.GetColumn(1).CaseInsensitive, 0xFF);
}

TEST(IndexDefsTest, DamagedStoredFormsGiveTheReadingSitesCode) {
  const std::string valid = ByteBuilder().I32(1).Raw(StoredIndex().str()).str();
  // Offsets: list count 0, name 4, id 7, kind 11, unique 12, primary 13,
  // column count 14, root 18, first column 22 (max size at 26).
  const DamageCase cases[] = {
      {"negative count", Damaged(valid, 0, ByteBuilder().I32(-5).str()), 10159},
      {"absurd count", Damaged(valid, 0, ByteBuilder().I32(1 << 30).str()), 10159},
      {"negative column count", Damaged(valid, 14, ByteBuilder().I32(-1).str()), 10352},
      {"column count beyond the stream", Damaged(valid, 14, ByteBuilder().I32(3).str()), 10352},
      {"absurd column count", Damaged(valid, 14, ByteBuilder().I32(0x7FFFFFFF).str()), 10352},
      {"negative indexed size", Damaged(valid, 26, ByteBuilder().I32(-1).str()), 20168},
      {"column name past the end", Damaged(valid, 22, ByteBuilder().U8(200).str()), 10359},
      {"truncated", valid.substr(0, valid.size() - 2), 20168},
  };
  for (const DamageCase& c : cases) {
    TABSMemoryStream stream;
    FillStream(stream, c.bytes);
    TABSIndexDefs list;
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { list.LoadFromStream(stream); }, &message), c.code) << c.what << ": " << message;
    // An index whose last column fails is dropped whole, not kept with the columns already read.
    EXPECT_EQ(list.GetCount(), 0) << c.what;
  }
  // The form has no optional tail: each of the 40 shorter lengths, 0 included, must be refused.
  for (size_t length = 0; length < valid.size(); ++length) {
    TABSMemoryStream stream;
    FillStream(stream, valid.substr(0, length));
    TABSIndexDefs list;
    EXPECT_THROW(list.LoadFromStream(stream), EABSException) << length;
  }
}

}  // namespace index_def_test
}  // namespace roz
