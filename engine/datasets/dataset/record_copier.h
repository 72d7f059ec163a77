// TABSRecordCopier: records of one engine dataset copied into new records
// of an open table through a TABSRecordAppender, each value as stored.
//
// A copy pairs the source's fields with the destination's. Where every
// pair is of one non-BLOB type of one size (the types whose stored form a
// copy through the framework's fields gives back unchanged), the stored
// bytes are copied as they are, and the record is checked and posted as
// the destination component would check and post it (its NOT NULL message,
// the cursor's refusals): the rows that land are those of a copy through
// the component's insert state and fields, without that state, its events
// or its re-read after each post. Make refuses every other copy, which
// keeps the field path.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/core/values/variant.h"
#include "engine/datasets/records/record_appender.h"
#include "engine/datasets/records/record_values.h"

namespace platform {
class DataSet;
class Field;
}  // namespace platform

namespace roz {

class TABSDataSet;
class TABSRecordReader;

class TABSRecordCopier {
 public:
  // Pair i copies sources[i] into targets[i] (a nil target: the pair is
  // left out). Nil where the copy must go through the fields: the source
  // is not an engine dataset, a source field is missing, a pair differs in
  // type or size or holds a BLOB, a field of dest is one the record form
  // does not describe, or dest is read-only. Both lists must outlive the
  // copier.
  static std::unique_ptr<TABSRecordCopier> Make(platform::DataSet& source, TABSDataSet& dest,
                                                const std::vector<platform::Field*>& sources,
                                                const std::vector<platform::Field*>& targets);

  // Whether a value of the type is copied as stored between two fields of
  // that type and size (the other types are converted by the fields).
  static bool CopiesAsStored(platform::FieldType type);

  // A new record with dest's defaults.
  void Begin() { appender_.Start(); }
  // Pair i's value from the source's current record.
  void Copy(size_t i);
  // Pair i's value from the record a reader over the source's cursor
  // holds, for a copy that walks the source through the reader.
  void Copy(size_t i, TABSRecordReader& source);
  // Pair i's field left NULL (after a failed copy).
  void Clear(size_t i);
  // Checked as the component checks a record (NOT NULL) and posted.
  void Post();
  // The same for a record some other copy filled through the appender.
  static void Post(TABSRecordAppender& appender, const std::vector<TABSRecordField>& fields);
  void Cancel() { appender_.Cancel(); }

 private:
  TABSRecordCopier(TABSDataSet& source, TABSDataSet& dest, const std::vector<platform::Field*>& sources,
                   const std::vector<platform::Field*>& targets);

  TABSDataSet& source_;
  TABSRecordAppender appender_;
  std::vector<TABSRecordField> fields_;
  const std::vector<platform::Field*>& sources_;
  const std::vector<platform::Field*>& targets_;
  TABSVariant null_;
};

}  // namespace roz
