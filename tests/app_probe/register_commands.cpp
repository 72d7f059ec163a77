// The customer and contact registers driven from the command line.
//
//   app-probe register save <db> <customers|contacts> <class name>
//     [--edit <record name>] <column>=<text>...
//     the record editor with those controls filled; prompt lines, then
//     "saved <FItemID> <findex> <fadddate>" or "not saved".
//   app-probe register show <db> <customers|contacts> <record name>
//     "<column>=<value>" for every written column in statement order, then
//     fadddate, fhide and findex.
//   APP_PROBE_NOW fixes the date written.
//   app-probe grab customers|contacts [--class <name>]
//   app-probe grab customer-editor|contact-editor [--page <n>] [--edit <name>]
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/data/data_module.h"
#include "app/helpers/lookups.h"
#include "app/registers/record_editor.h"
#include "app/registers/register_form.h"
#include "app/startup/init_system.h"
#include "app/ui/registers/register_views.h"
#include "engine/datasets/query/query.h"
#include "tests/app_probe/app_probe.h"
#include "tests/app_probe/grab_forms.h"
#include "tests/app_probe/registers_probe.h"

namespace app_probe {

namespace register_commands {

using registers_probe::FindNamed;

// Throws for any other word; Save and Show both call this before starting the engine, so a
// mistyped kind stops them early.
app::RegisterKind KindOf(const std::string& word) {
  if (word == "customers") return app::RegisterKind::Customers;
  if (word == "contacts") return app::RegisterKind::Contacts;
  throw UsageError();
}

// Checks the argument list first, then works the editor form through the steps of a user: class,
// optional record, FormShow, values, save button. A refused save still returns 0; only the printed
// text tells the two outcomes apart.
int Save(const Args& args) {
  if (args.size() < 3) throw UsageError();
  const app::RegisterKind kind = KindOf(args[1]);
  const app::RegisterConfig& config = app::RegisterConfigOf(kind);
  std::optional<std::string> edit;
  std::vector<std::pair<std::string, std::string>> entries;
  for (size_t i = 3; i < args.size(); ++i) {
    // An --edit in last place has no name after it, so it falls through to the column check and,
    // lacking '=', raises UsageError. When given twice, the later name wins.
    if (args[i] == "--edit" && i + 1 < args.size()) {
      edit = args[++i];
      continue;
    }
    // Splits at the first '=', so the text may hold more of them: x=1=2 gives column x and text
    // 1=2. Nothing after the '=' gives an empty text.
    const size_t eq = args[i].find('=');
    if (eq == std::string::npos || app::FieldOfColumn(config, args[i].substr(0, eq)) == nullptr) throw UsageError();
    entries.emplace_back(args[i].substr(0, eq), args[i].substr(eq + 1));
  }
  registers_probe::FixClock();
  ProbeEngine engine;
  engine.Start(args[0]);
  app::TfrmModRecord form(kind);
  // With --edit too, the parent is the class named on the command line, whereas EditorForm takes
  // the parent from the record found.
  form.EditParentID = FindNamed(config.table, false, args[2]).id;
  if (edit) {
    const auto record = FindNamed(config.table, true, *edit);
    form.AddFlag = false;
    form.EditID = record.id;
  }
  form.FormShow();
  // Values are set in command-line order, so the last text given for a repeated column is set
  // last.
  for (const auto& [column, text] : entries) form.SetValue(column, text);
  if (!form.btnSaveClick(ProbePrompts())) {
    std::cout << "not saved\n";
    return 0;
  }
  // Index and date are read back from the table by the saved id, so the line shows what was
  // stored, not what the form held.
  const app::SqlParams where{{"id", int64_t{form.SavedID()}}};
  std::cout << "saved " << form.SavedID() << ' '
            << app::GetFieldValue(config.table, "findex", " where FItemID=:id", where) << ' '
            << app::GetFieldValue(config.table, "fadddate", " where FItemID=:id", where) << '\n';
  return 0;
}

int Show(const Args& args) {
  if (args.size() != 3) throw UsageError();
  const app::RegisterConfig& config = app::RegisterConfigOf(KindOf(args[1]));
  ProbeEngine engine;
  engine.Start(args[0]);
  const auto record = FindNamed(config.table, true, args[2]);
  app::DataModule& data = app::frmData();
  // A table name cannot be a bound parameter, so it is joined into the text through CheckTable;
  // the id is bound, after conversion from text to a 64-bit integer.
  roz::TABSQuery& query = data.Open(app::QueryRole::Q1, "select * from " + data.CheckTable(config.table) +
                                                            " where FItemID=:id",
                                    {{"id", int64_t{std::stoll(record.id)}}});
  // A copy, so that adding the three extra columns leaves the shared register configuration as it
  // was.
  std::vector<const char*> columns = config.written;
  for (const char* extra : {"fadddate", "fhide", "findex"}) columns.push_back(extra);
  for (const char* column : columns) std::cout << column << '=' << app::FieldText(query, column) << '\n';
  query.Close();
  return 0;
}

const ProbeCommand kSave("register", "save",
                         "register save <db> <customers|contacts> <class name> [--edit <record name>] "
                         "<column>=<text>...",
                         Save);
const ProbeCommand kShow("register", "show", "register show <db> <customers|contacts> <record name>", Show);

// --- grab forms

registers_probe::NoDialogs& GrabDialogs() {
  // Static, so the object stays valid after the factory that passed it to a form has returned.
  static registers_probe::NoDialogs dialogs;
  return dialogs;
}

// Owns the form together with the dialog that shows it. FormHolder must stay the first base: bases
// are built in order, so held is set before RegisterDialog receives *held, and on destruction the
// dialog goes before its form.
struct RegisterGrab : private FormHolder<app::TfrmRegister>, public app::RegisterDialog {
  explicit RegisterGrab(std::unique_ptr<app::TfrmRegister> form)
      : FormHolder{std::move(form)}, RegisterDialog(*held) {}
};


// Returns a factory with the kind captured by value, so it stays usable after this function has
// returned.
MakeForm RegisterForm(app::RegisterKind kind) {
  return [kind](const Args& options) -> std::unique_ptr<QWidget> {
    const auto values = TakeOptions(options, {"--class"});
    app::InitSystem();
    auto form = std::make_unique<app::TfrmRegister>(kind, GrabDialogs(), ProbePrompts());
    // Taken before the move below empties the pointer; moving a unique_ptr leaves the form at its
    // address, so the reference remains good.
    app::TfrmRegister& logic = *form;
    auto dialog = std::make_unique<RegisterGrab>(std::move(form));
    if (values.count("--class") != 0) {
      const std::string id = FindNamed(logic.Config().table, false, values.at("--class")).id;
      // FindNamed gives the id as text, so each node's numeric ID is turned into text for the
      // comparison: 12 matches "12".
      logic.tree.Select(logic.tree.Find(
          [&](const platform::TreeNode& node) { return std::to_string(node.DataAs<app::TBases>()->ID) == id; }));
    }
    return dialog;
  };
}

// The edit fields are set before the dialog is built around the form, the page after it. Without
// --edit the form keeps its own defaults.
MakeForm EditorForm(app::RegisterKind kind) {
  return [kind](const Args& options) -> std::unique_ptr<QWidget> {
    const auto values = TakeOptions(options, {"--page", "--edit"});
    app::InitSystem();
    auto form = std::make_unique<app::TfrmModRecord>(kind);
    if (values.count("--edit") != 0) {
      const auto record = FindNamed(form->Config().table, true, values.at("--edit"));
      form->AddFlag = false;
      form->EditID = record.id;
      form->EditParentID = record.parent;
    }
    app::TfrmModRecord& logic = *form;
    auto dialog = std::make_unique<HeldDialog<app::RecordEditorDialog, app::TfrmModRecord>>(std::move(form));
    if (values.count("--page") != 0) {
      const int64_t page = ParseInteger(values.at("--page"));
      // Pages count from 1 on the command line and from 0 in PageIndex: with three pages, 3
      // becomes index 2, while 0 and 4 raise UsageError. The range is checked before the value is
      // narrowed to int.
      if (page < 1 || page > static_cast<int64_t>(logic.Config().pages.size())) throw UsageError();
      logic.PageIndex = static_cast<int>(page - 1);
      dialog->ShowFocus();
    }
    return dialog;
  };
}

// Building these constants only creates the factories; InitSystem and the windows wait until a
// factory is called.
const GrabForm kCustomers("customers", false, RegisterForm(app::RegisterKind::Customers));
const GrabForm kContacts("contacts", false, RegisterForm(app::RegisterKind::Contacts));
const GrabForm kCustomerEditor("customer-editor", false, EditorForm(app::RegisterKind::Customers));
const GrabForm kContactEditor("contact-editor", false, EditorForm(app::RegisterKind::Contacts));

}  // namespace register_commands

}  // namespace app_probe
