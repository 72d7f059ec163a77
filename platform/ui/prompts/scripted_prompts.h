// ScriptedPrompts: records every prompt and answers from a queue, for tests
// and the program's test tool. A box with only an OK button needs no answer;
// a question or a file dialog with nothing queued throws ScriptError, so a
// test never passes on an answer it did not mean to give.
#pragma once

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/prompts/prompts.h"

namespace platform {

class ScriptError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class ScriptedPrompts : public Prompts {
 public:
  enum class Kind { Message, SaveDialog, OpenDialog, OpenFile };

  struct Record {
    Kind kind = Kind::Message;
    std::string text;       // message text, dialog title or opened path
    std::string caption;    // the box caption (messages)
    int flags = 0;          // messages
    FileDialogRequest request;  // dialogs
    int answer = 0;         // messages: the button given
  };

  // Answers, taken in order.
  void QueueAnswer(int id) { answers_.push_back(id); }
  void QueueFileName(std::optional<std::string> name) { file_names_.push_back(std::move(name)); }
  // What OpenWithAssociatedProgram reports (true by default).
  void SetOpenResult(bool ok) { open_result_ = ok; }

  const std::vector<Record>& Records() const { return records_; }
  // The texts of the message boxes shown, in order.
  std::vector<std::string> Messages() const;
  bool AllAnswersUsed() const { return answers_.empty() && file_names_.empty(); }
  void Reset();

  int MessageBox(std::string_view text, int flags) override;
  std::optional<std::string> SaveFileName(const FileDialogRequest& request) override;
  std::optional<std::string> OpenFileName(const FileDialogRequest& request) override;
  bool OpenWithAssociatedProgram(const std::string& path) override;

 private:
  std::optional<std::string> NextFileName(Kind kind, const FileDialogRequest& request);

  std::deque<int> answers_;
  std::deque<std::optional<std::string>> file_names_;
  std::vector<Record> records_;
  bool open_result_ = true;
};

}  // namespace platform
