// TfrmModRecord: the tabbed record editor of a register, TfrmModCustomer
// and TfrmModLinker being its two configurations. One text per control of
// the configuration's field table, each written to the column of its name;
// records are inserted without FItemID (the table numbers them).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/registers/register_kind.h"
#include "platform/ui/prompts/prompts.h"

namespace app {

class TfrmModRecord {
 public:
  explicit TfrmModRecord(RegisterKind kind);

  // Set by the caller before showing.
  bool AddFlag = true;
  std::string EditID;
  std::string EditParentID;

  const RegisterConfig& Config() const { return config_; }
  std::string Caption;
  // The page in front and the control with the focus (a column name).
  int PageIndex = 0;
  std::string Focus;
  // The texts of the controls, by the configuration's field order.
  std::vector<std::string> Values;
  // The customer editor's fgroup list (empty for contacts).
  std::vector<std::string> GroupItems;

  const std::string& Value(std::string_view column) const;
  void SetValue(std::string_view column, std::string text);

  // First page to front, fname focused; the record loaded when editing;
  // the group list read.
  void FormShow();
  // Checks and stores; true when the editor closes. The required name is
  // an error box, an over-long text an information box; each brings the
  // field's page to front and focuses it. Engine errors pass on with
  // nothing written and the editor open.
  bool btnSaveClick(platform::Prompts& prompts);
  void btnExitClick() {}
  void LoadRecord();

  // The row the last save wrote.
  int64_t SavedID() const { return saved_id_; }
  bool Saved() const { return saved_; }

 private:
  bool Refuse(const RecordField& field);

  const RegisterConfig& config_;
  int64_t saved_id_ = 0;
  bool saved_ = false;
};

struct TfrmModCustomer : TfrmModRecord {
  TfrmModCustomer() : TfrmModRecord(RegisterKind::Customers) {}
  void LoadCustomer() { LoadRecord(); }
};

struct TfrmModLinker : TfrmModRecord {
  TfrmModLinker() : TfrmModRecord(RegisterKind::Contacts) {}
  void LoadLinker() { LoadRecord(); }
};

}  // namespace app
