// The import form for `app-probe grab import`: the window for a model,
// with a sheet loaded when a file is given (import_commands.cpp).
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>

namespace app_probe {

struct ImportGrabOptions {
  std::optional<std::string> model;  // a model's name (required)
  std::optional<std::string> file;
  std::optional<std::string> sheet;  // the first sheet when not given
};

std::unique_ptr<QWidget> MakeImportWindow(const ImportGrabOptions& options);

}  // namespace app_probe
