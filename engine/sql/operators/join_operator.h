// TABSAOJoin: joins two inputs of a SELECT plan: cross, inner, left, right
// and full joins, with key pairs (ON a = b, USING, NATURAL) and an optional
// remaining condition.
//
// With keys both inputs are sorted on their key columns and walked together
// in one order (CompareTypedValuesSigned, NULL first, case-sensitive, the
// order of the sort indexes). The inner input goes back at most to the first
// row of the current outer key's group, and rows below the current outer key
// are never visited again. A full join is the left walk followed by one pass
// over the right rows no pair used. Without keys it is a nested loop.
//
// An inner, left or right join on one pair of integer columns whose inner
// side is a base table read through an index led by its column, and whose
// outer side is much smaller, searches instead: each outer row positions
// the inner table on the first row of its key in that index (FindKey), so
// a few outer rows never read the whole inner table. A join whose condition
// bounds an indexed integer column of its inner (for an outer join: padded)
// table by values of the outer row positions the same way at the range's
// first key and steps along the index to its last (join_range_seek.cpp). The choice takes a
// filtered base table's rows from its index estimate, not a count, and
// such an outer table is read along the index range of its condition.
// Over a unique inner index read whole, each match found is kept by key
// (a copy of its record) while the inner table's read stamp holds, also
// from one run of a kept plan to the next: a key met again is neither
// searched nor read. The range walk keeps so the match of a one-key range
// whose record was read, in a plan kept for more runs.
// A base table 64 times larger than one that a unique index gives by the
// key is read unsorted and each of its rows goes to its one match in the
// small table, whose rows are read once into a map of key to position.
//
// One class, a file per concern: the set-up and the run (join_operator.cpp),
// the walk (join_walk.cpp), the index walk's choice and search
// (join_index_seek.cpp) and the lookup of a small side
// (join_small_lookup.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/memory/memory_manager.h"
#include "engine/core/values/record_address.h"
#include "engine/datasets/local/read_stamp.h"
#include "engine/sql/operators/algebra_operator_base.h"

namespace roz {

class TABSExprNodeConst;
class TABSLocalIndexWalk;
class TABSLocalRangeWalk;

// When a join searches its inner table per outer row instead of merging:
// never, when its cost rule says it pays (the default), or whenever the
// inputs allow it (tests, to reach the search with small tables).
enum class TIndexJoinChoice : uint8_t { Never, ByCost, WhenSearchable };

class TABSAOJoin final : public TABSAO {
 public:
  // left_columns and right_columns: pair i is item i of each (either may be
  // nil, which counts as empty; NATURAL joins get none). join_condition: the
  // part of ON that is not a key pair, tested on every pair of rows.
  TABSAOJoin(std::unique_ptr<TABSAO> left, std::unique_ptr<TABSAO> right, TABSJoinKind kind, bool natural,
             const TABSFields* left_columns, const TABSFields* right_columns,
             std::unique_ptr<TABSExpression> join_condition);
  ~TABSAOJoin() override;

  void First() override;
  void Next() override;
  bool Eof() override { return at_end_; }
  int64_t GetRecordCount() override;
  void Execute(bool is_root, const TABSOuterContext& outer) override;
  TABSJoinKind JoinKind() const override { return kind_; }
  // The ON condition's references to an enclosing query, marked while the
  // plan is built: a correlated subquery over this join finds them then.
  // False when a reference resolves neither here nor there.
  bool MarkConditionReferences(const TABSOuterContext& outer);

  // Puts the columns in another order: column i becomes the one numbered
  // order[i] before (a permutation). A planner that joined its inputs in
  // another order than written shows them as written.
  void ReorderColumns(const std::vector<int32_t>& order);

  // The part of ON that is not a key pair; nil without one.
  TABSExpression* JoinCondition() const noexcept { return join_condition_.get(); }
  bool IsNatural() const noexcept { return natural_; }
  int32_t KeyCount() const noexcept { return static_cast<int32_t>(left_keys_.size()); }
  // Pairs that are compared on each pair of rows instead of merged on.
  int32_t LoosePairCount() const noexcept { return static_cast<int32_t>(loose_left_.size()); }
  // Join columns of the key pairs: entry i of each forms pair i; the left
  // ones relay the left input's columns.
  const std::vector<int32_t>& LeftKeys() const noexcept { return left_keys_; }
  const std::vector<int32_t>& RightKeys() const noexcept { return right_keys_; }
  bool InputsSwapped() const noexcept { return swapped_; }
  // Moves of the inner input during the last walk: steps forward and
  // returns to a group's first row.
  int64_t InnerMoves() const noexcept { return inner_moves_; }
  // Index walk: descents into the inner table's index during the last walk
  // (outer keys met where the last group ended, or that the join's own
  // walk along the index reaches by a few steps, take none).
  int64_t Seeks() const noexcept { return seeks_; }
  // Range walk: outer rows for which the inner table was read over an
  // index range of its condition during the last walk.
  int64_t RangeSeeks() const noexcept { return range_seeks_; }
  // The last walk read its outer rows along the index range that answers
  // the outer table's restrictions by itself.
  bool OuterWalked() const noexcept { return outer_walk_ != nullptr; }

  // Set by a grouping operator over the join, which reads only the columns
  // it found by name: the others are not copied into the result.
  bool CopyReferencedOnly = false;
  // Join columns a reader of the rows as they come (ReadAsItComes) wants
  // them ordered by. The join gives that order where it reads its large
  // side along an index of them and looks each row's one match up;
  // elsewhere it clears ReadAsItComes, and its sorted copy gives it.
  std::vector<int32_t> OrderForReader;
  // Set by a reader of the rows as they come that does not test this
  // join's own condition (an inner or cross join's ON and WHERE terms
  // placed here): the walk gives only the rows it holds for.
  bool TestsOwnCondition = false;
  // Set by a reader of the rows to which their order makes no difference
  // (one group over the whole join whose aggregates come out the same in
  // any order): an outer base table read whole in its records' order may
  // then be read along an index instead.
  bool RowOrderUnseen = false;
  // Whether Execute may put the smaller input on the left (inner and full
  // joins); on by default.
  bool AllowSwap = true;
  // Whether the join may choose the index walk; the process's default
  // unless set.
  TIndexJoinChoice IndexJoinChoice = DefaultIndexJoinChoice();
  static TIndexJoinChoice DefaultIndexJoinChoice() noexcept;
  static void SetDefaultIndexJoinChoice(TIndexJoinChoice choice) noexcept;
  // The walk searches the inner table by key for each outer row.
  bool IndexJoin() const noexcept { return index_join_; }

 protected:
  void AfterInputsExecuted(const TABSOuterContext& outer) override;

 private:
  enum class Step : uint8_t { NewOuter, Scan, ScanNext, Pad, OuterNext, Tail, TailNext };

  void AddColumns(TABSAO& input);
  void PairNaturalColumns(int32_t left_count);
  void LookUpKeys(const TABSFields& left_columns, const TABSFields& right_columns);
  void Walk();
  bool ReadOuterKey();
  int CompareInnerToOuter();
  bool SameOuterKeyAsBefore();
  void RememberOuterKey();
  bool ConditionHolds();
  // Whether ConditionHolds tests the pair of a walk's own condition.
  bool TestsOwnConditionHere() const;
  // Once both walks are open: whether each row's steps hold their lock
  // once (local_walk_hold.h), and up to the condition's test where that
  // evaluates nothing (no condition, or one its bounded range decides).
  void PlanWalkHold();
  bool hold_walks_ = false;
  bool hold_through_condition_ = false;
  bool hold_needs_bounded_range_ = false;
  bool LoosePairsEqual();
  void InnerNext();
  void SeekInner();
  // One descent into the inner table's current index: its cursor on the
  // first row whose leading key is `key`, or (nearest) the first after it
  // in the index's order; the reader takes that row. False when none.
  bool FindInnerKey(int32_t table_field, int64_t key, TFindNearest nearest);
  // The index walk (join_index_seek.cpp).
  bool ChooseIndexJoin();
  bool Searchable(TABSAO& input, int32_t column, bool& unique, bool& ascending) const;
  bool ResumeAtBoundary(int64_t key);
  double ProbeRowsPerKey(TABSAO& outer, int32_t outer_field, TABSAO& inner);
  static bool SameIntegerKind(const TABSFieldLink& a, const TABSFieldLink& b);
  // A key value (not NULL) of an integer column as a number.
  static int64_t IntegerKey(const TABSVariant& value);
  // How a filtered base table input is read once the join is chosen: by
  // the record set of its condition, or along the condition's index range.
  enum class ReadAlong : uint8_t { Set, Range };
  static int64_t ChoiceRows(TABSAO& input, ReadAlong read = ReadAlong::Set);
  static void ReadAlongConditionRange(TABSAO& outer);
  // The range walk of a join without keys (join_range_seek.cpp).
  bool ChooseRangeSeek();
  bool RangeSeekInput(TABSAO& inner, TABSAO& outer, TABSExprNode* condition);
  bool ReadsOnly(TABSExprNode* node, const TABSAO& input) const;
  bool SeekInnerRange();
  bool StartInnerRange(int64_t low, int64_t high, bool whole_table);
  bool InnerRangeEnded();
  bool WholeNumbered(TABSExprNode* node) const;
  bool RangeConditionHolds(TABSExpression& condition);
  // The range walked is one key of a unique index: its row found is all.
  bool WalkedRangeIsOneKey() const;
  // Before the inputs run: an inner base table that no index gives in the
  // merge's order, but one led by the key gives in another (a descending
  // one), is searched along that index rather than copied and sorted
  // (join_index_seek.cpp). The sort it no longer needs is kept, so that
  // each run of a kept plan walks the same way.
  void PlanWalkOverOtherIndex();
  TABSAO* planned_walk_side_ = nullptr;
  bool planned_unique_ = false;
  bool planned_ascending_ = false;
  std::unique_ptr<TABSSortLists> walk_unsorted_sort_;
  // The lookup of a small side (join_small_lookup.cpp).
  void PlanLookupOnSmallSide();
  bool TakeLookupOnSmallSide();
  bool UniqueKeyIndex(TABSAO& input, int32_t column) const;
  bool ReadOuterInReaderOrder();
  void ReadSmallSide();
  void GoToSmallSideMatch();
  // The index and range walks over a unique inner index: the matches
  // found, kept by key (join_small_lookup.cpp).
  bool MatchesKeepable();
  bool KeepsMatches();
  bool TakeKeptMatch(int64_t key);
  void KeepMatch(int64_t key);
  // KeepsMatches was answered for this walk, and its answer.
  bool keep_checked_ = false;
  bool keeps_matches_ = false;
  // Drops the small side's rows and copies; those kept next are taken
  // under `stamp`.
  void ForgetSmallRows(std::optional<TABSReadStamp> stamp = std::nullopt);

  TABSJoinKind kind_;
  bool natural_;
  std::unique_ptr<TABSExpression> join_condition_;
  std::vector<int32_t> left_keys_;
  std::vector<int32_t> right_keys_;
  // Pairs of a text and a non-text column: tested on each pair of rows,
  // not merged on.
  std::vector<int32_t> loose_left_;
  std::vector<int32_t> loose_right_;
  TABSVariant loose_values_[2];
  bool swapped_ = false;
  bool index_join_ = false;
  // Ran once, read as it came, in a plan kept for more runs.
  bool ran_as_it_comes_ = false;

  // The index walk's search: a key buffer of the inner table's record form
  // kept for the whole walk, and where the inner table stands. After a
  // group of an ascending index was read to its end the inner table is on
  // the first row past boundary_key_ (or at its end), so a greater outer key
  // is found there, or known to be missing, without a new descent.
  // The small side searched by a unique index, chosen before the inputs
  // ran: the large side is read in storage order, unsorted (its sort kept
  // here in case the search cannot be made after all). Each outer row
  // then has one match at most: the walk does not look past it.
  TABSAO* lookup_side_ = nullptr;
  std::unique_ptr<TABSSortLists> unsorted_outer_;
  bool single_match_ = false;
  // The small side's rows by key, read once per walk: each outer row goes
  // to its match by position, without a descent, and takes a copy of the
  // record read then (Offset into small_records_) while the table's read
  // stamp shows it unchanged, without a read. The index walk over a unique
  // inner index keeps here the matches its searches found, also from one
  // run of a kept plan to the next, while that stamp holds: a key met
  // again needs no descent and no read.
  struct SmallRow {
    RecordID Position;
    int64_t Offset = -1;
  };
  std::unordered_map<int64_t, SmallRow> small_rows_;
  std::vector<uint8_t> small_records_;
  size_t small_record_size_ = 0;
  std::optional<TABSReadStamp> small_stamp_;
  MemBlock seek_key_;
  // The key buffer was cleared for this walk.
  bool seek_key_ready_ = false;
  TABSVariant seek_value_;
  int32_t seek_field_ = -1;
  bool inner_ascending_ = false;
  // The inner index is unique: a key found has no second row to look for.
  bool inner_unique_ = false;
  bool inner_hit_ = false;
  // The inner input stands on a row of the outer key, found by the search
  // or at the boundary: its first row needs no comparison.
  bool at_key_ = false;
  bool in_group_ = false;
  bool boundary_valid_ = false;
  int64_t boundary_key_ = 0;
  int64_t group_key_ = 0;
  int64_t seeks_ = 0;

  // The range walk: a join without keys whose condition (an outer join's
  // own ON) compares an integer column of a base table (the inner input)
  // with values of the other input's row (=, <, <=, >, >=, BETWEEN) reads,
  // for each outer row, only the inner rows of that range in an index led
  // by the column: one descent to the range's first key in the index's
  // order (the low one, the high one in a descending index), then steps
  // until a key past the other end; the condition is still tested on every
  // pair. Bounds: the value nodes of the condition, each a lower, an upper
  // or both.
  // A bound that is a column of the outer row, alone or plus a constant
  // (c, -c), is read straight from the row: OuterField numbers the column
  // in the outer input (-1: the value node is evaluated).
  struct TRangeBound {
    TABSExprNode* Value = nullptr;
    bool Lower = false;
    bool Upper = false;
    int32_t OuterField = -1;
    TABSExprNodeConst* Offset = nullptr;
    bool NegatedOffset = false;
    // While the outer rows come from the join's own walk along an index
    // led by that column: its type (INTEGER or LARGEINT), and the key is
    // read from the walk's entry; btUnknown: read from the row.
    TABSBaseType WalkKeyType = btUnknown;
  };
  // Sets each direct bound's WalkKeyType for the outer walk just opened.
  void PlanWalkKeyBounds();
  enum class TBoundRead : uint8_t { Null, Key, Evaluate };
  void PlanDirectBound(TRangeBound& bound, const TABSAO& outer) const;
  TBoundRead ReadDirectBound(const TRangeBound& bound, int64_t& key);
  TABSBaseType ReadOuterWholeNumber(int32_t field_no, int64_t& number, bool& null);
  std::vector<TRangeBound> range_bounds_;
  // The condition the range comes from, and its conjuncts a pair within a
  // bounded range must still pass.
  const TABSExpression* range_condition_ = nullptr;
  std::vector<TABSExprNode*> range_rest_;
  bool range_seek_ = false;
  TABSBaseType range_type_ = btUnknown;
  int32_t range_field_ = -1;  // the inner table's field
  bool range_descending_ = false;
  // The current outer row's range; unbounded where a bound was no number.
  // Ended: the inner input stands on the first row past it, or at its end.
  bool range_bounded_ = false;
  bool range_ended_ = false;
  int64_t range_low_ = 0;
  int64_t range_high_ = 0;
  int64_t range_seeks_ = 0;
  // The one-key range's match was taken from the kept copies: it is all.
  bool range_kept_ = false;
  TABSVariant range_value_;
  TABSVariant range_bound_value_;
  // The inner table's index walked by the join itself (range and index
  // walks): each range or key found by a few steps from where the last one
  // left it, or one descent, its keys read from the index and the record
  // only for a row that is in it (nil where the walk cannot serve, as under
  // a condition of the table's own). Walking: the current range or group is
  // read so; a walk that lost its place hands the rest to the reader.
  TABSLocalIndexWalk* EntryWalk(int32_t table_field);
  void NextWalkEntry();
  void HoldWalkRecord();
  // The index walk's search and key test by that walk: false where it
  // cannot serve (the cursor searches then); 1 past the outer key's group.
  bool SeekByEntryWalk(bool& found);
  int WalkOrderToOuter();
  std::unique_ptr<TABSLocalIndexWalk> entry_walk_;
  bool entry_walk_opened_ = false;
  bool walking_ = false;
  std::vector<uint8_t> walk_record_;
  // The last entry the walk handed on was held by its record, read.
  bool walk_reads_records_ = false;

  // The outer input's rows (join_outer_walk.cpp). The searches take them
  // in any order; a base table read in place whose restrictions one range
  // of its index answers is read by the join's own walk along that range,
  // each row from a copy of the index's leaf and its record, in the order
  // the reader would give them. A walk that lost its place hands the rest
  // to the reader.
  void OuterFirst();
  void OuterNext();
  bool OuterEof();
  // After a step of the walk (stepped: it stands on an entry of the range):
  // the entry held, or the end noted; false where the walk lost its place.
  bool TookOuterStep(bool stepped);
  void HoldOuterWalkRecord();
  // Once the join is chosen: whether an outer base table read whole, of
  // which nothing reads more than the leading column of an integer index,
  // is read by the join's walk along that whole index (key-only, no record
  // read): its current index where that one is so led (the reader's order
  // stays), else, where the order cannot show (RowOrderUnseen), a table
  // read in its records' order is put on such an index.
  void PlanWholeOuterWalk();
  // The table field that is all the join and what reads its rows take of
  // the outer base table; -1 where they take more, or another column.
  int32_t OuterKeyAloneField(const TABSAO& outer) const;
  bool whole_outer_walk_ = false;
  std::unique_ptr<TABSLocalRangeWalk> outer_walk_;
  bool outer_walking_ = false;
  bool outer_walk_ended_ = false;
  std::vector<uint8_t> outer_walk_record_;

  // The walk. Outer is Left (Right for a right join); positions are plain
  // record positions of the inner input's result table.
  TABSAO* outer_ = nullptr;
  TABSAO* inner_ = nullptr;
  std::vector<int32_t> outer_fields_;  // key columns as the inputs number them
  std::vector<int32_t> inner_fields_;
  std::unique_ptr<TABSVariant[]> outer_values_;
  std::unique_ptr<TABSVariant[]> previous_values_;
  std::unique_ptr<TABSVariant[]> inner_values_;
  bool previous_valid_ = false;
  bool outer_has_null_ = false;
  Step step_ = Step::NewOuter;
  bool at_end_ = false;
  int64_t match_count_ = 0;
  int64_t inner_ordinal_ = 0;  // of the inner input's current row, in walk order
  int64_t group_ordinal_ = 0;
  std::optional<RecordID> group_start_;
  std::vector<bool> used_;  // full join: inner rows some pair used, by ordinal
  int64_t inner_moves_ = 0;
};

}  // namespace roz
