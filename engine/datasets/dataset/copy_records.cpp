// TABSDataSet::CopyRecords: every record of one dataset into another, with
// progress calls and an error log.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/datasets/dataset/field_value_copy.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/dataset/record_appender.h"
#include "engine/datasets/dataset/record_values.h"
#include "engine/datasets/local/local_cursor.h"
#include "platform/db/database_error.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

constexpr int32_t kNoFieldClassCode = 10499;
constexpr const char* kLineBreak = "\r\n";

// The source's position comes back however the copy ends.
class BookmarkRestorer {
 public:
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
    const TABSAdvFieldDef* entry = engine_source->AdvFieldDefs.FindByName(platform::Utf8ToEngine(source.FieldName()));
    if (entry != nullptr && entry->FieldNo >= 0) {
      for (int32_t i = 0; i < engine_dest->AdvFieldDefs.Count(); ++i) {
        const TABSAdvFieldDef& candidate = engine_dest->AdvFieldDefs.Items(i);
        if (candidate.FieldNo != entry->FieldNo) continue;
        if (platform::Field* field = dest.FindField(platform::EngineToUtf8(candidate.Name))) return field;
      }
    }
  }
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
  RecordRowWriter(TABSDataSet& source, TABSDataSet& dest, const std::vector<platform::Field*>& sources,
                  const std::vector<platform::Field*>& targets)
      : source_(source), appender_(dest), fields_(RecordFieldsOf(appender_.Cursor())), sources_(sources),
        targets_(targets) {
    null_.SetNull();
  }
  void Begin() override { appender_.Start(); }
  void Copy(size_t i) override {
    appender_.CopyFrom(source_, sources_[i]->FieldNo() - 1, TFieldNumbering::Visible, targets_[i]->FieldNo() - 1);
  }
  void Clear(size_t i) override {
    appender_.Assign(fields_[static_cast<size_t>(targets_[i]->FieldNo() - 1)], &null_);
  }
  void Post() override {
    // Text is stored as the field stores it: nothing behind its end.
    appender_.Cursor().NormalizeStringFields(appender_.Cursor().CurrentRecordBuffer);
    appender_.CheckRequired(fields_);
    appender_.Post();
  }
  void Cancel() override { appender_.Cancel(); }

 private:
  TABSDataSet& source_;
  TABSRecordAppender appender_;
  std::vector<TABSRecordField> fields_;
  const std::vector<platform::Field*>& sources_;
  const std::vector<platform::Field*>& targets_;
  TABSVariant null_;
};

// Types whose stored form the field path gives back unchanged: copied as
// stored, they are what a copy through the fields stores.
bool IsByteCopyType(platform::FieldType type) {
  switch (type) {
    case platform::ftSmallint:
    case platform::ftInteger:
    case platform::ftWord:
    case platform::ftLargeint:
    case platform::ftAutoInc:
    case platform::ftBoolean:
    case platform::ftFloat:
    case platform::ftCurrency:
    case platform::ftDate:
    case platform::ftTime:
    case platform::ftDateTime:
    case platform::ftTimeStamp:
    case platform::ftString:
    case platform::ftFixedChar:
    case platform::ftGuid:
    case platform::ftWideString:
    case platform::ftBytes:
    case platform::ftVarBytes: return true;
    default: return false;
  }
}

// Whether the copy's records can be written through the destination's
// cursor: both sides engine datasets, and every pair of one stored type
// that copies byte for byte.
bool CopiesOnRecordLevel(const platform::DataSet& source, const TABSDataSet& dest,
                         const std::vector<platform::Field*>& sources, const std::vector<platform::Field*>& targets) {
  const auto* engine_source = dynamic_cast<const TABSDataSet*>(&source);
  if (engine_source == nullptr || engine_source->Cursor() == nullptr || dest.Cursor() == nullptr) return false;
  if (!dest.Active() || dest.ReadOnly() || dest.Cursor()->ReadOnly) return false;
  const TABSFieldDefs& from_defs = engine_source->Cursor()->VisibleFieldDefs;
  const TABSFieldDefs& to_defs = dest.Cursor()->VisibleFieldDefs;
  // Every field of the destination is one the record form describes.
  for (const TABSRecordField& field : RecordFieldsOf(*dest.Cursor())) {
    if (!IsRecordLevelType(field.DataType)) return false;
  }
  for (size_t i = 0; i < sources.size(); ++i) {
    const platform::Field* from = sources[i];
    const platform::Field* to = targets[i];
    if (from == nullptr) return false;
    if (to == nullptr) continue;
    if (from->FieldNo() <= 0 || from->FieldNo() > from_defs.GetCount()) return false;
    if (to->FieldNo() <= 0 || to->FieldNo() > to_defs.GetCount()) return false;
    const TABSFieldDef& from_def = from_defs.GetItem(from->FieldNo() - 1);
    const TABSFieldDef& to_def = to_defs.GetItem(to->FieldNo() - 1);
    // One stored form on both sides, copied as it is stored.
    if (from->DataType() != to->DataType() || from->Size() != to->Size() ||
        from_def.BaseFieldType != to_def.BaseFieldType || from_def.DataSize != to_def.DataSize ||
        !IsByteCopyType(to->DataType())) {
      return false;
    }
  }
  return true;
}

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

bool TABSDataSet::CopyRecordsBy(TCopyWriter writer, platform::DataSet& source, platform::DataSet& dest,
                                int32_t progress_from, int32_t progress_to, const ProgressEvent& on_progress,
                                bool match_by_field_number, bool ignore_errors, bool& continue_,
                                std::string& error_log) {
  const std::string table_name = CopyTableName();
  bool result = true;
  source.CheckBrowseMode();
  const int64_t source_count = source.RecordCount();
  int64_t counter = 1;
  // A range that runs backwards or a count below the range still steps.
  int64_t step = 1;
  if (progress_from != progress_to) {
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
    sources[at] = source.FieldCount() == defs.Count() ? &source.Fields(i) : source.FindField(defs[i].Name);
    if (sources[at] != nullptr) targets[at] = DestinationField(dest, *sources[at], match_by_field_number);
  }
  auto* engine_dest = dynamic_cast<TABSDataSet*>(&dest);
  std::unique_ptr<RowWriter> rows;
  if (writer == TCopyWriter::RecordsWherePossible && engine_dest != nullptr &&
      CopiesOnRecordLevel(source, *engine_dest, sources, targets)) {
    rows = std::make_unique<RecordRowWriter>(dynamic_cast<TABSDataSet&>(source), *engine_dest, sources, targets);
  } else {
    rows = std::make_unique<FieldRowWriter>(dest, sources, targets);
  }
  while (!source.Eof()) {
    rows->Begin();
    for (int32_t i = 0; i < defs.Count(); ++i) {
      const auto at = static_cast<size_t>(i);
      platform::Field* from = sources[at];
      if (from == nullptr) {
        const std::string message = "Field '" + defs[i].Name + "' of table \"" + table_name +
                                    "\" has a data type that is not available in this version of the platform; "
                                    "a newer version or another field type is needed";
        error_log += message + kLineBreak;
        result = false;
        if (!ignore_errors) throw EABSException(kNoFieldClassCode, message);
        continue;
      }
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
        rows->Cancel();
      } catch (...) {
      }
      if (!ignore_errors) throw;
    }
    ++counter;
    source.MoveNext();
    if ((counter - 2) % step == 0) {
      // The count may be stale (a record-filter event), so never below what
      // was copied.
      const double total = static_cast<double>(std::max<int64_t>(source_count, counter - 1));
      const auto percent = static_cast<int32_t>(
          progress_from + std::nearbyint(static_cast<double>(counter - 1) * (progress_to - progress_from) / total));
      if (on_progress) on_progress(source, percent, continue_);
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
