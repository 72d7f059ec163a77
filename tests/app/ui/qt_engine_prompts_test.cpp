// The engine's prompts in the program: each question and message reaches
// the program's prompts with its icon, and a short progress stays hidden.
#include "app/ui/startup/qt_engine_prompts.h"

#include <gtest/gtest.h>

#include "platform/ui/prompts/scripted_prompts.h"

namespace app {
namespace qt_engine_prompts_test {

TEST(QtEnginePromptsTest, QuestionsAndMessagesGoToTheProgramsPrompts) {
  platform::ScriptedPrompts prompts;
  QtEnginePrompts engine(prompts);
  prompts.QueueAnswer(platform::kIdYes);
  prompts.QueueAnswer(platform::kIdNo);
  EXPECT_TRUE(engine.Confirm("repair?"));
  EXPECT_FALSE(engine.Confirm("repair?"));
  engine.Inform("old format");
  engine.Warn("copied with errors");
  engine.ReportError("failed");

  const struct {
    const char* text;
    int flags;
  } expected[] = {{"repair?", platform::kMbYesNo | platform::kMbIconQuestion},
                  {"repair?", platform::kMbYesNo | platform::kMbIconQuestion},
                  {"old format", platform::kMbIconInformation},
                  {"copied with errors", platform::kMbIconWarning},
                  {"failed", platform::kMbIconError}};
  ASSERT_EQ(prompts.Records().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(prompts.Records()[i].text, expected[i].text) << i;
    EXPECT_EQ(prompts.Records()[i].flags, expected[i].flags) << i;
    EXPECT_EQ(prompts.Records()[i].caption, "岚丘科技") << i;
  }
}

TEST(QtEnginePromptsTest, QuickProgressRunsToItsEndUnseen) {
  platform::ScriptedPrompts prompts;
  QtEnginePrompts engine(prompts);
  auto progress = engine.StartProgress("Repairing Database...");
  for (int percent = 0; percent <= 100; percent += 10) EXPECT_TRUE(progress->Step(percent));
  progress->Finish();
  EXPECT_TRUE(prompts.Records().empty());
}

}  // namespace qt_engine_prompts_test
}  // namespace app
