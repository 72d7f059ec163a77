// The prompt interface's scripted implementation and the filter format.
#include "platform/ui/prompts/scripted_prompts.h"

#include <gtest/gtest.h>

namespace platform {
namespace prompts_test {

TEST(ScriptedPromptsTest, RecordsEveryBoxAndAnswersFromTheQueue) {
  ScriptedPrompts prompts;
  prompts.QueueAnswer(kIdNo);
  prompts.QueueAnswer(kIdYes);
  Prompts& ui = prompts;
  ui.Information("必须输入【规格】！");
  EXPECT_FALSE(ui.Confirm("确实要退出【报价系统】吗？"));
  ui.Error("数据还原失败");
  EXPECT_EQ(ui.MessageBox("确实要删除原材料【铜】吗？", kMbYesNo | kMbIconQuestion), kIdYes);
  // No yes/no buttons here, so the box answers kIdOk by itself and takes nothing from the queue.
  EXPECT_EQ(ui.MessageBox("请选择需要删除的报价单。", kMbIconQuestion), kIdOk);
  EXPECT_TRUE(prompts.AllAnswersUsed());

  // Stops the test here on a wrong count, as the loop below indexes five records.
  ASSERT_EQ(prompts.Records().size(), 5u);
  struct Expected {
    int flags;
    int answer;
  };
  // Flags are the sum of buttons and icon: 36 is 4 (yes/no) plus 32 (question). Only the rows with
  // the 4 in them used queued answers.
  const Expected expected[] = {{64, kIdOk}, {4, kIdNo}, {16, kIdOk}, {36, kIdYes}, {32, kIdOk}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(prompts.Records()[i].kind, ScriptedPrompts::Kind::Message);
    EXPECT_EQ(prompts.Records()[i].caption, "岚丘科技");
    EXPECT_EQ(prompts.Records()[i].flags, expected[i].flags);
    EXPECT_EQ(prompts.Records()[i].answer, expected[i].answer);
  }
  EXPECT_EQ(prompts.Messages()[1], "确实要退出【报价系统】吗？");
}

TEST(ScriptedPromptsTest, MissingOrWrongAnswersAreScriptErrors) {
  ScriptedPrompts prompts;
  EXPECT_THROW(prompts.Confirm("删除吗？"), ScriptError);
  prompts.QueueAnswer(kIdOk);
  // kIdOk is queued, but a yes/no question cannot be answered with it.
  EXPECT_THROW(prompts.Confirm("删除吗？"), ScriptError);
  prompts.Reset();
  // With no file name queued the dialog throws; a cancel has to be queued as nullopt.
  EXPECT_THROW(prompts.SaveFileName(FileDialogRequest{"保存", "", "", ""}), ScriptError);
}

TEST(ScriptedPromptsTest, FileDialogsAndOpeningFiles) {
  ScriptedPrompts prompts;
  prompts.QueueFileName("/tmp/报价单");
  prompts.QueueFileName(std::nullopt);  // cancelled
  FileDialogRequest save{"保存", "Excel文件（*.XLS）|*.XLS", "/opt/quote", ""};
  EXPECT_EQ(prompts.SaveFileName(save), "/tmp/报价单");
  EXPECT_EQ(prompts.OpenFileName(FileDialogRequest{"打开", "", "", ""}), std::nullopt);
  EXPECT_TRUE(prompts.OpenWithAssociatedProgram("/tmp/报价单.XLS"));
  // Opening succeeds until this is set to false.
  prompts.SetOpenResult(false);
  EXPECT_FALSE(prompts.OpenWithAssociatedProgram("/tmp/x.XLS"));

  const auto& records = prompts.Records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].kind, ScriptedPrompts::Kind::SaveDialog);
  EXPECT_EQ(records[0].request.filter, "Excel文件（*.XLS）|*.XLS");
  EXPECT_EQ(records[0].request.folder, "/opt/quote");
  EXPECT_EQ(records[1].kind, ScriptedPrompts::Kind::OpenDialog);
  EXPECT_EQ(records[2].kind, ScriptedPrompts::Kind::OpenFile);
  EXPECT_EQ(records[2].text, "/tmp/报价单.XLS");
}

TEST(FileFilterTest, PairsOfDescriptionAndPatterns) {
  struct Case {
    const char* filter;
    std::vector<FileFilterEntry> entries;
  };
  const Case cases[] = {
      {"", {}},
      {"Excel文件（*.XLS）|*.XLS", {{"Excel文件（*.XLS）", {"*.XLS"}}}},
      {"备份|*.ZEM;*.bak|全部|*.*", {{"备份", {"*.ZEM", "*.bak"}}, {"全部", {"*.*"}}}},
      {"无模式", {{"无模式", {"*"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    // Parts between bars alternate between description and patterns, and semicolons split the
    // patterns: 备份|*.ZEM;*.bak|全部|*.* gives two entries, the first with two patterns. A
    // description without patterns gets *.
    std::vector<FileFilterEntry> entries = ParseFileFilter(c.filter);
    ASSERT_EQ(entries.size(), c.entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].description, c.entries[i].description);
      EXPECT_EQ(entries[i].patterns, c.entries[i].patterns);
    }
  }
}

}  // namespace prompts_test
}  // namespace platform
