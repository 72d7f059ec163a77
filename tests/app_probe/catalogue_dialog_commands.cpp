// The catalogue's dialogs driven from the command line.
//
//   app-probe class save <db> <kind> <name> [--edit <current name>]
//     <kind>: cable, material, customer, contact (the class dialog of that
//     table) or model:<class name> (the model dialog with that class chosen
//     in its tree; with --edit the model of that name is edited). Runs
//     FormShow and 确定; prints "saved <id> <FIndex>" or "not saved".
//   app-probe composition <db> <model> <op>... [--standard <n>]
//     ops on one composition form, in order: add <material>, width
//     <material> <n>, align <material> <向左|居中|向右>, up <material>,
//     down <material>, save, remove <material>, replace <old> <new>. A
//     removal that reaches the database prints "cleared <n1> .. <n5>", an
//     edit the grid refuses "refused <op> <value>". Then the working grid
//     ("row ...") and the stored composition ("stored ...").
//   app-probe grab cable-class|material-class|customer-class|contact-class
//   app-probe grab model [--edit <model>] | composition --model <model> |
//                  replace-material --model <model> --material <name>
//     the dialogs over the data folder's database (see grab_commands.cpp).
#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/catalogue/class_dialog.h"
#include "app/catalogue/model_structure.h"
#include "app/data/app_error.h"
#include "app/data/data_module.h"
#include "app/helpers/consume_table.h"
#include "app/helpers/lookups.h"
#include "app/startup/init_system.h"
#include "app/startup/sys_paras.h"
#include "app/ui/catalogue/class_dialogs.h"
#include "app/ui/catalogue/composition_dialogs.h"
#include "engine/datasets/query/query.h"
#include "tests/app_probe/app_probe.h"
#include "tests/app_probe/grab_forms.h"

namespace app_probe {

namespace catalogue_dialog_commands {

// The identifier of the row of that name (classes: FParentID 0; models:
// FParentID <> 0) and its parent; refused when there is none.
std::pair<std::string, std::string> FindRow(const std::string& table, const std::string& id_column, bool model,
                                            const std::string& name) {
  // The lookup goes through the data module's Q1 query, which Composition opens again later, so
  // each path out of here closes it.
  app::DataModule& data = app::frmData();
  // The name is bound as a parameter, so quotes in it cannot break the statement. Column names
  // cannot be bound, which is why id_column is joined into the text. The condition is FParentID=0
  // for classes and FParentID<>0 for the items below them.
  roz::TABSQuery& query = data.Open(app::QueryRole::Q1,
                                    "select " + id_column + ",FParentID from " + data.CheckTable(table) +
                                        " where FParentID" + (model ? "<>" : "=") + "0 and FName=:name",
                                    {{"name", name}});
  // When several rows share the name, the first one the query returns is taken.
  query.MoveFirst();
  if (query.Eof()) {
    query.Close();
    throw app::AppError("no row named " + name + " in " + table);
  }
  // Both fields are copied into strings before Close, because the row cannot be read afterwards.
  std::pair<std::string, std::string> found{app::FieldText(query, id_column), app::FieldText(query, "FParentID")};
  query.Close();
  return found;
}

void PrintSaved(bool saved, int64_t id, int64_t index) {
  if (saved)
    std::cout << "saved " << id << ' ' << index << '\n';
  else
    std::cout << "not saved\n";
}

// Arguments are settled first, then one of two dialogs is filled in and confirmed as a user would
// do it. A dialog that does not save still gives exit code 0; the printed line tells the two
// apart.
int ClassSave(const Args& args) {
  // Three arguments add a row and five edit one; four would be an --edit without its name.
  if (args.size() != 3 && args.size() != 5) throw UsageError();
  std::optional<std::string> edit;
  if (args.size() == 5) {
    if (args[3] != "--edit") throw UsageError();
    edit = args[4];
  }
  const std::string& kind = args[1];
  const std::string model_prefix = "model:";
  // Stays empty for a model, and that emptiness is what selects the second half of this function.
  std::optional<app::ClassKind> class_kind;
  if (kind == "cable")
    class_kind = app::ClassKind::Cable;
  else if (kind == "material")
    class_kind = app::ClassKind::Material;
  else if (kind == "customer")
    class_kind = app::ClassKind::Customer;
  else if (kind == "contact")
    class_kind = app::ClassKind::Contact;
  else if (kind.rfind(model_prefix, 0) != 0)
    throw UsageError();

  // The engine starts after all the argument checks, so a usage error never gets as far as the
  // database.
  ProbeEngine engine;
  engine.Start(args[0]);
  if (class_kind) {
    app::TfrmAddClass form(*class_kind);
    // Whether the dialog adds or edits has to be settled before FormShow; the new name is entered
    // after it.
    form.AddFlag = !edit;
    if (edit) {
      // The table and identifier column come from the form's own kind, so one line serves all four
      // class tables.
      form.EditID = FindRow(form.Kind().table, form.Kind().id_column, false, *edit).first;
      form.EditName = *edit;
    }
    form.FormShow();
    form.edClass = args[2];
    form.btnYESClick(ProbePrompts());
    PrintSaved(form.SavedFlag, form.SavedID(), form.SavedIndex());
    return 0;
  }
  app::TfrmAddModel form;
  form.AddFlag = !edit;
  if (edit) {
    // An edited model needs its parent's identifier as well as its own, unlike a class, whose
    // parent is 0.
    const auto [id, parent] = FindRow("lxproductclass", "FClassID", true, *edit);
    form.EditID = id;
    form.EditParentID = parent;
    form.EditName = *edit;
  }
  form.FormShow();
  // Cuts the six characters of the prefix: "model:Power" gives "Power".
  const std::string class_name = kind.substr(model_prefix.size());
  form.tvproduct.Select(
      form.tvproduct.Find([&class_name](const platform::TreeNode& node) { return node.Text() == class_name; }));
  form.edModel = args[2];
  form.btnYESClick(ProbePrompts());
  PrintSaved(form.SavedFlag, form.SavedID(), form.SavedIndex());
  return 0;
}

// The grid row whose material name is `name`; refused when none.
int RowOf(const app::TfrmModelStructure& form, const std::string& name) {
  // Data rows count from 1 and LastDataRow is itself included. Rows move as ops run, so callers
  // look the row up again for each op instead of keeping a number.
  for (int row = 1; row <= form.advgrid.LastDataRow(); ++row) {
    if (form.advgrid.Cell(app::TfrmModelStructure::kName, row) == name) return row;
  }
  throw app::AppError("no row of " + name + " in the composition");
}

// Turns a material name into the picker row that the grid handlers expect, and a missing material
// into an error that ends the command.
int PickerRow(app::MaterialPicker& picker, const std::string& name) {
  const auto row = picker.SelectMaterial(name);
  if (!row) throw app::AppError("no material named " + name);
  return *row;
}

// Works in two passes over the same op list: the first checks its shape, the second runs it on one
// form, so later ops see what earlier ones left. With no ops at all, the grid is printed as it was
// loaded.
int Composition(const Args& given) {
  // A copy is needed because --standard and its value are cut out below, leaving just the
  // database, the model and the ops.
  Args args = given;
  std::optional<int64_t> standard;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--standard") {
      if (i + 1 >= args.size()) throw UsageError();
      standard = ParseInteger(args[i + 1]);
      // For "db m save --standard 2", i is 3 and elements 3 and 4 go, leaving "db m save". The
      // loop stops here, so a second --standard stays in the list and is refused if it stands
      // where an op should.
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      break;
    }
  }
  if (args.size() < 2) throw UsageError();
  // Check the ops before anything runs.
  for (size_t i = 2; i < args.size();) {
    const std::string& op = args[i];
    // The operand count per op; 99 marks an unknown word.
    const size_t operands = op == "save"                                                    ? 0
                            : (op == "add" || op == "up" || op == "down" || op == "remove") ? 1
                            : (op == "width" || op == "align" || op == "replace")           ? 2
                                                                                            : 99;
    // The last operand must lie inside the list: "width Cu" at i = 2 ends at size 4, and 2 + 2 >=
    // 4 is refused. The second pass relies on this when it reads args[i + 1] and args[i + 2]
    // unchecked. A new op must be added to both passes.
    if (operands == 99 || i + operands >= args.size()) throw UsageError();
    i += operands + 1;
  }

  ProbeEngine engine;
  engine.Start(args[0]);
  if (standard) {
    // The standard and the consumption table name that belongs to it are replaced together, after
    // the start routine and before the form exists, so the form works with a matching pair.
    app::SysParas.StandardID = std::to_string(*standard);
    app::GetConsumeTableName(static_cast<int32_t>(*standard), app::SysParas.ConsumeTable);
  }
  platform::Prompts& prompts = ProbePrompts();
  app::TfrmModelStructure form;
  // The form has to know its model before FormShow.
  form.ModelID = FindRow("lxproductclass", "FClassID", true, args[1]).first;
  form.ModelName = args[1];
  form.FormShow();
  using Grid = app::TfrmModelStructure;
  for (size_t i = 2; i < args.size();) {
    const std::string& op = args[i];
    if (op == "save") {
      form.btnSaveClick(prompts);
      i += 1;
    } else if (op == "add") {
      form.advgrid_materialDblClick(PickerRow(form.picker, args[i + 1]), prompts);
      i += 2;
    } else if (op == "width" || op == "align") {
      const int col = op == "width" ? Grid::kWidth : Grid::kAlign;
      // The op names the material first and the value second, while CommitEdit takes column, row,
      // value. A refused value is reported and the run goes on with the next op.
      if (!form.advgrid.CommitEdit(col, RowOf(form, args[i + 1]), args[i + 2])) {
        std::cout << "refused " << op << ' ' << args[i + 2] << '\n';
      }
      i += 3;
    } else if (op == "up" || op == "down") {
      const int row = RowOf(form, args[i + 1]);
      // The move handlers take no row, so the selection, narrowed to this one row, tells them what
      // to move.
      form.advgrid.SelectRows(row, row);
      if (op == "up")
        form.sbupClick();
      else
        form.sbdownClick();
      i += 2;
    } else if (op == "remove") {
      // The delete handler likewise works from the current cell, not from an argument.
      form.advgrid.SetCurrent(Grid::kName, RowOf(form, args[i + 1]));
      // An empty result means there are no counts to print, so the line is left out.
      if (const auto cleared = form.sbdeleterowClick(prompts)) {
        std::cout << "cleared";
        for (int64_t n : *cleared) std::cout << ' ' << n;
        std::cout << '\n';
      }
      i += 2;
    } else {  // replace
      form.advgrid.SetCurrent(Grid::kName, RowOf(form, args[i + 1]));
      const std::string replacement = args[i + 2];
      // The callback stands in for the user while the replace dialog is open: it shows the form,
      // picks the new material in that form's own picker and saves. The old material is the one in
      // the row made current above.
      form.N1Click([&](app::TfrmModOldMaterial& replace) {
        replace.FormShow();
        replace.advgrid_materialClickCell(1, PickerRow(replace.picker, replacement));
        replace.btnSaveClick(prompts);
      });
      i += 3;
    }
  }
  // Nothing is saved on the way out, so without a save op these rows can differ from the stored
  // ones printed next.
  for (int row = 1; row <= form.advgrid.LastDataRow(); ++row) {
    std::cout << "row " << row;
    for (int col : {Grid::kMaterialID, Grid::kName, Grid::kFieldName, Grid::kWidth, Grid::kAlign}) {
      std::cout << '\t' << form.advgrid.Cell(col, row);
    }
    std::cout << '\n';
  }
  app::DataModule& data = engine.Data();
  // Reads the composition back from the table instead of the form, in FIndex order. ModelID is
  // held as text and is turned into a number for the parameter.
  roz::TABSQuery& query =
      data.Open(app::QueryRole::Q1, "select * from lxrelate where FClassID=:model order by FIndex asc",
                {{"model", static_cast<int64_t>(std::stoll(form.ModelID))}});
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
    const std::string material = app::FieldText(query, "FMaterialID");
    std::cout << "stored " << app::FieldText(query, "FIndex") << '\t' << material << '\t'
              << app::GetFieldValue("lxmaterial", "FName", " where FItemID=:id",
                                    {{"id", static_cast<int64_t>(std::stoll(material))}})
              << '\t' << app::FieldText(query, "FFieldName") << '\t' << app::FieldText(query, "FWidth") << '\t'
              << app::FieldText(query, "FAlign") << '\n';
  }
  query.Close();
  return 0;
}

// These static objects register the commands before main runs. The empty second name below is for
// a command with no subcommand word.
const ProbeCommand kClassSave("class", "save",
                              "<db> <cable|material|customer|contact|model:<class>> <name> [--edit <name>]", ClassSave);
const ProbeCommand kComposition("composition", "", "<db> <model> <op>... [--standard <n>]", Composition);

// Returns a factory rather than a dialog. The kind is captured by value because the factory runs
// long after this call has returned.
MakeForm ClassForm(app::ClassKind kind) {
  return [kind](const Args& options) {
    if (!options.empty()) throw UsageError();
    // GrabCommand sets the data folder but does not call Start on its engine, so the factory runs
    // the start routine itself before the form is built.
    app::InitSystem();
    return Owning<app::AddClassDialog>(std::make_unique<app::TfrmAddClass>(kind));
  };
}

// Each object inserts itself into the list held by Forms(), which is created on first use, so the
// order in which files initialise their statics does not matter.
const GrabForm kCableClass("cable-class", false, ClassForm(app::ClassKind::Cable));
const GrabForm kMaterialClass("material-class", false, ClassForm(app::ClassKind::Material));
const GrabForm kCustomerClass("customer-class", false, ClassForm(app::ClassKind::Customer));
const GrabForm kContactClass("contact-class", false, ClassForm(app::ClassKind::Contact));

const GrabForm kModel("model", false, [](const Args& options) {
  const auto values = TakeOptions(options, {"--edit"});
  app::InitSystem();
  auto form = std::make_unique<app::TfrmAddModel>();
  // Without --edit the form keeps the state its constructor gave it.
  if (values.count("--edit") != 0) {
    const auto [id, parent] = FindRow("lxproductclass", "FClassID", true, values.at("--edit"));
    form->AddFlag = false;
    form->EditID = id;
    form->EditParentID = parent;
    form->EditName = values.at("--edit");
  }
  return Owning<app::AddModelDialog>(std::move(form));
});

const GrabForm kCompositionForm("composition", false, [](const Args& options) {
  const auto values = TakeOptions(options, {"--model"});
  // The model is required, and this is checked before the start routine runs.
  if (values.count("--model") == 0) throw UsageError();
  app::InitSystem();
  auto form = std::make_unique<app::TfrmModelStructure>();
  form->ModelID = FindRow("lxproductclass", "FClassID", true, values.at("--model")).first;
  form->ModelName = values.at("--model");
  return Owning<app::ModelStructureDialog>(std::move(form));
});

const GrabForm kReplaceMaterial("replace-material", false, [](const Args& options) {
  const auto values = TakeOptions(options, {"--model", "--material"});
  if (values.count("--model") == 0 || values.count("--material") == 0) throw UsageError();
  app::InitSystem();
  auto form = std::make_unique<app::TfrmModOldMaterial>();
  form->ModelID = FindRow("lxproductclass", "FClassID", true, values.at("--model")).first;
  // Passing true looks for a row with a nonzero parent, here a material rather than a material
  // class of the same name.
  form->OldMaterialID = FindRow("lxmaterial", "FItemID", true, values.at("--material")).first;
  form->OldMaterialName = values.at("--material");
  return Owning<app::ModOldMaterialDialog>(std::move(form));
});

}  // namespace catalogue_dialog_commands

}  // namespace app_probe
