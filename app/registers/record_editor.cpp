// The register record editors.
#include "app/registers/record_editor.h"

#include <stdexcept>

#include "app/catalogue/name_rows.h"
#include "app/data/data_module.h"
#include "app/data/savable_text.h"
#include "app/helpers/close_on_exit.h"
#include "app/helpers/lookups.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "app/registers/register_clock.h"
#include "app/helpers/text_width.h"
#include "engine/datasets/query/query.h"
#include "platform/text/date_text.h"

namespace app {

namespace record_editor {

// Loads, checks and stores one record of a register's table, steered by the RegisterConfig of its
// kind. Values holds one text per configured field, and Value and SetValue reach it by column name
// through IndexOf, which throws for a column without a control. The caller sets AddFlag, EditID
// and EditParentID first; FormShow then fills the texts, and btnSaveClick checks them and inserts
// or updates in one transaction.
size_t IndexOf(const RegisterConfig& config, std::string_view column) {
  for (size_t i = 0; i < config.fields.size(); ++i) {
    if (column == config.fields[i].column) return i;
  }
  throw std::invalid_argument("no control " + std::string(column));
}

}  // namespace record_editor

TfrmModRecord::TfrmModRecord(RegisterKind kind)
    : Caption(RegisterConfigOf(kind).editor_caption),
      Values(RegisterConfigOf(kind).fields.size()),
      config_(RegisterConfigOf(kind)) {}

const std::string& TfrmModRecord::Value(std::string_view column) const {
  return Values[record_editor::IndexOf(config_, column)];
}

void TfrmModRecord::SetValue(std::string_view column, std::string text) {
  Values[record_editor::IndexOf(config_, column)] = std::move(text);
}

void TfrmModRecord::FormShow() {
  PageIndex = 0;
  Focus = "fname";
  if (!AddFlag) LoadRecord();
  GroupItems.clear();
  if (!config_.offers_groups) return;
  roz::TABSQuery& query =
      frmData().Open(QueryRole::Q1, "select distinct(fgroup) as fgroup from picuslink where fhide=0");
  CloseOnExit close(query);
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) GroupItems.push_back(FieldText(query, "fgroup"));
}

void TfrmModRecord::LoadRecord() {
  DataModule& data = frmData();
  roz::TABSQuery& query = data.Open(QueryRole::Q1, "select * from " + data.CheckTable(config_.table) +
                                                       " where fitemid=:id",
                                    {{"id", int64_t{StrToInt(EditID)}}});
  CloseOnExit close(query);
  query.MoveFirst();
  // When the row no longer exists the texts stay as they were.
  if (query.Eof()) return;
  for (size_t i = 0; i < config_.fields.size(); ++i) Values[i] = FieldText(query, config_.fields[i].column);
}

// Returns false so that btnSaveClick can hand the result straight on as "not saved".
bool TfrmModRecord::Refuse(const RecordField& field) {
  PageIndex = field.page;
  Focus = field.column;
  return false;
}

bool TfrmModRecord::btnSaveClick(platform::Prompts& prompts) {
  Focus.clear();  // set again by a refusal; an engine error leaves the focus be
  const std::string table = config_.table;
  if (Trim(Value("fname")).empty()) {
    prompts.Error(config_.required_message);
    // The pointer is not null here: both configurations have an fname field.
    return Refuse(*FieldOfColumn(config_, "fname"));
  }
  // The checks run before the transaction opens and stop at the first field refused. They look at
  // the trimmed text because that is what gets stored.
  for (const RecordField& field : config_.fields) {
    try {
      CheckSavable(FieldOfLabel(field.label), Trim(Value(field.column)));
    } catch (const UnsavableTextError&) {
      Refuse(field);  // the view shows the error, then this field
      throw;
    }
    if (const auto width = TextWidthExceeded(table, field.column, Trim(Value(field.column)))) {
      prompts.Information(TextTooLongText(FieldOfLabel(field.label), *width));
      return Refuse(field);
    }
  }
  const int64_t parent = StrToInt(EditParentID);
  // The first written column is fparentid, which has no control. It is bound here as a number and
  // the loop below starts at 1; looking it up with Value would throw.
  SqlParams params = {{"fparentid", parent}};
  // The column list is the fixed table's, never the data's.
  for (size_t i = 1; i < config_.written.size(); ++i) {
    params.push_back({config_.written[i], std::string(Trim(Value(config_.written[i])))});
  }
  DataModule& data = frmData();
  Transaction transaction(data);
  if (AddFlag) {
    // The index is counted among the rows of the same parent, which is the order the register's
    // grid sorts by.
    const int64_t index = StrToInt(GetNextID(table, "FIndex", " where FParentID=:p", {{"p", parent}}));
    std::string columns;
    std::string markers;
    // Each name leaves a trailing comma, so the fixed columns can follow directly:
    // "fparentid,fgroup," and ":fparentid,:fgroup,".
    for (const char* column : config_.written) {
      columns += std::string(column) + ",";
      markers += ":" + std::string(column) + ",";
    }
    params.push_back({"fadddate", platform::DateToText(RegisterNow())});
    params.push_back({"findex", index});
    data.Exec(QueryRole::Q1,
              "insert into " + table + "(" + columns + "fadddate,fhide,findex) values(" + markers +
                  ":fadddate,0,:findex)",
              params);
    // The insert names no FItemID, so the highest one is read back inside the same transaction as
    // the new row's.
    roz::TABSQuery& query = data.Open(QueryRole::Q1, "select max(FItemID) as id from " + table);
    saved_id_ = FieldInteger(query, "id");
    query.Close();
  } else {
    // Builds "fparentid=:fparentid,fgroup=:fgroup" and so on; fadddate, fhide and findex keep
    // their stored values.
    std::string sets;
    for (const char* column : config_.written) {
      sets += (sets.empty() ? "" : ",") + std::string(column) + "=:" + column;
    }
    saved_id_ = StrToInt(EditID);
    params.push_back({"fitemid", saved_id_});
    data.Exec(QueryRole::Q1, "update " + table + " set " + sets + " where fitemid=:fitemid", params);
  }
  transaction.Commit();
  saved_ = true;
  return true;
}

}  // namespace app
