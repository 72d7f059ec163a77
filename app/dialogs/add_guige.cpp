/*
 * Checks the typed specification and stores it as a new row of the consumption table, either blank
 * or copied from an existing row. btnYESClick trims the text, asks TextInUse whether the model
 * already has it, and then calls Save, which takes new ids and inserts inside a transaction. Both
 * steps use the shared query Q1 one after the other. Errors from either end in an error box and
 * leave the dialog open.
 */
#include "app/dialogs/add_guige.h"

#include <exception>

#include "app/data/app_error.h"
#include "app/data/consume_tables.h"
#include "app/data/data_module.h"
#include "app/data/guarded.h"
#include "app/helpers/close_on_exit.h"
#include "app/helpers/lookups.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "app/startup/sys_paras.h"
#include "engine/datasets/query/query.h"
#include "platform/ui/prompts/prompts.h"

namespace app {

namespace add_guige {

// The copy names its columns, so it holds whatever the physical order and
// leaves every column it does not name (FLOAD) empty.
std::string CopyStatement(const std::string& table) {
  std::string norms;
  for (int i = 1; i <= kNormColumnCount; ++i) norms += ",FBOM" + std::to_string(i);
  // The two lists pair up by position, so a column added to one needs its partner at the same
  // place in the other. Using `norms` in both keeps the FBOM columns aligned.
  return "insert into " + table + "(FModelID,FClassID,FGuige,FStandardID,Fgudingchengben,Flirun,Fjiagongfei" + norms +
         ",FHide,FIndex) select :id,:model,:guige,:standard,Fgudingchengben,Flirun,Fjiagongfei" + norms +
         ",FHide,:findex from " + table + " where FModelID=:source";
}

}  // namespace add_guige

TfrmAddGuige::TfrmAddGuige(DataModule& data, platform::Prompts& prompts) : data_(data), prompts_(prompts) {
  FormCreate();
}

void TfrmAddGuige::FormCreate() { SavedFlag = false; }

void TfrmAddGuige::FormShow() {
  if (CopyMode()) {
    caption_ = "复制规格  型号:" + ModelName;
    edGuige = SourceGuige;
  } else {
    caption_ = "新增规格  型号:" + ModelName;
    edGuige.clear();
  }
}

bool TfrmAddGuige::btnYESClick() {
  const std::string text(Trim(edGuige));
  if (text.empty()) {
    prompts_.Information(kMissingText);
    return false;
  }
  try {
    // The table lookup and the number conversions stand inside the try, so a bad standard or
    // ClassID is shown to the user as well.
    const std::string table = data_.CheckConsumeTable(SysParas.ConsumeTable);
    if (TextInUse(table, StrToInt(ClassID), text)) {
      prompts_.Information(kTextInUse);
      return false;
    }
    Save(text);
  } catch (const std::exception& error) {
    ShowErrorBox(prompts_, error);
    return false;
  }
  // Reached only after Save has committed.
  SavedFlag = true;
  return true;
}

// The engine may compare texts without regard to case or trailing blanks;
// only a text equal byte for byte counts as used.
bool TfrmAddGuige::TextInUse(const std::string& table, int32_t model, const std::string& text) {
  roz::TABSQuery& query =
      data_.Open(QueryRole::Q1, "select FGuige from " + table + " where FClassID=:model and FGuige=:guige",
                 {{"model", int64_t{model}}, {"guige", text}});
  // Closes Q1 on the early return too, before Save runs its own statement on it.
  CloseOnExit close(query);
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
    // A stored "10X20" does not block "10x20", even if the engine returns it as a match.
    if (FieldText(query, "FGuige") == text) return true;
  }
  return false;
}

void TfrmAddGuige::Save(const std::string& text) {
  const std::string table = data_.CheckConsumeTable(SysParas.ConsumeTable);
  const int64_t model = StrToInt(ClassID);
  const int64_t standard = StrToInt(SysParas.StandardID);
  // The conversions above can fail before a transaction is opened. From here on an exception skips
  // Commit.
  Transaction transaction(data_);
  const int64_t id = StrToInt(GetNextID(table, "FModelID"));
  // FIndex is numbered within the model, whereas FModelID above is taken over the whole table.
  const int64_t index = StrToInt(GetNextID(table, "FIndex", " where FClassID=:model", {{"model", model}}));
  if (CopyMode()) {
    const int64_t source = StrToInt(SourceModelID);
    const int64_t rows = data_.Exec(
        QueryRole::Q1, add_guige::CopyStatement(table),
        {{"id", id}, {"model", model}, {"guige", text}, {"standard", standard}, {"findex", index}, {"source", source}});
    // A source deleted meanwhile copies nothing; that is no saved row.
    if (rows != 1) throw AppError(kSourceGone);
  } else {
    data_.Exec(
        QueryRole::Q1,
        "insert into " + table +
            "(FModelID,FClassID,FGuige,FStandardID,FHide,FIndex) values(:id,:model,:guige,:standard,:hide,:findex)",
        {{"id", id},
         {"model", model},
         {"guige", text},
         {"standard", standard},
         {"hide", int64_t{0}},
         {"findex", index}});
  }
  transaction.Commit();
  // Set only after the commit, so a failed save leaves the earlier values in place.
  new_model_id_ = static_cast<int32_t>(id);
  new_index_ = static_cast<int32_t>(index);
}

}  // namespace app
