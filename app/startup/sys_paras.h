// The records the whole program shares: the system parameters SysParas,
// the record on every tree node (TBases) and an export request (TSAVEGRID).
// All texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// Switches hold "1" (on) or "0" (off); only "1" counts as on.
struct TSysParas {
  std::string UserName;
  std::string FullTitle;
  std::string ProductTitle;
  std::string EnglishTitle;
  std::string VersionText;
  std::string AppDir;  // the program's folder, with a trailing "/"
  std::string PasswordDigest;
  std::string PriceFormat;
  std::string StandardID;
  std::string ConsumeTable;
  std::string StandardName;
  std::string ShowMaterialPrice;
  std::string ShowExtraCost;
  std::string ShowDetailCost;
  std::string ShowStructureCost;
  std::string AllowNormEdit;
  std::string FillEmptyRows;
  std::string DownloadGif;
};

extern TSysParas SysParas;

// True when the switch text is "1".
inline bool SwitchOn(const std::string& value) { return value == "1"; }

struct TBases {
  int32_t ID = 0;
  int32_t ParentID = 0;
  std::string Name;
  std::string TableName;
};

struct TSAVEGRID {
  std::string FileName;  // empty: a dialog asks
  std::string SheetName;
};

}  // namespace app
