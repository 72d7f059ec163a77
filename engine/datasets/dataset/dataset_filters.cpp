// TABSDataSet: the filter text and the record-filter event, the Find
// operations, Locate and Lookup.
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/values/variant.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/dataset/dataset_scopes.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/records/record_buffer_scope.h"
#include "platform/db/names.h"
#include "platform/text/code_page.h"

namespace roz {

using platform::Variant;

namespace {

// Narrows the rows a cursor yields and finds rows by filter or by key values. The filter text
// becomes a cursor filter and the record event a callback into AcceptRecord; whenever either is
// installed or removed, the cursor's record bitmap is reset. SearchRecord borrows the filter for
// one step if it is not already on, while Locate and Lookup share LocateInCursor, which leaves the
// row it found in filter_scratch_. Searches mark the dataset's position unknown before moving the
// cursor, and only a successful SearchRecord or LocateRecord resyncs the shown records to it.
constexpr int32_t kLocateClosedCode = 10271;

// A filter switched on for one search and off again, whatever the search did.
class SearchFilterScope {
 public:
  // With needed false neither function runs, so a filter that was on before the search stays on
  // after it.
  SearchFilterScope(std::function<void()> activate, std::function<void()> deactivate, bool needed)
      : deactivate_(needed ? std::move(deactivate) : nullptr) {
    if (needed) activate();
  }
  ~SearchFilterScope() {
    if (!deactivate_) return;
    try {
      deactivate_();
    } catch (...) {
      // Clearing a filter only drops objects.
    }
  }
  SearchFilterScope(const SearchFilterScope&) = delete;
  SearchFilterScope& operator=(const SearchFilterScope&) = delete;

 private:
  std::function<void()> deactivate_;
};

// The key values of a Locate as engine values, one per key field.
class KeyValues {
 public:
  // An array gives one engine value per item, in order; anything else is a single key. So an array
  // of 5 and null gives two pointers, the second to an engine value set to null.
  explicit KeyValues(const Variant& values) {
    if (values.IsArray()) {
      for (const Variant& item : values.Items()) Add(item);
    } else {
      Add(values);
    }
  }
  std::span<const TABSVariant* const> Pointers() const { return pointers_; }

 private:
  void Add(const Variant& value) {
    auto converted = std::make_unique<TABSVariant>();
    if (value.IsNull() || value.IsEmpty()) {
      converted->SetNull();
    } else {
      converted->SetAsVariant(value);
    }
    // The pointer goes to the heap object, not to the vector's slot, so it stays valid when
    // values_ grows and moves its unique_ptrs.
    pointers_.push_back(converted.get());
    values_.push_back(std::move(converted));
  }

  std::vector<std::unique_ptr<TABSVariant>> values_;
  std::vector<const TABSVariant*> pointers_;
};

}  // namespace

// ---------------------------------------------------------------- filters

void TABSDataSet::ActivateFilter() {
  // The filter picks from the window's rows, not from the cursor's.
  LeaveForwardWindow();
  // Fetched after the window is left, since leaving it can put another cursor in place and the
  // filter must go to that one.
  TABSLocalCursor& cursor = RequireCursor(10269);
  if (!Filter().empty()) {
    TABSFilterOptions options;
    options.CaseInsensitive = (GetFilterOptions() & platform::foCaseInsensitive) != 0;
    // The framework's flag is a negative and the engine's a positive: with no options set, partial
    // comparison is on.
    options.PartialCompare = (GetFilterOptions() & platform::foNoPartialCompare) == 0;
    cursor.SetFilter(platform::Utf8ToEngine(Filter()), options);
  } else {
    cursor.ClearFilter();
  }
  if (OnFilterRecord()) {
    cursor.FilterCallback = [this](const uint8_t* buffer) { return AcceptRecord(buffer); };
  } else {
    cursor.FilterCallback = nullptr;
  }
  // Comes after both the text and the callback are set, so that rows are judged anew by the
  // complete filter.
  cursor.ResetRecordBitmap();
}

void TABSDataSet::DeactivateFilter() {
  TABSLocalCursor& cursor = RequireCursor(10270);
  cursor.ClearFilter();
  cursor.FilterCallback = nullptr;
  cursor.ResetRecordBitmap();
}

bool TABSDataSet::AcceptRecord(const uint8_t* buffer) {
  if (!Filtered() || !OnFilterRecord()) return true;
  uint8_t* record = const_cast<uint8_t*>(buffer);
  // Without calculated fields the event reads the storage's buffer directly. With them, only the
  // first RecordDataSize bytes are copied over and the calculated area is cleared, so no values
  // from the previous row remain.
  if (CalcFieldsSize() > 0 && cursor_ != nullptr) {
    // The storage's buffer has no calculated-field area.
    if (filter_scratch_ == nullptr) filter_scratch_ = MakeMemBlock(cursor_->RecordSize);
    std::memcpy(filter_scratch_.get(), buffer, static_cast<size_t>(cursor_->RecordDataSize));
    ClearCalculatedArea(filter_scratch_.get());
    record = filter_scratch_.get();
  }
  filter_event_failed_ = false;
  filter_event_running_ = true;
  bool accept = false;
  try {
    accept = RunFilterRecordEvent(record);
  } catch (...) {
    // The running flag must not outlive the event, even when an exception passes through.
    filter_event_running_ = false;
    throw;
  }
  filter_event_running_ = false;
  // A record whose event raised is left out; the scan goes on.
  return accept && !filter_event_failed_;
}

void TABSDataSet::SetFilteredValue(bool filtered) {
  if (!Active()) {
    platform::DataSet::SetFilteredValue(filtered);
    return;
  }
  CheckBrowseMode();
  if (filtered != Filtered()) {
    platform::DataSet::SetFilteredValue(filtered);
    if (filtered) {
      ActivateFilter();
    } else {
      DeactivateFilter();
    }
  }
  // Reached even if the value did not change, so setting it again on an open dataset still goes to
  // the first row.
  MoveFirst();
}

void TABSDataSet::ChangeFilterText(std::string text) {
  if (Active()) CheckBrowseMode();
  platform::DataSet::ChangeFilterText(std::move(text));
  if (Active() && Filtered()) {
    ActivateFilter();
    MoveFirst();
  }
}

void TABSDataSet::ChangeFilterOptions(platform::FilterOptions options) {
  if (Active()) CheckBrowseMode();
  platform::DataSet::ChangeFilterOptions(options);
  if (Active() && Filtered()) {
    ActivateFilter();
    MoveFirst();
  }
}

void TABSDataSet::ChangeFilterRecordHandler(FilterRecordEvent handler) {
  if (!Active()) {
    platform::DataSet::ChangeFilterRecordHandler(std::move(handler));
    return;
  }
  CheckBrowseMode();
  const bool was_assigned = static_cast<bool>(OnFilterRecord());
  platform::DataSet::ChangeFilterRecordHandler(std::move(handler));
  // The cursor's callback is touched only when the handler goes from none to some or back, as its
  // presence is what ActivateFilter tests.
  if (was_assigned != static_cast<bool>(OnFilterRecord())) {
    if (Filtered()) {
      ActivateFilter();
    } else {
      DeactivateFilter();
    }
  }
  if (Filtered()) MoveFirst();
}

// ---------------------------------------------------------------- search

bool TABSDataSet::SearchRecord(bool restart, bool go_forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  LeaveForwardWindow();
  TABSLocalCursor& cursor = RequireCursor(10268);
  UpdateCursorPos();
  MarkPositionUnknown();
  bool found = false;
  {
    // The block ends before Resync, so a borrowed filter is already off when the rows around the
    // match are read again. The scratch buffer, declared later, is let go before the filter is.
    SearchFilterScope filter([this] { ActivateFilter(); }, [this] { DeactivateFilter(); }, !Filtered());
    TABSRecordBufferScope scratch(cursor, TABSRecordBufferScope::TScratch{});
    if (restart) {
      if (go_forward) {
        cursor.First();
      } else {
        cursor.Last();
      }
    }
    // A restart puts the cursor before the first or after the last row, so this same step then
    // yields the first or last match.
    found = cursor.GetRecord(go_forward ? grmNext : grmPrior) == grOK;
  }
  if (found) {
    Resync(true);
    DoAfterScroll();
  }
  return found;
}

bool TABSDataSet::LocateInCursor(std::string_view key_fields, const Variant& key_values,
                                 platform::LocateOptions options) {
  if (cursor_ == nullptr) throw EABSException(kLocateClosedCode, "Cannot perform LOCATE on a closed dataset");
  LeaveForwardWindow();
  CheckBrowseMode();
  MarkPositionUnknown();
  if (filter_scratch_ == nullptr) filter_scratch_ = MakeMemBlock(cursor_->RecordSize);
  // Zeroed because the same block serves AcceptRecord and earlier searches, whose bytes would
  // otherwise still be there.
  std::memset(filter_scratch_.get(), 0, static_cast<size_t>(cursor_->RecordSize));
  TABSRecordBufferScope current(*cursor_, filter_scratch_.get());
  TemporaryState state(*this, platform::DataSetState::Filter);
  const KeyValues values(key_values);
  TABSLocateOptions locate;
  locate.CaseInsensitive = (options & platform::loCaseInsensitive) != 0;
  locate.PartialKey = (options & platform::loPartialKey) != 0;
  const bool found = cursor_->Locate(platform::Utf8ToEngine(key_fields), values.Pointers(), locate);
  // Locate only positions the cursor; this read fills filter_scratch_, the current buffer, from
  // which LookupValues takes its fields.
  if (found && cursor_->GetRecord(grmCurrent) == grOK) {
    cursor_->SetBufferRecordID(filter_scratch_.get(), cursor_->CurrentRecordID, 0);
    return true;
  }
  return false;
}

bool TABSDataSet::LocateRecord(std::string_view key_fields, const Variant& key_values,
                               platform::LocateOptions options) {
  DoBeforeScroll();
  const bool found = LocateInCursor(key_fields, key_values, options);
  if (found) {
    Resync(true);
    DoAfterScroll();
  }
  return found;
}

Variant TABSDataSet::LookupValues(std::string_view key_fields, const Variant& key_values,
                                  std::string_view result_fields) {
  // No Resync follows, so the shown record stays where it was although the cursor has moved.
  if (!LocateInCursor(key_fields, key_values, 0)) return Variant::Null();
  std::vector<platform::Field*> fields;
  platform::ForEachNameInList(result_fields, [&](std::string_view name) { fields.push_back(&FieldByNameOrFail(name)); });
  std::vector<Variant> values;
  WithCalculationBuffer(filter_scratch_.get(), [&] {
    for (platform::Field* field : fields) values.push_back(field->AsVariant());
  });
  // One result field gives its bare value; two give an array of two, in the order of the names.
  if (values.size() == 1) return values.front();
  return Variant::Array(std::move(values));
}

}  // namespace roz
