// The table data's navigation and search, shared by every engine: reading
// a cursor's next record, Locate and FindKey, filtered record counts and
// record numbers.
//
// A cursor with restrictions (filter, condition, callback, range or a
// positive IndexFieldCount) is served by the search: its restrictions
// become scan conditions, conditions on one index are merged (a
// contradiction, or a condition that matches nothing, ends the search
// without a read), the cheapest index range is chosen by a cost estimate
// (TABSSearchPlanner, search_plan.h), and what the range does not answer
// is tested record by record. The records that pass go into the cursor's
// record bitmap, which gives counts and record numbers.
//
// An IN gives a list of keys (one equality per value): the search walks
// one range per key, in the index's order, each key once, and its conjunct
// is still tested on each record found.
//
// An OR each of whose branches an index range holds gives a union of
// ranges, on one index or several: the search walks each range, takes the
// records it finds in the cursor's order (a record two ranges hold counts
// once), and the OR is still tested on each record found, unless each
// range holds only rows that meet its branch.
//
// A move without restrictions along the cursor's index by a reader that
// named the fields it needs (TABSCursor::KeyOnlyFields) takes them from the
// index key when the key holds them whole, without reading the record.
//
// Comparisons that come from an expression never match a null; a chosen
// range that would reach the null keys gets a bound that stops short of
// them. Cursor ranges and positioned moves keep their key-order meaning,
// nulls included.
#pragma once

#include <cstdint>
#include <span>
#include <memory>
#include <vector>

#include "engine/core/containers/bit_array.h"
#include "engine/core/cursor/get_record_mode.h"
#include "engine/core/values/record_address.h"
#include "engine/core/cursor/scan_condition.h"
#include "engine/storage/table/search_plan.h"

namespace roz {

class IExpression;
class TABSCursor;
class TABSIndex;
class TABSRecordBitmap;
class TABSTableData;
struct TABSNavigationInfo;

// Whether a search goes on to the end to fill the bitmap.
enum class TBuildBitmap : bool { No = false, Yes = true };

// The keys of a range over a signed whole-number column, both ends in it;
// Descending: the index walks the column from High to Low. Whole: every
// entry of the index, its null keys too (the column's whole type).
struct TABSWholeNumberKeyRange {
  int64_t Low = 0;
  int64_t High = 0;
  bool Descending = false;
  bool Whole = false;
};

class TABSTableSearch {
 public:
  TABSTableSearch(TABSTableData& table_data, TABSCursor& cursor);

  // The search engine (table_search.cpp); `direction` says where it starts
  // (First and Last from an end, Next and Prior from the current record).
  bool Search(IExpression* expression, TBuildBitmap build, TABSRecordBitmap* bitmap, RecordID& found,
              TBitSearch direction, const TABSScanSearchCondition* key_condition);
  // The plan of a search forward from the start, without scanning.
  void Explain(TABSSearchPlan& plan);
  // The rows the cursor's restrictions let through, estimated without a scan.
  double EstimateRows();
  // Where one range of the cursor's own index answers every restriction
  // alone and bounds only the index's leading column, a signed whole
  // number: that range's keys, nulls outside it (table_search_key_range.cpp).
  // A cursor without restrictions on such an index gives the Whole range.
  // Its entries are then the cursor's rows, for a reader that walks them
  // itself. False where no such range does.
  bool OwnIndexKeyRange(TABSWholeNumberKeyRange& range);

  // The cursor's moves and record numbers over the search
  // (table_navigation.cpp).
  TABSGetRecordResult GetRecord(TABSGetRecordMode mode);
  int64_t SkipEqualKeys(std::span<const int32_t> field_nos);
  bool Locate(IExpression& expression);
  bool FindKey(uint8_t kind);
  int64_t GetRecordCount();
  int64_t CountRecords();
  int64_t GetRecNo();
  void SetRecNo(int64_t rec_no);
  void EnsureBitmap();
  void RebuildBitmap();
  bool RecordPassesRestrictions();
  bool IsInRange();

  // The cursor's record bitmap, made when the cursor has none.
  TABSRecordBitmap& CursorBitmap();

 private:
  int32_t SessionID() const;
  int32_t KeyBufferSize(int32_t cursor_size) const;
  TABSIndex& Index(int32_t index_id);
  void ReadRecord(TABSNavigationInfo& info);
  bool ReadStored(RecordID record_id, uint8_t* buffer);
  [[noreturn]] void RaiseEntryWithoutRecord(TABSIndex& index, RecordID record_id) const;
  void PrepareBitmap(TABSRecordBitmap& bitmap, int32_t index_id);
  bool SearchInBitmap(TABSRecordBitmap& bitmap, TBitSearch direction, RecordID& found);
  // One equality range per key of a list condition, sorted in the index's
  // order, each key once; `holders` owns them.
  static std::vector<const TABSScanSearchCondition*> KeyListRanges(
      const TABSScanSearchCondition& list, TABSIndex& index,
      std::vector<std::unique_ptr<TABSScanSearchCondition>>& holders);
  // The rows of a cursor whose restrictions one index range answers
  // alone, counted on the index without reading a record; -1 where no
  // range does or the index cannot count.
  int64_t CountRangeKeys();
  // FindKey on a cursor without restrictions: one positioning of the index.
  bool FindByKeyAlone(const TABSScanSearchCondition& condition, RecordID& found);
  bool LocateRecordInIndex(int32_t index_id, class TABSKeyPath& path, uint8_t* scratch);

  TABSTableData& table_;
  TABSCursor& cursor_;
};

}  // namespace roz
