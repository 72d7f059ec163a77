// TfrmRegister: the customer and contact registers (TfrmCustomer and
// TfrmLinker are its two configurations). A tree of classes, a grid of the
// shown records of the selected class, class commands through the
// catalogue's class dialogs, records through the tabbed editor.
#pragma once

#include <string>

#include "app/helpers/grid_export.h"
#include "app/registers/register_dialogs.h"
#include "app/registers/register_kind.h"
#include "platform/ui/grid/grid_model.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/tree/tree_model.h"

namespace app {

class TfrmRegister {
 public:
  static constexpr int kIdCol = 1;
  static constexpr int kNameCol = 3;
  static constexpr int kNumberWidth = 30;  // the row numbers

  // `dialogs` and `prompts` outlive the form.
  TfrmRegister(RegisterKind kind, RegisterDialogs& dialogs, platform::Prompts& prompts);
  TfrmRegister(const TfrmRegister&) = delete;
  TfrmRegister& operator=(const TfrmRegister&) = delete;

  const RegisterConfig& Config() const { return config_; }

  platform::TreeModel tree;  // tvcustomer / tvlinker
  platform::GridModel advgrid;

  // Every handler reports an engine error in an error box.
  void FormShow();
  void treeChange();
  void sbaddclassClick();
  void sbeditClick();
  void sbdeleteClick();
  void sbAddRecordClick();
  void advgridDblClick();
  void sbdeleteRecordClick();
  ExportResult sbexcelClick(const std::string& file = {});
  bool Exporting() const { return exporting_; }

 private:
  const TBases* SelectedClass() const;
  void ShowEditor(bool add, const std::string& id);

  const RegisterConfig& config_;
  RegisterDialogs& dialogs_;
  platform::Prompts& prompts_;
  bool exporting_ = false;
};

struct TfrmCustomer : TfrmRegister {
  TfrmCustomer(RegisterDialogs& dialogs, platform::Prompts& prompts)
      : TfrmRegister(RegisterKind::Customers, dialogs, prompts) {}
  platform::TreeModel& tvcustomer() { return tree; }
  void tvcustomerChange() { treeChange(); }
  void sbAddGuigeClick() { sbAddRecordClick(); }
  void sbdeleteGuigeClick() { sbdeleteRecordClick(); }
};

struct TfrmLinker : TfrmRegister {
  TfrmLinker(RegisterDialogs& dialogs, platform::Prompts& prompts)
      : TfrmRegister(RegisterKind::Contacts, dialogs, prompts) {}
  platform::TreeModel& tvlinker() { return tree; }
  void tvlinkerChange() { treeChange(); }
  void sbAddLinkerClick() { sbAddRecordClick(); }
  void sbdeleteLinkerClick() { sbdeleteRecordClick(); }
};

}  // namespace app
