// The headless prompts.
#include "engine/datasets/prompts/engine_prompts.h"

#include <iostream>

namespace roz {

namespace {

// Gives the answers for a run without a user: refusals to questions, silence for notices, standard
// error for failures. AskPassword leaves the caller's string untouched, and StartProgress hands
// out a SilentProgress whose Step ignores the percentage.
class SilentProgress final : public EngineProgress {
 public:
  bool Step(int32_t) override { return true; }
  void Finish() override {}
};

}  // namespace

bool HeadlessPrompts::AskPassword(std::string_view, std::string&) { return false; }
bool HeadlessPrompts::Confirm(std::string_view) { return false; }
void HeadlessPrompts::Inform(std::string_view) {}
void HeadlessPrompts::Warn(std::string_view) {}
void HeadlessPrompts::ReportError(std::string_view text) { std::cerr << text << std::endl; }
std::unique_ptr<EngineProgress> HeadlessPrompts::StartProgress(std::string_view) {
  return std::make_unique<SilentProgress>();
}

}  // namespace roz
