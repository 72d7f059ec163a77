// TABSDataSet::CopyRecords: every record of one dataset into another, with
// progress calls and an error log.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/datasets/records/field_value_copy.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/dataset/record_copier.h"
#include "platform/db/database_error.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

constexpr int32_t kNoFieldClassCode = 10499;
constexpr const char* kLineBreak = "\r\n";

// The source's position comes back however the copy ends.
class BookmarkRestorer {
 public:
  // The bookmark is taken at construction, so the object must be made before the source is moved.
  explicit BookmarkRestorer(platform::DataSet& dataset) : dataset_(dataset), bookmark_(dataset.GetBookmark()) {}
  ~BookmarkRestorer() {
    try {
      if (bookmark_) dataset_.GotoBookmark(bookmark_);
    } catch (...) {
      // The copy's own outcome is the one to report.
    }
  }
  BookmarkRestorer(const BookmarkRestorer&) = delete;
  BookmarkRestorer& operator=(const BookmarkRestorer&) = delete;

 private:
  platform::DataSet& dataset_;
  platform::OptionalBookmark bookmark_;
};

// The destination field that takes the source field's value. Matching by
// field number follows the fields' identities (the numbers their entries
// carry), which survive renames and layout changes; positions do not.
platform::Field* DestinationField(platform::DataSet& dest, const platform::Field& source, bool match_by_field_number) {
  auto* engine_dest = dynamic_cast<TABSDataSet*>(&dest);
  auto* engine_source = dynamic_cast<TABSDataSet*>(source.GetDataSet());
  if (match_by_field_number && engine_dest != nullptr && engine_source != nullptr) {
    // Field names are UTF-8 on the platform side and in the engine code page in AdvFieldDefs,
    // hence the conversion here and the reverse one below.
    const TABSAdvFieldDef* entry = engine_source->AdvFieldDefs.FindByName(platform::Utf8ToEngine(source.FieldName()));
    // A negative number identifies nothing, so such a field is matched by name.
    if (entry != nullptr && entry->FieldNo >= 0) {
      for (int32_t i = 0; i < engine_dest->AdvFieldDefs.Count(); ++i) {
        const TABSAdvFieldDef& candidate = engine_dest->AdvFieldDefs.Items(i);
        // If the source's "Qty" and the destination's "Amount" both carry number 3, the value goes
        // to "Amount", even when the destination also has a "Qty".
        if (candidate.FieldNo != entry->FieldNo) continue;
        if (platform::Field* field = dest.FindField(platform::EngineToUtf8(candidate.Name))) return field;
      }
    }
  }
  // Reached when numbers are not asked for, either side is not an engine dataset, or no numbered
  // entry has a field. The result may be null, and the copy then leaves that field out.
  return dest.FindField(source.FieldName());
}

// Where one record of the copy is written: the destination's insert state
// and fields, or a record appender on its cursor. Field i is the i-th pair
// of the copy.
class RowWriter {
 public:
  virtual ~RowWriter() = default;
  virtual void Begin() = 0;
  virtual void Copy(size_t i) = 0;
  // After a failed copy the field is left empty.
  virtual void Clear(size_t i) = 0;
  virtual void Post() = 0;
  virtual void Cancel() = 0;
};

// Holds references to the two pairing vectors, which must outlive it. Copy and Clear dereference
// pair i unchecked, so the caller passes only pairs with both sides present.
class FieldRowWriter final : public RowWriter {
 public:
  FieldRowWriter(platform::DataSet& dest, const std::vector<platform::Field*>& sources,
                 const std::vector<platform::Field*>& targets)
      : dest_(dest), sources_(sources), targets_(targets) {}
  void Begin() override { dest_.Append(); }
  void Copy(size_t i) override { CopyDataSetFieldValue(*sources_[i], *targets_[i]); }
  void Clear(size_t i) override { targets_[i]->Clear(); }
  void Post() override { dest_.Post(); }
  void Cancel() override { dest_.Cancel(); }

 private:
  platform::DataSet& dest_;
  const std::vector<platform::Field*>& sources_;
  const std::vector<platform::Field*>& targets_;
};

class RecordRowWriter final : public RowWriter {
 public:
  explicit RecordRowWriter(std::unique_ptr<TABSRecordCopier> copier) : copier_(std::move(copier)) {}
  void Begin() override { copier_->Begin(); }
  void Copy(size_t i) override { copier_->Copy(i); }
  void Clear(size_t i) override { copier_->Clear(i); }
  void Post() override { copier_->Post(); }
  void Cancel() override { copier_->Cancel(); }

 private:
  std::unique_ptr<TABSRecordCopier> copier_;
};

}  // namespace

bool TABSDataSet::CopyRecords(platform::DataSet& source, platform::DataSet& dest, int32_t progress_from,
                              int32_t progress_to, const ProgressEvent& on_progress, bool match_by_field_number,
                              bool ignore_errors, bool& continue_, std::string& error_log) {
  return CopyRecordsBy(TCopyWriter::Fields, source, dest, progress_from, progress_to, on_progress,
                       match_by_field_number, ignore_errors, continue_, error_log);
}

bool TABSDataSet::CopyRecordsIntoNewTable(platform::DataSet& source, TABSDataSet& dest, int32_t progress_from,
                                          int32_t progress_to, const ProgressEvent& on_progress,
                                          bool match_by_field_number, bool ignore_errors, bool& continue_,
                                          std::string& error_log) {
  return CopyRecordsBy(TCopyWriter::RecordsWherePossible, source, dest, progress_from, progress_to, on_progress,
                       match_by_field_number, ignore_errors, continue_, error_log);
}

// Pairs the fields once, picks a row writer, then walks the source from first to last. Returns
// true only if nothing was logged: with ignore_errors the copy runs on past field and post errors
// but still answers false. New messages are appended to error_log, which is not cleared here.
bool TABSDataSet::CopyRecordsBy(TCopyWriter writer, platform::DataSet& source, platform::DataSet& dest,
                                int32_t progress_from, int32_t progress_to, const ProgressEvent& on_progress,
                                bool match_by_field_number, bool ignore_errors, bool& continue_,
                                std::string& error_log) {
  const std::string table_name = CopyTableName();
  bool result = true;
  source.CheckBrowseMode();
  // Read before the refresh below, so it serves only for progress; the loop itself runs until Eof.
  const int64_t source_count = source.RecordCount();
  int64_t counter = 1;
  // A range that runs backwards or a count below the range still steps.
  int64_t step = 1;
  if (progress_from != progress_to) {
    // With 1000 records and a range of 0 to 100 the step is 1000 / 100 + 1 = 11. A range of 100 to
    // 0 gives 1000 / -100 + 1 = -9, which is raised to 1. An empty range skips the division by
    // zero and keeps 1.
    step = std::max<int64_t>(source_count / (progress_to - progress_from) + 1, 1);
  }
  try {
    source.Refresh();
  } catch (...) {
    // A refresh that fails leaves the records as they were read.
  }
  BookmarkRestorer restore(source);
  source.MoveFirst();
  const platform::FieldDefs& defs = source.GetFieldDefs();
  // The fields on both sides stay bound for the whole copy: they are paired
  // once, not per record.
  std::vector<platform::Field*> sources(static_cast<size_t>(defs.Count()), nullptr);
  std::vector<platform::Field*> targets(sources.size(), nullptr);
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const auto at = static_cast<size_t>(i);
    // With equal counts, field i is taken to belong to definition i. Otherwise the name decides,
    // and a definition without a field leaves a null that the record loop reports.
    sources[at] = source.FieldCount() == defs.Count() ? &source.Fields(i) : source.FindField(defs[i].Name);
    if (sources[at] != nullptr) targets[at] = DestinationField(dest, *sources[at], match_by_field_number);
  }
  std::unique_ptr<RowWriter> rows;
  auto* engine_dest = dynamic_cast<TABSDataSet*>(&dest);
  if (writer == TCopyWriter::RecordsWherePossible && engine_dest != nullptr) {
    if (std::unique_ptr<TABSRecordCopier> copier = TABSRecordCopier::Make(source, *engine_dest, sources, targets)) {
      rows = std::make_unique<RecordRowWriter>(std::move(copier));
    }
  }
  // The fallback for a destination outside the engine, for a caller that asked for fields, and for
  // a pairing the record copier does not take.
  if (rows == nullptr) rows = std::make_unique<FieldRowWriter>(dest, sources, targets);
  while (!source.Eof()) {
    // Stands outside the try blocks, so an error here ends the copy even with ignore_errors.
    rows->Begin();
    for (int32_t i = 0; i < defs.Count(); ++i) {
      const auto at = static_cast<size_t>(i);
      platform::Field* from = sources[at];
      // Checked per record, so with ignore_errors a missing source field is logged again for each
      // record.
      if (from == nullptr) {
        const std::string message = "Field '" + defs[i].Name + "' of table \"" + table_name +
                                    "\" has a data type that is not available in this version of the platform; "
                                    "a newer version or another field type is needed";
        error_log += message + kLineBreak;
        result = false;
        if (!ignore_errors) throw EABSException(kNoFieldClassCode, message);
        continue;
      }
      // A source field with no counterpart is dropped silently: no log entry, and the result stays
      // as it is.
      if (targets[at] == nullptr) continue;
      try {
        rows->Copy(at);
      } catch (const std::exception& error) {
        error_log += "Error copying table \"" + table_name + "\". Record #" + std::to_string(counter) + ", field '" +
                     from->FieldName() + "' was copied with Null value due to error: " + error.what() + kLineBreak;
        result = false;
        try {
          rows->Clear(at);
        } catch (...) {
        }
        // The inner handler has finished by now, so this rethrows the copy error and not one from
        // Clear. With ignore_errors the loop goes on, and the record is posted with this field
        // empty.
        if (!ignore_errors) throw;
      }
    }
    try {
      rows->Post();
    } catch (const std::exception& error) {
      error_log += "Error copying table \"" + table_name + "\". Record #" + std::to_string(counter) +
                   " was not imported due to error: " + error.what() + kLineBreak + kLineBreak;
      result = false;
      try {
        // Leaves the insert that failed, so that the next Begin starts a new record.
        rows->Cancel();
      } catch (...) {
      }
      if (!ignore_errors) throw;
    }
    // Records that failed to post are counted too, which keeps the numbers in the log equal to
    // positions in the source. From here on, counter - 1 is the number of records handled.
    ++counter;
    source.MoveNext();
    // True after the first record and then every step records: with a step of 11, after records 1,
    // 12 and 23. The last record need not fall on a step, so the end of the range may go
    // unreported.
    if ((counter - 2) % step == 0) {
      // The count may be stale (a record-filter event), so never below what
      // was copied.
      const double total = static_cast<double>(std::max<int64_t>(source_count, counter - 1));
      // For 1000 records and a range of 0 to 100, record 12 gives 1.2, reported as 1. If the count
      // said 10 and record 15 is done, the total becomes 15 and the result stays at 100 instead of
      // 150. The total is at least 1 here, so a count of 0 does not divide by zero.
      const auto percent = static_cast<int32_t>(
          progress_from + std::nearbyint(static_cast<double>(counter - 1) * (progress_to - progress_from) / total));
      if (on_progress) on_progress(source, percent, continue_);
      // Looked at only on a step, and even without a handler: a caller that passes false stops
      // after the first record. Records already posted stay in the destination.
      if (!continue_) {
        error_log += std::string("Terminated by User.") + kLineBreak;
        result = false;
        break;
      }
    }
  }
  return result;
}

}  // namespace roz
