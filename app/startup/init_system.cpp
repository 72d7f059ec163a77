#include "app/startup/init_system.h"

#include <filesystem>
#include <string>

#include "app/data/app_error.h"
#include "app/data/consume_tables.h"
#include "app/data/data_module.h"
#include "app/schema/upgrade.h"
#include "app/startup/data_location.h"
#include "app/startup/database_creation.h"
#include "app/startup/database_at_start.h"
#include "app/startup/database_hold.h"
#include "app/startup/sys_paras.h"
#include "engine/datasets/query/query.h"

namespace app {

namespace init_system {

constexpr const char* kFullTitle = "岚丘科技 - 电缆报价系统";
constexpr const char* kProductTitle = "岚丘电缆报价系统";
constexpr const char* kEnglishTitle = "VORNA SMART QUOTATION";
constexpr const char* kVersionText = "ZEM V7.0";

// The pisysparameter keys and the fields they fill.
struct Key {
  const char* Name;
  std::string TSysParas::*Field;
};
constexpr Key kKeys[] = {
    {"用户名", &TSysParas::UserName},
    {"密码", &TSysParas::PasswordDigest},
    {"小数位数", &TSysParas::PriceFormat},
    {"是否显示材料单价", &TSysParas::ShowMaterialPrice},
    {"是否显示追加成本", &TSysParas::ShowExtraCost},
    {"是否显示明细成本", &TSysParas::ShowDetailCost},
    {"是否显示结构成本", &TSysParas::ShowStructureCost},
    {"是否允许更改产品的消耗定额", &TSysParas::AllowNormEdit},
    {"是否空表格补齐打印", &TSysParas::FillEmptyRows},
    {"是否下载GIF文件", &TSysParas::DownloadGif},
};

// The first row's FItemID and FName of the select; false when it has none.
bool FirstStandard(DataModule& data, const char* select, std::string& id, std::string& name) {
  roz::TABSQuery& query = data.Open(QueryRole::Q2, select);
  const bool found = !query.Eof();
  if (found) {
    id = FieldText(query, "FItemID");
    name = FieldText(query, "FName");
  }
  query.Close();
  return found;
}

}  // namespace init_system

void LoadSysParas() {
  using namespace init_system;
  DataModule& data = frmData();
  for (const Key& key : kKeys) SysParas.*key.Field = std::string();
  roz::TABSQuery& query = data.Open(QueryRole::Q2, "select * from pisysparameter where fhide=0 order by findex asc ");
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
    const std::string name = FieldText(query, "fname");
    for (const Key& key : kKeys) {
      if (name == key.Name) SysParas.*key.Field = FieldText(query, "fparameter");
    }
  }
  query.Close();
  SysParas.FullTitle = kFullTitle;
  SysParas.ProductTitle = kProductTitle;
  SysParas.EnglishTitle = kEnglishTitle;
  SysParas.VersionText = kVersionText;

  // The default standard; without a usable one, the first standard the
  // standards list offers, else standard 1, so that a consumption table is
  // always chosen.
  std::string id;
  std::string name;
  if (!FirstStandard(data, "select * from lxstandard where fhide=0 and FDefault=1 and FItemID>=1 and FItemID<=5 ",
                     id, name) &&
      !FirstStandard(data,
                     "select * from lxstandard where FHide=0 and FName is not null and FItemID>=1 and FItemID<=5 "
                     "order by FItemID asc",
                     id, name)) {
    id = "1";
    name.clear();
    FirstStandard(data, "select * from lxstandard where FItemID=1", id, name);
  }
  SysParas.StandardID = id;
  SysParas.StandardName = name;
  SysParas.ConsumeTable = ConsumeTableName(std::stoi(id));
}

void InitSystemOn(const std::string& database_file) {
  SysParas.AppDir = ProgramFolder();
  DataModule& data = frmData();
  data.Disconnect();
  // Before anything reads the file: held by no other program, writable.
  std::string refusal = CheckDatabaseAtStart(database_file);
  if (!refusal.empty()) throw StartRefused(refusal);
  // Only a missing file is made; one that exists but cannot be opened is
  // reported by the open below and left as it is. One that another program
  // made meanwhile is checked as any other.
  if (!std::filesystem::exists(database_file) && !CreateDatabaseAtStart(data, database_file)) {
    refusal = CheckDatabaseAtStart(database_file);
    if (!refusal.empty()) throw StartRefused(refusal);
  }
  try {
    data.Connect(database_file);
    // A new file is held from here; a repair at the open may have put a
    // new file under the name, which the hold moves to.
    if (HoldDatabaseFile(database_file) == HoldOutcome::HeldElsewhere) {
      data.Disconnect();
      throw StartRefused(DatabaseInUseText(database_file));
    }
    UpgradeDatabase();
    LoadSysParas();
  } catch (const std::exception& error) {
    const std::string damaged = DamagedDatabaseText(error, database_file);
    if (damaged.empty()) throw;
    data.Disconnect();
    throw AppError(damaged);
  }
}

void InitSystem() {
  std::filesystem::create_directories(DataFolder());
  InitSystemOn(DatabaseFile());
}

}  // namespace app
