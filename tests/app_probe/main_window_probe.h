// The main window's logic for probe commands: the start routine on a file,
// the standard switched through cbstandardChange, the tree loaded, and
// nodes chosen by name as a click in the tree would.
#pragma once

#include <optional>
#include <string>

#include "app/main/main_window_logic.h"
#include "tests/app_probe/app_probe.h"

namespace app_probe {

class ProbeMainWindow {
 public:
  // The start routine on `db`, the standards and the tree; then the
  // standard of that name chosen in the list when given (AppError when the
  // list has no such name).
  ProbeMainWindow(const std::string& db, const std::optional<std::string>& standard);

  app::MainWindowLogic& Logic() { return logic_; }
  app::DataModule& Data() { return engine_.Data(); }

  // Chooses the model (a model node of that name) or class; AppError when
  // there is none. Runs tvproductChange; a model whose grid cannot be
  // loaded shows its box and raises AppError.
  void SelectModel(const std::string& name);
  void SelectClass(const std::string& name);

 private:
  void Select(const std::string& name, bool model);

  ProbeEngine engine_;
  app::MainWindowLogic logic_;
};

// Takes "<option> <value>" out of the arguments (UsageError when the value
// is missing or the option repeats).
std::optional<std::string> TakeOption(Args& args, const std::string& option);
bool TakeFlag(Args& args, const std::string& flag);

}  // namespace app_probe
