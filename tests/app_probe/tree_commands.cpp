// The product tree of the main window and its delete command.
//
//   app-probe tree <db> [--standard <name>] [--delete class:<name>|model:<name>]
//     the start routine and the tree; with --delete that node is chosen and
//     sbdeleteClick runs (its question answered by --answer). Then the tree
//     in order: "class <FClassID> <name>", "  model <FClassID> <name>".
#include <iostream>
#include <optional>
#include <string>

#include "app/startup/sys_paras.h"
#include "tests/app_probe/app_probe.h"
#include "tests/app_probe/main_window_probe.h"

namespace app_probe {

namespace tree_commands {

int Tree(const Args& given) {
  Args args = given;
  const std::optional<std::string> standard = TakeOption(args, "--standard");
  const std::optional<std::string> remove = TakeOption(args, "--delete");
  if (args.size() != 1) throw UsageError();
  ProbeMainWindow window(args[0], standard);
  if (remove) {
    if (remove->rfind("class:", 0) == 0) {
      window.SelectClass(remove->substr(6));
    } else if (remove->rfind("model:", 0) == 0) {
      window.SelectModel(remove->substr(6));
    } else {
      throw UsageError();
    }
    window.Logic().sbdeleteClick();
  }
  window.Logic().tvproduct.ForEach([](platform::TreeNode& node) {
    const app::TBases* record = node.DataAs<app::TBases>();
    if (record == nullptr) return;
    std::cout << (record->ParentID == 0 ? "class " : "  model ") << record->ID << ' ' << record->Name << '\n';
  });
  return 0;
}

const ProbeCommand kTree("tree", "", "<db> [--standard <name>] [--delete class:<name>|model:<name>]", Tree);

}  // namespace tree_commands

}  // namespace app_probe
