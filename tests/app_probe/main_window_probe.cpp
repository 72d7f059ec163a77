/*
 * Drives the main window's logic by node and list names in place of mouse clicks. The constructor
 * starts the engine on the database before the logic reads the standards and the tree from it, and
 * later selections search that loaded tree. A name that is not found ends in an AppError. The two
 * argument helpers shorten the caller's Args in place, so a command can take its options out first
 * and then count what is left as positional arguments.
 */
#include "tests/app_probe/main_window_probe.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "app/data/app_error.h"

namespace app_probe {

ProbeMainWindow::ProbeMainWindow(const std::string& db, const std::optional<std::string>& standard)
    : logic_(ProbePrompts()) {
  engine_.Start(db);
  logic_.LoadStandards();
  logic_.LoadTree();
  if (standard) {
    // The list offers only the shown standards.
    const std::vector<std::string>& names = logic_.Standards();
    if (std::find(names.begin(), names.end(), *standard) == names.end()) {
      throw app::AppError("没有名为【" + *standard + "】的标准。");
    }
    logic_.cbstandardChange(*standard);
  }
}

void ProbeMainWindow::Select(const std::string& name, bool model) {
  // Classes and models sit in one tree and may share a name, so the parent decides: a record with
  // ParentID 0 is a class, any other a model. Nodes without a record are passed over.
  platform::TreeNode* node = logic_.tvproduct.Find([&](const platform::TreeNode& candidate) {
    const app::TBases* record = candidate.DataAs<app::TBases>();
    return record != nullptr && record->Name == name && (record->ParentID != 0) == model;
  });
  if (node == nullptr) {
    throw app::AppError("没有名为【" + name + (model ? "】的电缆型号。" : "】的电缆分类。"));
  }
  logic_.tvproduct.Select(node);
}

void ProbeMainWindow::SelectModel(const std::string& name) {
  Select(name, true);
  // A model's grid has at least its eleven fixed columns; the window shows
  // an empty grid when the load failed.
  if (logic_.advgrid.ColCount() < 11) throw app::AppError("型号【" + name + "】的规格表格没有打开。");
}
void ProbeMainWindow::SelectClass(const std::string& name) { Select(name, false); }

std::optional<std::string> TakeOption(Args& args, const std::string& option) {
  std::optional<std::string> value;
  // After an erase the index stays put, because the next argument has moved into its place. From
  // {"a", "--page", "1", "b"} this returns "1" and leaves {"a", "b"}.
  for (size_t i = 0; i < args.size();) {
    if (args[i] != option) {
      ++i;
      continue;
    }
    if (i + 1 >= args.size() || value) throw UsageError();
    value = args[i + 1];
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
  }
  return value;
}

bool TakeFlag(Args& args, const std::string& flag) {
  bool found = false;
  for (size_t i = 0; i < args.size();) {
    if (args[i] != flag) {
      ++i;
      continue;
    }
    if (found) throw UsageError();
    found = true;
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return found;
}

}  // namespace app_probe
