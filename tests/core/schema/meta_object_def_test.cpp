// Copies of definition lists: items a list holds from an earlier fill take
// the copies and end exactly as new items would, the duplicate-name check
// over lists of every length, a copy that fails part way, and lists that
// can be handed on instead of a copy.
#include "engine/core/schema/meta_object_def.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "tests/core/fixtures/fake_sql_services.h"

namespace roz {
namespace meta_object_def_test {

using testing::FakeSQLServicesScope;

// Every member of a field definition as text: two definitions print alike
// only when they are alike.
std::string Describe(const TABSFieldDef& field) {
  // The class name is that of the object itself, not of the reference, so a derived item left in a
  // list prints differently even when its members match.
  std::string text = std::string(typeid(field).name()) + " " + field.Name().str() + "/" + field.UpperName();
  // The casts give the braced list one element type; without them the mixed integer types would
  // not form a list to loop over.
  for (int64_t number :
       {static_cast<int64_t>(field.ObjectID), static_cast<int64_t>(field.BaseFieldType), static_cast<int64_t>(field.AdvancedFieldType),
        static_cast<int64_t>(field.FieldSize), static_cast<int64_t>(field.StoredSize), static_cast<int64_t>(field.DataSize), static_cast<int64_t>(field.StoredOffset),
        static_cast<int64_t>(field.BufferOffset), static_cast<int64_t>(field.FieldNoReference), static_cast<int64_t>(field.BlobCompressionAlgorithm),
        static_cast<int64_t>(field.BlobCompressionMode), static_cast<int64_t>(field.BlobBlockSize), field.AutoincIncrement,
        field.AutoincInitialValue, field.AutoincMinValue, field.AutoincMaxValue, static_cast<int64_t>(field.AutoincCycled)}) {
    text += " " + std::to_string(number);
  }
  text += field.DefaultValue.IsNull() ? " null" : " '" + field.DefaultValue.GetAsString() + "'";
  // The type is printed apart from the value because a null default has one too.
  text += " type " + std::to_string(static_cast<int>(field.DefaultValue.BaseType()));
  text += field.DefaultValueExpression != nullptr ? " compiled" : " plain";
  return text;
}

// A definition with every member set from `n`; `n` also picks the kind of
// default and the case of the name.
void Fill(TABSFieldDef& field, const std::string& name, int32_t n) {
  field.SetName(name);
  field.ObjectID = 100 + n;
  // The remainder by 3 picks a memo, a string of size 10 + n or an integer: n = 4 gives a string
  // of 14. The call sets the base type and both sizes along with the declared type.
  field.SetDataType(n % 3 == 0 ? atMemo : n % 3 == 1 ? atString : atInteger, n % 3 == 1 ? 10 + n : 0);
  field.StoredOffset = 200 + n;
  field.BufferOffset = 300 + n;
  field.FieldNoReference = 400 + n;
  // Remainders 0 and 3 leave the default as it was, so those values of n give a null default only
  // on a field that is new.
  if (n % 4 == 1) field.DefaultValue.SetAsString("NEXT_TICK");  // an expression default
  if (n % 4 == 2) field.DefaultValue.SetAsInt32(n);
  // Setting the default value does not compile it, so this has to come after the lines above. It
  // yields an expression only while a FakeSQLServicesScope is alive.
  field.RebuildDefaultValueExpression();
  field.BlobCompressionAlgorithm = static_cast<uint8_t>(n % 4);
  field.BlobCompressionMode = static_cast<uint8_t>(n % 10);
  field.BlobBlockSize = 4096 + n;
  field.AutoincIncrement = 2 + n;
  field.AutoincInitialValue = 3 + n;
  field.AutoincMinValue = 4 + n;
  field.AutoincMaxValue = 5 + n;
  field.AutoincCycled = static_cast<uint8_t>(n % 2);
}

// Names long enough to leave a string's own buffer, in either case.
std::string LongName(const char* stem, int32_t n) {
  // An even n keeps the stem's case throughout, an odd one puts lower-case letters before it: stem
  // "FIELD" with 1 starts "mixed_FIELD_". Such a name is unlike its upper-cased form, so a search
  // that skipped the upper-casing would miss it.
  return (n % 2 == 0 ? std::string(stem) : std::string("mixed_") + stem) + "_1234567891011121314_" + std::to_string(n);
}

TEST(DefinitionListCopyTest, HeldItemsTakeTheCopiesAndEndAsNewOnesWould) {
  FakeSQLServicesScope fake;
  struct Case {
    int32_t held;
    int32_t copied;
  };
  // Fewer, as many and more items held than copied; lists past the
  // pairwise name check's length too.
  for (const Case c : {Case{0, 3}, Case{2, 5}, Case{5, 5}, Case{9, 3}, Case{4, 12}, Case{20, 12}, Case{3, 0}}) {
    SCOPED_TRACE(std::to_string(c.held) + " held, " + std::to_string(c.copied) + " copied");
    TABSFieldDefs source;
    for (int32_t i = 0; i < c.copied; ++i) Fill(source.AddCreated(), LongName("FIELD", i), i);
    TABSFieldDefs list;
    std::vector<const TABSFieldDef*> held;
    for (int32_t i = 0; i < c.held; ++i) {
      TABSFieldDef& item = list.AddCreated();
      // Held items are filled from i + 1, so each differs from the definition copied onto it. Held
      // item 0 is a string with a compiled default, while source item 0 is a memo with a null one:
      // an expression left behind would print as "compiled".
      Fill(item, LongName("HELD", i + 1), i + 1);
      held.push_back(&item);
    }
    list.Assign(source);
    TABSFieldDefs fresh;
    // A copy into an empty list is the measure, not the source itself, because Assign leaves out
    // FieldNoReference and the source has it set.
    fresh.Assign(source);

    ASSERT_EQ(list.GetCount(), c.copied);
    for (int32_t i = 0; i < c.copied; ++i) {
      EXPECT_EQ(Describe(list.GetItem(i)), Describe(fresh.GetItem(i))) << i;
      // The stem is in the other case, so this finds the item only if the copy also refreshed its
      // cached upper-case name.
      EXPECT_EQ(list.IndexOfName(LongName("field", i)), i);
      // The held item itself took the copy.
      if (i < c.held) {
        EXPECT_EQ(&list.GetItem(i), held[static_cast<size_t>(i)]) << i;
      }
    }
    // No name from the earlier fill may still be found, neither on a reused item nor on a surplus
    // one.
    for (int32_t i = 0; i < c.held; ++i) EXPECT_EQ(list.IndexOfName(LongName("held", i + 1)), -1);
  }
}

TEST(DefinitionListCopyTest, AHeldItemOfADerivedClassIsReplaced) {
  // An item of a derived class cannot take the copy in place, since its extra member would live on
  // in a list that should match a new one. The class name printed by Describe is what shows the
  // replacement.
  struct TaggedField : TABSFieldDef {
    int32_t Tag = 7;
  };
  TABSFieldDefs source;
  Fill(source.AddCreated(), "ID", 2);
  Fill(source.AddCreated(), "NAME", 3);
  TABSFieldDefs list;
  list.AddItem(std::make_unique<TaggedField>());
  list.AddItem(std::make_unique<TaggedField>());
  list.Assign(source);
  TABSFieldDefs fresh;
  fresh.Assign(source);
  ASSERT_EQ(list.GetCount(), 2);
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(Describe(list.GetItem(i)), Describe(fresh.GetItem(i))) << i;
}

TEST(DefinitionListCopyTest, HeldIndexDefinitionsTakeTheCopies) {
  TABSIndexDefs source;
  TABSIndexDef& only = source.AddCreated();
  only.SetName("BY_NAME");
  only.SetColumnsFromLists({"NAME"}, {"DESC"}, {"NO_CASE"});
  TABSIndexDefs list;
  for (int32_t i = 0; i < 3; ++i) {
    TABSIndexDef& held = list.AddCreated();
    held.SetName("HELD" + std::to_string(i));
    // Three columns against the one to be copied: the surplus two have to go. Each of the members
    // set below differs from the source too, so one that was not overwritten would make SameAs
    // fail.
    held.SetColumnsFromLists({"A", "B", "C"}, {"", "", ""}, {"", "", ""});
    held.ObjectID = 9;
    held.IndexKind = 1;
    held.Unique = 0xFF;
    held.Primary = 0xFF;
    held.RootPageNo = 12;
    held.Temporary = 1;
    held.OwnerSessionID = 4;
    held.ChangeStamp = 8;
  }
  const TABSIndexDef* first = &list.GetItem(0);
  list.Assign(source);
  ASSERT_EQ(list.GetCount(), 1);
  // The address was taken before the copy, so this tells an item that was reused from one that was
  // replaced by an equal one.
  EXPECT_EQ(&list.GetItem(0), first);
  EXPECT_TRUE(list.SameAs(source));
  EXPECT_EQ(list.IndexOfName("by_name"), 0);
}

TEST(DefinitionListCopyTest, TheFirstRepeatedNameIsRefusedInListsOfEveryLength) {
  struct Case {
    int32_t count;
    std::vector<std::pair<int32_t, int32_t>> repeats;  // item `second` takes the name of item `first`
    int32_t refused;                                   // -1: none
  };
  // The item refused is the lowest one that repeats an earlier name, whatever the order of the
  // pairs: of repeats at 19 and 12 it is 12. In the case with 9 and 10, items 4, 9 and 10 all
  // share one name and 9 is reported. Lists of 9 or more go past the pairwise check and must give
  // the same answer as short ones.
  const std::vector<Case> cases = {
      {2, {{0, 1}}, 1},
      {8, {{3, 7}}, 7},  // the longest list checked pair by pair
      {9, {{0, 8}}, 8},
      {20, {{5, 17}, {2, 18}}, 17},
      {20, {{16, 19}, {0, 12}}, 12},
      {20, {{4, 10}, {4, 9}}, 9},
      {64, {{62, 63}}, 63},  // the most hashes kept on the stack
      {65, {{0, 64}}, 64},
      {100, {{10, 99}, {98, 99}}, 99},
      {100, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " items, refused at " + std::to_string(c.refused));
    std::vector<std::string> names;
    for (int32_t i = 0; i < c.count; ++i) names.push_back("Field_" + std::to_string(i));
    // Repeats differ in case only: the names compare upper-cased.
    for (const auto& [first, second] : c.repeats) names[static_cast<size_t>(second)] = "FIELD_" + std::to_string(first);
    TABSFieldDefs source;
    for (const std::string& name : names) {
      TABSFieldDef& field = source.AddCreated();
      field.SetName(name);
      field.SetDataType(atInteger, 0);
    }
    // NamesDiffer gives the same verdict as the copy, but as a result instead of an error.
    EXPECT_EQ(source.NamesDiffer(), c.refused < 0);

    TABSFieldDefs list;
    // Three held items against a refusal at item 1 make the list shrink to one item, so the held
    // ones behind the repeat must go as well.
    for (int32_t i = 0; i < 3; ++i) list.AddCreated().SetName("HELD" + std::to_string(i));
    if (c.refused < 0) {
      list.Assign(source);
      EXPECT_EQ(list.GetCount(), c.count);
      continue;
    }
    try {
      list.Assign(source);
      ADD_FAILURE() << "no duplicate found";
    } catch (const EABSException& error) {
      EXPECT_EQ(error.NativeError(), 10424);
      // The message carries the repeated item's own spelling: "FIELD_3" for item 7, not the
      // "Field_3" it collides with.
      EXPECT_EQ(error.Message(), "Duplicate field name " + names[static_cast<size_t>(c.refused)] +
                                     " - Native error: 10424");
    }
    // What was copied before the repeat stays, nothing more.
    ASSERT_EQ(list.GetCount(), c.refused);
    for (int32_t i = 0; i < c.refused; ++i) EXPECT_EQ(list.GetItem(i).Name().str(), names[static_cast<size_t>(i)]);
  }
}

// A list of any definitions, to copy from items of mixed classes.
class MixedDefs : public TABSTypedDefs<TABSMetaObjectDef> {
 protected:
  const char* ClassName() const override { return "MixedDefs"; }
  // This list serves only as the source of a copy and is not loaded from a stream here, so the
  // smallest item size plays no part in the result.
  int32_t MinStoredItemSize() const override { return 1; }
};

TEST(DefinitionListCopyTest, ACopyThatFailsKeepsOnlyTheItemsBeforeIt) {
  MixedDefs source;
  for (const char* name : {"A", "B"}) {
    auto field = std::make_unique<TABSFieldDef>();
    field->SetName(name);
    source.AddItem(std::move(field));
  }
  auto index = std::make_unique<TABSIndexDef>();
  index->SetName("C");
  source.AddItem(std::move(index));
  // The copy fails at the third item. With 0 or 2 held there is no item waiting in that place,
  // with 3 there is exactly one, and with 5 there are more behind it; the outcome must be the same
  // two fields each time.
  for (int32_t held : {0, 2, 3, 5}) {
    SCOPED_TRACE(std::to_string(held) + " held");
    TABSFieldDefs list;
    for (int32_t i = 0; i < held; ++i) Fill(list.AddCreated(), "HELD" + std::to_string(i), i);
    // A field definition takes no copy of an index definition.
    EXPECT_THROW(list.Assign(source), std::bad_cast);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetItem(0).Name().str(), "A");
    EXPECT_EQ(list.GetItem(1).Name().str(), "B");
    // Fill gave the held item at this place 401. A reused item has to be set back to 0, the value
    // a new one would have.
    EXPECT_EQ(list.GetItem(1).FieldNoReference, 0);
  }
}

TEST(DefinitionListCopyTest, AListIsHandedOnOnlyWhereItsCopyWouldBeTheSame) {
  FakeSQLServicesScope fake;
  struct Case {
    const char* what;
    void (*change)(TABSFieldDefs&);
    bool identical;
  };
  // "first" equals "FIRST" once upper-cased, so a copy would be refused. A visible-field link is
  // lost in copying, so the copy would differ. A default rules the list out even when it is a
  // plain constant.
  const Case cases[] = {
      {"plain fields", [](TABSFieldDefs&) {}, true},
      {"a repeated name", [](TABSFieldDefs& list) { list.GetItem(2).SetName("first"); }, false},
      {"a constant default", [](TABSFieldDefs& list) { list.GetItem(1).DefaultValue.SetAsInt32(3); }, false},
      {"a compiled default",
       [](TABSFieldDefs& list) {
         list.GetItem(1).DefaultValue.SetAsString("NEXT_TICK");
         list.GetItem(1).RebuildDefaultValueExpression();
         // Only the compiled expression is left once the value is null, so this case shows that
         // the expression is looked at by itself and not through the value.
         list.GetItem(1).DefaultValue.SetNull();
       },
       false},
      {"a visible-field link", [](TABSFieldDefs& list) { list.GetItem(0).FieldNoReference = 1; }, false},
  };
  // It adds no member, so the class alone is what keeps the list from being handed on.
  struct DerivedField : TABSFieldDef {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TABSFieldDefs list;
    for (const char* name : {"FIRST", "SECOND", "THIRD"}) {
      TABSFieldDef& field = list.AddCreated();
      field.SetName(name);
      field.SetDataType(atString, 8);
      // The three fields share an ID and an offset, which does not count against handing the list
      // on; repeated names do.
      field.ObjectID = 3;
      field.BufferOffset = 5;
    }
    c.change(list);
    EXPECT_EQ(list.CopyIsIdentical(), c.identical);
    // Where the answer is yes, a real copy is made to prove it. The other cases are not copied, as
    // one of them would raise the duplicate-name error.
    if (c.identical) {
      TABSFieldDefs copy;
      copy.Assign(list);
      EXPECT_TRUE(copy.SameAs(list));
    }
  }
  TABSFieldDefs derived;
  derived.AddItem(std::make_unique<DerivedField>());
  EXPECT_FALSE(derived.CopyIsIdentical());
}

}  // namespace meta_object_def_test
}  // namespace roz
