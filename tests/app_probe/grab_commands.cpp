// Pictures of the program's forms, to look at their layout.
//
//   app-probe grab <form> <out.png> [--data-dir <folder>] [--size <w>x<h>]
//     runs the start routine on <folder>/lxtav (a fresh temporary folder,
//     removed afterwards, when none is given), builds the form with its real
//     view offscreen at the size (windows 1280x800 by default, dialogs their
//     own size), renders it and saves the PNG; prints
//     "grabbed <form> <w>x<h> <out.png>". Forms open without a login.
//     Options of the form itself follow the same way (grab_forms.h).
//   Forms: main, and the specification dialogs add-spec, copy-spec, replace,
//   batch-change (over a model "YJV22-8.7/15kV"; copy-spec from "3×2.5+1×1.5");
//   other areas register theirs (grab_forms.h).
//   app-probe grab main <out.png> [...] --model <model> [--row <n>]
//     the main window with that model chosen in the tree and, with --row,
//     that grid row clicked (its cost in the panels).
//   app-probe grab <form> <out.png> [...] --check <findings.txt>
//     also checks the shown window and its picture (blank, off its screen,
//     cut captions: tests/e2e/screen_check); the findings are printed and
//     added to <findings.txt> as "<form>: <finding>", and the exit code is 1
//     when there are any.
//   app-probe grab --list
//     prints the form names, one a line.
#include <stdlib.h>

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/data/app_error.h"
#include "app/data/data_module.h"
#include "app/dialogs/add_guige.h"
#include "app/dialogs/batch_change.h"
#include "app/dialogs/replace_choice.h"
#include "app/startup/data_location.h"
#include "app/ui/common/error_report.h"
#include "app/ui/dialogs/spec_dialogs.h"
#include "app/ui/main/main_window.h"
#include "tests/app_probe/app_probe.h"
#include "tests/app_probe/grab_forms.h"
#include "tests/e2e/screen_check/screen_check.h"

namespace app_probe {

namespace grab_commands {

// What the main window shows when grabbed: a model chosen, a row clicked.
struct MainOptions {
  std::optional<std::string> model;
  std::optional<int64_t> row;
};

// A specification dialog over a logic object that lives as long as it.
template <typename View, typename Logic>
std::unique_ptr<QWidget> SpecDialog(std::unique_ptr<Logic> logic) {
  struct Owned : View {
    explicit Owned(std::unique_ptr<Logic> owned) : View(*owned), logic(std::move(owned)) {}
    std::unique_ptr<Logic> logic;
  };
  return std::make_unique<Owned>(std::move(logic));
}

std::unique_ptr<app::TfrmAddGuige> AddGuige(const char* source, const char* text) {
  auto logic = std::make_unique<app::TfrmAddGuige>(app::frmData(), ProbePrompts());
  logic->ClassID = "10";
  logic->ModelName = "YJV22-8.7/15kV";
  logic->SourceModelID = source;
  logic->SourceGuige = text;
  return logic;
}

struct Form {
  std::string name;
  bool window;  // a window takes the requested size; a dialog keeps its own
  MakeForm make;
};

void ChooseModel(app::TfrmMain& window, const MainOptions& options) {
  if (!options.model) return;
  app::MainForm& form = window.Form();
  platform::TreeNode* node = form.tvproduct.Find([&](const platform::TreeNode& candidate) {
    const app::TBases* record = candidate.DataAs<app::TBases>();
    return record != nullptr && record->ParentID != 0 && record->Name == *options.model;
  });
  if (node == nullptr) throw app::AppError("没有名为【" + *options.model + "】的电缆型号。");
  if (form.TreeButtonCaption() == app::MainWindowLogic::kExpandCaption) form.sbtvceClick();
  form.tvproduct.Select(node);
  if (!options.row) return;
  platform::GridModel& grid = form.advgrid;
  if (*options.row < 1 || *options.row > grid.LastDataRow()) throw UsageError();
  const int row = static_cast<int>(*options.row);
  grid.SetCurrent(4, row);
  grid.Click(4, row);
}

// The main window's options: --model once, --row once and only with --model.
MainOptions ParseMainOptions(const Args& args) {
  MainOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--model" && i + 1 < args.size() && !options.model) {
      options.model = args[++i];
    } else if (args[i] == "--row" && i + 1 < args.size() && !options.row) {
      options.row = ParseInteger(args[++i]);
    } else {
      throw UsageError();
    }
  }
  if (options.row && !options.model) throw UsageError();
  return options;
}

// A form that takes no options of its own.
MakeForm Plain(std::function<std::unique_ptr<QWidget>()> make) {
  return [make = std::move(make)](const Args& options) {
    if (!options.empty()) throw UsageError();
    return make();
  };
}

// The forms in name order.
std::vector<Form>& Forms() {
  static std::vector<Form> forms = {
      {"add-spec", false, Plain([] { return SpecDialog<app::AddSpecDialog>(AddGuige("0", "")); })},
      {"batch-change", false,
       Plain([] { return SpecDialog<app::BatchChangeDialog>(std::make_unique<app::TfrmPiliang>(ProbePrompts())); })},
      {"copy-spec", false, Plain([] { return SpecDialog<app::AddSpecDialog>(AddGuige("1", "3×2.5+1×1.5")); })},
      {"main", true,
       [](const Args& args) {
         const MainOptions options = ParseMainOptions(args);
         auto window = std::make_unique<app::TfrmMain>(ProbePrompts());
         window->FormShow();
         ChooseModel(*window, options);
         return std::unique_ptr<QWidget>(std::move(window));
       }},
      {"replace", false, Plain([] { return SpecDialog<app::ReplaceDialog>(std::make_unique<app::TfrmTihuan>()); })},
  };
  return forms;
}

std::optional<QSize> ParseSize(const std::string& text) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return std::nullopt;
  try {
    const int64_t w = ParseInteger(text.substr(0, x));
    const int64_t h = ParseInteger(text.substr(x + 1));
    if (w < 1 || h < 1 || w > 10000 || h > 10000) return std::nullopt;
    return QSize(static_cast<int>(w), static_cast<int>(h));
  } catch (const UsageError&) {
    return std::nullopt;
  }
}

// A folder made for this run and removed after it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "app-probe-grab-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path_ = name;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Puts the program's default error prompts back.
struct ErrorPromptsScope {
  ErrorPromptsScope() { app::SetErrorPrompts(&ProbePrompts()); }
  ~ErrorPromptsScope() { app::SetErrorPrompts(nullptr); }
  ErrorPromptsScope(const ErrorPromptsScope&) = delete;
  ErrorPromptsScope& operator=(const ErrorPromptsScope&) = delete;
};

int GrabCommand(const Args& args) {
  if (args.size() == 1 && args[0] == "--list") {
    for (const Form& form : Forms()) std::cout << form.name << '\n';
    return 0;
  }
  if (args.size() < 2) throw UsageError();
  const Form* form = nullptr;
  for (const Form& candidate : Forms()) {
    if (args[0] == candidate.name) form = &candidate;
  }
  if (form == nullptr) throw UsageError();
  const std::string out = args[1];
  std::string data_dir;
  std::optional<std::string> check;
  std::optional<QSize> size;
  Args options;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--data-dir" && i + 1 < args.size() && !args[i + 1].empty()) {
      data_dir = args[++i];
    } else if (args[i] == "--check" && i + 1 < args.size() && !args[i + 1].empty() && !check) {
      check = args[++i];
    } else if (args[i] == "--size" && i + 1 < args.size()) {
      size = ParseSize(args[++i]);
      if (!size) throw UsageError();
    } else {
      options.push_back(args[i]);
    }
  }

  static int argc = 1;
  static char name[] = "app-probe";
  static char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  std::optional<ScratchFolder> scratch;
  if (data_dir.empty()) data_dir = scratch.emplace().Path();
  app::SetDataFolder(data_dir);
  ErrorPromptsScope errors;
  ProbeEngine engine;

  std::unique_ptr<QWidget> widget = form->make(options);
  if (form->window) widget->resize(size.value_or(QSize(1280, 800)));
  else if (size) widget->resize(*size);
  widget->show();
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  const QPixmap picture = widget->grab();
  if (!picture.save(QString::fromStdString(out), "PNG")) throw std::runtime_error("cannot write " + out);
  std::cout << "grabbed " << form->name << ' ' << picture.width() << 'x' << picture.height() << ' ' << out << '\n';
  int status = 0;
  if (check) {
    const screen_check::Findings findings =
        screen_check::Check(*widget, picture.toImage(), widget->screen()->geometry());
    const std::string lines = screen_check::Describe(findings);
    // The file gathers the findings of many forms: each line names its form.
    std::ofstream file(*check, std::ios::app);
    std::istringstream each(lines);
    for (std::string line; std::getline(each, line);) file << form->name << ": " << line << '\n';
    if (!file.flush()) throw std::runtime_error("cannot write " + *check);
    std::cout << lines;
    if (!findings.ok()) status = 1;
  }
  widget.reset();
  return status;
}

const ProbeCommand kGrab(
    "grab", "", "<form> <out.png> [--data-dir <folder>] [--size <w>x<h>] [--check <findings.txt>] [--model <model> [--row <n>]] | --list",
    GrabCommand);

}  // namespace grab_commands

GrabForm::GrabForm(const char* name, bool window, MakeForm make) {
  std::vector<grab_commands::Form>& forms = grab_commands::Forms();
  grab_commands::Form form{name, window, std::move(make)};
  auto at = std::lower_bound(forms.begin(), forms.end(), form.name,
                             [](const grab_commands::Form& a, const std::string& b) { return a.name < b; });
  forms.insert(at, std::move(form));
}

std::map<std::string, std::string> TakeOptions(const Args& options, std::initializer_list<std::string> names) {
  std::map<std::string, std::string> values;
  for (size_t i = 0; i < options.size(); i += 2) {
    if (i + 1 >= options.size() || std::find(names.begin(), names.end(), options[i]) == names.end()) {
      throw UsageError();
    }
    values[options[i]] = options[i + 1];
  }
  return values;
}

}  // namespace app_probe
