// Login, settings, standards, the knowledge browser and the about box
// driven from the command line.
//
//   app-probe login md5 <text>
//     the digest of the text in the engine code page (32 lower-case hex
//     digits); a text the code page cannot hold is an error.
//   app-probe login check <db> <password> [--set <new> <repeat> | --later]
//     the login with that password typed: "accepted", "accepted
//     set-password" (the empty password's digest is stored; the request
//     follows) or "refused". --set answers the request with those entries
//     ("password set" or "password not set"), --later with "以后再说".
//   app-probe settings password <db> <user> <old> <new> <repeat>
//     "应用(&A)" with these entries: "changed" or "not changed".
//   app-probe settings save <db> <decimals 0-9> <switches>
//     "确定(&O)" with seven 0/1 switches in the form's order, then the
//     parameters read again as start-up reads them: "小数位数" and the seven
//     switch keys as <key>=<value>.
//   app-probe settings print-text <db> add <name> <text> |
//                      edit <name> <new name> <text> | delete <name>
//     the command, then every print text in grid order:
//     <FItemID>\t<FName>\t<FValue>.
//   app-probe standards <db> [default <FItemID> | rename <FItemID> <name> <memo>]
//     the command, then every row of lxstandard in FItemID order:
//     <FItemID>\t<FName>\t<FMemo>\t<FDefault>.
//   app-probe knowledge <db> <caption>
//     the topic of that caption chosen: its grid (grid print form).
//   app-probe about <db>
//     the lines of the about box's information label.
//   app-probe grab login | set-password | settings [--page 1|2|3] |
//                  print-text [--edit <name>] | standards |
//                  standard-editor --id <n> | knowledge [--topic <caption>] |
//                  about | message
#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/data/app_error.h"
#include "app/data/data_module.h"
#include "app/settings/about.h"
#include "app/settings/knowledge.h"
#include "app/settings/login.h"
#include "app/settings/md5.h"
#include "app/settings/password.h"
#include "app/settings/print_edit.h"
#include "app/settings/set_password.h"
#include "app/settings/standard_edit.h"
#include "app/settings/standards.h"
#include "app/settings/sys_setting.h"
#include "app/startup/init_system.h"
#include "app/startup/sys_paras.h"
#include "app/ui/settings/about_dialog.h"
#include "app/ui/settings/knowledge_dialog.h"
#include "app/ui/settings/login_dialog.h"
#include "app/ui/settings/settings_dialogs.h"
#include "app/ui/settings/standards_dialogs.h"
#include "engine/datasets/query/query.h"
#include "tests/app_probe/app_probe.h"
#include "tests/app_probe/grab_forms.h"
#include "tests/app_probe/grid_print.h"
#include "ui_sys_setting.h"

namespace app_probe {

namespace settings_commands {

int LoginMd5(const Args& args) {
  if (args.size() != 1) throw UsageError();
  const std::optional<std::string> digest = app::PasswordDigest(args[0]);
  if (!digest) throw app::AppError(std::string(app::kUnusablePasswordText));
  std::cout << *digest << '\n';
  return 0;
}

int LoginCheck(const Args& args) {
  if (args.size() != 2 && args.size() != 3 && args.size() != 5) throw UsageError();
  std::optional<std::pair<std::string, std::string>> set;
  bool later = false;
  if (args.size() == 3) {
    if (args[2] != "--later") throw UsageError();
    later = true;
  } else if (args.size() == 5) {
    if (args[2] != "--set") throw UsageError();
    set = std::make_pair(args[3], args[4]);
  }
  ProbeEngine engine;
  engine.Start(args[0]);
  app::TFRMLOGIN login;
  login.FormShow();
  login.edPassword = args[1];
  if (!login.btnLoginClick(ProbePrompts())) {
    std::cout << "refused\n";
    return 0;
  }
  if (!login.NeedsPassword()) {
    std::cout << "accepted\n";
    return 0;
  }
  std::cout << "accepted set-password\n";
  if (set) {
    app::TfrmSetPassword request;
    request.fnewpw1 = set->first;
    request.fnewpw2 = set->second;
    std::cout << (request.btnYESClick(ProbePrompts()) ? "password set" : "password not set") << '\n';
  } else if (later) {
    app::TfrmSetPassword request;
    request.btnLaterClick();
    std::cout << "password not set\n";
  }
  return 0;
}

int SettingsPassword(const Args& args) {
  if (args.size() != 5) throw UsageError();
  ProbeEngine engine;
  engine.Start(args[0]);
  app::TFRMSYSSETTING form;
  form.FormShow();
  form.edusername = args[1];
  form.foldpw = args[2];
  form.fnewpw1 = args[3];
  form.fnewpw2 = args[4];
  std::cout << (form.sbmodiftpasswordClick(ProbePrompts()) ? "changed" : "not changed") << '\n';
  return 0;
}

int SettingsSave(const Args& args) {
  if (args.size() != 3) throw UsageError();
  const int64_t decimals = ParseInteger(args[1]);
  const std::string& switches = args[2];
  if (decimals < 0 || decimals > 9 || switches.size() != app::kSwitchCount ||
      switches.find_first_not_of("01") != std::string::npos) {
    throw UsageError();
  }
  ProbeEngine engine;
  engine.Start(args[0]);
  {
    app::TFRMSYSSETTING form;
    form.FormShow();
    form.edxiaoshuweishu = static_cast<int>(decimals);
    for (size_t i = 0; i < app::kSwitchCount; ++i) form.Switches[i] = switches[i] == '1';
    form.btnsaveClick();
  }
  app::LoadSysParas();
  std::cout << app::kDecimalsKey << '=' << app::SysParas.PriceFormat << '\n';
  for (const app::SettingSwitch& row : app::SettingSwitches()) std::cout << row.Key << '=' << app::SysParas.*row.Field << '\n';
  return 0;
}

// The grid row of the print text of that name.
int PrintTextRow(const platform::GridModel& grid, const std::string& name) {
  for (int row = 1; row <= grid.LastDataRow(); ++row) {
    if (grid.Cell(2, row) == name && !grid.Cell(1, row).empty()) return row;
  }
  throw app::AppError("no print text named " + name);
}

int SettingsPrintText(const Args& args) {
  if (args.size() < 2) throw UsageError();
  const std::string& op = args[1];
  if (!((op == "add" && args.size() == 4) || (op == "edit" && args.size() == 5) || (op == "delete" && args.size() == 3))) {
    throw UsageError();
  }
  ProbeEngine engine;
  engine.Start(args[0]);
  app::TFRMSYSSETTING form;
  form.FormShow();
  form.showPrintEdit = [&](app::TfrmPrintEdit& editor) {
    editor.FormShow();
    if (op == "add") {
      editor.edname = args[2];
      editor.edvalue = args[3];
    } else {
      editor.edname = args[3];
      editor.edvalue = args[4];
    }
    std::cout << (editor.btnYESClick(ProbePrompts()) ? "saved" : "not saved") << '\n';
  };
  if (op == "add") {
    form.sbnewClick();
  } else {
    const int row = PrintTextRow(form.advgrid, args[2]);
    form.advgrid.SetCurrent(2, row);
    if (op == "edit") {
      form.sbeditClick(ProbePrompts());
    } else {
      form.sbdeleteClick(ProbePrompts());
    }
  }
  for (int row = 1; row <= form.advgrid.LastDataRow(); ++row) {
    if (form.advgrid.Cell(1, row).empty()) continue;
    std::cout << form.advgrid.Cell(1, row) << '\t' << EscapedCell(form.advgrid.Cell(2, row)) << '\t'
              << EscapedCell(form.advgrid.Cell(3, row)) << '\n';
  }
  return 0;
}

// The grid row of the standard with that FItemID; 0 when it is not listed.
int StandardRow(const platform::GridModel& grid, const std::string& id) {
  for (int row = 1; row <= grid.LastDataRow(); ++row) {
    if (grid.Cell(1, row) == id) return row;
  }
  return 0;
}

int Standards(const Args& args) {
  if (args.empty()) throw UsageError();
  const bool make_default = args.size() == 3 && args[1] == "default";
  const bool rename = args.size() == 5 && args[1] == "rename";
  if (args.size() != 1 && !make_default && !rename) throw UsageError();
  ProbeEngine engine;
  engine.Start(args[0]);
  app::TfrmStandard form;
  form.FormShow();
  if (make_default || rename) {
    const std::string id = std::to_string(ParseInteger(args[2]));
    const int row = StandardRow(form.advgrid, id);
    // A standard that is not listed cannot be chosen: the command then runs
    // with no standard chosen.
    form.advgrid.SetCurrent(2, row);
    if (make_default) {
      form.sbdefaultClick(ProbePrompts());
    } else {
      form.showEditor = [&](app::TfrmStandardEdit& editor) {
        editor.FormShow();
        editor.edname = args[3];
        editor.edmemo = args[4];
        std::cout << (editor.btnYESClick(ProbePrompts()) ? "saved" : "not saved") << '\n';
      };
      form.sbeditClick(ProbePrompts());
    }
  }
  roz::TABSQuery& query =
      app::frmData().Open(app::QueryRole::Q1, "select FItemID,FName,FMemo,FDefault from lxstandard order by FItemID");
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
    std::cout << app::FieldText(query, "FItemID") << '\t' << EscapedCell(app::FieldText(query, "FName")) << '\t'
              << EscapedCell(app::FieldText(query, "FMemo")) << '\t' << app::FieldText(query, "FDefault") << '\n';
  }
  query.Close();
  return 0;
}

platform::TreeNode* FindTopic(app::TfrmKnowledge& form, const std::string& caption) {
  platform::TreeNode* node = form.tvknowledge.Find([&](const platform::TreeNode& candidate) {
    const app::TBases* record = candidate.DataAs<app::TBases>();
    return record != nullptr && record->Name == caption;
  });
  if (node == nullptr) throw app::AppError("no topic " + caption);
  return node;
}

int Knowledge(const Args& args) {
  if (args.size() != 2) throw UsageError();
  ProbeEngine engine;
  engine.Start(args[0]);
  app::TfrmKnowledge form;
  form.FormShow();
  platform::TreeNode* node = FindTopic(form, args[1]);
  form.tvknowledge.Select(node);
  form.tvknowledgeChange(ProbePrompts());
  PrintGrid(std::cout, form.advgrid);
  return 0;
}

int About(const Args& args) {
  if (args.size() != 1) throw UsageError();
  ProbeEngine engine;
  engine.Start(args[0]);
  app::TFRMABOUT form;
  form.FormShow();
  for (const std::string& line : form.linfo) std::cout << line << '\n';
  return 0;
}

const ProbeCommand kLoginMd5("login", "md5", "<text>", LoginMd5);
const ProbeCommand kLoginCheck("login", "check", "<db> <password> [--set <new> <repeat> | --later]", LoginCheck);
const ProbeCommand kSettingsPassword("settings", "password", "<db> <user> <old> <new> <repeat>", SettingsPassword);
const ProbeCommand kSettingsSave("settings", "save", "<db> <decimals 0-9> <seven switches 0/1>", SettingsSave);
const ProbeCommand kSettingsPrintText("settings", "print-text",
                                      "<db> add <name> <text> | edit <name> <new name> <text> | delete <name>",
                                      SettingsPrintText);
const ProbeCommand kStandards("standards", "", "<db> [default <FItemID> | rename <FItemID> <name> <memo>]", Standards);
const ProbeCommand kKnowledge("knowledge", "", "<db> <caption>", Knowledge);
const ProbeCommand kAbout("about", "", "<db>", About);

// --- grab forms

const GrabForm kLogin("login", false, [](const Args& options) {
  if (!options.empty()) throw UsageError();
  app::InitSystem();
  return Owning<app::LoginDialog>(std::make_unique<app::TFRMLOGIN>());
});

const GrabForm kSetPassword("set-password", false, [](const Args& options) {
  if (!options.empty()) throw UsageError();
  return Owning<app::SetPasswordDialog>(std::make_unique<app::TfrmSetPassword>());
});

const GrabForm kSettings("settings", false, [](const Args& options) {
  const auto values = TakeOptions(options, {"--page"});
  int page = 1;
  if (values.count("--page") != 0) {
    const int64_t chosen = ParseInteger(values.at("--page"));
    if (chosen < 1 || chosen > 3) throw UsageError();
    page = static_cast<int>(chosen);
  }
  app::InitSystem();
  auto dialog = std::make_unique<HeldDialog<app::SysSettingDialog, app::TFRMSYSSETTING>>(
      std::make_unique<app::TFRMSYSSETTING>());
  dialog->Widgets().pc->setCurrentIndex(page - 1);
  return std::unique_ptr<QWidget>(std::move(dialog));
});

const GrabForm kPrintText("print-text", false, [](const Args& options) {
  const auto values = TakeOptions(options, {"--edit"});
  app::InitSystem();
  auto form = std::make_unique<app::TfrmPrintEdit>();
  if (values.count("--edit") != 0) {
    app::TFRMSYSSETTING settings;
    settings.LoadPrintParas();
    form->AddFlag = false;
    form->EditID = settings.advgrid.Cell(1, PrintTextRow(settings.advgrid, values.at("--edit")));
  }
  return Owning<app::PrintEditDialog>(std::move(form));
});

const GrabForm kStandardsForm("standards", false, [](const Args& options) {
  if (!options.empty()) throw UsageError();
  app::InitSystem();
  return Owning<app::StandardDialog>(std::make_unique<app::TfrmStandard>());
});

const GrabForm kStandardEditor("standard-editor", false, [](const Args& options) {
  const auto values = TakeOptions(options, {"--id"});
  if (values.count("--id") == 0) throw UsageError();
  app::InitSystem();
  auto form = std::make_unique<app::TfrmStandardEdit>();
  form->EditID = std::to_string(ParseInteger(values.at("--id")));
  return Owning<app::StandardEditDialog>(std::move(form));
});

const GrabForm kKnowledgeForm("knowledge", false, [](const Args& options) {
  const auto values = TakeOptions(options, {"--topic"});
  app::InitSystem();
  auto dialog =
      std::make_unique<HeldDialog<app::KnowledgeDialog, app::TfrmKnowledge>>(std::make_unique<app::TfrmKnowledge>());
  if (values.count("--topic") != 0) {
    // Choosing the node runs the change handler through the tree's onChange.
    app::TfrmKnowledge& form = dialog->Logic();
    form.tvknowledge.Select(FindTopic(form, values.at("--topic")));
  }
  return std::unique_ptr<QWidget>(std::move(dialog));
});

const GrabForm kAboutForm("about", false, [](const Args& options) {
  if (!options.empty()) throw UsageError();
  app::InitSystem();
  struct Held : FormHolder<app::TFRMABOUT>, app::AboutDialog {
    Held() : FormHolder<app::TFRMABOUT>{std::make_unique<app::TFRMABOUT>()}, app::AboutDialog(*held) {}
  };
  return std::unique_ptr<QWidget>(std::make_unique<Held>());
});

const GrabForm kMessage("message", false, [](const Args& options) {
  if (!options.empty()) throw UsageError();
  return std::unique_ptr<QWidget>(std::make_unique<app::TfrmSHOWMESSAGE>());
});

}  // namespace settings_commands

}  // namespace app_probe
