// EnginePrompts: every question and message the engine's components put to
// the user, as one interface, and its headless default.
//
// Texts are UTF-8. The runtime holds one instance; the application installs
// its dialogs, tests a scripted one. A prompt runs under the session lock
// (a database component's open holds it), so an implementation must not
// start database work of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace roz {

// A running progress display (a repair copies table after table).
class EngineProgress {
 public:
  virtual ~EngineProgress() = default;
  // Shows the percentage; false when the user asked to abort.
  virtual bool Step(int32_t percent) = 0;
  virtual void Finish() = 0;
};

class EnginePrompts {
 public:
  virtual ~EnginePrompts() = default;

  // Asks for a database password; false when the user refused.
  virtual bool AskPassword(std::string_view caption, std::string& password) = 0;
  // A Yes/No question; true for Yes.
  virtual bool Confirm(std::string_view text) = 0;
  virtual void Inform(std::string_view text) = 0;
  virtual void Warn(std::string_view text) = 0;
  // The application's handler of an error that no caller catches.
  virtual void ReportError(std::string_view text) = 0;
  virtual std::unique_ptr<EngineProgress> StartProgress(std::string_view text) = 0;
};

// Without a user: no password, No to every question, messages ignored,
// errors written to standard error, progress never aborted.
class HeadlessPrompts final : public EnginePrompts {
 public:
  bool AskPassword(std::string_view caption, std::string& password) override;
  bool Confirm(std::string_view text) override;
  void Inform(std::string_view text) override;
  void Warn(std::string_view text) override;
  void ReportError(std::string_view text) override;
  std::unique_ptr<EngineProgress> StartProgress(std::string_view text) override;
};

}  // namespace roz
