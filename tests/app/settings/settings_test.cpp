// The login, the first-password request, the settings form (options, user
// and password, print texts), the knowledge browser and the about box on a
// real program database.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/data/app_error.h"
#include "app/data/data_module.h"
#include "app/schema/base_schema.h"
#include "app/settings/about.h"
#include "app/settings/knowledge.h"
#include "app/settings/login.h"
#include "app/settings/password.h"
#include "app/settings/print_edit.h"
#include "app/settings/set_password.h"
#include "app/settings/sys_setting.h"
#include "app/startup/init_system.h"
#include "app/startup/sys_paras.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "tests/app/helpers/helpers_fixture.h"

namespace app::settings_test {

using platform::kIdNo;
using platform::kIdYes;

// Fixture for the tests that drive the settings forms without a view: edits are set as members and
// button handlers are called directly. What carries over from one call to the next is the
// database, the global SysParas and the recorded prompts, because the helpers make a new form each
// time. Many checks therefore read a value twice, once from the table and once from SysParas, to
// show that the two agree.
class SettingsTest : public helpers_fixture::HelpersTest {
 protected:
  // The base SetUp has to come first: LoadSysParas fills SysParas from the database that it
  // prepares.
  void SetUp() override {
    HelpersTest::SetUp();
    LoadSysParas();
  }

  // Reads the stored row itself rather than SysParas, so that a test can tell a value that was
  // written from one that was only cached. The text is copied out before the query is closed.
  std::string Parameter(const std::string& key) {
    roz::TABSQuery& query = Open("select fparameter from pisysparameter where fname=:key", {{"key", key}});
    std::string value = FieldText(query, "fparameter");
    query.Close();
    return value;
  }

  // A login with the password typed: accepted, and whether the request
  // for a password follows.
  std::pair<bool, bool> Login(const std::string& typed) {
    // A new form for every try, so that the outcome of an earlier login cannot be mistaken for
    // this one's.
    TFRMLOGIN login;
    login.FormShow();
    login.edPassword = typed;
    const bool accepted = login.btnLoginClick(prompts);
    // Holds for accepted and refused logins alike: the typed password does not stay in the form.
    EXPECT_TRUE(login.edPassword.empty());
    return {accepted, login.NeedsPassword()};
  }

  // Types both entries into a new request and presses its save button. Both entries must be empty
  // afterwards whatever the outcome, and the result tells whether the password was saved.
  bool SetPassword(const std::string& first, const std::string& second) {
    TfrmSetPassword request;
    request.fnewpw1 = first;
    request.fnewpw2 = second;
    const bool saved = request.btnYESClick(prompts);
    EXPECT_TRUE(request.fnewpw1.empty() && request.fnewpw2.empty());
    return saved;
  }

  // Messages pile up here until Reset, so a test that compares the whole list resets it before the
  // step it checks.
  platform::ScriptedPrompts prompts;
};

// ---------------------------------------------------------------- login

TEST_F(SettingsTest, LoginComparesTheTypedPasswordByDigest) {
  // A fresh database: the empty password, and the request to set one.
  EXPECT_EQ(Login(""), std::make_pair(true, true));
  // A refused login never asks for a new password, although the stored one is still empty: the
  // second value is true only for an accepted login.
  EXPECT_EQ(Login("x"), std::make_pair(false, false));
  // Two logins but one message, since the accepted one says nothing.
  EXPECT_EQ(prompts.Messages(), std::vector<std::string>{" 密码不正确. "});
  EXPECT_EQ(prompts.Records().back().flags, platform::kMbIconError);

  ASSERT_TRUE(SetPassword("s3cret", "s3cret"));
  prompts.Reset();
  struct Case {
    const char* typed;
    bool accepted;
  };
  // The entry with the emoji has no digest in the code page, so it is refused like any wrong
  // password instead of failing in some other way.
  const Case cases[] = {
      {"s3cret", true},   {" s3cret", false}, {"s3cret ", false},  // not trimmed at login
      {"S3CRET", false},  {"", false},        {"s3cret\xF0\x9F\x98\x80", false},
      {"s3cret", true},  // any number of tries
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    prompts.Reset();
    // The second value is false in every row, because a password is now stored and none has to be
    // requested.
    EXPECT_EQ(Login(c.typed), std::make_pair(c.accepted, false));
    EXPECT_EQ(prompts.Messages().size(), c.accepted ? 0u : 1u);
  }
}

// A missing row is not the same as an empty password. SysParas was loaded before the row was
// deleted and still holds the empty digest, so the refusal also shows that the login goes by the
// table and not by the cached value.
TEST_F(SettingsTest, LoginWithoutAPasswordRowLetsNobodyIn) {
  Exec("delete from pisysparameter where fname=:key", {{"key", std::string("密码")}});
  EXPECT_EQ(Login(""), std::make_pair(false, false));
}

TEST_F(SettingsTest, FirstPasswordRequest) {
  struct Case {
    const char* first;
    const char* second;
    const char* message;
  };
  // Three blanks count as empty because the entries are trimmed before they are checked. The last
  // row has equal entries, so it gets past the comparison and fails only when the digest is made.
  const Case refused[] = {
      {"", "", "密码不能为空。"},
      {"   ", "   ", "密码不能为空。"},
      {"abc", "abd", "两次输入的密码不相同，请重新输入。"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "密码中含有无法使用的字符，请重新输入。"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.message);
    prompts.Reset();
    EXPECT_FALSE(SetPassword(c.first, c.second));
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{c.message});
    // Nothing may be written before all checks have passed: after each refusal both the table and
    // SysParas still hold the digest of the empty password.
    EXPECT_EQ(Parameter("密码"), kEmptyPasswordDigest);
    EXPECT_EQ(SysParas.PasswordDigest, kEmptyPasswordDigest);
  }
  // "以后再说" writes nothing: the request comes again.
  TfrmSetPassword later;
  // The result is judged by the login that follows: it is accepted with the empty password and
  // asks again.
  later.btnLaterClick();
  EXPECT_EQ(Login(""), std::make_pair(true, true));

  prompts.Reset();
  const std::string user_before = Parameter("用户名");
  // The entries differ only in the blanks around the first. They count as equal, and the digest
  // stored below is that of the two characters without blanks.
  EXPECT_TRUE(SetPassword("  密码 ", "密码"));
  EXPECT_EQ(prompts.Messages(), std::vector<std::string>{"密码设置成功！"});
  EXPECT_EQ(Parameter("密码"), "d2293e30f0c964c5f6242486aa8a483c");
  EXPECT_EQ(SysParas.PasswordDigest, Parameter("密码"));
  // The request writes the password alone; the user name row keeps its value.
  EXPECT_EQ(Parameter("用户名"), user_before);
  // Set: no request at the next login, and the empty password is refused.
  EXPECT_EQ(Login("密码"), std::make_pair(true, false));
  // The empty password worked before the change, so this shows that the new digest replaced the
  // old one.
  EXPECT_EQ(Login(""), std::make_pair(false, false));
}

// ---------------------------------------------------------------- user and password

TEST_F(SettingsTest, PasswordChangeChecksInOrder) {
  struct Case {
    const char* user;
    const char* old_password;
    const char* first;
    const char* second;
    std::vector<std::string> messages;
    TFRMSYSSETTING::Focus focus;
    const char* stored_password;  // what the login takes afterwards
    const char* stored_user;
  };
  // One byte more than the 255 allowed. The string must outlive the table below, which keeps only
  // a pointer to its characters.
  const std::string long_user(256, 'u');
  // The rows share one database, so their order matters. The first five are refused and leave the
  // empty password and the first user name. The sixth stores n1, the seventh needs n1 as the old
  // password and goes back to the empty one, and the eighth starts from that. In the fourth row
  // the new entries agree, so only the old password can be at fault.
  const Case cases[] = {
      {"  ", "", "a", "a", {"必须输入用户名称。"}, TFRMSYSSETTING::Focus::UserName, "", "管理员"},
      {long_user.c_str(), "", "a", "a", {"【用户】过长，最多可输入255个字节。"}, TFRMSYSSETTING::Focus::UserName, "",
       "管理员"},
      // Different new entries are refused before the old password is looked at.
      {"张三", "wrong", "a", "b", {"两次输入的密码不相同，请重新输入。"}, TFRMSYSSETTING::Focus::NewPassword, "",
       "管理员"},
      {"张三", "wrong", "a", "a", {"原密码有误，请正确输入原来的密码。"}, TFRMSYSSETTING::Focus::OldPassword, "",
       "管理员"},
      {"张三", "", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", {"密码中含有无法使用的字符，请重新输入。"},
       TFRMSYSSETTING::Focus::NewPassword, "", "管理员"},
      // Trimmed when set and compared here.
      {" 张三 ", "  ", " n1 ", "n1", {"更改【用户和密码】成功！"}, TFRMSYSSETTING::Focus::None, "n1", "张三"},
      {"张三", " n1", "", "", {"更改【用户和密码】成功！"}, TFRMSYSSETTING::Focus::None, "", "张三"},
      {"O'Brien", "", "p'w", "p'w", {"更改【用户和密码】成功！"}, TFRMSYSSETTING::Focus::None, "p'w", "O'Brien"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.messages.front());
    prompts.Reset();
    // A new form for each row, so that the focus and the hint come from this attempt alone.
    TFRMSYSSETTING form;
    form.FormShow();
    form.edusername = c.user;
    form.foldpw = c.old_password;
    form.fnewpw1 = c.first;
    form.fnewpw2 = c.second;
    const bool changed = form.sbmodiftpasswordClick(prompts);
    // Focus::None in the table stands for success; every refusal names the edit to go back to.
    EXPECT_EQ(changed, c.focus == TFRMSYSSETTING::Focus::None);
    EXPECT_EQ(prompts.Messages(), c.messages);
    EXPECT_EQ(form.FocusTo, c.focus);
    // All three password edits are emptied after a refusal too, so the user has to type them
    // again.
    EXPECT_TRUE(form.foldpw.empty() && form.fnewpw1.empty() && form.fnewpw2.empty());
    EXPECT_EQ(form.lHINT, changed ? "更改【用户和密码】成功" : "");
    // The table gives the password in plain text and the digest is made here. The dereference
    // relies on each stored_password having a form in the code page.
    EXPECT_EQ(Parameter("密码"), *PasswordDigest(c.stored_password));
    EXPECT_EQ(SysParas.PasswordDigest, Parameter("密码"));
    // The last row has a quote in the user name, which must come back from the table unchanged.
    EXPECT_EQ(Parameter("用户名"), c.stored_user);
    EXPECT_EQ(SysParas.UserName, c.stored_user);
  }
  // The old password is refused at the login after a change.
  EXPECT_EQ(Login("n1"), std::make_pair(false, false));
  // Only the password of the last row counts now; n1 was replaced two rows earlier.
  EXPECT_EQ(Login("p'w"), std::make_pair(true, false));
}

// Runs the real statements but fails the n-th one.
TFRMSYSSETTING::Executor FailingAt(int failing, int& calls) {
  // The counter is captured by reference and belongs to the caller, so it must live as long as the
  // form may still run statements.
  return [failing, &calls](QueryRole role, std::string_view sql, const SqlParams& params) -> int64_t {
    // The failing call throws before it reaches the database, while those before it have really
    // run. With failing = 2 the first statement is carried out and the second is not, so there is
    // something to undo.
    if (++calls == failing) throw std::runtime_error("disk full");
    return frmData().Exec(role, sql, params);
  };
}

// Fails a change of user and password, and then a save of the options, after some of their
// statements have run. Those statements must be undone, and SysParas may take the new values only
// when all of them have succeeded.
TEST_F(SettingsTest, AFailedChangeLeavesTableAndSysParasAsTheyWere) {
  // A copy by value, so it keeps the state from before both attempts.
  const TSysParas before = SysParas;
  const std::string digest_before = Parameter("密码");
  {
    // The inner block ends the form's life before the table is read again.
    TFRMSYSSETTING form;
    form.FormShow();
    int calls = 0;
    form.Exec = FailingAt(2, calls);  // the user name, after the digest
    form.edusername = "李四";
    // The old password is left empty, which matches the fresh database, so the checks pass and the
    // statements are reached.
    form.fnewpw1 = form.fnewpw2 = "new";
    EXPECT_THROW(form.sbmodiftpasswordClick(prompts), std::runtime_error);
    // No further statement is tried after the failing one.
    EXPECT_EQ(calls, 2);
  }
  EXPECT_EQ(Parameter("密码"), digest_before);
  EXPECT_EQ(Parameter("用户名"), "管理员");
  {
    TFRMSYSSETTING form;
    form.FormShow();
    int calls = 0;
    // The first statement stores the decimals and the next seven the switches, so seven have run
    // when the eighth fails.
    form.Exec = FailingAt(8, calls);  // the seventh switch
    // Five decimals would be stored as 0.00000; finding 0.00 afterwards shows that the first
    // statement was undone as well.
    form.edxiaoshuweishu = 5;
    for (bool& on : form.Switches) on = true;
    EXPECT_THROW(form.btnsaveClick(), std::runtime_error);
  }
  EXPECT_EQ(Parameter("小数位数"), "0.00");
  EXPECT_EQ(Parameter("是否显示材料单价"), before.ShowMaterialPrice);
  EXPECT_EQ(SysParas.UserName, before.UserName);
  EXPECT_EQ(SysParas.PasswordDigest, before.PasswordDigest);
  EXPECT_EQ(SysParas.PriceFormat, before.PriceFormat);
  EXPECT_EQ(SysParas.ShowMaterialPrice, before.ShowMaterialPrice);
  EXPECT_EQ(SysParas.DownloadGif, before.DownloadGif);
}

// ---------------------------------------------------------------- options

TEST_F(SettingsTest, OptionsAreStoredAndShownAgain) {
  // The two functions undo each other. The pattern is a zero, then a point and one zero per
  // decimal; with no decimals the point is left out. An empty pattern is read as no decimals.
  EXPECT_EQ(PriceFormatOf(0), "0");
  EXPECT_EQ(PriceFormatOf(3), "0.000");
  EXPECT_EQ(PriceFormatOf(9), "0.000000000");
  EXPECT_EQ(DecimalsOf("0"), 0);
  EXPECT_EQ(DecimalsOf("0.00"), 2);
  EXPECT_EQ(DecimalsOf(""), 0);

  struct Case {
    int decimals;
    // One character per switch, in the order of SettingSwitches(); '1' is on.
    const char* switches;
    const char* pattern;
  };
  // The first two patterns are opposites, so every switch is stored both on and off, and
  // neighbours always differ, which would expose two switches that were mixed up.
  const Case cases[] = {{3, "1010101", "0.000"}, {0, "0101010", "0"}, {9, "1111111", "0.000000000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    {
      TFRMSYSSETTING form;
      form.FormShow();
      form.edxiaoshuweishu = c.decimals;
      for (size_t i = 0; i < kSwitchCount; ++i) form.Switches[i] = c.switches[i] == '1';
      EXPECT_TRUE(form.btnsaveClick());
      // SysParas follows at once.
      EXPECT_EQ(SysParas.PriceFormat, c.pattern);
      for (size_t i = 0; i < kSwitchCount; ++i) {
        // Field is a pointer to a member of TSysParas, so one table entry ties a switch to its
        // control, its key in the database and its place in SysParas.
        EXPECT_EQ(SysParas.*SettingSwitches()[i].Field, c.switches[i] == '1' ? "1" : "0");
      }
    }
    // As the next start reads them, and as the form shows them again.
    SysParas = TSysParas();
    // SysParas was reset just before, so the values checked from here on can only come from the
    // table.
    LoadSysParas();
    EXPECT_EQ(Parameter("小数位数"), c.pattern);
    TFRMSYSSETTING again;
    again.FormShow();
    EXPECT_EQ(again.edxiaoshuweishu, c.decimals);
    for (size_t i = 0; i < kSwitchCount; ++i) {
      EXPECT_EQ(again.Switches[i], c.switches[i] == '1') << SettingSwitches()[i].Control;
      EXPECT_EQ(Parameter(SettingSwitches()[i].Key), c.switches[i] == '1' ? "1" : "0");
    }
  }
}

// ---------------------------------------------------------------- print texts

class PrintTextTest : public SettingsTest {
 protected:
  // The editor as the settings form opens it, with these entries.
  void Entries(TFRMSYSSETTING& form, std::string name, std::string value) {
    // The callback runs later, when a button opens the editor, so it holds copies of the entries.
    // It stays in place until the next call of Entries and serves every click until then.
    form.showPrintEdit = [this, name, value](TfrmPrintEdit& editor) {
      editor.FormShow();
      // Taken after FormShow and before the entry is overwritten: this is the name the editor
      // itself offered.
      shown_name = editor.edname;
      editor.edname = name;
      editor.edvalue = value;
      // Keeps the outcome of the last editor that ran to its end. If the button throws, the
      // assignment is skipped and the old value stays.
      saved = editor.btnYESClick(prompts);
    };
  }
  // Makes the row with this name the current one, which the edit and delete buttons act on. Row 0
  // holds the captions, so the search starts at 1.
  void Select(TFRMSYSSETTING& form, const std::string& name) {
    for (int row = 1; row <= form.advgrid.LastDataRow(); ++row) {
      if (form.advgrid.Cell(2, row) == name) {
        form.advgrid.SetCurrent(2, row);
        return;
      }
    }
    // Ends only this helper; the calling test goes on, already marked as failed.
    FAIL() << name;
  }
  // Gives each text as identifier, name and value joined by bars, for example 2|电话|0571-1234. An
  // empty grid still has one blank data row, which is recognised by its empty identifier and
  // skipped.
  std::vector<std::string> Rows(const TFRMSYSSETTING& form) {
    std::vector<std::string> rows;
    for (int row = 1; row <= form.advgrid.LastDataRow(); ++row) {
      if (form.advgrid.Cell(1, row).empty()) continue;
      rows.push_back(form.advgrid.Cell(1, row) + "|" + form.advgrid.Cell(2, row) + "|" + form.advgrid.Cell(3, row));
    }
    return rows;
  }
  bool saved = false;
  std::string shown_name;
};

TEST_F(PrintTextTest, AddEditAndDelete) {
  TFRMSYSSETTING form;
  form.FormShow();
  // The caption row and one blank row, although there is no text yet.
  EXPECT_EQ(form.advgrid.RowCount(), 2);
  EXPECT_EQ(form.advgrid.ColWidth(1), 0);
  EXPECT_EQ(form.advgrid.Cell(2, 0), "参数名称");
  EXPECT_EQ(form.advgrid.Cell(3, 0), "打印文本");
  // Nothing chosen on the empty row.
  form.sbeditClick(prompts);
  form.sbdeleteClick(prompts);
  EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{"请首先选择一个打印参数！", "请首先选择一个打印参数！"}));

  struct Case {
    const char* name;
    const char* value;
    const char* message;  // nullptr: saved
  };
  const std::string long_name(101, 'n');
  // The rows build on each other: the last is refused because the first has already taken its
  // name. Blanks around an entry are cut off, so a value of blanks alone counts as missing.
  const Case adds[] = {
      {"公司名称", "岚丘'科技\"有限\"公司", nullptr},
      {" 电话 ", " 0571-1234 ", nullptr},
      {"", "x", "必须输入产品参数名称！"},
      {"传真", "  ", "必须输入产品打印文本！"},
      {long_name.c_str(), "x", "【参数名称】过长，最多可输入100个字节。"},
      {"公司名称", "again", "【参数名称】已经使用，请重新输入！"},
  };
  for (const Case& c : adds) {
    SCOPED_TRACE(c.name);
    prompts.Reset();
    Entries(form, c.name, c.value);
    form.sbnewClick();
    EXPECT_EQ(saved, c.message == nullptr);
    EXPECT_EQ(prompts.Messages(), c.message == nullptr ? std::vector<std::string>{}
                                                       : std::vector<std::string>{c.message});
  }
  // Texts the code page cannot hold: the statement is refused naming the
  // field by its caption (the view shows it in the error box).
  const struct {
    const char* name;
    const char* value;
    const char* message;
  } unsavable[] = {
      {"公司한", "x", "【参数名称】中含有无法保存的字符：한"},
      {"地址", "杭州 한", "【打印文本】中含有无法保存的字符：한"},
  };
  for (const auto& c : unsavable) {
    SCOPED_TRACE(c.name);
    Entries(form, c.name, c.value);
    // This refusal comes as an exception that passes through the editor and sbnewClick up to the
    // caller, not as a prompt like the ones above.
    try {
      form.sbnewClick();
      ADD_FAILURE() << "saved";
    } catch (const AppError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  // 128 Chinese characters are 256 bytes: one more than the column holds.
  std::string wide;
  for (int i = 0; i < 128; ++i) wide += "值";
  prompts.Reset();
  Entries(form, "备注", wide);
  form.sbnewClick();
  EXPECT_EQ(prompts.Messages(), std::vector<std::string>{"【打印文本】过长，最多可输入255个字节。"});
  // Only the two successful entries made rows, and the second got identifier 2.
  EXPECT_EQ(Rows(form), (std::vector<std::string>{"1|公司名称|岚丘'科技\"有限\"公司", "2|电话|0571-1234"}));

  // Editing under its own name is accepted; another's name is refused.
  prompts.Reset();
  Select(form, "电话");
  // The check for a used name must leave out the row being edited, or a text could not be changed
  // without renaming it.
  Entries(form, "电话", "0571-5678");
  form.sbeditClick(prompts);
  EXPECT_TRUE(saved);
  EXPECT_EQ(shown_name, "电话");
  Entries(form, "公司名称", "x");
  Select(form, "电话");
  form.sbeditClick(prompts);
  EXPECT_FALSE(saved);
  EXPECT_EQ(prompts.Messages(), std::vector<std::string>{"【参数名称】已经使用，请重新输入！"});
  EXPECT_EQ(Rows(form), (std::vector<std::string>{"1|公司名称|岚丘'科技\"有限\"公司", "2|电话|0571-5678"}));

  // Deleting asks first.
  prompts.Reset();
  // Answers are used up in the order they are queued: the first deletion gets No, the second Yes.
  prompts.QueueAnswer(kIdNo);
  prompts.QueueAnswer(kIdYes);
  Select(form, "公司名称");
  form.sbdeleteClick(prompts);
  EXPECT_EQ(Rows(form).size(), 2u);
  Select(form, "公司名称");
  form.sbdeleteClick(prompts);
  EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{"确实要删除打印参数【公司名称】吗？",
                                                          "确实要删除打印参数【公司名称】吗？"}));
  // The second button, No, is the default, so pressing Enter without looking deletes nothing.
  for (const auto& record : prompts.Records()) EXPECT_EQ(record.flags, platform::kMbYesNo | platform::kMbDefButton2);
  EXPECT_EQ(Rows(form), (std::vector<std::string>{"2|电话|0571-5678"}));
  // A new text takes the next identifier and position.
  Entries(form, "传真", "0571-0000");
  // Identifier 1 became free with the deletion but is not given out again; the new text gets 3.
  form.sbnewClick();
  EXPECT_EQ(Rows(form), (std::vector<std::string>{"2|电话|0571-5678", "3|传真|0571-0000"}));
}

// ---------------------------------------------------------------- knowledge

class KnowledgeTest : public SettingsTest {
 protected:
  // Builds the three things a topic needs: its entry in piknowledgeindex, the layout rows for its
  // table, and the table itself. Apart from the first topic and its hidden twin, each topic has
  // one part that does not fit.
  void SetUp() override {
    SettingsTest::SetUp();
    Exec("create table lxk_cable (fitemid integer, fname varchar(50), fsize varchar(20), fhide integer)");
    // Has no fhide column, so its hidden rows cannot be told apart.
    Exec("create table lxk_bare (fname varchar(50))");
    const struct {
      int64_t id;
      const char* name;
      const char* size;
      int64_t hide;
    } rows[] = {{2, "YJV", "3×2.5", 0}, {1, "VV", "4×10", 0}, {3, "旧型号", "1×1", 1}};
    // Identifier 2 goes in before 1, so the order shown later cannot be the order of insertion.
    // The third row is hidden.
    for (const auto& r : rows) {
      Exec("insert into lxk_cable(fitemid,fname,fsize,fhide) values(:id,:name,:size,:hide)",
           {{"id", r.id}, {"name", std::string(r.name)}, {"size", std::string(r.size)}, {"hide", r.hide}});
    }
    AddGridRow("lxk_cable", "fname", "型号", "80", "-1", 1);
    AddGridRow("lxk_cable", "fsize", "规格", "60", "0", 2);
    AddGridRow("lxk_bare", "fname", "名称", "80", "-1", 1);
    // This name and the next have a layout with a valid column, so a refusal must come from the
    // table name itself.
    AddGridRow("lxk_cable;drop", "fname", "型号", "80", "-1", 1);
    AddGridRow("lxk cable", "fname", "型号", "80", "-1", 1);
    AddGridRow("lxk_nocol", "fname", "型号", "80", "-1", 1);
    // A column that is laid out but missing from the table created next.
    AddGridRow("lxk_nocol", "fweight", "重量", "80", "-1", 2);
    Exec("create table lxk_nocol (fitemid integer, fname varchar(50), fhide integer)");
    const char* topics[][2] = {{"电缆型号", "lxk_cable"},     {"缺少的表", "lxk_missing"}, {"没有隐藏列", "lxk_bare"},
                               {"分号", "lxk_cable;drop"},    {"空格", "lxk cable"},       {"缺少的列", "lxk_nocol"},
                               {"隐藏的主题", "lxk_cable"}};
    int64_t id = 0;
    for (const auto& topic : topics) {
      // Identifiers start at 1, so the seventh and last topic is the hidden one.
      ++id;
      Exec("insert into piknowledgeindex(FItemID,FCaption,ftablename,FHide,FIndex) values(:id,:caption,:table,:hide,:id)",
           {{"id", id}, {"caption", std::string(topic[0])}, {"table", std::string(topic[1])},
            {"hide", int64_t{id == 7 ? 1 : 0}}});
    }
  }

  // Finds the topic by the name kept with its tree node, selects it and then calls the change
  // handler itself, as no view is there to do it.
  TfrmKnowledge& Choose(TfrmKnowledge& form, const std::string& caption) {
    platform::TreeNode* node = form.tvknowledge.Find(
        [&](const platform::TreeNode& candidate) { return candidate.DataAs<TBases>()->Name == caption; });
    EXPECT_NE(node, nullptr) << caption;
    form.tvknowledge.Select(node);
    form.tvknowledgeChange(prompts);
    return form;
  }
};

TEST_F(KnowledgeTest, ShowsTheShownRowsOfATopicThroughItsLayout) {
  TfrmKnowledge form;
  form.FormShow();
  // Seven topics less the hidden one. Those with faulty tables are listed too; they are refused
  // only when chosen.
  EXPECT_EQ(form.tvknowledge.TopCount(), 6);  // the hidden topic is not listed
  Choose(form, "电缆型号");
  const platform::GridModel& grid = form.advgrid;
  // Column 0 comes before the two laid-out columns, and the caption row before the two rows that
  // are not hidden.
  ASSERT_EQ(grid.ColCount(), 3);
  ASSERT_EQ(grid.RowCount(), 3);
  EXPECT_EQ(grid.Cell(1, 0), "型号");
  EXPECT_EQ(grid.Cell(2, 0), "规格");
  EXPECT_EQ(grid.Cell(1, 1), "VV");
  EXPECT_EQ(grid.Cell(1, 2), "YJV");
  EXPECT_EQ(grid.Cell(2, 2), "3×2.5");
  EXPECT_TRUE(prompts.Messages().empty());
  form.SpeedButton1Click();
  EXPECT_TRUE(grid.SearchFooterVisible());
  form.SpeedButton1Click();
  EXPECT_FALSE(grid.SearchFooterVisible());
}

TEST_F(KnowledgeTest, RefusesTopicsWhoseNamesAreNotTablesOrColumns) {
  // Counted before any topic is chosen, to show at the end that refused names, among them the one
  // with a semicolon, changed no table's row count.
  const std::map<std::string, int32_t> before = RowCounts();
  struct Case {
    const char* caption;
    const char* table;
  };
  const Case cases[] = {{"缺少的表", "lxk_missing"}, {"没有隐藏列", "lxk_bare"}, {"分号", "lxk_cable;drop"},
                        {"空格", "lxk cable"},         {"缺少的列", "lxk_nocol"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    TfrmKnowledge form;
    form.FormShow();
    Choose(form, "电缆型号");  // a grid full of rows first
    prompts.Reset();
    Choose(form, c.caption);
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{"资料表【" + std::string(c.table) + "】的设置有误，无法显示。"});
    // The rows of the topic shown before must go, or they would appear to belong to the refused
    // one.
    EXPECT_EQ(form.advgrid.RowCount(), 0);
    EXPECT_EQ(form.advgrid.ColCount(), 0);
  }
  EXPECT_EQ(RowCounts(), before);
}

// ---------------------------------------------------------------- about

TEST_F(SettingsTest, AboutShowsFiveLines) {
  TFRMABOUT about;
  about.FormShow();
  EXPECT_EQ(about.linfo, (std::vector<std::string>{
                             "  系统名称: 岚丘科技 - 电缆报价系统", "  系统版本: ZEM V7.0", "  使用用户: 管理员",
                             "  使用范围: 经常需要外出报价的人员", "                     或有需要快速报价的厂家"}));
  EXPECT_EQ(about.InfoText().back(), '\n');
  EXPECT_TRUE(about.LogoFile.empty());
  // The temporary stream is closed at the end of this statement, so the file is there when
  // FormShow looks for it again.
  std::ofstream(SysParas.AppDir + "about.jpg") << "x";
  about.FormShow();
  EXPECT_EQ(about.LogoFile, SysParas.AppDir + "about.jpg");
}

}  // namespace app::settings_test
