/*
 * Checks lists of table constraints from creation through their stored form to copying and
 * comparison. Expected bytes are built by hand, compared with what a list saves, and read back,
 * and then damaged or shortened to see which error each reading step raises. NOT NULL and CHECK
 * items store their texts with a one-byte count, UNIQUE and PRIMARY with an Int32 count, and this
 * sets different length limits. The last tests derive constraints from index definitions.
 */
#include "engine/core/schema/constraint_def.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/core/errors/exception.h"
#include "engine/core/schema/index_def.h"
#include "engine/core/streams/memory_stream.h"
#include "tests/core/fixtures/byte_builder.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace constraint_def_test {

using testing::ByteBuilder;
using testing::DamageCase;
using testing::Damaged;
using testing::FillStream;
using test::NativeErrorOf;
using testing::StreamBytes;

// A one-byte-counted text: c = L + 1, L, the characters.
std::string ByteCounted(std::string_view text) {
  // The count covers the length byte too: "FName" gives 6, 5 and the five characters. A text of
  // 255 bytes would need 256, which a byte cannot hold, so 254 is the longest.
  return ByteBuilder().U8(static_cast<uint8_t>(text.size() + 1)).ShortText(text).str();
}
// The same with an Int32 count.
std::string IntCounted(std::string_view text) {
  // Here "TT" takes 7 bytes: 3 as an Int32, then 2, T, T. Only the length byte limits the text
  // now, so 255 bytes fit with a count of 256.
  return ByteBuilder().I32(static_cast<int32_t>(text.size() + 1)).ShortText(text).str();
}

// The kind numbers are also the bytes written in front of each stored item, so changing one would
// change the stored form.
TEST(ConstraintDefTest, ConstructorsSetKindAndId) {
  TABSConstraintDefNotNull not_null;
  TABSConstraintDefCheck check;
  TABSConstraintDefUnique unique;
  TABSConstraintDefPrimary primary;
  EXPECT_EQ(not_null.ConstraintKind, 3);
  EXPECT_EQ(not_null.ObjectID, 0);
  EXPECT_EQ(check.ConstraintKind, 4);
  EXPECT_EQ(check.ObjectID, 0);
  EXPECT_TRUE(check.MinValue.IsNull());
  EXPECT_EQ(unique.ConstraintKind, 2);
  EXPECT_EQ(unique.ObjectID, -1);
  EXPECT_EQ(primary.ConstraintKind, 0);
  EXPECT_EQ(primary.ObjectID, -1);
  EXPECT_EQ(primary.TargetObjectID, 0);
}

TEST(ConstraintDefsTest, StoredFormOfNotNullByteForByte) {
  TABSConstraintDefs list;
  TABSConstraintDefNotNull& def = list.AddNotNull();
  def.SetName("NN");
  def.ObjectID = 9;
  def.TableName = "lxquote";
  def.TargetName = "FName";
  def.TargetObjectID = 21;
  TABSMemoryStream stream;
  list.SaveToStream(stream);
  ByteBuilder expected;
  // The list count and the kind byte come first, then the name and four ids. The two ids in the
  // middle were not set and are stored as 0.
  expected.I32(1).U8(3).ShortText("NN").I32(9).I32(0).I32(0).I32(21);
  // The texts follow in a fixed order: first name, table name, target name. An empty one still
  // takes two bytes, 1 and 0.
  expected.Raw(ByteCounted("")).Raw(ByteCounted("lxquote")).Raw(ByteCounted("FName"));
  EXPECT_EQ(StreamBytes(stream), expected.str());
}

// Two classes in one list show that each item is written in its own form, with the kind byte
// telling the reader which form follows.
TEST(ConstraintDefsTest, CheckThenPrimaryWriteKindBytesAndTheirForms) {
  TABSConstraintDefs list;
  TABSConstraintDefCheck& check = list.AddCheck();
  check.TargetName = "Qty";
  check.MinValue.SetAsInt32(1);
  TABSConstraintDefPrimary& primary = list.AddPrimary();
  primary.SetName("C_PK$ID");
  primary.TableName = "T";
  primary.TargetName = "PKIX";
  primary.TargetObjectID = 30;
  primary.Columns.push_back({"ID", 31});
  TABSMemoryStream stream;
  list.SaveToStream(stream);

  ByteBuilder expected;
  expected.I32(2);
  expected.U8(4).ShortText("").I32(0).I32(0).I32(0).I32(0);
  expected.Raw(ByteCounted("")).Raw(ByteCounted("")).Raw(ByteCounted("Qty"));
  expected.U8(7).U8(0).I32(4).I32(1);  // MinValue INTEGER 1
  // A null value is stored in just these two bytes, with no length or data after them.
  expected.U8(0).U8(0xFF);              // MaxValue null
  // The -1 is the ObjectID a primary key starts with; it was not set here and is stored as it is.
  expected.U8(0).ShortText("C_PK$ID").I32(-1).I32(0).I32(0).I32(30);
  expected.Raw(IntCounted("")).Raw(IntCounted("T")).Raw(IntCounted("PKIX"));
  // The column's id is stored before its name, the reverse of the order in which the pair was
  // filled in.
  expected.I32(1).I32(31).Raw(IntCounted("ID"));
  const std::string bytes = StreamBytes(stream);
  EXPECT_EQ(bytes, expected.str());

  TABSConstraintDefs loaded;
  // Saving leaves the stream at its end, so it must be rewound before reading.
  stream.SetPosition(0);
  loaded.LoadFromStream(stream);
  // Stopping exactly at the end shows that no item read too little or too much.
  EXPECT_EQ(stream.Position(), stream.Size());
  ASSERT_EQ(loaded.GetCount(), 2);
  // A cast to a reference throws if the item was rebuilt as another class, so this also tests the
  // kind byte.
  auto& loaded_check = dynamic_cast<TABSConstraintDefCheck&>(loaded.GetItem(0));
  EXPECT_EQ(loaded_check.MinValue.GetAsInt32(), 1);
  EXPECT_TRUE(loaded_check.MaxValue.IsNull());
  auto& loaded_primary = dynamic_cast<TABSConstraintDefPrimary&>(loaded.GetItem(1));
  EXPECT_EQ(loaded_primary.TargetName, "PKIX");
  ASSERT_EQ(loaded_primary.Columns.size(), 1u);
  EXPECT_EQ(loaded_primary.Columns[0].FieldName, "ID");
  EXPECT_EQ(loaded_primary.Columns[0].FieldObjectID, 31);
  // Saving the loaded list again catches any stored member that loading drops and the checks above
  // do not name.
  TABSMemoryStream again;
  loaded.SaveToStream(again);
  EXPECT_EQ(StreamBytes(again), bytes);
}

TEST(ConstraintDefsTest, TextsLongerThan254BytesAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    std::function<void(TABSConstraintDefs&)> fill;
    int32_t code;
  };
  // One byte too long for the one-byte count: 255 + 1 = 256 would wrap to 0.
  const std::string long_name(255, 'n');
  const Case cases[] = {
      {"not null table", [&](TABSConstraintDefs& l) { l.AddNotNull().TableName = long_name; }, 10245},
      {"not null target", [&](TABSConstraintDefs& l) { l.AddNotNull().TargetName = long_name; }, 10247},
      {"check first name", [&](TABSConstraintDefs& l) { l.AddCheck().FirstName = long_name; }, 10221},
      {"check target", [&](TABSConstraintDefs& l) { l.AddCheck().TargetName = long_name; }, 10225},
  };
  for (const Case& c : cases) {
    TABSConstraintDefs list;
    // This valid item stands first on purpose. If items were checked one at a time while writing,
    // its bytes would already be in the stream when the second one fails, and the size would not
    // be 0.
    list.AddUnique().TableName = long_name;  // the Int32 count holds 256
    c.fill(list);
    TABSMemoryStream stream;
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { list.SaveToStream(stream); }, &message), c.code) << c.what;
    // The message must quote the text that was refused, so the user can find it.
    EXPECT_NE(message.find(long_name), std::string::npos) << c.what;
    EXPECT_EQ(stream.Size(), 0) << c.what;
  }
  // 254 bytes still fit.
  TABSConstraintDefs list;
  list.AddNotNull().TableName = std::string(254, 'n');
  TABSMemoryStream stream;
  list.SaveToStream(stream);
  stream.SetPosition(0);
  TABSConstraintDefs loaded;
  loaded.LoadFromStream(stream);
  EXPECT_EQ(loaded.GetItem(0).TableName.size(), 254u);
}

TEST(ConstraintDefsTest, UnknownKindByteIsRefused) {
  TABSMemoryStream stream;
  // The forty zero bytes give the reader enough to go on with, so the error can only come from the
  // kind byte and not from the end of the stream.
  FillStream(stream, ByteBuilder().I32(1).U8(1).Raw(std::string(40, '\0')).str());
  TABSConstraintDefs list;
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { list.LoadFromStream(stream); }, &message), 30316);
  EXPECT_EQ(message, "Unknown Constraint Type: '1' - Native error: 30316");
}

TEST(ConstraintDefsTest, DamagedStoredFormsGiveTheReadingSitesCode) {
  // NOT NULL item: count 0, kind 4, name 5, id 6, ids 10-21, texts' counts
  // at 22, 24 and 27.
  const std::string not_null = ByteBuilder()
                                   .I32(1)
                                   .U8(3)
                                   .ShortText("")
                                   .I32(0)
                                   .I32(0)
                                   .I32(0)
                                   .I32(0)
                                   .Raw(ByteCounted(""))
                                   .Raw(ByteCounted("T"))
                                   .Raw(ByteCounted("F"))
                                   .str();
  // UNIQUE item: texts' counts at 22, 27 and 34, column count at 39,
  // column id 43, column text count 47.
  const std::string unique = ByteBuilder()
                                 .I32(1)
                                 .U8(2)
                                 .ShortText("")
                                 .I32(0)
                                 .I32(0)
                                 .I32(0)
                                 .I32(0)
                                 .Raw(IntCounted(""))
                                 .Raw(IntCounted("TT"))
                                 .Raw(IntCounted(""))
                                 .I32(1)
                                 .I32(5)
                                 .Raw(IntCounted("C"))
                                 .str();
  // Each case overwrites one field of a valid form at the given offset. A count includes its
  // length byte, so 0 is too small and 257 is above the 256 that a 255-byte text needs. The length
  // byte must be the count less one: at offset 25 the count before it is 2, so 5 is refused where
  // 1 belongs. The large column count must be refused by itself, as so few bytes follow it.
  const DamageCase cases[] = {
      {"count byte 0", Damaged(not_null, 22, ByteBuilder().U8(0).str()), 10252},
      {"length byte other than c - 1", Damaged(not_null, 25, ByteBuilder().U8(5).str()), 10255},
      {"text past the end", Damaged(not_null, 27, ByteBuilder().U8(90).str()), 10257},
      {"unique count 0", Damaged(unique, 22, ByteBuilder().I32(0).str()), 30305},
      {"unique count -1", Damaged(unique, 22, ByteBuilder().I32(-1).str()), 30305},
      {"unique count 257", Damaged(unique, 27, ByteBuilder().I32(257).str()), 30307},
      {"unique length byte", Damaged(unique, 31, ByteBuilder().U8(5).str()), 30308},
      {"negative column count", Damaged(unique, 39, ByteBuilder().I32(-1).str()), 30309},
      {"absurd column count", Damaged(unique, 39, ByteBuilder().I32(0x10000000).str()), 30309},
      {"column name count", Damaged(unique, 47, ByteBuilder().I32(300).str()), 30311},
      {"negative list count", Damaged(unique, 0, ByteBuilder().I32(-1).str()), 10159},
  };
  // Each case has its own stream and list, so the item count after a failure belongs to that case
  // alone. A bad list count fails before any item is made and leaves the list empty.
  for (const DamageCase& c : cases) {
    TABSMemoryStream stream;
    FillStream(stream, c.bytes);
    TABSConstraintDefs list;
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { list.LoadFromStream(stream); }, &message), c.code) << c.what << ": " << message;
    // A constraint that failed is already in its list.
    EXPECT_EQ(list.GetCount(), c.code == 10159 ? 0 : 1) << c.what;
  }
  // Cutting a valid form at each length from 0 up to one byte short must raise an engine error.
  // The code is not checked because it depends on which read meets the end.
  for (const std::string* valid : {&not_null, &unique}) {
    for (size_t length = 0; length < valid->size(); ++length) {
      TABSMemoryStream stream;
      FillStream(stream, valid->substr(0, length));
      TABSConstraintDefs list;
      EXPECT_THROW(list.LoadFromStream(stream), EABSException) << length;
    }
  }
}

TEST(ConstraintDefsTest, AssignCopiesEachKindDeeply) {
  TABSConstraintDefs source;
  source.AddNotNull().TargetName = "A";
  TABSConstraintDefCheck& check = source.AddCheck();
  check.SetName("same");
  check.MinValue.SetAsString("a");
  check.MaxValue.SetAsString("z");
  TABSConstraintDefUnique& unique = source.AddUnique();
  unique.SetName("same");  // no duplicate-name test for constraints
  unique.FirstID = 1;
  unique.TableID = 2;
  unique.FirstName = "f";
  unique.Columns.push_back({"C", 3});
  source.AddPrimary().TargetObjectID = 8;

  TABSConstraintDefs copy;
  copy.Assign(source);
  // The source is changed only after the copy was made. If the copy shared its values or columns,
  // "b" and "X" would appear in it below.
  check.MinValue.SetAsString("b");
  unique.Columns[0].FieldName = "X";
  ASSERT_EQ(copy.GetCount(), 4);
  EXPECT_EQ(copy.GetItem(0).ConstraintKind, 3);
  EXPECT_EQ(copy.GetItem(0).TargetName, "A");
  auto& check_copy = dynamic_cast<TABSConstraintDefCheck&>(copy.GetItem(1));
  EXPECT_EQ(check_copy.MinValue.GetAsString(), "a");
  EXPECT_EQ(check_copy.MaxValue.GetAsString(), "z");
  auto& unique_copy = dynamic_cast<TABSConstraintDefUnique&>(copy.GetItem(2));
  EXPECT_EQ(unique_copy.ConstraintKind, 2);
  EXPECT_EQ(unique_copy.FirstID, 1);
  EXPECT_EQ(unique_copy.TableID, 2);
  EXPECT_EQ(unique_copy.FirstName, "f");
  EXPECT_EQ(unique_copy.Columns[0].FieldName, "C");
  EXPECT_EQ(unique_copy.Columns[0].FieldObjectID, 3);
  // The class is checked as well as the members, since an item copied as the base class would lose
  // its columns.
  EXPECT_NE(dynamic_cast<TABSConstraintDefPrimary*>(&copy.GetItem(3)), nullptr);
  EXPECT_EQ(copy.GetItem(3).TargetObjectID, 8);

  // The object is still a NOT NULL one, so the refusal shows that Assign goes by the kind number
  // and not by the class.
  source.GetItem(0).ConstraintKind = 1;
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { copy.Assign(source); }, &message), 30035);
  EXPECT_EQ(message, "Not implemented yet - Native error: 30035");
}

// A cursor keeps its copy of a table's constraints where SameAs holds: a
// member SameAs overlooked would leave it a stale constraint.
TEST(ConstraintDefsTest, SameAsSeesEveryMemberAssignCopies) {
  // The order matters: the check must be at index 1 and the unique constraint at index 2, because
  // the two helpers below fetch them by position.
  const auto fill = [](TABSConstraintDefs& list) {
    TABSConstraintDefNotNull& not_null = list.AddNotNull();
    not_null.SetName("NN");
    not_null.ObjectID = 4;
    not_null.TargetName = "A";
    not_null.TargetObjectID = 5;
    list.AddCheck().TargetName = "B";
    TABSConstraintDefUnique& unique = list.AddUnique();
    unique.FirstName = "f";
    unique.FirstID = 1;
    unique.TableName = "T";
    unique.TableID = 2;
    unique.Columns.push_back({"C", 3});
    list.AddPrimary().Columns.push_back({"ID", 6});
  };
  const auto check_of = [](TABSConstraintDefs& list) -> TABSConstraintDefCheck& {
    return dynamic_cast<TABSConstraintDefCheck&>(list.GetItem(1));
  };
  const auto unique_of = [](TABSConstraintDefs& list) -> TABSConstraintDefUnique& {
    return dynamic_cast<TABSConstraintDefUnique&>(list.GetItem(2));
  };
  struct Case {
    std::string name;
    std::function<void(TABSConstraintDefs&)> change;
  };
  // Each entry changes one thing and leaves the rest equal, so a comparison that misses a member
  // fails under that member's name. A member added to a constraint needs an entry here too.
  const std::vector<Case> cases = {
      {"name", [](TABSConstraintDefs& l) { l.GetItem(0).SetName("NN2"); }},
      {"object id", [](TABSConstraintDefs& l) { l.GetItem(0).ObjectID = 7; }},
      {"kind", [](TABSConstraintDefs& l) { l.GetItem(0).ConstraintKind = kConstraintCheck; }},
      {"first name", [&](TABSConstraintDefs& l) { unique_of(l).FirstName = "g"; }},
      {"first id", [&](TABSConstraintDefs& l) { unique_of(l).FirstID = 9; }},
      {"table name", [&](TABSConstraintDefs& l) { unique_of(l).TableName = "U"; }},
      {"table id", [&](TABSConstraintDefs& l) { unique_of(l).TableID = 9; }},
      {"target name", [](TABSConstraintDefs& l) { l.GetItem(0).TargetName = "Z"; }},
      {"target id", [](TABSConstraintDefs& l) { l.GetItem(0).TargetObjectID = 9; }},
      {"a check's lower bound", [&](TABSConstraintDefs& l) { check_of(l).MinValue.SetAsInt32(1); }},
      {"a check's upper bound", [&](TABSConstraintDefs& l) { check_of(l).MaxValue.SetAsInt32(1); }},
      {"a column's name", [&](TABSConstraintDefs& l) { unique_of(l).Columns[0].FieldName = "D"; }},
      {"a column's id", [&](TABSConstraintDefs& l) { unique_of(l).Columns[0].FieldObjectID = 9; }},
      {"a column more", [&](TABSConstraintDefs& l) { unique_of(l).Columns.push_back({"D", 4}); }},
      {"a constraint more", [](TABSConstraintDefs& l) { l.AddNotNull(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TABSConstraintDefs source;
    fill(source);
    TABSConstraintDefs copy;
    copy.Assign(source);
    // Without this the test would prove nothing: lists that already differ would also pass the two
    // checks after the change.
    ASSERT_TRUE(copy.SameAs(source));
    c.change(copy);
    EXPECT_FALSE(copy.SameAs(source));
    // The comparison has to give the same answer from both sides, which matters most where one
    // list has an item or column more than the other.
    EXPECT_FALSE(source.SameAs(copy));
    // Assigning again must replace the old contents. After the case with one more constraint, the
    // copy goes from five items back to four.
    copy.Assign(source);
    EXPECT_TRUE(copy.SameAs(source));
  }
  // Bounds are not compared: a check with one never counts as the same.
  TABSConstraintDefs bounded;
  bounded.AddCheck().MinValue.SetAsInt32(1);
  TABSConstraintDefs copy;
  copy.Assign(bounded);
  // Both lists hold the same bound of 1 and still count as different. That errs on the side of
  // caution: the caller makes a copy it could have spared, but never keeps a stale one.
  EXPECT_FALSE(copy.SameAs(bounded));
  // Nor does a definition of another class that bears the same kind.
  TABSConstraintDefs unique;
  unique.AddUnique();
  TABSConstraintDefs primary;
  // Now both items have kind 2 and equal default members, so only the class is left to tell them
  // apart.
  primary.AddPrimary().ConstraintKind = kConstraintUnique;
  EXPECT_FALSE(primary.SameAs(unique));
}

// The using-declaration makes the inherited method callable from the test.
struct OpenConstraintDefs : TABSConstraintDefs {
  using TABSConstraintDefs::InternalAddCreated;
};

TEST(ConstraintDefsTest, TheListCreatesNoItemOfItsOwn) {
  OpenConstraintDefs list;
  std::string message;
  // Items are added through the method for their kind. The general way to add one has no class to
  // create, so it raises an error that names the method and the class.
  EXPECT_EQ(NativeErrorOf([&] { list.InternalAddCreated(); }, &message), 30339);
  EXPECT_EQ(message,
            "The method 'InternalAddCreated' not overrided in class 'TABSConstraintDefs' - Native error: 30339");
}

TEST(ConvertIndexDefsToConstraintsTest, NamesTargetsAndColumns) {
  TABSIndexDef index;
  index.SetName("IX");
  index.ObjectID = 40;
  // The three lists run in parallel, one entry for each column.
  index.SetColumnsFromLists({"FItemID", "FName"}, {"ASC", "ASC"}, {"CASE", "CASE"});
  TABSConstraintDefs list;

  // An index that is neither unique nor primary implies no constraint: the result is null and the
  // list stays empty.
  EXPECT_EQ(ConvertIndexDefsToConstraints(index, list), nullptr);
  EXPECT_EQ(list.GetCount(), 0);

  index.Unique = 1;
  TABSConstraintDef* unique = ConvertIndexDefsToConstraints(index, list);
  ASSERT_NE(unique, nullptr);
  EXPECT_EQ(unique->ConstraintKind, 2);
  // The name is a prefix followed by a dollar sign and the field name for each column, in index
  // order.
  EXPECT_EQ(unique->Name(), "C_Unique$FItemID$FName");
  EXPECT_EQ(unique->TargetName, "IX");
  // The constraint points back at the index by both name and id.
  EXPECT_EQ(unique->TargetObjectID, 40);
  auto& columns = dynamic_cast<TABSConstraintDefUnique&>(*unique).Columns;
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[1].FieldName, "FName");

  // Unique is still set from before, so this shows which flag decides. The second call adds to the
  // list and does not replace the first constraint.
  index.Primary = 1;  // primary wins over unique
  TABSConstraintDef* primary = ConvertIndexDefsToConstraints(index, list);
  EXPECT_EQ(primary->ConstraintKind, 0);
  EXPECT_EQ(primary->Name(), "C_PK$FItemID$FName");
  EXPECT_EQ(list.GetCount(), 2);
}

TEST(ConvertIndexDefsToConstraintsTest, LongNamesAreCutTo255BytesOnACharacterBoundary) {
  TABSIndexDef index;
  index.Primary = 1;
  // "C_PK" and "$" take 5 bytes; 249 bytes of ASCII leave one byte, too few
  // for the double-byte character that follows.
  index.SetColumnsFromLists({std::string(249, 'a') + "\xD6\xD0"}, {"ASC"}, {"CASE"});
  TABSConstraintDefs list;
  TABSConstraintDef* primary = ConvertIndexDefsToConstraints(index, list);
  // With the two-byte character the name would take 256 bytes. Cutting at exactly 255 would keep
  // its first byte alone, so the name ends at 254.
  EXPECT_EQ(primary->Name().str(), "C_PK$" + std::string(249, 'a'));
}

}  // namespace constraint_def_test
}  // namespace roz
