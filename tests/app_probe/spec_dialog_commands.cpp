// The specification dialogs and the grid's bulk commands, as the main
// window runs them on a model's grid.
//
//   app-probe spec add <db> <model> <text> [--copy <row>] [--standard <name>]
//     the start routine, the standard switched by its name when given, the
//     model's grid loaded; then TfrmAddGuige in add mode, or in copy mode
//     from that grid row (data rows from 1), with <text> typed and OK
//     pressed. Prints the boxes, then "saved <FModelID> <FIndex>" (exit 0)
//     or "not saved" (exit 1).
//   app-probe spec bulk <db> <model> <command> [--standard <name>] [--answer yes|no]
//     <command> is one of
//       copy-down <5|6|7>                 N11Click, N21Click, N31Click
//       header <5|6|7>                    the header double-click on that column
//       set <1|2|3> <value> <row>[,<row>...] [--header]
//                                         N42Click with those rows selected and
//                                         the value typed in TfrmPiliang with that
//                                         item; --header: the last column's
//                                         double-click. A value the dialog refuses
//                                         prints its box and the dialog is cancelled.
//       replace <1|2|3>                   column 4's double-click with that choice
//     Prints the boxes, then every specification of the model in grid order:
//       <FModelID>\t<FGuige>\t<Fgudingchengben>\t<Flirun>\t<Fjiagongfei>
//     (15-digit form, NULL empty). Exit 1 when the command failed.
//
// The model is chosen in the main window's tree (its grid loaded by
// tvproductChange), the standard in its standards list.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/data/data_module.h"
#include "app/dialogs/add_guige.h"
#include "app/dialogs/batch_change.h"
#include "app/dialogs/replace_choice.h"
#include "app/helpers/close_on_exit.h"
#include "app/helpers/field_lists.h"
#include "app/helpers/number_conversions.h"
#include "app/main/bulk_updates.h"
#include "app/main/main_window_logic.h"
#include "app/startup/sys_paras.h"
#include "engine/datasets/query/query.h"
#include "platform/ui/grid/grid_model.h"
#include "tests/app_probe/app_probe.h"
#include "tests/app_probe/main_window_probe.h"

namespace app_probe {

namespace spec_dialog_commands {

const char* const kModelRows = " where fhide=0 and FClassID=:model and FStandardID=:standard order by findex asc";

void PrintRows(app::DataModule& data, const app::TBases& model) {
  roz::TABSQuery& query =
      data.Open(app::QueryRole::Q1,
                "select FModelID,FGuige,Fgudingchengben,Flirun,Fjiagongfei from " +
                    data.CheckConsumeTable(app::SysParas.ConsumeTable) + kModelRows,
                {{"model", int64_t{model.ID}}, {"standard", int64_t{app::StrToInt(app::SysParas.StandardID)}}});
  app::CloseOnExit close(query);
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
    std::cout << app::FieldText(query, "FModelID") << '\t' << app::FieldText(query, "FGuige") << '\t'
              << app::FieldText(query, "Fgudingchengben") << '\t' << app::FieldText(query, "Flirun") << '\t'
              << app::FieldText(query, "Fjiagongfei") << '\n';
  }
}

// The main window with the model chosen in its tree, its grid loaded.
struct Session {
  ProbeMainWindow window;
  app::MainWindowLogic& logic;
  platform::GridModel& grid;

  Session(const std::string& db, const std::string& model_name, const std::optional<std::string>& standard)
      : window(db, standard), logic(window.Logic()), grid(logic.advgrid) {
    window.SelectModel(model_name);
  }

  app::DataModule& Data() { return window.Data(); }
  const app::TBases& Model() const { return *logic.SelectedModel(); }

  int DataRow(const std::string& text) const {
    const int64_t row = ParseInteger(text);
    if (row < 1 || row > grid.LastDataRow()) throw UsageError();
    return static_cast<int>(row);
  }
};

int Add(const Args& given) {
  Args args = given;
  const std::optional<std::string> standard = TakeOption(args, "--standard");
  const std::optional<std::string> copy = TakeOption(args, "--copy");
  if (args.size() != 3) throw UsageError();
  Session session(args[0], args[1], standard);
  // The grid bar's buttons hand the dialog its fields; the text is typed and OK pressed.
  std::optional<std::pair<int32_t, int32_t>> saved;
  session.logic.windows.addSpec = [&](const app::AddSpecRequest& request) {
    app::TfrmAddGuige dialog(session.Data(), ProbePrompts());
    dialog.ClassID = std::to_string(request.ClassID);
    dialog.ModelName = request.ModelName;
    dialog.SourceModelID = request.SourceModelID;
    dialog.SourceGuige = request.SourceGuige;
    dialog.FormShow();
    dialog.edGuige = args[2];
    if (dialog.btnYESClick()) saved = {dialog.NewModelID(), dialog.NewIndex()};
    return dialog.SavedFlag;
  };
  if (copy) {
    const int row = session.DataRow(*copy);
    if (session.logic.SpecID(row).empty()) throw UsageError();
    session.grid.SetCurrent(4, row);
    session.logic.spcopyguigeClick();
  } else {
    session.logic.sbAddGuigeClick();
  }
  if (!saved) {
    std::cout << "not saved\n";
    return 1;
  }
  std::cout << "saved " << saved->first << ' ' << saved->second << '\n';
  return 0;
}

int Bulk(const Args& given) {
  Args args = given;
  const std::optional<std::string> standard = TakeOption(args, "--standard");
  const bool header = TakeFlag(args, "--header");
  if (args.size() < 4) throw UsageError();
  const std::string command = args[2];
  const int64_t choice = ParseInteger(args[3]);
  const bool is_set = command == "set";
  if (args.size() != (is_set ? 6u : 4u) || (header && !is_set)) throw UsageError();
  Session session(args[0], args[1], standard);
  app::BulkContext context{session.grid, session.Data(), ProbePrompts()};
  app::BulkResult result = app::BulkResult::NotRun;
  if (command == "copy-down" || command == "header") {
    if (choice < 5 || choice > 7) throw UsageError();
    if (command == "header") {
      result = app::HeaderDblClick(context, static_cast<int>(choice));
    } else {
      result = (choice == 5 ? app::N11Click : choice == 6 ? app::N21Click : app::N31Click)(context);
    }
  } else if (is_set) {
    if (choice < 1 || choice > 3) throw UsageError();
    session.grid.SetSelectionMode(platform::SelectionMode::MultiRow);
    for (const std::string& row : app::SplitComma(args[5])) session.grid.SetRowSelected(session.DataRow(row), true);
    const std::string value = args[4];
    context.showPiliang = [choice, &value](app::TfrmPiliang& dialog) {
      dialog.rbgdcb = choice == 1;
      dialog.rblr = choice == 2;
      dialog.rbjgf = choice == 3;
      dialog.edValue = value;
      if (!dialog.btnYESClick()) dialog.btnNOClick();
    };
    result = header ? app::HeaderDblClick(context, session.grid.ColCount() - 1) : app::N42Click(context);
  } else if (command == "replace") {
    if (choice < 1 || choice > 3) throw UsageError();
    context.showTihuan = [choice](app::TfrmTihuan& dialog) {
      dialog.rbxingtocheng = choice == 1;
      dialog.rbchengtoxing = choice == 2;
      dialog.rbtocheng = choice == 3;
      dialog.btnYESClick();
    };
    result = app::HeaderDblClick(context, 4);
  } else {
    throw UsageError();
  }
  PrintRows(session.Data(), session.Model());
  return result == app::BulkResult::Failed ? 1 : 0;
}

const ProbeCommand kAdd("spec", "add", "<db> <model> <text> [--copy <row>] [--standard <name>]", Add);
const ProbeCommand kBulk("spec", "bulk",
                         "<db> <model> copy-down|header <5|6|7> | set <1|2|3> <value> <row>[,<row>...] [--header] | "
                         "replace <1|2|3> [--standard <name>] [--answer yes|no]",
                         Bulk);

}  // namespace spec_dialog_commands

}  // namespace app_probe
