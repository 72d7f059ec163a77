// How the registers show their dialogs modally: the catalogue's class
// dialogs, the material editor and the record editors. The Qt side is
// app/ui/registers/; tests and the test tool script them.
#pragma once

#include "app/catalogue/catalogue_commands.h"

namespace app {

class TfrmAddMaterial;
class TfrmModRecord;

class RegisterDialogs : public CatalogueDialogs {
 public:
  virtual void ShowMaterial(TfrmAddMaterial& form) = 0;
  virtual void ShowRecord(TfrmModRecord& form) = 0;
};

}  // namespace app
