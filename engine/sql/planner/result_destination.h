// Where a query's rows go: the destination its statement names before the
// plan is built, and the one function that resolves it against the plan
// as built and its opened tables: a copy of the result, the table read in
// place, a subquery's answer read from the table, or rows the caller
// takes.
#pragma once

#include <cstdint>
#include <vector>

namespace roz {

class TABSAO;
class TABSAOJoin;
class TABSLocalCursor;
struct TABSSortLists;

enum class TResultDestinationKind : uint8_t {
  Shown,   // a dataset shows the result
  Answer,  // a subquery's answer: read once through the root before the run ends
  Taken,   // INSERT ... SELECT: the caller may take the root's rows as they come
  Into,    // copied into the INTO table
  Live,    // the base table itself where the plan allows
};

// A caller that takes the rows of a join at the plan's root itself, once
// each as they come, instead of through the root's result table.
class IResultRowTaker {
 public:
  virtual ~IResultRowTaker() = default;
  // Before the run: whether the join's rows land where the caller puts
  // them as they would through the result table.
  virtual bool Takes(TABSAOJoin& root) = 0;
  // Once the join's inputs ran, under the plan's locks: reads its rows.
  // False, with no row read, where the join is to fill its result table
  // after all.
  virtual bool TakeRows(TABSAOJoin& root) = 0;
};

struct TABSResultDestination {
  TResultDestinationKind Kind = TResultDestinationKind::Shown;
  // A plain copy of one table may be left out and the table read in place
  // (a dataset with no enclosing query reads it; in-place results are on).
  bool InPlaceAllowed = false;
  // A row window over that table may be left to the dataset's reader.
  bool WindowToReader = false;
  // Answer: only whether a first row exists is asked.
  bool FirstRowOnly = false;
  // Taken: the caller; not owned.
  IResultRowTaker* Taker = nullptr;
};

// How the plan's result is read.
enum class TResultRead : uint8_t {
  AsBuilt,  // the root's own result: its copy, or the live table
  InPlace,  // the root is the base table, read in place (its window on it)
  Answer,   // the root is the base table, read once as the answer
  Taken,    // the root join's rows held back for the caller
};

struct TABSResolvedResult {
  TResultRead Read = TResultRead::AsBuilt;
  // Answer: the answer's columns as columns of the table operator.
  std::vector<int32_t> AnswerColumns;
  // Taken: the root, as the join the caller takes rows from.
  TABSAOJoin* TakenJoin = nullptr;
  // A condition no row meets leaves the result empty, whatever the
  // tables and the enclosing rows hold (no group of aggregates either).
  bool NoRowEver = false;
};

// The query's own row window (TOP): Count below 0 for none; FirstRow
// below 0 for the first.
struct TABSRowWindow {
  int64_t FirstRow = -1;
  int64_t Count = -1;
};

// Resolves the destination against the plan built up to its window:
// `root` is the plan's root before the TOP and before any copy of the
// result, its tables open. Where a base table at the root serves a
// subquery's answer or a dataset's read in place, the table is the result
// (the window on it); where the caller takes a root join's rows, the join
// holds them back. AsBuilt: the planner puts the TOP over the root and,
// over a base table not read live, a copy of it.
TABSResolvedResult ResolveResultDestination(const TABSResultDestination& destination, TABSAO& root,
                                            TABSRowWindow window);

// Whether a table can be read in place: its changes are all seen here and
// its session is in no transaction (a rollback would change it without a
// record written).
bool TableReadableInPlace(TABSLocalCursor& cursor);
// Whether a window of `top_count` rows from `first_row` over the cursor
// in the order `sort` asks (nil or empty: the cursor's) may be read in
// place: an index gives that order, and the window fits the result row
// limit the copy would be held to.
bool WindowReadableInPlace(TABSLocalCursor& cursor, const TABSSortLists* sort, int64_t first_row, int64_t top_count);

}  // namespace roz
