// TfrmAddGuige: the dialog that adds a specification to a model, or copies
// one with its costs and norms under a new text, in the current standard's
// consumption table (SysParas.ConsumeTable).
//
// The caller sets ClassID (the model's id), ModelName, SourceModelID ("0"
// to add, else the FModelID to copy) and SourceGuige, then shows the dialog
// (FormShow) and reads SavedFlag after it closes. The view shows Caption()
// and edits edGuige; btnYESClick tells it whether to close or to put the
// focus back on the edit.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
class Prompts;
}  // namespace platform

namespace app {

class DataModule;

class TfrmAddGuige {
 public:
  static constexpr const char* kLabel = "规格:";
  static constexpr const char* kMissingText = "必须输入【规格】！";
  static constexpr const char* kTextInUse = "【规格】已经使用，请重新输入！";
  static constexpr const char* kSourceGone = "要复制的规格已不存在，没有保存。";

  // Both borrowed; FormCreate runs here.
  TfrmAddGuige(DataModule& data, platform::Prompts& prompts);

  std::string ClassID;
  std::string ModelName;
  std::string SourceModelID = "0";
  std::string SourceGuige;
  bool SavedFlag = false;
  std::string edGuige;  // the edit's text

  // SavedFlag := false.
  void FormCreate();
  // The caption "新增规格  型号:"/"复制规格  型号:" + ModelName and the
  // edit's start text (empty, or SourceGuige to copy).
  void FormShow();
  // Stores the row: true when the dialog closes (SavedFlag set). False
  // keeps it open with the focus on the edit: an empty or used text, or an
  // error, each shown in its box; nothing is stored then.
  bool btnYESClick();
  // Closes; SavedFlag stays as it is.
  void btnNOClick() {}

  const std::string& Caption() const { return caption_; }
  bool CopyMode() const { return SourceModelID != "0"; }
  // FModelID and FIndex of the row stored (0 before a save): the caller
  // may select it after reloading the grid.
  int32_t NewModelID() const { return new_model_id_; }
  int32_t NewIndex() const { return new_index_; }

 private:
  bool TextInUse(const std::string& table, int32_t model, const std::string& text);
  void Save(const std::string& text);

  DataModule& data_;
  platform::Prompts& prompts_;
  std::string caption_;
  int32_t new_model_id_ = 0;
  int32_t new_index_ = 0;
};

}  // namespace app
