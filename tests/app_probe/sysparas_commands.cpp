// The system parameters after the start routine.
//
//   app-probe sysparas <db>
//     runs the start routine on the file (made when missing) and prints
//     the 18 fields as <Field>=<value> in declaration order (AppDir with
//     the program's folder as "$BIN/"), then panel1=<width>: the width of
//     the user name's status panel, 8 per byte of the name in the engine
//     code page, plus 10.
#include <iostream>
#include <string>

#include "app/startup/sys_paras.h"
#include "platform/text/code_page.h"
#include "tests/app_probe/app_probe.h"

namespace app_probe {

namespace sysparas_commands {

int SysParasCommand(const Args& args) {
  if (args.size() != 1) throw UsageError();
  ProbeEngine engine;
  engine.Start(args[0]);
  const app::TSysParas& p = app::SysParas;
  const std::pair<const char*, std::string> fields[] = {
      {"UserName", p.UserName},
      {"FullTitle", p.FullTitle},
      {"ProductTitle", p.ProductTitle},
      {"EnglishTitle", p.EnglishTitle},
      {"VersionText", p.VersionText},
      {"AppDir", ShownPath(p.AppDir)},
      {"PasswordDigest", p.PasswordDigest},
      {"PriceFormat", p.PriceFormat},
      {"StandardID", p.StandardID},
      {"ConsumeTable", p.ConsumeTable},
      {"StandardName", p.StandardName},
      {"ShowMaterialPrice", p.ShowMaterialPrice},
      {"ShowExtraCost", p.ShowExtraCost},
      {"ShowDetailCost", p.ShowDetailCost},
      {"ShowStructureCost", p.ShowStructureCost},
      {"AllowNormEdit", p.AllowNormEdit},
      {"FillEmptyRows", p.FillEmptyRows},
      {"DownloadGif", p.DownloadGif},
  };
  for (const auto& [name, value] : fields) std::cout << name << '=' << value << '\n';
  std::cout << "panel1=" << platform::Utf8ToEngine(p.UserName).size() * 8 + 10 << '\n';
  return 0;
}

const ProbeCommand kSysParas("sysparas", "", "<db>", SysParasCommand);

}  // namespace sysparas_commands

}  // namespace app_probe
