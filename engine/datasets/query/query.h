// TABSQuery: the dataset over the result of an SQL text, and
// TABSQueryDataLink, through which a master dataset gives it parameter
// values.
//
// The query's face is UTF-8: the SQL lines, parameter names and string
// values given through the parameter setters, field names and values as
// text. The text and the names reach the processor in the engine code page
// (string parameter values are kept in it already); errors pass through
// unchanged, with their message in the engine code page
// (EABSException::Utf8Message converts it).
//
// The text is the SQL lines joined by "\n". Every change of the lines
// closes and unprepares the query and, with ParamCheck, rebuilds Params
// from the text's ":name" markers, keeping the values of names that stay.
// Params go to the processor in order, so "?" marks take theirs by position.
//
// Opening prepares (makes the processor), runs the text and shows the last
// statement's result cursor, which stays the statement's; closing drops it
// and, with the last database flag, unprepares: the statements and their
// results go, while the processor with its cut text waits for the next
// prepare of the same text. ExecSQL prepares, runs and
// unprepares within the call. RowsAffected answers the processor's count
// while prepared, else the count saved when a run without a result was
// unprepared (-1 when there is none).
//
// The stored form of the component ("Data", "ParamData") and the data
// provider's hooks are not built: nothing here designs forms or provides
// data packets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/runtime/query_processor.h"
#include "engine/datasets/query/sql_strings.h"
#include "platform/db/data_source.h"
#include "platform/db/params.h"

namespace roz {

class TABSQuery;

class TABSQueryDataLink : public platform::DetailDataLink {
 public:
  explicit TABSQueryDataLink(TABSQuery& query) : query_(query) {}
  platform::DataSet* DetailDataSet() const override;

 protected:
  void ActiveChanged() override;
  void RecordChanged(platform::Field* field) override;
  void CheckBrowseMode() override;

 private:
  TABSQuery& query_;
};

class TABSQuery : public TABSDataSet {
 public:
  // Held while ExecSQL runs.
  static constexpr int32_t kExecFlag = 2;

  explicit TABSQuery(platform::ComponentOwner* owner = nullptr);
  ~TABSQuery() override;

  // --- Properties
  // Each change of the lines runs SQLChanged.
  TABSStrings& SQL() { return sql_; }
  const TABSStrings& SQL() const { return sql_; }
  // Takes the lines when their text differs: disconnects, then one change.
  void SetSQL(const TABSStrings& lines);
  platform::Params& Params() { return params_; }
  const platform::Params& Params() const { return params_; }
  // Copies the values of the given parameters into those of the same names.
  void SetParams(const platform::Params& params) { params_.AssignValuesByName(params); }
  platform::Param& ParamByName(std::string_view name) { return params_.ParamByName(name); }
  bool ParamCheck() const { return param_check_; }
  void SetParamCheck(bool param_check) { param_check_ = param_check; }
  bool RequestLive() const { return request_live_; }
  void SetRequestLive(bool request_live) { request_live_ = request_live; }
  platform::DataSource* DataSource() const { return data_link_->GetDataSource(); }
  // Refuses a source that leads back to this query.
  void SetDataSource(platform::DataSource* source);
  platform::DataSource* GetDataSource() const override { return DataSource(); }

  // --- Running
  bool Prepared() const { return prepared_; }
  void Prepare(bool value = true);
  void UnPrepare() { Prepare(false); }
  // Runs the text for its effect; refused on an open query.
  void ExecSQL();
  int32_t RowsAffected() const;

  // A read-only result is refreshed by running the text again.
  void Refresh() override;

  // --- Master-detail
  // Parameters without a value of their own take the master's field of the
  // same name.
  void SetParamsFromMaster();
  // Reopens the open query when the master is open and not entering keys.
  void RefreshParams();
  // For each parameter that names a master field: that field, and this
  // query's field of the name when it has one.
  void GetDetailLinkFields(std::vector<platform::Field*>& master_fields,
                           std::vector<platform::Field*>& detail_fields);

  // --- Dataset slots
  bool IsQuery() const override { return true; }
  // Close and unprepare.
  void CloseForDatabaseClose() override { Disconnect(); }
  void SetDBFlag(int32_t flag, bool value) override;

 protected:
  TABSDataSetCursor CreateHandle() override;
  std::string CopyTableName() const override { return "query"; }
  // A run again mostly shows the fields of the last one.
  bool KeepsLoadedDefinitions() const override { return true; }

 private:
  friend class TABSQueryDataLink;

  void SQLChanged();
  void Disconnect();
  TABSLocalCursor* Execute(bool with_cursor);
  TABSLocalCursor* RunProcessor(bool with_cursor);
  void CreateProcessor(std::string_view engine_text);
  void FreeProcessor() noexcept;
  // FreeProcessor, keeping the emptied processor for the same text.
  void KeepProcessor() noexcept;
  void PassParams();
  // The text in the engine code page, made again only when the lines or
  // the code page changed.
  const std::string& EngineText();

  // A parameter as the last PassParams gave it to the processor: the next
  // run sets the same names again in place where the value keeps its kind.
  struct PassedParam {
    std::string Name;
    platform::FieldType Type = platform::ftUnknown;
    uint16_t VarType = 0;
    bool Null = true;
  };

  TABSStrings sql_;
  platform::Params params_;
  std::unique_ptr<TABSQueryDataLink> data_link_;
  std::unique_ptr<IQueryProcessor> processor_;
  // The processor of the last unprepare, emptied of its run: the next
  // prepare of the same text takes it back instead of cutting the text
  // again.
  std::unique_ptr<IQueryProcessor> kept_processor_;
  // What the processor (or the kept one) holds of the parameters.
  std::vector<PassedParam> passed_;
  std::string engine_text_;
  uint64_t engine_text_stamp_ = UINT64_MAX;
  int32_t engine_text_page_ = -1;
  // The processor's last result cursor; it belongs to the processor.
  TABSLocalCursor* shared_cursor_ = nullptr;
  bool prepared_ = false;
  bool no_result_ = true;
  int32_t saved_rows_affected_ = -1;
  bool request_live_ = false;
  bool param_check_ = true;
  bool destroying_ = false;
};

}  // namespace roz
