// ScriptedPrompts: the engine's prompts answered from queues, with a record
// of every call, for tests and the probe.
//
// Password questions take the next queued answer (a nullopt refuses) and
// refuse when none is left; Yes/No questions take the next queued answer or
// else the default; progress steps abort from the step given on.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/datasets/prompts/engine_prompts.h"

namespace roz::test {

struct PromptCall {
  enum class Kind { Password, Confirm, Inform, Warn, Error, Progress, Step, Finish };
  Kind What;
  std::string Text;     // the caption, question or message
  int32_t Percent = 0;  // of a step
  bool operator==(const PromptCall&) const = default;
};

class ScriptedPrompts final : public EnginePrompts {
 public:
  std::deque<std::optional<std::string>> Passwords;
  std::deque<bool> Confirms;
  bool DefaultConfirm = false;
  // The first step answered "stop" (counting from 1); 0 never stops.
  int32_t AbortAtStep = 0;

  std::vector<PromptCall> Calls;
  // Told of each call as it is made.
  std::function<void(const PromptCall&)> OnCall;

  // The kinds of the recorded calls, in order.
  std::vector<PromptCall::Kind> Kinds() const;

  bool AskPassword(std::string_view caption, std::string& password) override;
  bool Confirm(std::string_view text) override;
  void Inform(std::string_view text) override;
  void Warn(std::string_view text) override;
  void ReportError(std::string_view text) override;
  std::unique_ptr<EngineProgress> StartProgress(std::string_view text) override;

  void Record(PromptCall call);

 private:
  int32_t steps_ = 0;
};

}  // namespace roz::test
