// The materials register, its editor and the price-change log driven from
// the command line.
//
//   app-probe materials price <db> <material name> <typed text>
//     the grid's price edit on that row as the view commits it; prints
//     "accepted" or "refused", "price <FPrice>", then the log.
//   app-probe materials save <db> <class name> [--edit <material name>]
//     [--name <t>] [--allname <t>] [--engname <t>] [--midu <t>] [--unit <t>]
//     [--price <t>] [--memo <t>]
//     TfrmAddMaterial with those entries; "saved <FItemID> <FIndex>" or
//     "not saved".
//   app-probe materials delete <db> class:<name> | material:<name>
//     "deleted" or "kept".
//   app-probe materials log <db> [--clear] [--xls <out>]
//     "清空" and "导出" first when given ("written <file>"), then the log.
//   The log prints newest first: finterid, fmatname, foldprice, fnewprice,
//   fuser, ftime, TAB-separated. APP_PROBE_NOW fixes the time written.
//   app-probe grab materials [--class <name>] | material-editor
//     [--edit <name>] | price-log
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/data/data_module.h"
#include "app/helpers/lookups.h"
#include "app/registers/material_editor.h"
#include "app/registers/material_register.h"
#include "app/registers/price_log.h"
#include "app/startup/init_system.h"
#include "app/ui/registers/register_views.h"
#include "engine/datasets/query/query.h"
#include "tests/app_probe/app_probe.h"
#include "tests/app_probe/grab_forms.h"
#include "tests/app_probe/registers_probe.h"

namespace app_probe {

namespace materials_commands {

using registers_probe::FindNamed;

// Works through the data module's Q1 query, so an engine must have been started, and the query is
// closed again once the rows are printed. An empty log prints nothing.
void PrintLog() {
  app::DataModule& data = app::frmData();
  roz::TABSQuery& query = data.Open(
      app::QueryRole::Q1,
      "select finterid,fmatname,foldprice,fnewprice,fuser,ftime from lxchangeprice order by finterid desc");
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
    std::cout << app::FieldText(query, "finterid") << '\t' << app::FieldText(query, "fmatname") << '\t'
              << app::FieldText(query, "foldprice") << '\t' << app::FieldText(query, "fnewprice") << '\t'
              << app::FieldText(query, "fuser") << '\t' << app::FieldText(query, "ftime") << '\n';
  }
  query.Close();
}

// The register with the class of that id selected.
void SelectClass(app::TfrmMaterial& form, const std::string& class_id) {
  // Ids are compared as text because callers pass them as FindNamed returned them. Price and
  // Delete select the class before they call RowOfId, which searches the rows the grid holds at
  // that moment.
  platform::TreeNode* node = form.tvmaterial.Find([&](const platform::TreeNode& candidate) {
    return std::to_string(candidate.DataAs<app::TBases>()->ID) == class_id;
  });
  if (node == nullptr) throw app::AppError("the class " + class_id + " is not shown");
  form.tvmaterial.Select(node);
}

// The result is a grid row, not a record index: the search starts at 1, past the heading in row 0,
// so the first material is row 1. It can go straight into SetCurrent or CommitEdit.
int RowOfId(const app::TfrmMaterial& form, const std::string& id) {
  for (int row = 1; row < form.advgrid.RowCount(); ++row) {
    if (form.advgrid.Cell(app::TfrmMaterial::kIdCol, row) == id) return row;
  }
  throw app::AppError("the material " + id + " is not shown");
}

int Price(const Args& args) {
  if (args.size() != 3) throw UsageError();
  registers_probe::FixClock();
  ProbeEngine engine;
  engine.Start(args[0]);
  registers_probe::NoDialogs dialogs;
  app::TfrmMaterial form(dialogs, ProbePrompts());
  form.FormShow();
  const auto material = FindNamed("lxmaterial", true, args[1]);
  // A material's parent is its class. Selecting that class first brings the material's row into
  // the grid, where RowOfId then looks for it by id.
  SelectClass(form, material.parent);
  const int row = RowOfId(form, material.id);
  form.advgrid.SetCurrent(app::TfrmMaterial::kPriceCol, row);
  std::cout << (form.advgrid.CommitEdit(app::TfrmMaterial::kPriceCol, row, args[2]) ? "accepted" : "refused") << '\n';
  // The price is read back from the table and not from the grid cell, so the line shows what is
  // stored, after a refused edit as well.
  std::cout << "price " << app::GetFieldValue("lxmaterial", "FPrice", " where FItemID=:id",
                                              {{"id", int64_t{std::stoll(material.id)}}})
            << '\n';
  PrintLog();
  return 0;
}

int Save(const Args& args) {
  // Two positional arguments followed by option and value pairs make an even count, which is what
  // lets the loop read args[i + 1] unchecked. With four arguments the single pass reads 2 and 3;
  // three arguments are a usage error.
  if (args.size() < 2 || args.size() % 2 != 0) throw UsageError();
  std::map<std::string, std::string> options;
  for (size_t i = 2; i < args.size(); i += 2) {
    static const char* const kNames[] = {"--edit", "--name",  "--allname", "--engname",
                                         "--midu", "--unit", "--price",   "--memo"};
    if (std::find(std::begin(kNames), std::end(kNames), args[i]) == std::end(kNames)) throw UsageError();
    // A repeated option overwrites the earlier one, so the last value counts.
    options[args[i]] = args[i + 1];
  }
  ProbeEngine engine;
  engine.Start(args[0]);
  app::TfrmAddMaterial form;
  // Edit mode and the ids are set before FormShow, the typed entries after it. The entries from
  // the command line are therefore what the form holds when btnYESClick runs, and a field without
  // an option keeps whatever FormShow left in it.
  if (options.count("--edit") != 0) {
    const auto material = FindNamed("lxmaterial", true, options.at("--edit"));
    form.AddFlag = false;
    form.EditID = material.id;
    form.EditParentID = material.parent;
  }
  form.FormShow();
  const std::string& class_name = args[1];
  form.tvmaterial.Select(
      form.tvmaterial.Find([&](const platform::TreeNode& node) { return node.Text() == class_name; }));
  // Each option is paired with a pointer to the form member it fills. An option given with an
  // empty text still counts as given and empties its field. A new entry needs its name in kNames
  // too, or the check above rejects it.
  const std::pair<const char*, std::string app::TfrmAddMaterial::*> fields[] = {
      {"--name", &app::TfrmAddMaterial::edModel},     {"--allname", &app::TfrmAddMaterial::edAllName},
      {"--engname", &app::TfrmAddMaterial::edEngName}, {"--midu", &app::TfrmAddMaterial::edMidu},
      {"--unit", &app::TfrmAddMaterial::edUnit},       {"--price", &app::TfrmAddMaterial::edPrice},
      {"--memo", &app::TfrmAddMaterial::edMemo}};
  for (const auto& [option, field] : fields) {
    if (options.count(option) != 0) form.*field = options.at(option);
  }
  if (form.btnYESClick(ProbePrompts()))
    std::cout << "saved " << form.SavedID() << ' ' << form.SavedIndex() << '\n';
  else
    std::cout << "not saved\n";
  return 0;
}

int Delete(const Args& args) {
  if (args.size() != 2) throw UsageError();
  const std::string& target = args[1];
  // rfind with position 0 can match at the start only, so this is a prefix test. The name is cut
  // after the first colon and may contain more of them: "material:A:B" looks for "A:B".
  const bool is_class = target.rfind("class:", 0) == 0;
  if (!is_class && target.rfind("material:", 0) != 0) throw UsageError();
  const std::string name = target.substr(target.find(':') + 1);
  ProbeEngine engine;
  engine.Start(args[0]);
  registers_probe::NoDialogs dialogs;
  app::TfrmMaterial form(dialogs, ProbePrompts());
  form.FormShow();
  // Classes and materials are rows of the same table; the flag tells FindNamed which kind is
  // wanted. The id is kept from here because the check after the deletion needs it.
  const auto row = FindNamed("lxmaterial", !is_class, name);
  if (is_class) {
    SelectClass(form, row.id);
    form.sbdeleteclassClick();
  } else {
    SelectClass(form, row.parent);
    // The delete handler takes no row argument, so the current cell has to be placed on the
    // material before the call.
    form.advgrid.SetCurrent(1, RowOfId(form, row.id));
    form.sbdeletematerialClick();
  }
  // The outcome is judged by the table, not by the handler: an empty FItemID means the row no
  // longer exists, while a deletion that was declined or refused leaves it there and prints
  // "kept".
  const bool gone =
      app::GetFieldValue("lxmaterial", "FItemID", " where FItemID=:id", {{"id", int64_t{std::stoll(row.id)}}})
          .empty();
  std::cout << (gone ? "deleted" : "kept") << '\n';
  return 0;
}

int Log(const Args& args) {
  if (args.empty()) throw UsageError();
  bool clear = false;
  std::optional<std::string> xls;
  // The options are collected before anything runs, so their order does not matter: "--xls out
  // --clear" still clears first and then exports. If --xls is repeated, the last file is used.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--clear") {
      clear = true;
    } else if (args[i] == "--xls" && i + 1 < args.size()) {
      xls = args[++i];
    } else {
      throw UsageError();
    }
  }
  ProbeEngine engine;
  engine.Start(args[0]);
  app::TfrmChangePrice form(ProbePrompts());
  form.FormShow();
  if (clear) form.sbdelbillClick();
  if (xls) {
    const app::ExportResult result = form.sbexcelClick(*xls);
    // An export that was not written prints no line of its own; the log still follows and the exit
    // code stays 0.
    if (result.written) std::cout << "written " << ShownPath(result.file) << '\n';
  }
  PrintLog();
  return 0;
}

// Nothing in this file refers to these objects by name. Constructing them at namespace scope is
// what ties the command words and usage text to the handler.
const ProbeCommand kPrice("materials", "price", "materials price <db> <material name> <typed text>", Price);
const ProbeCommand kSave("materials", "save",
                         "materials save <db> <class name> [--edit <material name>] [--name <t>] [--allname <t>] "
                         "[--engname <t>] [--midu <t>] [--unit <t>] [--price <t>] [--memo <t>]",
                         Save);
const ProbeCommand kDelete("materials", "delete", "materials delete <db> class:<name> | material:<name>", Delete);
const ProbeCommand kLog("materials", "log", "materials log <db> [--clear] [--xls <out>]", Log);

// --- grab forms

registers_probe::NoDialogs& GrabDialogs() {
  // Being static, the object lasts until the program ends. The window built with it is returned to
  // the caller, so a local of the factory would be destroyed while the window is still in use.
  static registers_probe::NoDialogs dialogs;
  return dialogs;
}

// The order of the bases matters. FormHolder is built first, so held already points to the form
// when PriceLogDialog receives *held, and it is destroyed last, so the form outlives the dialog.
// Swapping the two would dereference held before it exists.
struct PriceLogGrab : private FormHolder<app::TfrmChangePrice>, public app::PriceLogDialog {
  PriceLogGrab()
      : FormHolder{std::make_unique<app::TfrmChangePrice>(ProbePrompts())}, PriceLogDialog(*held) {}
};

// InitSystem comes first because the form and FindNamed read the database. The class is selected
// after FormShow, once the tree can be searched; without --class the selection stays as FormShow
// left it.
const GrabForm kMaterialsForm("materials", false, [](const Args& options) -> std::unique_ptr<QWidget> {
  const auto values = TakeOptions(options, {"--class"});
  app::InitSystem();
  auto window = std::make_unique<app::MaterialWindow>(GrabDialogs(), ProbePrompts());
  window->Form().FormShow();
  if (values.count("--class") != 0) {
    SelectClass(window->Form(), FindNamed("lxmaterial", false, values.at("--class")).id);
  }
  return window;
});

// The form gets its edit mode and ids before the dialog is made around it, the same three fields
// that Save sets. Ownership then moves into the returned widget, so the form lives as long as the
// dialog that shows it.
const GrabForm kMaterialEditor("material-editor", false, [](const Args& options) -> std::unique_ptr<QWidget> {
  const auto values = TakeOptions(options, {"--edit"});
  app::InitSystem();
  auto form = std::make_unique<app::TfrmAddMaterial>();
  if (values.count("--edit") != 0) {
    const auto material = FindNamed("lxmaterial", true, values.at("--edit"));
    form->AddFlag = false;
    form->EditID = material.id;
    form->EditParentID = material.parent;
  }
  return Owning<app::MaterialEditorDialog>(std::move(form));
});

const GrabForm kPriceLog("price-log", false, [](const Args& options) -> std::unique_ptr<QWidget> {
  if (!options.empty()) throw UsageError();
  app::InitSystem();
  return std::make_unique<PriceLogGrab>();
});

}  // namespace materials_commands

}  // namespace app_probe
