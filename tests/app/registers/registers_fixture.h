// What the register tests share: a program database, scripted prompts, a
// fixed clock, and dialogs that run a script on the form they are shown.
#pragma once

#include <functional>
#include <string>

#include "app/registers/material_editor.h"
#include "app/registers/record_editor.h"
#include "app/registers/register_clock.h"
#include "app/registers/register_dialogs.h"
#include "platform/text/date_time.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "tests/app/helpers/helpers_fixture.h"

namespace app::registers_fixture {

class ScriptDialogs : public RegisterDialogs {
 public:
  std::function<void(TfrmAddClass&)> onClass;
  std::function<void(TfrmAddMaterial&)> onMaterial;
  std::function<void(TfrmModRecord&)> onRecord;
  int shown = 0;

  void ShowClass(TfrmAddClass& form) override {
    ++shown;
    form.FormShow();
    if (onClass) onClass(form);
  }
  void ShowModel(TfrmAddModel&) override { ++shown; }
  void ShowComposition(TfrmModelStructure&) override { ++shown; }
  void ShowMaterial(TfrmAddMaterial& form) override {
    ++shown;
    form.FormShow();
    if (onMaterial) onMaterial(form);
  }
  void ShowRecord(TfrmModRecord& form) override {
    ++shown;
    form.FormShow();
    if (onRecord) onRecord(form);
  }
};

// 2026-03-04 05:06:07
inline platform::TDateTime FixedNow() {
  return platform::ComposeDateTime(platform::EncodeDate(2026, 3, 4), platform::EncodeTime(5, 6, 7, 0));
}

class RegistersTest : public helpers_fixture::HelpersTest {
 protected:
  void SetUp() override {
    HelpersTest::SetUp();
    SetRegisterClock(FixedNow);
    SysParas.UserName = "张三";
  }
  void TearDown() override {
    SetRegisterClock({});
    HelpersTest::TearDown();
  }
  // The tree node of the class with that identifier.
  static platform::TreeNode* NodeOf(platform::TreeModel& tree, int32_t id) {
    return tree.Find([id](const platform::TreeNode& node) { return node.DataAs<TBases>()->ID == id; });
  }

  platform::ScriptedPrompts prompts;
  ScriptDialogs dialogs;
};

}  // namespace app::registers_fixture
