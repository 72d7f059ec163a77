/*
 * Moves field values between records as stored bytes, with no conversion on the way. Make is the
 * gate: it checks the source, the destination and the pairs once, and the per-record methods then
 * index by field number without checking again. For each record a caller begins, copies or clears
 * pair by pair, and then posts or cancels. The two field lists are held by reference, so they must
 * stay unchanged between records too.
 */
#include "engine/datasets/dataset/record_copier.h"

#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/records/record_reader.h"
#include "platform/db/dataset_base.h"
#include "platform/db/field.h"
#include "platform/db/field_type.h"

namespace roz {

namespace {

// Types whose stored form the field path gives back unchanged (every
// fixed-size type but the BCD kinds, which it converts): copied as stored,
// they are what a copy through the fields stores.
bool IsByteCopyType(platform::FieldType type) {
  return platform::IsFixedSizeFieldType(type) && type != platform::ftBCD && type != platform::ftFMTBcd;
}

// One unsuitable pair refuses the whole copy; there is no mixed mode.
bool PairsCopyAsStored(const TABSDataSet& source, const TABSDataSet& dest, const std::vector<platform::Field*>& sources,
                       const std::vector<platform::Field*>& targets) {
  const TABSFieldDefs& from_defs = source.Cursor()->VisibleFieldDefs;
  const TABSFieldDefs& to_defs = dest.Cursor()->VisibleFieldDefs;
  for (size_t i = 0; i < sources.size(); ++i) {
    const platform::Field* from = sources[i];
    // A target list shorter than the source list counts as nil targets for the rest.
    const platform::Field* to = i < targets.size() ? targets[i] : nullptr;
    if (from == nullptr) return false;
    if (to == nullptr) continue;
    // Field numbers start at 1 and definitions at 0: with 5 definitions, number 5 reads item 4,
    // while 0 and 6 are refused.
    if (from->FieldNo() <= 0 || from->FieldNo() > from_defs.GetCount()) return false;
    if (to->FieldNo() <= 0 || to->FieldNo() > to_defs.GetCount()) return false;
    const TABSFieldDef& from_def = from_defs.GetItem(from->FieldNo() - 1);
    const TABSFieldDef& to_def = to_defs.GetItem(to->FieldNo() - 1);
    // Both the component's type and size and the engine's must agree, since raw bytes are not
    // adapted to a different layout.
    if (from->DataType() != to->DataType() || from->Size() != to->Size() ||
        from_def.BaseFieldType != to_def.BaseFieldType || from_def.DataSize != to_def.DataSize ||
        !IsByteCopyType(to->DataType())) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<TABSRecordCopier> TABSRecordCopier::Make(platform::DataSet& source, TABSDataSet& dest,
                                                         const std::vector<platform::Field*>& sources,
                                                         const std::vector<platform::Field*>& targets) {
  auto* engine_source = dynamic_cast<TABSDataSet*>(&source);
  if (engine_source == nullptr || engine_source->Cursor() == nullptr || dest.Cursor() == nullptr) return nullptr;
  if (!dest.Active() || dest.ReadOnly() || dest.Cursor()->ReadOnly) return nullptr;
  // Looks at all fields of the destination, paired or not, because the posted record carries them
  // all.
  for (const TABSRecordField& field : RecordFieldsOf(*dest.Cursor())) {
    if (!IsRecordLevelType(field.DataType)) return nullptr;
  }
  if (!PairsCopyAsStored(*engine_source, dest, sources, targets)) return nullptr;
  return std::unique_ptr<TABSRecordCopier>(new TABSRecordCopier(*engine_source, dest, sources, targets));
}

// fields_ is built from appender_'s cursor, so appender_ must stay declared before it.
TABSRecordCopier::TABSRecordCopier(TABSDataSet& source, TABSDataSet& dest,
                                   const std::vector<platform::Field*>& sources,
                                   const std::vector<platform::Field*>& targets)
    : source_(source), appender_(dest), fields_(RecordFieldsOf(appender_.Cursor())), sources_(sources),
      targets_(targets) {
  null_.SetNull();
}

// A pair with a nil target must be skipped by the caller: the target is dereferenced unchecked
// here and in Clear.
void TABSRecordCopier::Copy(size_t i) {
  appender_.CopyFrom(source_, sources_[i]->FieldNo() - 1, TFieldNumbering::Visible, targets_[i]->FieldNo() - 1);
}

void TABSRecordCopier::Copy(size_t i, TABSRecordReader& source) {
  source.CopyFieldTo(sources_[i]->FieldNo() - 1, TFieldNumbering::Visible, appender_, targets_[i]->FieldNo() - 1);
}

void TABSRecordCopier::Clear(size_t i) {
  appender_.Assign(fields_[static_cast<size_t>(targets_[i]->FieldNo() - 1)], &null_);
}

bool TABSRecordCopier::CopiesAsStored(platform::FieldType type) { return IsByteCopyType(type); }

void TABSRecordCopier::Post() { Post(appender_, fields_); }

void TABSRecordCopier::Post(TABSRecordAppender& appender, const std::vector<TABSRecordField>& fields) {
  // Text is stored as the field stores it: nothing behind its end.
  TABSLocalCursor& cursor = appender.Cursor();
  // Must come before the post, which would otherwise store the leftover bytes.
  cursor.NormalizeStringFields(cursor.CurrentRecordBuffer);
  appender.CheckRequired(fields);
  appender.Post();
}

}  // namespace roz
