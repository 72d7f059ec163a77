/*
 * Runs an SQL text through a query processor and presents its result cursor as a dataset. Opening
 * passes through CreateHandle, Execute, Prepare and RunProcessor; ExecSQL takes the same path
 * without a cursor. Unpreparing moves processor_ to kept_processor_, from where CreateProcessor
 * can take it back for the same text. passed_ describes the parameters held by whichever of the
 * two is present, and shared_cursor_ is borrowed from processor_, so both must be kept in step
 * when a processor is moved or freed.
 */
#include "engine/datasets/query/query.h"

#include <exception>

#include "engine/core/errors/exception.h"
#include "engine/core/memory/likely_exact_cast.h"
#include "engine/core/values/data_types.h"
#include "engine/core/values/variant.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "platform/db/database_error.h"
#include "platform/db/field.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

constexpr int32_t kEmptyListCode = 20034;
constexpr int32_t kOpenDataSetCode = 30141;
constexpr int32_t kShortTextCode = 30142;
constexpr int32_t kForeignCursorCode = 30731;
constexpr int32_t kParamTimeCode = 30732;
constexpr std::string_view kCutColon = "\"<cut colon>\"";
constexpr std::string_view kLoneColon = "\":\"";

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a replacement that contains the pattern is not
  // replaced again. The pattern must not be empty, as it would be found without end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A parameter's value as a number of days, for a time parameter.
double AsDays(const platform::Variant& value) {
  return std::visit(
      [](const auto& held) -> double {
        using T = std::decay_t<decltype(held)>;
        // Integers, floating-point numbers and bool count as arithmetic; a value holding something
        // else, such as a string, raises 30732.
        if constexpr (std::is_arithmetic_v<T>) {
          return static_cast<double>(held);
        } else {
          throw EABSException(kParamTimeCode, "A time parameter needs a number");
        }
      },
      value.Value());
}

// The bytes a BLOB parameter carries: its value as text.
std::string BlobBytes(const platform::Variant& value) {
  if (value.VarType() == platform::varString) return value.As<std::string>();
  TABSVariant text;
  text.SetAsVariant(value);
  text.ConvertTo(btString);
  return text.GetAsString();
}

}  // namespace

// ---------------------------------------------------------------- data link

platform::DataSet* TABSQueryDataLink::DetailDataSet() const { return &query_; }

void TABSQueryDataLink::ActiveChanged() {
  // Only an open query follows its master; a closed one is not opened by the master's change.
  if (query_.Active()) query_.RefreshParams();
}

void TABSQueryDataLink::RecordChanged(platform::Field* field) {
  // A null field means that no single field is named; a change of one named field does not run the
  // query again.
  if (field == nullptr && query_.Active()) query_.RefreshParams();
}

void TABSQueryDataLink::CheckBrowseMode() { query_.CheckBrowseState(); }

// ---------------------------------------------------------------- life

TABSQuery::TABSQuery(platform::ComponentOwner* owner)
    : TABSDataSet(owner), data_link_(std::make_unique<TABSQueryDataLink>(*this)) {
  sql_.OnChange = [this] { SQLChanged(); };
}

TABSQuery::~TABSQuery() {
  destroying_ = true;
  // The handler captures this query, so it is removed before the teardown starts.
  sql_.OnChange = nullptr;
  try {
    Disconnect();
  } catch (...) {
    // A destructor lets the error go; the result cursor must still not
    // outlive its statement.
  }
  CloseForDestruction();
  FreeProcessor();
  kept_processor_.reset();
  data_link_->SetDataSource(nullptr);
}

// ---------------------------------------------------------------- properties

void TABSQuery::SetSQL(const TABSStrings& lines) {
  // The joined texts are compared: one line holding "a\nb" equals the two lines "a" and "b", and
  // the query then stays open and prepared.
  if (lines.Text() == sql_.Text()) return;
  Disconnect();
  sql_.BeginUpdate();
  // Ends the bracket on each way out; otherwise the update count would stay above zero and later
  // changes would go untold.
  struct EndUpdate {
    TABSStrings& lines;
    ~EndUpdate() { lines.EndUpdate(); }
  } end{sql_};
  sql_ = lines;
}

void TABSQuery::SetDataSource(platform::DataSource* source) {
  // Checked first, so a refused source leaves the present link in place.
  CheckNotCircular(source);
  data_link_->SetDataSource(source);
}

void TABSQuery::SQLChanged() {
  // A kept processor stays: the text is often set again as it was, and
  // the next prepare takes the processor only for the text it cut.
  Disconnect();
  if (!param_check_) {
    SendDataEvent(platform::DataEvent::PropertyChange);
    return;
  }
  // A colon standing alone between double quotes is text, not a marker.
  std::string text = sql_.Text();
  // Only this copy is altered: a = ":" is parsed as a = "<cut colon>", while sql_ keeps what was
  // set.
  ReplaceAll(text, kLoneColon, kCutColon);
  platform::Params found;
  found.ParseParamsInSQL(text, true);
  // A name that took in the substitute gets its original colon back, so that names match the real
  // text.
  for (int32_t i = 0; i < found.Count(); ++i) {
    std::string name = found[i].Name();
    if (name.find(kCutColon) == std::string::npos) continue;
    ReplaceAll(name, kCutColon, kLoneColon);
    found[i].SetName(std::move(name));
  }
  // The old values must be carried over before params_ is replaced, or they would be lost.
  found.AssignValuesByName(params_);
  params_ = found;
  SendDataEvent(platform::DataEvent::PropertyChange);
}

// ---------------------------------------------------------------- preparing

void TABSQuery::Prepare(bool value) {
  if (Cursor() != nullptr) {
    if (value) throw EABSException(kOpenDataSetCode, "Cannot perform this operation on an open dataset");
    // The cursor belongs to the statement the unprepare frees.
    if (Active()) Close();
  }
  if (!value) shared_cursor_ = nullptr;
  // A repeated call changes nothing, so Execute can call Prepare(true) before each run and use the
  // same processor again.
  if (value == prepared_) return;
  if (value) {
    saved_rows_affected_ = -1;
    no_result_ = true;
    const std::string& text = EngineText();
    // One empty line passes the line count check in Execute but yields a text of 0 bytes, which
    // stops here.
    if (text.size() < 2) throw EABSException(kShortTextCode, "No SQL statement available");
    CreateProcessor(text);
  } else {
    // The count must be read before KeepProcessor moves the processor away and while prepared_ is
    // still true, since RowsAffected needs both.
    if (no_result_) saved_rows_affected_ = RowsAffected();
    KeepProcessor();
  }
  // Set last, so an error from CreateProcessor leaves the query unprepared.
  prepared_ = value;
}

const std::string& TABSQuery::EngineText() {
  const auto page = static_cast<int32_t>(platform::EngineCodePage());
  // The starting stamp and page match no real state, so the first call converts. The returned
  // reference shows the new text after a later conversion.
  if (engine_text_stamp_ != sql_.ChangeCount() || engine_text_page_ != page) {
    engine_text_ = platform::Utf8ToEngine(sql_.Text());
    engine_text_stamp_ = sql_.ChangeCount();
    engine_text_page_ = page;
  }
  return engine_text_;
}

void TABSQuery::CreateProcessor(std::string_view engine_text) {
  FreeProcessor();
  // The text ends at its first zero byte; without one, find returns npos and substr takes the
  // whole text.
  const std::string_view text = engine_text.substr(0, engine_text.find('\0'));
  // passed_ is left alone on this path because the kept processor still holds those parameters.
  // The live request is set again, as it may have changed since.
  if (kept_processor_ != nullptr && kept_processor_->Reusable(text)) {
    processor_ = std::move(kept_processor_);
    processor_->SetRequestLive(request_live_);
    return;
  }
  kept_processor_.reset();
  passed_.clear();
  try {
    processor_ = TABSEngineRuntime::CreateQueryProcessor(*this);
    processor_->SetRequestLive(request_live_);
    processor_->SetSQL(std::string(text));
  } catch (...) {
    // A processor that failed to take the text is dropped, so none is left behind half set up.
    FreeProcessor();
    throw;
  }
}

void TABSQuery::FreeProcessor() noexcept {
  shared_cursor_ = nullptr;
  // Without a processor_, passed_ describes kept_processor_ and must survive: CreateProcessor
  // calls this method just before it tries to take the kept one back.
  if (processor_ != nullptr) passed_.clear();
  processor_.reset();
}

void TABSQuery::KeepProcessor() noexcept {
  shared_cursor_ = nullptr;
  // Returning here on a second unprepare keeps kept_processor_ from being overwritten with null.
  if (processor_ == nullptr) return;
  processor_->ReleaseRun();
  kept_processor_ = std::move(processor_);
}

void TABSQuery::Disconnect() {
  Close();
  UnPrepare();
}

void TABSQuery::SetDBFlag(int32_t flag, bool value) {
  // When no other flag is held, the statement is released before the base class drops this one.
  // The end of ExecSQL unprepares the query this way.
  if (!value && !DBFlagsBesides(flag)) Prepare(false);
  TABSDataSet::SetDBFlag(flag, value);
}

int32_t TABSQuery::RowsAffected() const {
  if (prepared_ && processor_ != nullptr) return static_cast<int32_t>(processor_->RowsAffected());
  return saved_rows_affected_;
}

// ---------------------------------------------------------------- running

TABSLocalCursor* TABSQuery::Execute(bool with_cursor) {
  if (sql_.Count() == 0) throw EABSException(kEmptyListCode, "No SQL statement available");
  Prepare(true);
  // Follows Prepare and comes before the run, so PassParams sees the master's current values.
  if (DataSource() != nullptr) SetParamsFromMaster();
  TABSLocalCursor* cursor = RunProcessor(with_cursor);
  // Tells the later Prepare(false) whether to save the row count.
  no_result_ = cursor == nullptr;
  return cursor;
}

void TABSQuery::PassParams() {
  // A prepared text run again passes the same names: their values are set
  // in place, without a new list.
  bool same_names = passed_.size() == static_cast<size_t>(params_.Count());
  for (int32_t i = 0; same_names && i < params_.Count(); ++i) {
    same_names = passed_[static_cast<size_t>(i)].Name == params_[i].Name() && processor_->AddedParam(i) != nullptr;
  }
  if (!same_names) {
    processor_->ClearParams();
    passed_.clear();
  }
  for (int32_t i = 0; i < params_.Count(); ++i) {
    const platform::Param& param = params_[i];
    const platform::FieldType type = param.DataType();
    const uint16_t var_type = param.Value().VarType();
    const bool null = param.IsNull();
    TABSVariant* value = nullptr;
    if (same_names) {
      value = processor_->AddedParam(i);
      PassedParam& before = passed_[static_cast<size_t>(i)];
      // A value of another kind starts from a fresh one, as a new list's
      // would: a typed value converts what it is given to its own type.
      const bool same_kind = before.Type == type && before.VarType == var_type && !before.Null && !null &&
                             type != platform::ftBlob && type != platform::ftGraphic;
      if (!same_kind) value->Clear(btUnknown);
      before.Type = type;
      before.VarType = var_type;
      before.Null = null;
    } else {
      value = &processor_->AddParam(platform::Utf8ToEngine(param.Name()));
      // The name is recorded in UTF-8, as Params holds it, because the comparison above is made
      // against Params and not against the converted name.
      passed_.push_back({param.Name(), type, var_type, null});
    }
    if (type == platform::ftUnknown) {
      // Without a type there is nothing to convert to: a typeless null.
      value->Clear(btUnknown);
      value->SetNull();
    } else if (param.IsNull()) {
      // The null keeps the parameter's declared type.
      value->Clear(AdvancedTypeToBaseType(FieldTypeToAdvancedType(type)));
      value->SetNull();
    } else if (type == platform::ftTime) {
      value->SetAsTime(AsDays(param.Value()));
    } else if (type == platform::ftBlob || type == platform::ftGraphic) {
      const std::string bytes = BlobBytes(param.Value());
      // Copied, because the local bytes end with this branch while the processor reads the value
      // later.
      value->SetBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), btBlob, CopyMode::Copy);
    } else {
      value->SetAsVariant(param.Value());
    }
  }
}

TABSLocalCursor* TABSQuery::RunProcessor(bool with_cursor) {
  // Also without parameters: the last run's may still be the processor's.
  PassParams();
  if (!with_cursor) {
    processor_->Execute();
    return nullptr;
  }
  TABSCursor* result = processor_->ExecSQL();
  if (result == nullptr) return nullptr;
  auto* cursor = LikelyExactCast<TABSLocalCursor>(result);
  // Raised before shared_cursor_ is set, so a cursor of another class is not remembered.
  if (cursor == nullptr) throw EABSException(kForeignCursorCode, "The result cursor is not a local cursor");
  // The statement chose the visible fields; loading the definitions keeps them.
  cursor->KeepProjection = true;
  shared_cursor_ = cursor;
  // Either the statement or the database can make the result read-only; Refresh later goes by this
  // to choose between reopening and the base refresh.
  bool read_only = processor_->ReadOnly();
  if (Database() != nullptr) read_only = read_only || Database()->ReadOnly();
  SetReadOnly(read_only);
  return cursor;
}

void TABSQuery::ExecSQL() {
  if (Active()) throw platform::DatabaseError(this, "Cannot perform this operation on an open dataset");
  // The flag is set before the run, and clearing it at the end may unprepare, which saves the row
  // count.
  SetDBFlag(kExecFlag, true);
  struct ClearFlag {
    TABSQuery& query;
    ~ClearFlag() {
      // An exception leaving a destructor would end the program, so it is stopped here.
      try {
        query.SetDBFlag(kExecFlag, false);
      } catch (...) {
        // The run's own outcome is the one to report.
      }
    }
  } clear{*this};
  Execute(false);
}

TABSDataSetCursor TABSQuery::CreateHandle() {
  TABSDatabase* database = Database();
  const bool silent = database != nullptr && database->SilentMode();
  // Silent mode covers the whole run, and the guard puts the earlier setting back also when the
  // run throws.
  if (database != nullptr) database->SetSilentMode(true);
  struct RestoreSilent {
    TABSDatabase* database;
    bool silent;
    ~RestoreSilent() {
      if (database != nullptr) database->SetSilentMode(silent);
    }
  } restore{database, silent};
  // A cursor still remembered from a run is shown again without running the text.
  TABSLocalCursor* cursor = shared_cursor_ != nullptr ? shared_cursor_ : Execute(true);
  // The handle does not own the cursor, which stays the processor's.
  return TABSDataSetCursor(cursor, TABSCursorOwnership(false));
}

void TABSQuery::Refresh() {
  if (ReadOnly()) {
    Close();
    Open();
    return;
  }
  TABSDataSet::Refresh();
}

// ---------------------------------------------------------------- master-detail

void TABSQuery::SetParamsFromMaster() {
  platform::DataSet* master = data_link_->GetDataSet();
  if (master == nullptr) return;
  master->UpdateFieldDefs();
  for (int32_t i = 0; i < params_.Count(); ++i) {
    platform::Param& param = params_[i];
    // A bound parameter has a value of its own and is left alone.
    if (param.Bound()) continue;
    // A missing master field is an error here, whereas GetDetailLinkFields skips it.
    param.AssignFromField(master->FieldByNameOrFail(param.Name()));
    // Left unbound, so the next run takes the master's value afresh.
    param.SetBound(false);
    // With this type a null takes the typed null branch of PassParams, not the one for ftUnknown.
    if (param.IsNull()) param.SetDataType(platform::ftInteger);
  }
}

void TABSQuery::RefreshParams() {
  platform::DataSet* master = data_link_->GetDataSet();
  if (master == nullptr || !master->Active() || master->State() == platform::DataSetState::SetKey) return;
  // Reopening without a remembered cursor goes through Execute, which fetches the master's values.
  Close();
  Open();
}

void TABSQuery::GetDetailLinkFields(std::vector<platform::Field*>& master_fields,
                                    std::vector<platform::Field*>& detail_fields) {
  master_fields.clear();
  detail_fields.clear();
  platform::DataSet* master = data_link_->GetDataSet();
  if (master == nullptr) return;
  for (int32_t i = 0; i < params_.Count(); ++i) {
    platform::Field* master_field = master->FindField(params_[i].Name());
    if (master_field == nullptr) continue;
    master_fields.push_back(master_field);
    // The lists can differ in length: with parameters a and b in the master and only b here, they
    // are {a, b} and {b}, so equal indexes need not pair.
    if (platform::Field* own = FindField(params_[i].Name())) detail_fields.push_back(own);
  }
}

}  // namespace roz
