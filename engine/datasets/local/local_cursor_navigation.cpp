// TABSLocalCursor: navigation and search: the record count and positions,
// moves in index or physical order, re-reading the record the buffer shows,
// the current index, filters, and Locate, FindKey and Lookup through the
// SQL layer's search conditions.
#include <memory>

#include "engine/core/cursor/search_condition_kind.h"
#include "engine/core/services/sql_services.h"
#include "engine/core/errors/exception.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/storage/pages/page_manager.h"
#include "engine/storage/table/table_data.h"

namespace roz {

namespace {

constexpr int32_t kNoSearchConditionsCode = 30601;
constexpr int32_t kRecordCountNilCode = 10272;
constexpr int32_t kGetRecordNilCode = 10273;
constexpr int32_t kSetRecNoNilCode = 10274;
constexpr int32_t kGetRecNoNilCode = 10275;
constexpr int32_t kSetIndexFieldsNilCode = 10276;
constexpr int32_t kLocateNilCode = 10277;
constexpr int32_t kFindKeyNilCode = 10278;
constexpr int32_t kLookupNilCode = 10279;

}  // namespace

// Gives the filter and search methods an empty expression to parse into. A missing SQL engine ends
// in an exception, so callers need no null test.
std::unique_ptr<IExpression> TABSLocalCursor::NewExpression() {
  std::unique_ptr<IExpression> expression = SQLServices().CreateExpression();
  if (expression == nullptr) {
    throw EABSException(kNoSearchConditionsCode, "Cannot parse a search condition: the SQL engine is not registered");
  }
  return expression;
}

int64_t TABSLocalCursor::GetRecordCount() { return RequireTableData(kRecordCountNilCode).GetRecordCount(*this); }

int64_t TABSLocalCursor::CountRecords() { return RequireTableData(kRecordCountNilCode).CountRecords(*this); }

TABSGetRecordResult TABSLocalCursor::GetRecord(TABSGetRecordMode mode) {
  TABSTableData& table_data = RequireTableData(kGetRecordNilCode);
  TABSTableData::LockGuard lock(table_data);
  return table_data.GetRecord(*this, mode);
}

int64_t TABSLocalCursor::SkipEqualKeys(std::span<const int32_t> field_nos) {
  TABSTableData& table_data = RequireTableData(kGetRecordNilCode);
  // The lock covers the whole skip, so other holders of it cannot change the table between the
  // records passed over.
  TABSTableData::LockGuard lock(table_data);
  return table_data.SkipEqualKeys(*this, field_nos);
}

void TABSLocalCursor::SetRecNo(int64_t record_no) { RequireTableData(kSetRecNoNilCode).SetRecNo(*this, record_no); }

int64_t TABSLocalCursor::GetRecNo() { return RequireTableData(kGetRecNoNilCode).GetRecNo(*this); }

// Pairs the table's change count with the page manager's generation, without judging whether the
// pair can be trusted later; ReadStamp adds those conditions. No table data or no page manager
// gives no stamp.
std::optional<TABSReadStamp> TABSLocalCursor::StampNow() const {
  if (table_data_ == nullptr || table_data_->PageManager == nullptr) return std::nullopt;
  return TABSReadStamp{table_data_->ChangeCount(), table_data_->PageManager->Generation()};
}

std::optional<TABSReadStamp> TABSLocalCursor::ReadStamp() const {
  // Only a disk table's writes are known to end in a commit that moves
  // the generation, so that a count emptied and climbing again cannot
  // meet an old mark.
  if (InTransaction() || table_data_ == nullptr || table_data_->PageManager == nullptr ||
      !table_data_->PageManager->SoleWriter() || DiskTable() == nullptr) {
    return std::nullopt;
  }
  return StampNow();
}

// Reads the record at the given address into the cursor and reports whether it is still there. The
// caller must hold the table's lock, have table data, and save the buffer first if it holds edited
// values.
bool TABSLocalCursor::RereadCurrent(RecordID address) {
  MemBlock position = SavePosition();
  // Puts the cursor's place back but keeps the record ID the read ended with, which
  // RestorePosition would otherwise replace. Callers that go on to write set CurrentRecordID
  // themselves.
  ScopeGuard restore([this, &position] {
    const RecordID read = CurrentRecordID;
    RestorePosition(position.get());
    CurrentRecordID = read;
  });
  // Both end marks are cleared, so that the cursor stands on the record at the address and not
  // before the first or after the last one.
  Bof = false;
  Eof = false;
  CurrentRecordID = address;
  return table_data_->GetRecord(*this, grmCurrent) == grOK;
}

// Only sets the marks: nothing is read, and no table data is needed. The record comes with a later
// GetRecord.
void TABSLocalCursor::First() {
  Bof = true;
  Eof = false;
}

void TABSLocalCursor::Last() {
  Bof = false;
  Eof = true;
}

void TABSLocalCursor::SetIndexFields(const TABSIndexColumnLists& columns) {
  TABSTableData& table_data = RequireTableData(kSetIndexFieldsNilCode);
  // Held from the search to the selection, so that the index found cannot be dropped in between.
  // FindOrCreateIndex locks the same table data again, so the lock must allow that.
  TABSTableData::LockGuard lock(table_data);
  std::string index_name;
  bool created = false;
  FindOrCreateIndex(columns, index_name, created);
  SetIndexName(index_name);
  // Counts the columns asked for, such as 2 for two names, and not those of the index that was
  // found.
  IndexFieldCount = static_cast<int32_t>(columns.FieldNames.size());
  ResetRecordBitmap();
}

void TABSLocalCursor::SetFilter(std::string_view text, TABSFilterOptions options) {
  // The old filter goes before the new text is parsed, so a text that fails to parse leaves no
  // filter expression set.
  FilterExpression.reset();
  std::unique_ptr<IExpression> expression = NewExpression();
  expression->ParseFilter(*this, text, options);
  // Set only once parsing has succeeded, so a half-parsed expression never becomes the filter.
  FilterExpression = std::move(expression);
  // Comes after the new filter is in place, so that a bitmap built later follows the new
  // condition.
  ResetRecordBitmap();
}

void TABSLocalCursor::ClearFilter() {
  FilterExpression.reset();
  ResetRecordBitmap();
}

bool TABSLocalCursor::Locate(std::string_view key_fields, std::span<const TABSVariant* const> key_values,
                             TABSLocateOptions options) {
  TABSTableData& table_data = RequireTableData(kLocateNilCode);
  std::unique_ptr<IExpression> expression = NewExpression();
  // Parsed before the lock is taken, so the table is held only for the search itself.
  expression->ParseLocateCondition(*this, key_fields, key_values, options);
  TABSTableData::LockGuard lock(table_data);
  return table_data.Locate(*this, *expression);
}

bool TABSLocalCursor::FindKey(TFindNearest nearest) {
  TABSTableData& table_data = RequireTableData(kFindKeyNilCode);
  TABSTableData::LockGuard lock(table_data);
  // The storage takes a condition kind: the key itself, or the nearest
  // following one.
  const TABSSearchConditionKind kind =
      nearest == TFindNearest::Yes ? TABSSearchConditionKind::GreaterOrEqual : TABSSearchConditionKind::Equal;
  return table_data.FindKey(*this, static_cast<uint8_t>(kind));
}

bool TABSLocalCursor::Lookup(std::string_view field_name, int32_t comparison_operator, const TABSVariant& value) {
  TABSTableData& table_data = RequireTableData(kLookupNilCode);
  std::unique_ptr<IExpression> expression = NewExpression();
  expression->ParseLookupCondition(*this, field_name, value, comparison_operator);
  TABSTableData::LockGuard lock(table_data);
  // Uses the same storage search as Locate; only the condition differs, being one field, one
  // operator and one value.
  return table_data.Locate(*this, *expression);
}

}  // namespace roz
