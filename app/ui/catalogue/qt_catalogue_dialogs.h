// QtCatalogueDialogs: the catalogue's dialogs shown modally over a parent
// window; the main window and the registers pass it to the functions of
// app/catalogue/catalogue_commands.h.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/catalogue/catalogue_commands.h"
#include "platform/ui/prompts/prompts.h"

namespace app {

class QtCatalogueDialogs : public CatalogueDialogs {
 public:
  // `prompts` outlives this object.
  QtCatalogueDialogs(QWidget* parent, platform::Prompts& prompts) : parent_(parent), prompts_(prompts) {}

  void ShowClass(TfrmAddClass& form) override;
  void ShowModel(TfrmAddModel& form) override;
  void ShowComposition(TfrmModelStructure& form) override;

 private:
  QPointer<QWidget> parent_;
  platform::Prompts& prompts_;
};

}  // namespace app
