// Prompts: the program's message boxes and file dialogs, and opening a file
// with the program the desktop associates with it.
//
// Message boxes are modal and captioned "岚丘科技"; their flags and answers
// keep the numbers the forms are written with: 0 OK only, 4 Yes/No; icons
// 16 error, 32 question, 48 warning, 64 information; 256 makes the second
// button (否) the default. Buttons read 是, 否 and 确定. The answer is 1 (OK),
// 6 (Yes) or 7 (No).
//
// Implementations: QtPrompts (platform/ui/qt/qt_prompts.h) and
// ScriptedPrompts (scripted_prompts.h) for tests and the test tool.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr std::string_view kPromptCaption = "岚丘科技";

inline constexpr int kMbOk = 0;
inline constexpr int kMbYesNo = 4;
inline constexpr int kMbIconError = 16;
inline constexpr int kMbIconQuestion = 32;
inline constexpr int kMbIconWarning = 48;
inline constexpr int kMbIconInformation = 64;
inline constexpr int kMbButtonsMask = 0x0F;
inline constexpr int kMbIconMask = 0xF0;
inline constexpr int kMbDefButton2 = 0x100;
inline constexpr int kMbDefButtonMask = 0xF00;

inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

inline constexpr std::string_view kButtonYes = "是";
inline constexpr std::string_view kButtonNo = "否";
inline constexpr std::string_view kButtonOk = "确定";

// A file dialog. The filter is written as the forms write it: pairs of a
// description and patterns, all separated by '|', patterns by ';'
// ("Excel文件（*.XLS）|*.XLS").
struct FileDialogRequest {
  std::string title;
  std::string filter;
  std::string folder;     // where the dialog starts
  std::string file_name;  // proposed name, may be empty
};

// One "description|patterns" pair of a filter.
struct FileFilterEntry {
  std::string description;
  std::vector<std::string> patterns;
};
std::vector<FileFilterEntry> ParseFileFilter(std::string_view filter);

class Prompts {
 public:
  virtual ~Prompts() = default;

  // Shows a modal box; returns kIdOk, kIdYes or kIdNo.
  virtual int MessageBox(std::string_view text, int flags) = 0;

  void Information(std::string_view text) { MessageBox(text, kMbIconInformation); }
  void Error(std::string_view text) { MessageBox(text, kMbIconError); }
  // A Yes/No question (flags 4); true when the answer is Yes.
  bool Confirm(std::string_view text) { return MessageBox(text, kMbYesNo) == kIdYes; }
  // A Yes/No question whose Yes throws data away (flags 4 + 256): 否 is the
  // default button, so a reflex Enter keeps the data.
  bool ConfirmDefaultNo(std::string_view text) { return MessageBox(text, kMbYesNo | kMbDefButton2) == kIdYes; }

  // The chosen file, or nothing when cancelled. The save dialog never asks
  // about overwriting an existing file: callers ask their own question.
  virtual std::optional<std::string> SaveFileName(const FileDialogRequest& request) = 0;
  virtual std::optional<std::string> OpenFileName(const FileDialogRequest& request) = 0;

  // Opens the file with its associated program; false when none could start.
  virtual bool OpenWithAssociatedProgram(const std::string& path) = 0;
};

}  // namespace platform
