/*
 * Keeps a dataset's open and close cycle, its fields and their lookup by name, and the path of
 * field values between callers and record buffers. Opening loads the definitions, makes or takes
 * back the fields, binds them, then allocates the buffers and fetches the first record; closing
 * undoes this and sets default fields aside for the next open. Reads and writes go to the buffer
 * that the current state selects, so calculation and filter code switches state and buffer
 * together and puts both back. Changes reach the linked data sources through SendDataEvent.
 */
#include "platform/db/dataset_base.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/db/data_source.h"
#include "platform/db/database_error.h"
#include "platform/db/names.h"
#include "platform/text/code_page.h"

namespace platform {

namespace {

// ASCII upper case of the raw name against an already folded one, without
// building the folded form of the raw name. Compares as unsigned bytes, like
// std::string's ordering.
int CompareFoldedToAscii(std::string_view folded, std::string_view raw) {
  // The common part decides first; when it is equal, the shorter name sorts first. Folded "ID"
  // against raw "idx" agrees on two bytes and gives -1.
  const size_t common = std::min(folded.size(), raw.size());
  for (size_t i = 0; i < common; ++i) {
    unsigned char a = static_cast<unsigned char>(folded[i]);
    unsigned char b = static_cast<unsigned char>(raw[i]);
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 'a' + 'A');
    if (a != b) return a < b ? -1 : 1;
  }
  if (folded.size() == raw.size()) return 0;
  return folded.size() < raw.size() ? -1 : 1;
}

// Values of these two types pass through ConvertFieldValue on their way to and from the record;
// other types go to the hooks directly.
bool NeedsConversion(FieldType type) { return type == ftWideString || type == ftTimeStamp; }

std::string TypeNameWithoutPrefix(FieldType type) {
  std::string_view name = FieldTypeName(type);
  if (name.starts_with("ft")) name.remove_prefix(2);
  return std::string(name);
}

// A small native value lives on the stack; a large one (wide text) on the heap.
class ScratchValue {
 public:
  explicit ScratchValue(size_t size) {
    // Up to 16 bytes stay in small_; 17 or more fill large_, and Data() tells the two cases apart
    // by whether large_ is empty.
    if (size > sizeof(small_)) large_.resize(size);
  }
  void* Data() { return large_.empty() ? static_cast<void*>(small_) : large_.data(); }

 private:
  alignas(8) unsigned char small_[16] = {};
  std::vector<unsigned char> large_;
};

}  // namespace

// ---------------------------------------------------------------- lifetime

DataSet::DataSet(ComponentOwner* owner) : Component(owner) {}

// The list is copied because a notified source may change data_sources_ during the loop. Each
// source loses its pointer before it is notified, so it no longer sees this dataset. The fields
// are detached as well, since they are destroyed only after this body ends.
DataSet::~DataSet() {
  const std::vector<DataSource*> sources = data_sources_;
  for (DataSource* source : sources) {
    source->dataset_ = nullptr;
    source->NotifyActiveChanged();
  }
  for (auto& field : fields_) field->dataset_ = nullptr;
  for (auto& field : parked_fields_) field->dataset_ = nullptr;
}

DataSet::TemporaryState::TemporaryState(DataSet& dataset, DataSetState state)
    : dataset_(dataset), saved_(dataset.SetTempState(state)) {}

DataSet::TemporaryState::~TemporaryState() { dataset_.RestoreState(saved_); }

// Unlike SetState, this sends no event and keeps modified_, so a calculation or filter run in the
// middle of an edit does not lose the mark of unsaved changes.
DataSetState DataSet::SetTempState(DataSetState state) {
  DataSetState saved = state_;
  state_ = state;
  return saved;
}

void DataSet::RestoreState(DataSetState state) { state_ = state; }

void DataSet::SetState(DataSetState state) {
  if (state == state_) return;
  state_ = state;
  // The mark belongs to the state being left, and is cleared before the links hear of the new one.
  // Setting the same state again returns earlier and keeps it.
  modified_ = false;
  SendDataEvent(DataEvent::UpdateState);
}

void DataSet::CheckActive() const {
  if (!Active()) throw DatabaseError(this, "Cannot perform this operation on a closed dataset");
}

void DataSet::CheckInactive() const {
  if (Active()) throw DatabaseError(this, "Cannot perform this operation on an open dataset");
}

// ---------------------------------------------------------------- open, close

void DataSet::SetActiveValue(bool active) {
  if (active == Active()) return;
  if (active) {
    OpenInternal();
  } else {
    CloseInternal();
  }
}

void DataSet::OpenInternal() {
  // Runs outside the try block: a handler that throws here stops the open before there is anything
  // to undo.
  Fire(BeforeOpen, *this);
  // Decided after BeforeOpen, so fields added by that handler count as persistent. Parked default
  // fields are then of no use and are dropped.
  default_fields_ = fields_.empty();
  if (!default_fields_) {
    parked_fields_.clear();
    parked_name_index_.clear();
  }
  try {
    OpenTableCursor(false);
    active_ = AllocateRecordBuffer();
    scratch_ = AllocateRecordBuffer();
    has_record_ = false;
    position_known_ = false;
    found_ = false;
    // Assigned directly, because SetState would notify the links before a record is loaded. The
    // fetch below already needs an open state for field access.
    state_ = DataSetState::Browse;
    MoveToStart();
    FetchInto(GetMode::Next, true);
    bof_ = true;
    // With no first record both bof_ and eof_ are true, which is how an empty dataset looks after
    // opening.
    eof_ = !has_record_;
  } catch (...) {
    // The links were never told of the open, so the state goes back without an event.
    state_ = DataSetState::Inactive;
    try {
      CloseTableCursor();
    } catch (...) {
      // The open's own error is the one to report.
    }
    throw;
  }
  modified_ = false;
  // From here on the dataset counts as open; an error in a link or in AfterOpen reaches the caller
  // but does not close it again.
  SendDataEvent(DataEvent::UpdateState);
  Fire(AfterOpen, *this);
  DoAfterScroll();
}

// Tries a normal close with its events first. If anything throws, the rest is done without events;
// ReleaseBuffers skips pointers that are already null, so a partly finished close can be completed
// here.
void DataSet::CloseForDestruction() noexcept {
  try {
    Close();
    return;
  } catch (...) {
    // Below: whatever the close left undone.
  }
  state_ = DataSetState::Inactive;
  ReleaseBuffers();
  try {
    CloseTableData();
  } catch (...) {
    // Nothing more can be freed here.
  }
}

void DataSet::CloseInternal() {
  Fire(BeforeClose, *this);
  // The links hear of the close while buffers and fields still exist, but Active() is already
  // false, so a read through GetFieldData answers null.
  SetState(DataSetState::Inactive);
  CloseTableCursor();
  Fire(AfterClose, *this);
}

void DataSet::OpenTableCursor(bool info_query) {
  // Definitions come first because BindFields looks every data field up in them. An info query
  // stops after this step.
  UpdateFieldDefs();
  if (!info_query) OpenTableData();
}

void DataSet::OpenTableData() {
  // Default fields are created only when the parked ones cannot be used; persistent fields skip
  // both steps and are just bound.
  if (default_fields_ && !RestoreParkedFields()) CreateDefaultFields();
  BindFields(true);
}

void DataSet::CloseTableCursor() {
  try {
    // BLOBs are closed while the record buffers and field bindings still exist. If that fails, the
    // buffers and the table data are still released before the error goes on.
    FreeFieldBuffers();
  } catch (...) {
    ReleaseBuffers();
    CloseTableData();
    throw;
  }
  ReleaseBuffers();
  CloseTableData();
}

void DataSet::CloseTableData() {
  // Must run before the fields are moved away, since it walks fields_; parked fields thus keep no
  // old number or offset.
  BindFields(false);
  if (default_fields_) {
    // An open with default fields has no others: all of them are parked.
    parked_fields_ = std::move(fields_);
    // The index stays valid: moving the vector of unique_ptr moves the pointers, not the Field
    // objects they own.
    parked_name_index_ = std::move(name_index_);
    fields_.clear();
    name_index_.clear();
  }
  // Cleared so that a second call does not overwrite the parked fields with an empty list.
  default_fields_ = false;
}

void DataSet::ReleaseBuffers() noexcept {
  // Goes through the addresses of the members so each can be set to null, even when the hook
  // throws; a later call then does not release the same buffer twice.
  for (uint8_t** buffer : {&active_, &scratch_}) {
    if (*buffer == nullptr) continue;
    try {
      ReleaseRecordBuffer(*buffer);
    } catch (...) {
      // Freeing never fails the close.
    }
    *buffer = nullptr;
  }
  has_record_ = false;
  bof_ = false;
  eof_ = false;
  position_known_ = false;
}

void DataSet::UpdateFieldDefs() {
  if (field_defs_.Updated()) return;
  LoadFieldDefs();
  // Set only after loading succeeded, so a load that throws is tried again on the next call.
  field_defs_.SetUpdated(true);
}

// ---------------------------------------------------------------- fields

Field& DataSet::AddField(std::unique_ptr<Field> field) {
  CheckInactive();
  // The lookup ignores case, so "Id" is refused when "ID" exists.
  if (FindField(field->FieldName()) != nullptr) {
    throw DatabaseError(this, "Duplicate field name '" + field->FieldName() + "'");
  }
  field->dataset_ = this;
  // Taken before the move; it refers to the heap object, which stays in place when fields_ grows.
  Field& added = *field;
  fields_.push_back(std::move(field));
  RebuildNameIndex();
  return added;
}

// Makes one field per definition in definition order, the order RestoreParkedFields relies on when
// it compares by index.
void DataSet::CreateDefaultFields() {
  fields_.reserve(fields_.size() + static_cast<size_t>(field_defs_.Count()));
  for (int32_t i = 0; i < field_defs_.Count(); ++i) {
    const FieldDef& def = field_defs_[i];
    auto field = std::make_unique<Field>(def.Name, def.DataType, def.Size);
    field->required_ = def.Required;
    field->default_field_ = true;
    field->dataset_ = this;
    fields_.push_back(std::move(field));
  }
  RebuildNameIndex();
}

bool DataSet::RestoreParkedFields() {
  // Moved into locals first, so every return of false destroys the old fields and the caller
  // starts with none.
  std::vector<std::unique_ptr<Field>> parked = std::move(parked_fields_);
  std::vector<std::pair<std::string, Field*>> parked_index = std::move(parked_name_index_);
  parked_fields_.clear();
  parked_name_index_.clear();
  if (parked.empty() || parked.size() != static_cast<size_t>(field_defs_.Count()) || !fields_.empty()) return false;
  for (size_t i = 0; i < parked.size(); ++i) {
    const FieldDef& def = field_defs_[static_cast<int32_t>(i)];
    const Field& field = *parked[i];
    // Position matters: ID, NAME reopened as NAME, ID has the right count but fails at the first
    // field.
    if (field.field_name_ != def.Name || field.data_type_ != def.DataType || field.size_ != def.Size) return false;
  }
  // Taken back as CreateDefaultFields would make them: nothing set on them
  // during the last open survives.
  for (size_t i = 0; i < parked.size(); ++i) {
    Field& field = *parked[i];
    field.display_label_.clear();
    // Required is not part of the comparison above, so it may have changed and is copied again.
    field.required_ = field_defs_[static_cast<int32_t>(i)].Required;
    field.modified_ = false;
    field.validating_ = nullptr;
    field.validating_null_ = false;
    field.validating_active_ = false;
    field.OnValidate = nullptr;
    field.OnChange = nullptr;
    field.dataset_ = this;
  }
  fields_ = std::move(parked);
  name_index_ = std::move(parked_index);
  return true;
}

// Numbers data fields from their definitions and lays calculated fields out one after another,
// each with a leading has-value byte. Two calculated fields of 4 and 8 bytes get offsets 0 and 5
// and an area of 14 bytes. With binding false everything is just reset to zero.
void DataSet::BindFields(bool binding) {
  calc_fields_size_ = 0;
  has_calculated_fields_ = false;
  for (auto& field : fields_) {
    field->field_no_ = 0;
    field->offset_ = 0;
    if (!binding) continue;
    if (field->Calculated()) {
      field->offset_ = calc_fields_size_;
      calc_fields_size_ += 1 + field->DataSize();
      has_calculated_fields_ = true;
      continue;
    }
    // Matched by name, so persistent fields may stand in another order than the definitions or
    // cover only some of them.
    const FieldDef* def = field_defs_.Find(field->FieldName());
    if (def == nullptr) throw DatabaseError(this, "Field '" + field->DisplayName() + "' not found");
    if (def->DataType != field->DataType()) {
      throw DatabaseError(this, "Type mismatch for field '" + field->DisplayName() +
                                    "', expecting: " + TypeNameWithoutPrefix(field->DataType()) +
                                    " actual: " + TypeNameWithoutPrefix(def->DataType));
    }
    field->field_no_ = def->FieldNo;
  }
}

// The index holds raw pointers into fields_, so it must be rebuilt whenever a field is added
// there.
void DataSet::RebuildNameIndex() {
  name_index_.clear();
  name_index_.reserve(fields_.size());
  for (auto& field : fields_) name_index_.emplace_back(FoldName(field->FieldName()), field.get());
  // Stable: of two fields with one name the first added is found.
  std::stable_sort(name_index_.begin(), name_index_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

Field* DataSet::FindField(std::string_view name) const {
  // An ASCII name is compared in place without allocating; other names are folded first. Both
  // searches depend on the byte order used by the sort in RebuildNameIndex.
  if (IsAscii(name)) {
    auto it = std::lower_bound(name_index_.begin(), name_index_.end(), name, [](const auto& entry, std::string_view key) {
      return CompareFoldedToAscii(entry.first, key) < 0;
    });
    if (it != name_index_.end() && CompareFoldedToAscii(it->first, name) == 0) return it->second;
    return nullptr;
  }
  const std::string folded = FoldName(name);
  auto it = std::lower_bound(name_index_.begin(), name_index_.end(), folded,
                             [](const auto& entry, const std::string& key) { return entry.first < key; });
  if (it != name_index_.end() && it->first == folded) return it->second;
  return nullptr;
}

Field& DataSet::FieldByNameOrFail(std::string_view name) const {
  Field* field = FindField(name);
  if (field == nullptr) throw DatabaseError(this, "Field '" + std::string(name) + "' not found");
  return *field;
}

uint8_t* DataSet::StateRecordBuffer() const {
  // Browse needs a loaded record, while Edit, Insert and NewValue use the active buffer whatever
  // has_record_ says. The remaining open states use a buffer set beforehand by whoever entered the
  // state, and it may be null.
  switch (state_) {
    case DataSetState::Browse: return has_record_ ? active_ : nullptr;
    case DataSetState::Edit:
    case DataSetState::Insert:
    case DataSetState::NewValue: return active_;
    case DataSetState::SetKey: return key_buffer_;
    case DataSetState::CalcFields:
    case DataSetState::InternalCalc: return calc_buffer_;
    case DataSetState::Filter: return filter_buffer_;
    case DataSetState::OldValue: return old_value_buffer_;
    case DataSetState::Inactive: return nullptr;
  }
  return nullptr;
}

bool DataSet::GetFieldData(const Field& field, void* buffer) const {
  // While OnValidate runs, reading the field gives the proposed value, not the stored one. As
  // elsewhere here, a null buffer only asks whether there is a value.
  if (field.validating_active_) {
    if (field.validating_null_) return false;
    if (buffer != nullptr) std::memcpy(buffer, field.validating_, static_cast<size_t>(field.DataSize()));
    return true;
  }
  if (!Active()) return false;
  if (field.Calculated()) {
    const uint8_t* record = StateRecordBuffer();
    if (record == nullptr) return false;
    // With a calculated area at 100 and a field offset of 5, the has-value byte is at 105 and the
    // value starts at 106.
    const uint8_t* slot = record + CalculatedAreaOffset() + field.Offset();
    if (slot[0] == 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<size_t>(field.DataSize()));
    return true;
  }
  if (buffer == nullptr || !NeedsConversion(field.DataType())) return ReadFieldData(field, buffer);
  ScratchValue record_form(static_cast<size_t>(field.DataSize()));
  if (!ReadFieldData(field, record_form.Data())) return false;
  // The hook is not const because it serves both directions; the casts let this const read use it.
  const_cast<DataSet*>(this)->ConvertFieldValue(const_cast<Field&>(field), record_form.Data(), buffer, true);
  return true;
}

// Validates, stores, then announces. A handler that throws from OnValidate prevents the store, and
// the validating mark is taken off in either case.
void DataSet::SetFieldData(Field& field, const void* buffer) {
  if (field.OnValidate) {
    // Only the pointer is kept, so the caller's buffer must stay valid until the handler returns.
    field.validating_ = buffer;
    field.validating_null_ = buffer == nullptr;
    field.validating_active_ = true;
    try {
      field.OnValidate(field);
    } catch (...) {
      field.validating_active_ = false;
      throw;
    }
    field.validating_active_ = false;
  }
  if (field.Calculated()) {
    // Calculated fields are written here without the store hook, so the state is checked here;
    // data fields go to StoreFieldData without a state check in this method.
    switch (state_) {
      case DataSetState::Edit:
      case DataSetState::Insert:
      case DataSetState::CalcFields:
      case DataSetState::InternalCalc:
      case DataSetState::NewValue:
        break;
      default:
        throw DatabaseError(this, "Dataset not in edit or insert mode");
    }
    uint8_t* record = StateRecordBuffer();
    if (record == nullptr) throw DatabaseError(this, "Dataset not in edit or insert mode");
    uint8_t* slot = record + CalculatedAreaOffset() + field.Offset();
    slot[0] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr) {
      std::memcpy(slot + 1, buffer, static_cast<size_t>(field.DataSize()));
    } else {
      // The value bytes are zeroed along with the flag, so no old value stays behind a null.
      std::memset(slot + 1, 0, static_cast<size_t>(field.DataSize()));
    }
  } else if (buffer != nullptr && NeedsConversion(field.DataType())) {
    ScratchValue record_form(static_cast<size_t>(field.DataSize()));
    ConvertFieldValue(field, buffer, record_form.Data(), false);
    StoreFieldData(field, record_form.Data());
  } else {
    StoreFieldData(field, buffer);
  }
  // Writes in these states fill in a record rather than edit it, so neither OnChange nor the links
  // are told.
  if (state_ != DataSetState::CalcFields && state_ != DataSetState::Filter && state_ != DataSetState::NewValue) {
    SendDataEvent(DataEvent::FieldChange, &field);
  }
}

void DataSet::ConvertFieldValue(Field& field, const void* source, void* dest, bool /*to_native*/) {
  // Both buffers must hold DataSize() bytes and must not overlap.
  std::memcpy(dest, source, static_cast<size_t>(field.DataSize()));
}

std::unique_ptr<BlobStream> DataSet::CreateBlobStream(Field& field, BlobMode mode) {
  CheckActive();
  return CreateFieldBlobStream(field, mode);
}

void DataSet::FreeFieldBuffers() {
  for (auto& field : fields_) {
    if (!field->modified_) continue;
    // Cleared before the hook runs, so a BLOB whose close throws is not tried again by a later
    // call.
    field->modified_ = false;
    if (field->IsBlob()) CloseFieldBlob(*field);
  }
}

void DataSet::ClearCalculatedArea(uint8_t* buffer) {
  if (calc_fields_size_ > 0) std::memset(buffer + CalculatedAreaOffset(), 0, static_cast<size_t>(calc_fields_size_));
}

// Points the CalcFields state at the given buffer and runs OnCalcFields. The previous buffer is
// put back even on an error, so a calculation nested inside another returns to the outer record.
void DataSet::ComputeCalculatedFields(uint8_t* buffer) {
  if (!has_calculated_fields_) return;
  uint8_t* saved = calc_buffer_;
  calc_buffer_ = buffer;
  TemporaryState state(*this, DataSetState::CalcFields);
  try {
    // Clearing first makes a field that the handler does not set read as null instead of keeping
    // an earlier result.
    ClearCalculatedArea(buffer);
    Fire(OnCalcFields, *this);
  } catch (...) {
    calc_buffer_ = saved;
    throw;
  }
  calc_buffer_ = saved;
}

void DataSet::WithCalculationBuffer(uint8_t* buffer, const std::function<void()>& work) {
  // This call restores state and buffer when it ends, so both are set again below for the work
  // itself. The work runs in this state even when there are no calculated fields.
  ComputeCalculatedFields(buffer);
  uint8_t* saved = calc_buffer_;
  calc_buffer_ = buffer;
  TemporaryState state(*this, DataSetState::CalcFields);
  try {
    work();
  } catch (...) {
    calc_buffer_ = saved;
    throw;
  }
  calc_buffer_ = saved;
}

bool DataSet::RunFilterRecordEvent(uint8_t* buffer) {
  // Without an active filter or a handler every record is accepted.
  if (!filtered_ || !on_filter_record_) return true;
  bool accept = true;
  uint8_t* saved = filter_buffer_;
  filter_buffer_ = buffer;
  {
    TemporaryState state(*this, DataSetState::Filter);
    try {
      // accept starts as true, so a handler that fails before changing it keeps the record.
      on_filter_record_(*this, accept);
    } catch (const std::exception& error) {
      ReportException(error);
    }
  }
  filter_buffer_ = saved;
  return accept;
}

void DataSet::ReportException(const std::exception& error) { std::fprintf(stderr, "%s\n", error.what()); }

void DataSet::InitNewRecordBuffer(uint8_t* buffer) {
  // The base hook does nothing, so the data part stays as it was unless the derived dataset fills
  // it in.
  InitRecordValues(buffer);
  ClearCalculatedArea(buffer);
  WriteBookmarkFlag(buffer, BookmarkFlag::Inserted);
}

int32_t DataSet::CompareBookmarkPositions(const OptionalBookmark& a, const OptionalBookmark& b) {
  if (!a && !b) return 0;
  // A real bookmark sorts before the nil one. Two real ones give 0 here, so a derived dataset that
  // needs their order must override this.
  if (a && !b) return -1;
  if (!a && b) return 1;
  return 0;
}

// ---------------------------------------------------------------- data links

void DataSet::SendDataEvent(DataEvent event, Field* field) {
  if (event == DataEvent::FieldChange && field != nullptr) {
    // A calculated field does not mark the record modified, so an edit that touches only such
    // fields is cancelled, not posted, when browse mode is forced.
    if (!field->Calculated() && (state_ == DataSetState::Edit || state_ == DataSetState::Insert)) modified_ = true;
    // Runs before the links are told, so they see whatever the handler changed.
    if (field->OnChange) field->OnChange(*field);
  }
  // Copied because a link may attach or detach a source while it handles the event.
  const std::vector<DataSource*> sources = data_sources_;
  for (DataSource* source : sources) source->NotifyLinks(event, field);
}

// Walks from the source to its dataset, then to that dataset's own master source, and so on. If
// this is A and the source leads to B, whose master source leads to A, the second step answers
// true. A null source or a chain that ends answers false.
bool DataSet::IsLinkedTo(const DataSource* source) const {
  std::vector<const DataSet*> seen;
  while (source != nullptr && source->GetDataSet() != nullptr) {
    const DataSet* dataset = source->GetDataSet();
    if (dataset == this) return true;
    // A loop that does not pass here is not ours to follow forever.
    if (std::find(seen.begin(), seen.end(), dataset) != seen.end()) return false;
    seen.push_back(dataset);
    source = dataset->GetDataSource();
  }
  return false;
}

void DataSet::CheckNotCircular(const DataSource* source) const {
  // Meant to be asked before a new master source is stored; a null source passes.
  if (IsLinkedTo(source)) throw DatabaseError(this, "Circular datalinks are not allowed");
}

}  // namespace platform
