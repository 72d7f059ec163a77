// The customer and contact registers on a real program database: every
// column of each editor written and read back, the numbering of new
// records, what an edit keeps, the customer group list, the class delete
// guard and the width refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/registers/record_editor.h"
#include "app/registers/register_form.h"
#include "tests/app/registers/registers_fixture.h"

namespace app::registers_test {

using platform::kIdNo;
using platform::kIdYes;
using Table = std::vector<std::vector<std::string>>;

// Runs the same tests against the customer and the contact register, with the table name, fields
// and messages all taken from the RegisterConfig of the current kind. Class rows are inserted by
// SQL, while records go through TfrmModRecord, either directly or opened by the register form, and
// are then read back from the table. The editor has to be shown before its Values are set, since
// showing it fills them. Two further tests check the customer group list and the consistency of
// the two configurations.
class RegisterRecordsTest : public registers_fixture::RegistersTest,
                            public ::testing::WithParamInterface<RegisterKind> {
 protected:
  const RegisterConfig& Config() const { return RegisterConfigOf(GetParam()); }
  std::string Name() const { return Config().table; }
  // Classes live in the same table as their records and are told apart by fparentid 0. The table
  // name is spliced in because SQL cannot bind it as a parameter; the values are bound.
  void AddClassRow(int32_t id, const std::string& name, int32_t index) {
    Exec("insert into " + Name() + "(FItemID,fparentid,fname,fhide,findex) values(:id,0,:name,0,:index)",
         {{"id", int64_t{id}}, {"name", name}, {"index", int64_t{index}}});
  }
  // Adds a record to the class through the editor with these texts.
  bool SaveNew(int32_t class_id, const std::vector<std::string>& values) {
    TfrmModRecord editor(GetParam());
    editor.EditParentID = std::to_string(class_id);
    editor.FormShow();
    // Needs one text per configured field, in the order of the fields.
    editor.Values = values;
    return editor.btnSaveClick(prompts);
  }
  std::string NameIn(const std::vector<std::string>& values) const {
    // Values has no column names: a field's position in the configuration is also its position in
    // Values, so the pointer difference gives the index. The configuration must contain fname.
    return values[static_cast<size_t>(FieldOfColumn(Config(), "fname") - Config().fields.data())];
  }
  // A distinct text for every control, quotes and markers among them.
  std::vector<std::string> DistinctTexts(const std::string& tag) const {
    std::vector<std::string> values;
    for (const RecordField& field : Config().fields) {
      // For tag a and column fname this gives a'fname:x;--. With the column name inside, two
      // swapped columns cannot pass unnoticed.
      values.push_back(tag + "'" + field.column + ":x;--");
    }
    return values;
  }
};

TEST_P(RegisterRecordsTest, EveryColumnIsStoredAsTypedAndReadBack) {
  AddClassRow(1, "甲类", 1);
  const std::vector<std::string> first = DistinctTexts("a");
  ASSERT_TRUE(SaveNew(1, first));
  ASSERT_TRUE(SaveNew(1, DistinctTexts("b")));
  // The table numbers FItemID; findex counts within the class.
  EXPECT_EQ(Rows("select fname,fadddate,fhide,findex from " + Name() + " where fparentid=1 order by FItemID"),
            (Table{{NameIn(first), "2026-03-04", "0", "1"}, {NameIn(DistinctTexts("b")), "2026-03-04", "0", "2"}}));
  // The table hands out these numbers, so they are read back rather than assumed.
  const std::vector<std::vector<std::string>> ids =
      Rows("select FItemID from " + Name() + " where fparentid=1 order by FItemID");
  ASSERT_EQ(ids.size(), 2U);
  EXPECT_NE(ids[0][0], ids[1][0]);
  EXPECT_NE(ids[0][0], "1");  // the class row keeps its own number

  TfrmModRecord reload(GetParam());
  reload.AddFlag = false;
  reload.EditID = ids[0][0];
  reload.EditParentID = "1";
  reload.FormShow();
  EXPECT_EQ(reload.Values, first);
  EXPECT_EQ(reload.PageIndex, 0);
  EXPECT_EQ(reload.Focus, "fname");

  // An edit rewrites every column and keeps fadddate and findex.
  Exec("update " + Name() + " set fadddate='2001-02-03' where FItemID=:id", {{"id", int64_t{std::stoi(ids[0][0])}}});
  reload.Values = DistinctTexts("c");
  ASSERT_TRUE(reload.btnSaveClick(prompts));
  // A fresh editor reads the row from the table, whereas the saved one would only show its own
  // controls.
  TfrmModRecord again(GetParam());
  again.AddFlag = false;
  again.EditID = ids[0][0];
  again.FormShow();
  EXPECT_EQ(again.Values, DistinctTexts("c"));
  // The date set before the edit differs from the fixed clock's 2026-03-04, so finding 2001-02-03
  // shows that the save did not stamp the record again.
  EXPECT_EQ(Rows("select fadddate,fhide,findex from " + Name() + " where FItemID=" + ids[0][0]),
            (Table{{"2001-02-03", "0", "1"}}));
  EXPECT_TRUE(prompts.Messages().empty());
}

TEST_P(RegisterRecordsTest, RefusalsBringTheFieldsPageToFront) {
  AddClassRow(1, "甲类", 1);
  TfrmModRecord editor(GetParam());
  editor.EditParentID = "1";
  editor.FormShow();
  // Moves away from the first page, so that page 0 afterwards can only come from the refusal.
  editor.PageIndex = 2;
  // A name of blanks counts as missing.
  editor.SetValue("fname", "  ");
  EXPECT_FALSE(editor.btnSaveClick(prompts));
  EXPECT_EQ(editor.PageIndex, 0);
  EXPECT_EQ(editor.Focus, "fname");
  ASSERT_EQ(prompts.Records().size(), 1U);
  EXPECT_EQ(prompts.Records()[0].text, Config().required_message);
  EXPECT_EQ(prompts.Records()[0].flags, platform::kMbIconError);

  // The memo, on the last page, holds 255 bytes: 128 Chinese characters are 256.
  std::string memo;
  for (int i = 0; i < 128; ++i) memo += "注";
  editor.SetValue("fname", "王");
  editor.SetValue("fmemo", memo);
  EXPECT_FALSE(editor.btnSaveClick(prompts));
  EXPECT_EQ(editor.PageIndex, static_cast<int>(Config().pages.size()) - 1);
  EXPECT_EQ(editor.Focus, "fmemo");
  EXPECT_EQ(prompts.Messages().back(), "【注释】过长，最多可输入255个字节。");
  // The memo has to be valid again, or its refusal could hide the one expected for the mail field.
  editor.SetValue("fmemo", "");
  editor.SetValue("femail", std::string(101, 'e'));
  EXPECT_FALSE(editor.btnSaveClick(prompts));
  EXPECT_EQ(editor.Focus, "femail");
  EXPECT_EQ(prompts.Messages().back(), "【邮件】过长，最多可输入100个字节。");
  // Only the class row: none of the refused saves wrote a record.
  EXPECT_EQ(Count(Name()), 1);
}

TEST_P(RegisterRecordsTest, ClassDeleteCountsHiddenRecordsAndRecordsGo) {
  AddClassRow(1, "甲类", 1);
  AddClassRow(2, "乙类", 2);
  ASSERT_TRUE(SaveNew(1, DistinctTexts("a")));
  Exec("update " + Name() + " set fhide=1 where fparentid=1");
  TfrmRegister form(GetParam(), dialogs, prompts);
  form.FormShow();
  form.tree.Select(NodeOf(form.tree, 1));
  // The header and the blank row of an empty list.
  EXPECT_EQ(form.advgrid.RowCount(), 2);  // the hidden record is not listed
  prompts.QueueAnswer(kIdYes);
  form.sbdeleteClick();
  // Yes was answered, but the hidden record still counts, so the class stays.
  EXPECT_EQ(prompts.Messages().back(), FillIn(Config().class_refusal, "甲类"));

  // Records through the register: added, edited on a double click, deleted.
  form.tree.Select(NodeOf(form.tree, 2));
  // One script serves both visits: AddFlag tells the new record from the double-clicked one.
  dialogs.onRecord = [this](TfrmModRecord& editor) {
    editor.SetValue("fname", editor.AddFlag ? "O'Brien" : "O'Brien 2");
    editor.btnSaveClick(prompts);
  };
  form.sbAddRecordClick();
  ASSERT_EQ(form.advgrid.RowCount(), 2);
  EXPECT_EQ(form.advgrid.Cell(TfrmRegister::kNameCol, 1), "O'Brien");
  form.advgrid.SetCurrent(1, 1);
  form.advgridDblClick();
  EXPECT_EQ(form.advgrid.Cell(TfrmRegister::kNameCol, 1), "O'Brien 2");
  prompts.QueueAnswer(kIdYes);
  form.sbdeleteRecordClick();
  EXPECT_EQ(prompts.Messages().back(), FillIn(Config().record_question, "O'Brien 2"));
  EXPECT_EQ(Rows("select count(*) from " + Name() + " where fparentid=2"), (Table{{"0"}}));
  prompts.QueueAnswer(kIdYes);
  form.sbdeleteClick();  // 乙类 is empty now
  // 乙类 went once its record was deleted; 甲类 is still held by its hidden record.
  EXPECT_EQ(Rows("select FItemID from " + Name() + " where fparentid=0"), (Table{{"1"}}));
  EXPECT_TRUE(prompts.AllAnswersUsed());
}

INSTANTIATE_TEST_SUITE_P(Registers, RegisterRecordsTest,
                         ::testing::Values(RegisterKind::Customers, RegisterKind::Contacts),
                         [](const auto& info) {
                           // Becomes part of the test names, so each must be unique and free of
                           // blanks and punctuation.
                           return std::string(info.param == RegisterKind::Customers ? "Customers" : "Contacts");
                         });

using RegistersTest = registers_fixture::RegistersTest;

TEST_F(RegistersTest, CustomerGroupsAreOfferedContactsOfferNone) {
  Exec("insert into picuslink(FItemID,fparentid,fname,fhide,findex) values(1,0,'甲类',0,1)");
  Exec("insert into picuslink(fparentid,fgroup,fname,fhide,findex) values(1,'老客户','甲',0,1)");
  Exec("insert into picuslink(fparentid,fgroup,fname,fhide,findex) values(1,'隐藏组','乙',1,2)");
  TfrmModCustomer customer;
  customer.EditParentID = "1";
  customer.FormShow();
  EXPECT_NE(std::find(customer.GroupItems.begin(), customer.GroupItems.end(), "老客户"), customer.GroupItems.end());
  // The group of a hidden customer is not offered.
  EXPECT_EQ(std::find(customer.GroupItems.begin(), customer.GroupItems.end(), "隐藏组"), customer.GroupItems.end());
  customer.SetValue("fname", "丙");
  customer.SetValue("fgroup", "新组");
  ASSERT_TRUE(customer.btnSaveClick(prompts));
  TfrmModCustomer next;
  // No class is set here, so the groups offered are not tied to the class being edited.
  next.FormShow();
  EXPECT_NE(std::find(next.GroupItems.begin(), next.GroupItems.end(), "新组"), next.GroupItems.end());
  TfrmModLinker contact;
  contact.FormShow();
  EXPECT_TRUE(contact.GroupItems.empty());
}

TEST(RegisterKindTest, WrittenColumnsAreTheControlsAndAllExist) {
  for (RegisterKind kind : {RegisterKind::Customers, RegisterKind::Contacts}) {
    const RegisterConfig& config = RegisterConfigOf(kind);
    SCOPED_TRACE(config.table);
    EXPECT_EQ(config.written.size(), kind == RegisterKind::Customers ? 26U : 33U);
    // The one written column without a control is fparentid, which comes from the chosen class: 25
    // controls for customers, 32 for contacts.
    EXPECT_EQ(config.fields.size() + 1, config.written.size());
    EXPECT_EQ(std::string(config.written[0]), "fparentid");
    // Starts at 1 to pass over fparentid, which has no field to find.
    for (size_t i = 1; i < config.written.size(); ++i) {
      EXPECT_NE(FieldOfColumn(config, config.written[i]), nullptr) << config.written[i];
    }
    for (const RecordField& field : config.fields) {
      // A refusal brings the field's page to the front, so each page number must be a valid index
      // into pages.
      EXPECT_LT(field.page, static_cast<int>(config.pages.size())) << field.column;
    }
  }
}

}  // namespace app::registers_test
