// The class dialogs: one form that adds or renames a class row (FParentID 0)
// of one of four tables, chosen from a fixed table; and TfrmAddModel, which
// adds or edits a cable model and can move it to another class. Both write
// one row with bound values inside one transaction and report SavedFlag.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/prompts/prompts.h"
#include "platform/ui/tree/tree_model.h"

namespace app {

enum class ClassKind { Cable, Material, Customer, Contact };

// One row of the family's fixed table; these names never come from data.
struct ClassDialogKind {
  ClassKind kind;
  const char* form;       // TfrmAddClass ...
  const char* caption;    // "电缆分类" ...
  const char* table;      // lxproductclass ...
  const char* id_column;  // FClassID or FItemID
};

const ClassDialogKind& ClassDialogRow(ClassKind kind);

// Which control takes the focus after a refusal.
enum class DialogFocus { None, Name, Tree };

class TfrmAddClass {
 public:
  explicit TfrmAddClass(ClassKind kind = ClassKind::Cable);

  // Set by the caller before showing, read afterwards.
  bool SavedFlag = false;
  bool AddFlag = true;
  std::string EditID;
  std::string EditName;

  std::string edClass;  // the edit box's text
  std::string Caption;
  DialogFocus Focus = DialogFocus::None;

  const ClassDialogKind& Kind() const { return kind_; }

  void FormCreate();
  void FormShow();
  // Validates and stores; true when the dialog closes. A refusal is an
  // information box, sets Focus and keeps the dialog open; an engine error
  // passes on with nothing written and SavedFlag unchanged.
  bool btnYESClick(platform::Prompts& prompts);
  void btnNOClick() {}

  // The identifier and FIndex of the row written by the last save.
  int64_t SavedID() const { return saved_id_; }
  int64_t SavedIndex() const { return saved_index_; }

 private:
  const ClassDialogKind& kind_;
  int64_t saved_id_ = 0;
  int64_t saved_index_ = 0;
};

struct TfrmAddMaterialClass : TfrmAddClass {
  TfrmAddMaterialClass() : TfrmAddClass(ClassKind::Material) {}
};
struct TfrmAddCustomerClass : TfrmAddClass {
  TfrmAddCustomerClass() : TfrmAddClass(ClassKind::Customer) {}
};
struct TfrmAddLinkerClass : TfrmAddClass {
  TfrmAddLinkerClass() : TfrmAddClass(ClassKind::Contact) {}
};

class TfrmAddModel {
 public:
  static constexpr std::string_view kCaption = "电缆型号";
  // The help label, one entry a line.
  static constexpr std::string_view kHelpLines[] = {
      "请在上面输入电缆型号，", "并在右边选择该型号的所述电缆分类。", "",
      "在编辑电缆型号时候，",   "您可以重新选择电缆分类，",           "将该电缆型号归属到别的电缆分类中。"};

  bool SavedFlag = false;
  bool AddFlag = true;
  std::string EditID;
  std::string EditName;
  std::string EditParentID;

  std::string edModel;
  std::string Caption{kCaption};
  platform::TreeModel tvproduct;  // cable classes only
  DialogFocus Focus = DialogFocus::None;

  void FormShow();
  bool btnYESClick(platform::Prompts& prompts);
  void btnNOClick() {}

  int64_t SavedID() const { return saved_id_; }
  int64_t SavedIndex() const { return saved_index_; }

 private:
  int64_t saved_id_ = 0;
  int64_t saved_index_ = 0;
};

}  // namespace app
