// What the registers' probe commands share: dialogs that show nothing, the
// clock fixed from APP_PROBE_NOW ("yyyy-mm-dd hh:nn:ss") when it is set, and
// the row of a name.
#pragma once

#include <cstdlib>
#include <string>

#include "app/data/app_error.h"
#include "app/data/data_module.h"
#include "app/registers/register_clock.h"
#include "app/registers/register_dialogs.h"
#include "engine/datasets/query/query.h"
#include "platform/text/date_text.h"

namespace app_probe::registers_probe {

// The commands drive the forms themselves; nothing else is shown.
class NoDialogs : public app::RegisterDialogs {
 public:
  void ShowClass(app::TfrmAddClass&) override {}
  void ShowModel(app::TfrmAddModel&) override {}
  void ShowComposition(app::TfrmModelStructure&) override {}
  void ShowMaterial(app::TfrmAddMaterial&) override {}
  void ShowRecord(app::TfrmModRecord&) override {}
};

inline void FixClock() {
  const char* now = std::getenv("APP_PROBE_NOW");
  if (now == nullptr || *now == '\0') return;
  const platform::TDateTime fixed = platform::TextToDateTime(now);
  app::SetRegisterClock([fixed] { return fixed; });
}

struct NamedRow {
  std::string id;
  std::string parent;
};

// The row of that name: a class (FParentID 0) or an item; refused when none.
inline NamedRow FindNamed(const std::string& table, bool item, const std::string& name) {
  app::DataModule& data = app::frmData();
  roz::TABSQuery& query =
      data.Open(app::QueryRole::Q1,
                "select FItemID,FParentID from " + data.CheckTable(table) + " where FParentID" +
                    (item ? "<>" : "=") + "0 and FName=:name",
                {{"name", name}});
  query.MoveFirst();
  if (query.Eof()) {
    query.Close();
    throw app::AppError("no row named " + name + " in " + table);
  }
  NamedRow row{app::FieldText(query, "FItemID"), app::FieldText(query, "FParentID")};
  query.Close();
  return row;
}

}  // namespace app_probe::registers_probe
