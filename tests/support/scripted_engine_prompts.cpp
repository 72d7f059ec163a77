/*
 * Answers the engine's prompts from queues filled beforehand and logs each call before answering
 * it, so a refused prompt leaves an entry too. Progress objects write to the same log and hold
 * references to the prompts object and its step counter, so it must outlive them.
 */
#include "tests/support/scripted_engine_prompts.h"

namespace roz::test {

namespace {

class ScriptedProgress final : public EngineProgress {
 public:
  ScriptedProgress(ScriptedPrompts& prompts, int32_t& steps) : prompts_(prompts), steps_(steps) {}
  bool Step(int32_t percent) override {
    prompts_.Record({PromptCall::Kind::Step, {}, percent});
    ++steps_;
    // With AbortAtStep 3, steps 1 and 2 return true, step 3 and later ones false; the stopping
    // step is still recorded.
    return prompts_.AbortAtStep == 0 || steps_ < prompts_.AbortAtStep;
  }
  void Finish() override { prompts_.Record({PromptCall::Kind::Finish, {}, 0}); }

 private:
  ScriptedPrompts& prompts_;
  int32_t& steps_;
};

}  // namespace

std::vector<PromptCall::Kind> ScriptedPrompts::Kinds() const {
  std::vector<PromptCall::Kind> kinds;
  for (const PromptCall& call : Calls) kinds.push_back(call.What);
  return kinds;
}

void ScriptedPrompts::Record(PromptCall call) {
  Calls.push_back(call);
  // Runs before the prompt looks at its queue, so a callback can still add the answer to the call
  // it is told of.
  if (OnCall) OnCall(Calls.back());
}

bool ScriptedPrompts::AskPassword(std::string_view caption, std::string& password) {
  Record({PromptCall::Kind::Password, std::string(caption), 0});
  if (Passwords.empty()) return false;
  std::optional<std::string> answer = std::move(Passwords.front());
  Passwords.pop_front();
  // A queued nullopt is used up and leaves password unchanged.
  if (!answer) return false;
  password = *answer;
  return true;
}

bool ScriptedPrompts::Confirm(std::string_view text) {
  Record({PromptCall::Kind::Confirm, std::string(text), 0});
  if (Confirms.empty()) return DefaultConfirm;
  const bool answer = Confirms.front();
  Confirms.pop_front();
  return answer;
}

void ScriptedPrompts::Inform(std::string_view text) { Record({PromptCall::Kind::Inform, std::string(text), 0}); }
void ScriptedPrompts::Warn(std::string_view text) { Record({PromptCall::Kind::Warn, std::string(text), 0}); }
void ScriptedPrompts::ReportError(std::string_view text) { Record({PromptCall::Kind::Error, std::string(text), 0}); }

std::unique_ptr<EngineProgress> ScriptedPrompts::StartProgress(std::string_view text) {
  Record({PromptCall::Kind::Progress, std::string(text), 0});
  // The count restarts with each progress, so AbortAtStep applies to each one anew.
  steps_ = 0;
  return std::make_unique<ScriptedProgress>(*this, steps_);
}

}  // namespace roz::test
