// Texts the engine code page cannot hold: refused before any statement runs,
// naming the field and the character, nothing written; under GB18030 every
// character goes in. Also the Chinese line of a failing disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "app/data/data_module.h"
#include "app/data/error_text.h"
#include "app/data/field_captions.h"
#include "app/data/savable_text.h"
#include "engine/core/errors/exception.h"
#include "platform/db/names.h"
#include "platform/os/errors.h"
#include "platform/os/write_hooks.h"
#include "platform/text/code_page.h"
#include "tests/support/app_data_test.h"

namespace app::savable_text_test {

// Each kind of bad input, with the character GBK refuses (empty: stored).
struct Input {
  const char* text;
  const char* refused;
};
const Input kInputs[] = {
    {"表情😀", "😀"},
    {"한국어", "한"},
    {"𠀀字", "𠀀"},            // CJK extension B, outside GBK
    {"O'Brien", ""},
    {"a;b", ""},
    {"x -- y", ""},
    {"C:\\数据\\", ""},
    {"电缆 YJV-0.6/1kV ×", ""},
    {"\xE9\x9B", "\xEF\xBF\xBD"},  // a cut UTF-8 sequence
};

TEST(SavableText, TheFirstCharacterGbkCannotHold) {
  platform::SetEngineCodePage(platform::CodePage::Gbk);
  for (const Input& input : kInputs) {
    SCOPED_TRACE(input.text);
    EXPECT_EQ(FirstUnsavableChar(input.text), input.refused);
  }
  platform::SetEngineCodePage(platform::CodePage::Gb18030);
  for (const Input& input : kInputs) {
    SCOPED_TRACE(input.text);
    // GB18030 holds every character; only malformed UTF-8 stays refused.
    const bool malformed = std::string(input.refused) == "\xEF\xBF\xBD";
    EXPECT_EQ(FirstUnsavableChar(input.text), malformed ? input.refused : "");
  }
  platform::SetEngineCodePage(platform::CodePage::Gbk);
  try {
    CheckSavable("客户名称", "甲😀乙");
    ADD_FAILURE() << "accepted";
  } catch (const UnsavableTextError& error) {
    EXPECT_STREQ(error.what(), "【客户名称】中含有无法保存的字符：😀");
    EXPECT_EQ(error.Label(), "客户名称");
  }
}

class SavableTextTest : public testing::AppDataTest {
 protected:
  void SetUp() override {
    AppDataTest::SetUp();
    CreateAndConnect();
  }
  std::vector<int64_t> Counts() {
    std::vector<int64_t> counts;
    for (const char* table : {"lxproductclass", "lxmaterial", "picuslink", "piperlink", "lxquote"}) {
      counts.push_back(Count(table));
    }
    return counts;
  }
};

TEST_F(SavableTextTest, EveryInputFieldRefusesWhatItCannotStoreAndWritesNothing) {
  struct Field {
    const char* sql;
    const char* label;
  };
  // Class and model, material, customer, contact, quote header and line, remarks.
  const Field fields[] = {
      {"insert into lxproductclass(FClassID,FParentID,FName) values(900,0,:t)", "名称"},
      {"insert into lxmaterial(FItemID,FParentID,FName) values(900,1,:t)", "材料简称"},
      {"update lxmaterial set FMemo=:t where FItemID=1", "材料说明"},
      {"insert into picuslink(FItemID,FParentID,fname) values(900,1,:t)", "客户名称"},
      {"insert into piperlink(FItemID,FParentID,fname) values(900,1,:t)", "姓名"},
      {"insert into lxquote(FInterID,FEntryID,FCustomer) values(900,1,:t)", "客户名称"},
      {"insert into lxquote(FInterID,FEntryID,FDescription) values(900,1,:t)", "说明"},
      {"insert into lxquote(FInterID,FEntryID,FEntryDescription) values(900,1,:t)", "行备注"},
  };
  int tried = 0;
  int refused = 0;
  for (const Field& field : fields) {
    for (const Input& input : kInputs) {
      SCOPED_TRACE(std::string(field.sql) + " / " + input.text);
      ++tried;
      const std::vector<int64_t> before = Counts();
      const int64_t classes = Count("lxproductclass");
      const bool expect_refusal = *input.refused != '\0';
      try {
        data_->Exec(QueryRole::Q1, field.sql, {{"t", std::string(input.text)}});
        EXPECT_FALSE(expect_refusal) << "stored";
      } catch (const UnsavableTextError& error) {
        ++refused;
        EXPECT_TRUE(expect_refusal);
        EXPECT_EQ(std::string(error.what()),
                  std::string("【") + field.label + "】中含有无法保存的字符：" + input.refused);
        EXPECT_EQ(Counts(), before);
        EXPECT_EQ(Count("lxproductclass"), classes);
      }
      // What went in comes back unchanged; the next case starts clean.
      if (!expect_refusal && std::string(field.sql).starts_with("insert")) {
        data_->Exec(QueryRole::Q1, "delete from lxproductclass where FClassID=900");
        data_->Exec(QueryRole::Q1, "delete from lxmaterial where FItemID=900");
        data_->Exec(QueryRole::Q1, "delete from picuslink where FItemID=900");
        data_->Exec(QueryRole::Q1, "delete from piperlink where FItemID=900");
        data_->Exec(QueryRole::Q1, "delete from lxquote where FInterID=900");
      }
    }
  }
  EXPECT_EQ(tried, 72);
  EXPECT_EQ(refused, 32);
}

// The engine's texts end at a NUL: a text holding one would be stored up to
// it. Every stored text refuses it with the field's caption, shown as \0;
// a lookup with it finds nothing rather than the text before the NUL.
TEST_F(SavableTextTest, ANulIsRefusedWhereverATextIsStored) {
  const std::string text("甲\0公司", 10);
  const std::pair<const char*, const char*> fields[] = {
      {"insert into picuslink(FItemID,FParentID,fname) values(900,1,:t)", "客户名称"},
      {"insert into picuslink(FItemID,FParentID,fname,fphone) values(900,1,'甲',:t)", "电话"},
      {"insert into lxquote(FInterID,FEntryID,FCustomer) values(900,1,:t)", "客户名称"},
      {"insert into lxquote(FInterID,FEntryID,FGuige) values(900,1,:t)", "规格"},
  };
  for (const auto& [sql, label] : fields) {
    SCOPED_TRACE(sql);
    const std::vector<int64_t> before = Counts();
    try {
      data_->Exec(QueryRole::Q1, sql, {{"t", text}});
      ADD_FAILURE() << "stored";
    } catch (const UnsavableTextError& error) {
      EXPECT_EQ(std::string(error.what()), std::string("【") + label + "】中含有无法保存的字符：\\0");
    }
    EXPECT_EQ(Counts(), before);
  }
  data_->Exec(QueryRole::Q1, "insert into picuslink(FItemID,FParentID,fname) values(900,1,'甲')");
  roz::TABSQuery& query = data_->Open(QueryRole::Q1, "select fname from picuslink where fname=:n", {{"n", text}});
  EXPECT_TRUE(query.Eof());
  query.Close();
}

// A lookup compares; it stores nothing. A text the code page cannot hold
// equals no stored text, so the lookup finds nothing, as for any name not
// on file, and says nothing: never the stored "?" it would turn into, and
// whatever the comparison (equal, upper-cased). A statement that stores or
// changes is still refused.
TEST_F(SavableTextTest, ALookupWithSuchATextFindsNothing) {
  data_->Exec(QueryRole::Q1, "insert into picuslink(FItemID,FParentID,fname) values(900,1,'甲?')");
  data_->Exec(QueryRole::Q1, "insert into picuslink(FItemID,FParentID,fname) values(901,1,'?\?')");
  const char* lookups[] = {
      "select fname from picuslink where fname=:n",
      "select fname from picuslink where Upper(fname)=Upper(:n)",
      "select fname from picuslink where fname=:n or fname=:n",
  };
  for (const char* sql : lookups) {
    for (const char* text : {"甲한", "한국", "😀😀"}) {
      SCOPED_TRACE(std::string(sql) + " / " + text);
      roz::TABSQuery& query = data_->Open(QueryRole::Q1, sql, {{"n", std::string(text)}});
      EXPECT_TRUE(query.Eof());
      query.Close();
    }
  }
  // The same lookup with a text on file still finds it.
  EXPECT_EQ(Value("select fname from picuslink where fname=:n", {{"n", std::string("甲?")}}), "甲?");
  // Other values of the lookup bind as given.
  EXPECT_EQ(Value("select fname from picuslink where FItemID=:id or fname=:n",
                  {{"id", int64_t{901}}, {"n", std::string("한")}}),
            "??");
  // A change whose condition holds such a text is refused, naming no field.
  try {
    data_->Exec(QueryRole::Q1, "delete from picuslink where fname=:n", {{"n", std::string("甲한")}});
    ADD_FAILURE() << "ran";
  } catch (const UnsavableTextError& error) {
    EXPECT_STREQ(error.what(), "输入的内容中含有无法保存的字符：한");
  }
  EXPECT_EQ(Count("picuslink"), 2);
}

// Refusals name the field by the caption its form shows, never by a column
// or a parameter of the statement.
TEST_F(SavableTextTest, RefusalsNameTheFieldByItsCaption) {
  data_->Exec(QueryRole::Q1, "insert into lxConsume(FModelID,FClassID,FGuige) values(1,1,'3×4')");
  struct Case {
    const char* sql;
    const char* text;
    const char* message;
  };
  const std::string long_name(101, 'x');
  const Case cases[] = {
      {"insert into lxprintpara(FItemID,FName,FValue) values(9,'甲',:value)", "한", "【打印文本】中含有无法保存的字符：한"},
      {"insert into lxprintpara(FItemID,FName,FValue) values(9,:name,'甲')", "한", "【参数名称】中含有无法保存的字符：한"},
      {"update lxstandard set FName=:name where FItemID=1", "한", "【产品标准】中含有无法保存的字符：한"},
      {"insert into lxConsume select 2,FClassID,:guige,FStandardID from lxConsume where FModelID=1", "3×한",
       "【规格】中含有无法保存的字符：한"},
      {"insert into lxquote(FInterID,FEntryID,FCustomer) values(9,1,:customer)", long_name.c_str(),
       "【客户名称】过长，最多可输入100个字节。"},
      {"update lxquote set FGuige=:g where FInterID=9", long_name.c_str(), "【规格】过长，最多可输入100个字节。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const std::string param = std::string(c.sql).substr(std::string(c.sql).find(':') + 1);
    const std::string name = param.substr(0, param.find_first_of(",) "));
    try {
      data_->Exec(QueryRole::Q1, c.sql, {{name, std::string(c.text)}});
      ADD_FAILURE() << "ran";
    } catch (const AppError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  EXPECT_EQ(Count("lxprintpara"), 0);
  EXPECT_EQ(Count("lxConsume"), 1);
  EXPECT_EQ(Count("lxquote"), 0);
}

// Every text column a form writes has its caption; only the tables the
// program fills itself have none.
TEST_F(SavableTextTest, EveryStoredTextColumnHasACaption) {
  const std::vector<std::string> program_only = {"picxGridsetting", "lxrelate", "lxfriendhint", "piknowledgeindex"};
  int checked = 0;
  for (const std::string& table : data_->Tables()) {
    if (std::find_if(program_only.begin(), program_only.end(), [&](const std::string& name) {
          return platform::SameName(name, table);
        }) != program_only.end()) {
      continue;
    }
    for (const ColumnInfo& column : data_->Columns(table)) {
      if (column.Size <= 0) continue;  // not 8-bit text
      ++checked;
      EXPECT_FALSE(FieldCaption(table, column.Name).empty()) << table << "." << column.Name;
    }
  }
  EXPECT_GT(checked, 90);
}

TEST(DiskFailureText, WhatFailedAndWhyInChineseBeforeTheEnginesText) {
  struct Case {
    std::string engine_text;
    int os_error;
    const char* line;
  };
  const Case cases[] = {
      {"Cannot Write to file: 'lxtav' Position = 4096, Count = 4096, FilePosition = 4096, FileSize = 8192, "
       "ErrorCode:28. ErrorMessage: No space left on device",
       ENOSPC, "写入数据库文件（lxtav）失败：磁盘空间已满。"},
      {"Cannot Extend File 'lxtav' to 65536 bytes. ErrorCode:13. ErrorMessage: Permission denied", EACCES,
       "写入数据库文件（lxtav）失败：没有写入权限。"},
      {"Cannot write journal file 'lxtav-journal'. ErrorCode:30. ErrorMessage: Read-only file system", EROFS,
       "写入数据库日志文件（lxtav-journal）失败：文件或磁盘是只读的。"},
      {"Cannot Read from file: 'lxtav' Position = 0, Count = 4096, FilePosition = 0, FileSize = 8192, "
       "ErrorCode:5. ErrorMessage: Input/output error",
       EIO, "读取数据库文件（lxtav）失败：磁盘读写错误（I/O 错误）。"},
      {"Table 'x' not found", 0, ""},
      // The number is the exception's, not a text that looks like one.
      {"Table 'ErrorCode:28' not found", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine_text);
    const roz::EABSException error = roz::EABSException(10516, c.engine_text).WithOSError(c.os_error);
    const std::string message = app::DescribeError(error).message;
    if (*c.line == '\0') {
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    } else {
      EXPECT_TRUE(message.starts_with(std::string(c.line) + "\n" + c.engine_text)) << message;
    }
  }
  EXPECT_TRUE(app::DescribeError(platform::EOSError(ENOSPC, "copy")).message.starts_with("文件操作失败：磁盘空间已满。\n"));
}

// The OS error number a failed write raises with reaches the program's
// text: a statement on a full disk, or a file it may not write.
TEST_F(SavableTextTest, AFailedWriteUnderAStatementSaysWhyInChinese) {
  struct Case {
    int os_error;
    const char* reason;
  };
  const Case cases[] = {{ENOSPC, "：磁盘空间已满。\n"}, {EACCES, "：没有写入权限。\n"}};
  const int64_t classes = Count("lxproductclass");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    platform::write_hooks::SetFailAt(1, c.os_error, /*sticky=*/true);
    std::string message;
    int carried = -1;
    try {
      data_->Exec(QueryRole::Q1, "insert into lxproductclass(FClassID,FParentID,FName) values(900,0,'x')");
    } catch (const std::exception& error) {
      message = DescribeError(error).message;
      carried = roz::OSErrorOf(error);
    }
    platform::write_hooks::SetFailAt(0, 0, false);
    EXPECT_EQ(carried, c.os_error);
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(Count("lxproductclass"), classes);
  }
}

}  // namespace app::savable_text_test
