// QtEnginePrompts: the engine's questions and messages on screen. Boxes go
// through the program's prompts (captioned "岚丘科技"), the password is
// asked in a small dialog, and long work shows a progress dialog that
// follows the engine's wait rule (hidden for 500 ms, never shown past 50 %).
#pragma once

#include <QPointer>
#include <QWidget>

#include "engine/datasets/prompts/engine_prompts.h"
#include "platform/ui/prompts/prompts.h"

namespace app {

class QtEnginePrompts final : public roz::EnginePrompts {
 public:
  // `prompts` must outlive this object.
  explicit QtEnginePrompts(platform::Prompts& prompts) : prompts_(prompts) {}

  bool AskPassword(std::string_view caption, std::string& password) override;
  bool Confirm(std::string_view text) override;
  void Inform(std::string_view text) override;
  void Warn(std::string_view text) override;
  void ReportError(std::string_view text) override;
  std::unique_ptr<roz::EngineProgress> StartProgress(std::string_view text) override;

 private:
  platform::Prompts& prompts_;
};

}  // namespace app
