// TfrmAddGuige on a real database: adding a specification (ids, order,
// refusals, texts that must be stored literally) and copying one with its
// costs and norms under a new text.
#include "app/dialogs/add_guige.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/app/dialogs/spec_fixture.h"

namespace app {
namespace add_guige_test {

using spec_fixture::SpecTest;

// Drives the dialog that adds or copies a specification against a real database, checking both its
// prompts and the rows it leaves behind. Tests build a dialog through Adding or Copying, let
// FormShow fill it, type a text and press a button, then read rows back with Spec and Column from
// SpecTest. The seeded lxConsume rows have ids 1 and 4, so the next id there is 5, which many
// expectations rely on. The global SysParas names the current table and standard, and prompts_
// collects messages until Reset. CopyGuigeTest adds a filled source row for the copy tests.
class AddGuigeTest : public SpecTest {
 protected:
  void SetUp() override {
    SpecTest::SetUp();
    AddProductClass(1, 0, "电力电缆", 1);
    AddProductClass(10, 1, "YJV", 1);
    AddProductClass(11, 1, "VV", 2);
    AddSpec(1, 10, "3×2.5", 1);
    // The gaps in id and order are deliberate: with two rows ending at id 4 and order 7, largest
    // plus one gives 5 and 8, while a row count plus one would give 3. The lower-case text lets a
    // case test add "YJV" beside it.
    AddSpec(4, 10, "yjv", 7);
    // Another table's rows count for neither the id nor the order.
    AddSpec(50, 11, "9×9", 30, "lxConsume2", 2);
  }

  // Runs the dialog as the main window does: FormShow, the typed text, OK.
  bool Run(TfrmAddGuige& dialog, const std::string& typed) {
    // FormShow overwrites edGuige with the start text, so the typed text has to be set after it.
    dialog.FormShow();
    dialog.edGuige = typed;
    return dialog.btnYESClick();
  }

  TfrmAddGuige Adding(int32_t model, const std::string& name) {
    TfrmAddGuige dialog(Data(), prompts_);
    dialog.ClassID = std::to_string(model);
    dialog.ModelName = name;
    // A source id of "0" with an empty source text makes the dialog add; Copying replaces both to
    // make it copy.
    dialog.SourceModelID = "0";
    dialog.SourceGuige = "";
    return dialog;
  }
};

TEST_F(AddGuigeTest, CaptionAndStartText) {
  TfrmAddGuige add = Adding(10, "YJV");
  // A value left in the field shows that FormShow clears it when adding.
  add.edGuige = "left over";
  add.FormShow();
  EXPECT_EQ(add.Caption(), "新增规格  型号:YJV");
  EXPECT_EQ(add.edGuige, "");
  EXPECT_FALSE(add.SavedFlag);

  TfrmAddGuige copy = Adding(10, "YJV");
  copy.SourceModelID = "1";
  copy.SourceGuige = "3×2.5";
  copy.FormShow();
  EXPECT_EQ(copy.Caption(), "复制规格  型号:YJV");
  EXPECT_EQ(copy.edGuige, "3×2.5");
}

struct AddCase {
  const char* name;
  int32_t model;
  const char* typed;
  const char* message;  // nullptr: saved
  const char* stored;   // the FGuige stored when saved
};

TEST_F(AddGuigeTest, AddsOrRefuses) {
  // The cases share one database, so rows saved by earlier cases stay for later ones. The refused
  // duplicates all clash with seeded row 1, "3×2.5" of model 10; the same text saved under model
  // 11 does not matter to them.
  const AddCase cases[] = {
      {"first of an empty model", 11, "3×4", nullptr, "3×4"},
      {"same text in another model", 11, "3×2.5", nullptr, "3×2.5"},
      {"padded text stored trimmed", 11, "  4×6\t", nullptr, "4×6"},
      {"differs only in case", 10, "YJV", nullptr, "YJV"},
      {"duplicate in the model", 10, "3×2.5", TfrmAddGuige::kTextInUse, nullptr},
      {"duplicate once trimmed", 10, " 3×2.5  ", TfrmAddGuige::kTextInUse, nullptr},
      {"empty", 10, "", TfrmAddGuige::kMissingText, nullptr},
      {"blanks only", 10, " \t  ", TfrmAddGuige::kMissingText, nullptr},
  };
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.name);
    prompts_.Reset();
    const auto before = Column("FGuige");
    // Column returns a map ordered by id, so its last key is the largest id: 4 at first, giving
    // "5". The seeded rows keep the map from being empty, which rbegin needs.
    const std::string next_id = std::to_string(before.rbegin()->first + 1);
    TfrmAddGuige dialog = Adding(c.model, "M");
    const bool closed = Run(dialog, c.typed);
    if (c.message != nullptr) {
      EXPECT_FALSE(closed);
      EXPECT_FALSE(dialog.SavedFlag);
      EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{c.message});
      ASSERT_EQ(prompts_.Records().size(), 1u);
      EXPECT_EQ(prompts_.Records()[0].flags, platform::kMbIconInformation);
      // Comparing the whole map covers ids as well as texts, so a row added, removed or changed
      // would show.
      EXPECT_EQ(Column("FGuige"), before);
      continue;
    }
    EXPECT_TRUE(closed);
    EXPECT_TRUE(dialog.SavedFlag);
    EXPECT_TRUE(prompts_.Messages().empty());
    const auto row = Spec(std::stoi(next_id));
    // Spec gives an empty map for a missing row, and the at calls below would then throw instead
    // of failing clearly.
    ASSERT_FALSE(row.empty());
    EXPECT_EQ(row.at("FGuige"), c.stored);
    EXPECT_EQ(row.at("FClassID"), std::to_string(c.model));
    EXPECT_EQ(row.at("FStandardID"), "1");
    EXPECT_EQ(row.at("FHide"), "0");
    // Spec reads NULL as "", so these costs, norms and the load must have been left without a
    // value.
    for (const char* empty : {"Fgudingchengben", "Flirun", "Fjiagongfei", "FBOM1", "FBOM50", "FLOAD"}) {
      EXPECT_EQ(row.at(empty), "") << empty;
    }
  }
}

TEST_F(AddGuigeTest, OrderIsOneAboveTheModelsLargest) {
  TfrmAddGuige first = Adding(11, "VV");
  ASSERT_TRUE(Run(first, "a"));
  // The order-30 row of model 11 lives in lxConsume2; had it counted, this would be 31.
  EXPECT_EQ(Spec(5).at("FIndex"), "1");  // the model had none here
  TfrmAddGuige next = Adding(10, "YJV");
  ASSERT_TRUE(Run(next, "b"));
  // Model 10's largest order is 7, so 8 follows. The id is 6 because the first dialog took 5.
  EXPECT_EQ(Spec(6).at("FIndex"), "8");
}

TEST_F(AddGuigeTest, HostileTextsStoredLiterally) {
  int32_t id = 5;
  for (const char* text : helpers_fixture::kHostileTexts) {
    SCOPED_TRACE(text);
    TfrmAddGuige dialog = Adding(11, "VV");
    ASSERT_TRUE(Run(dialog, text));
    // The id moves on once per saved text, so the refused repeat below must not use one up.
    EXPECT_EQ(Spec(id++).at("FGuige"), text);
    // And the same text again is found as used.
    TfrmAddGuige again = Adding(11, "VV");
    prompts_.Reset();
    EXPECT_FALSE(Run(again, text));
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{TfrmAddGuige::kTextInUse});
  }
  EXPECT_EQ(Count("lxquote"), 0);
}

TEST_F(AddGuigeTest, ErrorsKeepTheDialogOpenAndStoreNothing) {
  struct ErrorCase {
    const char* name;
    std::string model;
    // The column holds 100, so 101 characters is the smallest ASCII text that is too wide.
    std::string text;
    std::string table;
  } cases[] = {
      {"text wider than its column", "11", std::string(101, 'x'), "lxConsume"},
      {"model id not a number", "11 or 1=1", "t", "lxConsume"},
      {"not a consumption table", "11", "t", "lxquote"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    prompts_.Reset();
    SysParas.ConsumeTable = c.table;
    const auto before = Column("FGuige");
    TfrmAddGuige dialog = Adding(11, "VV");
    // Adding takes a number, so a model id that is not one can only be set afterwards.
    dialog.ClassID = c.model;
    EXPECT_FALSE(Run(dialog, c.text));
    EXPECT_FALSE(dialog.SavedFlag);
    ASSERT_EQ(prompts_.Records().size(), 1u);
    // Failures carry the error icon, while refusals such as a duplicate or missing text carry the
    // information icon.
    EXPECT_EQ(prompts_.Records()[0].flags, platform::kMbIconError);
    // The block after the loop needs the real table back. Column is not affected, since it reads
    // lxConsume by its own default.
    SysParas.ConsumeTable = "lxConsume";
    EXPECT_EQ(Column("FGuige"), before);
  }
  // A text the code page cannot hold: its uniqueness lookup finds nothing,
  // the insert is refused naming the field as the dialog labels it.
  prompts_.Reset();
  const auto before = Column("FGuige");
  TfrmAddGuige dialog = Adding(11, "VV");
  EXPECT_FALSE(Run(dialog, "3×한"));
  EXPECT_FALSE(dialog.SavedFlag);
  // Only 한 is listed, so the × in the same text counts as a character that can be stored.
  EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{"【规格】中含有无法保存的字符：한"});
  EXPECT_EQ(Column("FGuige"), before);
}

TEST_F(AddGuigeTest, CancelSavesNothing) {
  TfrmAddGuige dialog = Adding(11, "VV");
  dialog.FormShow();
  dialog.edGuige = "x";
  dialog.btnNOClick();
  EXPECT_FALSE(dialog.SavedFlag);
  // The two rows are the seeded ids 1 and 4; row 50 belongs to lxConsume2.
  EXPECT_EQ(Column("FGuige").size(), 2u);
}

// Fills row 4 in nearly every column, so that a copy can be compared with its source column by
// column.
class CopyGuigeTest : public AddGuigeTest {
 protected:
  void SetUp() override {
    AddGuigeTest::SetUp();
    // The source: costs, every norm, hidden, a load, and another standard
    // number than the current one.
    Set(4, "Fgudingchengben", 300.5L);
    Set(4, "Flirun", 20.0L);
    Set(4, "Fjiagongfei", 0.125L);
    // Each norm gets its own value, from 1.5 in FBOM1 to 50.5 in FBOM50, so a shifted or swapped
    // column would be noticed.
    for (int i = 1; i <= 50; ++i) Set(4, "FBOM" + std::to_string(i), static_cast<long double>(i) + 0.5L);
    Set(4, "FHide", int64_t{1});
    Set(4, "FLOAD", 88.0L);
    // Differs from the current standard "1", so the copy's value shows which of the two was used.
    Set(4, "FStandardID", int64_t{9});
  }

  TfrmAddGuige Copying(const std::string& source, const std::string& source_text) {
    TfrmAddGuige dialog = Adding(10, "YJV");
    dialog.SourceModelID = source;
    dialog.SourceGuige = source_text;
    return dialog;
  }
};

TEST_F(CopyGuigeTest, CopiesCostsNormsAndHideUnderTheNewText) {
  TfrmAddGuige dialog = Copying("4", "yjv");
  ASSERT_TRUE(Run(dialog, "yjv-2"));
  const auto source = Spec(4);
  const auto copy = Spec(5);
  ASSERT_FALSE(copy.empty());
  // Walking all the source's columns makes equality the default: a column not named below must
  // match, including one added to the table later.
  for (const auto& [column, value] : source) {
    SCOPED_TRACE(column);
    if (column == "FModelID") {
      EXPECT_EQ(value, "4");
      EXPECT_EQ(copy.at(column), "5");
    } else if (column == "FGuige") {
      EXPECT_EQ(copy.at(column), "yjv-2");
    } else if (column == "FStandardID") {
      EXPECT_EQ(copy.at(column), "1");
    } else if (column == "FIndex") {
      EXPECT_EQ(copy.at(column), "8");
    } else if (column == "FLOAD") {
      // Checking the source's load first proves that the copy's empty value is a choice and not an
      // empty source.
      EXPECT_EQ(value, "88");
      EXPECT_EQ(copy.at(column), "");
    } else {
      EXPECT_EQ(copy.at(column), value);
    }
  }
  EXPECT_EQ(copy.at("FBOM50"), "50.5");
  EXPECT_EQ(copy.at("FHide"), "1");
  // Reads the source again, since copying must leave it untouched.
  EXPECT_EQ(Spec(4), source);
}

TEST_F(CopyGuigeTest, CopiesWithinTheCurrentStandardsTable) {
  // Standard and table are switched together. Row 50 with order 30 is then the largest, so the
  // copy gets id 51 and order 31.
  SysParas.StandardID = "2";
  SysParas.ConsumeTable = "lxConsume2";
  Set(50, "FBOM7", 7.25L, "lxConsume2");
  TfrmAddGuige dialog = Adding(11, "VV");
  dialog.SourceModelID = "50";
  dialog.SourceGuige = "9×9";
  ASSERT_TRUE(Run(dialog, "9×9 copy"));
  const auto copy = Spec(51, "lxConsume2");
  EXPECT_EQ(copy.at("FBOM7"), "7.25");
  EXPECT_EQ(copy.at("FIndex"), "31");
  EXPECT_EQ(copy.at("FStandardID"), "2");
  // 5 would be the next id in lxConsume, so an empty result shows that nothing went into the wrong
  // table.
  EXPECT_TRUE(Spec(5).empty());
}

TEST_F(CopyGuigeTest, TextWiderThanItsColumnIsRefused) {
  // The width is not counted in characters: 中 takes two places, so with 99 x's it needs 101 and is
  // refused although it has 100 characters. With 98 x's, as below, it needs exactly 100 and fits.
  for (const std::string& text : {std::string(101, 'x'), "中" + std::string(99, 'x')}) {
    prompts_.Reset();
    TfrmAddGuige dialog = Copying("4", "yjv");
    EXPECT_FALSE(Run(dialog, text));
    EXPECT_FALSE(dialog.SavedFlag);
    ASSERT_EQ(prompts_.Records().size(), 1u);
    EXPECT_EQ(prompts_.Records()[0].flags, platform::kMbIconError);
    EXPECT_EQ(Column("FGuige").size(), 2u);
  }
  TfrmAddGuige fits = Copying("4", "yjv");
  ASSERT_TRUE(Run(fits, "中" + std::string(98, 'x')));
  EXPECT_EQ(Spec(5).at("FGuige"), "中" + std::string(98, 'x'));
}

TEST_F(CopyGuigeTest, UnchangedTextIsRefused) {
  TfrmAddGuige dialog = Copying("4", "yjv");
  dialog.FormShow();
  // FormShow put the source's own text "yjv" in the field, and that text is already used by row 4
  // in the same model.
  EXPECT_FALSE(dialog.btnYESClick());
  EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{TfrmAddGuige::kTextInUse});
}

TEST_F(CopyGuigeTest, SourceGoneIsNoSavedRow) {
  // No row has id 99, and "new" is unused, so the missing source is the one reason left to refuse.
  TfrmAddGuige dialog = Copying("99", "gone");
  EXPECT_FALSE(Run(dialog, "new"));
  EXPECT_FALSE(dialog.SavedFlag);
  EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{TfrmAddGuige::kSourceGone});
  EXPECT_EQ(Column("FGuige").size(), 2u);
}

}  // namespace add_guige_test
}  // namespace app
