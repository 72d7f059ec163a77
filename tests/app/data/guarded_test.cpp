// Guarded: a handler that throws shows one error box with the shared error
// text and reports false; one that runs through shows nothing; a box that
// cannot be shown still lets the text out and throws nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>

#include "app/data/app_error.h"
#include "app/data/guarded.h"
#include "engine/core/errors/exception.h"
#include "platform/os/errors.h"
#include "platform/ui/prompts/scripted_prompts.h"

namespace app::guarded_test {

TEST(Guarded, WorkThatRunsThroughShowsNothing) {
  platform::ScriptedPrompts prompts;
  int runs = 0;
  EXPECT_TRUE(Guarded(prompts, [&] { ++runs; }));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(prompts.Records().empty());
}

TEST(Guarded, AnErrorIsShownOnceInAnErrorBox) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::string shown;  // the box's text, or its first line
  };
  const Case cases[] = {
      {"program's own", [] { throw AppError("不是定额字段：FBOM0"); }, "不是定额字段：FBOM0"},
      {"engine", [] { throw roz::EABSException(30144, "Unknown column 'X'"); }, "Unknown column 'X' - Native error: 30144"},
      {"full disk", [] { throw platform::EOSError(ENOSPC, "copy"); }, "文件操作失败：磁盘空间已满。"},
      // A typed text quoted by the program's conversion is UTF-8 already;
      // the engine's quotes its values in the engine's code page (GBK).
      {"program's conversion", [] { throw AppConvertError("'12公斤' is not a valid floating point value"); },
       "'12公斤' is not a valid floating point value"},
      {"engine's conversion", [] { throw platform::EConvertError("'12\xB9\xAB\xBD\xEF' is not a valid floating point value"); },
       "'12公斤' is not a valid floating point value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ScriptedPrompts prompts;
    bool after_the_error = false;
    EXPECT_FALSE(Guarded(prompts, [&] {
      c.fail();
      after_the_error = true;
    }));
    EXPECT_FALSE(after_the_error);
    ASSERT_EQ(prompts.Records().size(), 1u);
    const platform::ScriptedPrompts::Record& box = prompts.Records()[0];
    EXPECT_EQ(box.flags, platform::kMbIconError);
    EXPECT_EQ(box.text.substr(0, box.text.find('\n')), c.shown);
  }
}

// A box that cannot be shown, as with no display.
class FailingPrompts : public platform::ScriptedPrompts {
 public:
  int MessageBox(std::string_view, int) override { throw std::runtime_error("no display"); }
};

TEST(Guarded, ABoxThatFailsStillLetsTheTextOut) {
  FailingPrompts prompts;
  ::testing::internal::CaptureStderr();
  bool ran = true;
  EXPECT_NO_THROW(ran = Guarded(prompts, [] { throw AppError("不是消耗定额表：lxmaterial"); }));
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ran);
  EXPECT_NE(printed.find("不是消耗定额表：lxmaterial"), std::string::npos) << printed;
}

}  // namespace app::guarded_test
