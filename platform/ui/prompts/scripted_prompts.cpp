/*
 * Every prompt becomes a Record in one list, while replies come from two queues: button ids for
 * message boxes and optional file names for dialogs. Replies have to be queued before the
 * prompting code runs, because a Yes/No question or a dialog that meets an empty queue throws. The
 * list keeps prompts of all four kinds in the order they came.
 */
#include "platform/ui/prompts/scripted_prompts.h"

namespace platform {

std::vector<std::string> ScriptedPrompts::Messages() const {
  std::vector<std::string> out;
  for (const Record& record : records_) {
    if (record.kind == Kind::Message) out.push_back(record.text);
  }
  return out;
}

// Puts the open result back to true as well, so the object is again as if newly made.
void ScriptedPrompts::Reset() {
  answers_.clear();
  file_names_.clear();
  records_.clear();
  open_result_ = true;
}

int ScriptedPrompts::MessageBox(std::string_view text, int flags) {
  Record record;
  record.kind = Kind::Message;
  record.text = std::string(text);
  record.caption = std::string(kPromptCaption);
  record.flags = flags;
  bool yes_no = (flags & kMbButtonsMask) == kMbYesNo;
  if (yes_no) {
    // Both throws come before the pop and the push, so a refused question leaves the queue
    // untouched and adds no record.
    if (answers_.empty()) throw ScriptError("no answer queued for the question: " + record.text);
    int answer = answers_.front();
    if (answer != kIdYes && answer != kIdNo) throw ScriptError("a Yes/No question answered with " + std::to_string(answer));
    answers_.pop_front();
    record.answer = answer;
  } else {
    // An OK box takes a queued OK if there is one, else needs none.
    if (!answers_.empty() && answers_.front() == kIdOk) answers_.pop_front();
    // A Yes or No at the front stays queued for the next question.
    record.answer = kIdOk;
  }
  records_.push_back(std::move(record));
  return records_.back().answer;
}

std::optional<std::string> ScriptedPrompts::NextFileName(Kind kind, const FileDialogRequest& request) {
  Record record;
  record.kind = kind;
  record.text = request.title;
  record.request = request;
  // Recorded before the queue is checked, so a dialog that throws still shows in Records().
  records_.push_back(record);
  if (file_names_.empty()) throw ScriptError("no file name queued for the dialog: " + request.title);
  // The queued entry may itself be nullopt, which is handed back as it is.
  std::optional<std::string> name = std::move(file_names_.front());
  file_names_.pop_front();
  return name;
}

std::optional<std::string> ScriptedPrompts::SaveFileName(const FileDialogRequest& request) {
  return NextFileName(Kind::SaveDialog, request);
}

std::optional<std::string> ScriptedPrompts::OpenFileName(const FileDialogRequest& request) {
  return NextFileName(Kind::OpenDialog, request);
}

bool ScriptedPrompts::OpenWithAssociatedProgram(const std::string& path) {
  Record record;
  record.kind = Kind::OpenFile;
  record.text = path;
  records_.push_back(std::move(record));
  return open_result_;
}

}  // namespace platform
