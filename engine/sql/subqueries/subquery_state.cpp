/*
 * Keeps a tree of subquery states keyed by token offset, and decides what each state drops as its
 * statement proceeds. A parse scope makes one state current on its thread, and nodes made
 * meanwhile look up their state among that one's children, so a later parse of the same tokens
 * meets the same objects. Changes to tables and the ends of runs then travel down the tree from
 * parent to child.
 */
#include "engine/sql/subqueries/subquery_state.h"

#include <algorithm>
#include <utility>

#include "engine/core/values/variant_compare.h"
#include "engine/sql/subqueries/subquery_query.h"
#include "platform/text/case_mapping.h"

namespace roz {

namespace {

// The state whose tokens are being parsed on this thread; nil outside.
thread_local std::shared_ptr<TABSSubqueryState> t_parsing;
thread_local int32_t t_first_token = 0;

}  // namespace

int SubqueryValueOrder(const TABSVariant& a, const TABSVariant& b) {
  return CompareTypedValuesSigned({a.Data(), a.DataSize(), a.BaseType(), a.IsNull()},
                                  {b.Data(), b.DataSize(), b.BaseType(), b.IsNull()}, -1,
                                  platform::CaseSensitivity::Sensitive);
}

TABSSubqueryState::TABSSubqueryState() {
  // Absent keeps the default false, so the two ready-made answers differ in this flag alone.
  Present.Exists = true;
}
TABSSubqueryState::~TABSSubqueryState() = default;

std::shared_ptr<TABSSubqueryState> TABSSubqueryState::Child(int32_t first_token) {
  // The first ask for an offset inserts a null entry, filled on the next line; later asks return
  // that same state.
  std::shared_ptr<TABSSubqueryState>& child = children_[first_token];
  if (child == nullptr) child = std::make_shared<TABSSubqueryState>();
  return child;
}

void TABSSubqueryState::ForgetAnswers(bool keep_own_result, int32_t first, const TReadsChange& reads) noexcept {
  // Tokens not yet counted are not known not to read it.
  if (TokenCount > 0 && !reads(first, TokenCount)) return;
  if (!keep_own_result) {
    Kept.reset();
    CacheValid = false;
  }
  Last = TABSSubqueryAnswer();
  Spare = TABSSubqueryAnswer();
  Answers.clear();
  AnswerValues = 0;
  AnswersKeptUnmet = 0;
  // Read again for every changed row, they would cost more than they save.
  EqualityValues.reset();
  // Stays set until DropAnswers clears it for the next run.
  EqualityValuesRefused = true;
  // Offsets count from this query's first token: with first 10, a child at offset 4 is tested from
  // 14. Passing false drops the child's own result even where this query keeps its own.
  for (auto& [offset, child] : children_) child->ForgetAnswers(false, first + offset, reads);
}

void TABSSubqueryState::Release() noexcept { DropAnswers(false); }

void TABSSubqueryState::StartNextRun() noexcept { DropAnswers(true); }

void TABSSubqueryState::DropAnswers(bool keep_queries) noexcept {
  // Values read of a table nothing has changed since serve the next run.
  const bool values_stay =
      keep_queries && EqualityValues.has_value() && Query != nullptr && Query->EqualityValuesCurrent();
  if (keep_queries) {
    // Each planned anew over the next run's enclosing rows.
    if (Query != nullptr) Query->DropPlans();
    if (SeekQuery != nullptr) SeekQuery->DropPlans();
  } else {
    Query.reset();
    SeekQuery.reset();
    // Cleared only along with the queries; a next run over kept queries still honours an earlier
    // refusal.
    SeekRefused = false;
  }
  Kept.reset();
  Last = TABSSubqueryAnswer();
  Spare = TABSSubqueryAnswer();
  CacheValid = false;
  Answers.clear();
  AnswerValues = 0;
  AnswersKeptUnmet = 0;
  ExistenceRuns = 0;
  EqualityValuesRefused = false;
  if (!values_stay) EqualityValues.reset();
  for (auto& [first, child] : children_) child->DropAnswers(keep_queries);
}

bool TABSSubqueryState::LearntWithoutFailure() const noexcept {
  if (LearntOverFailure) return false;
  return std::all_of(children_.begin(), children_.end(),
                     [](const auto& entry) { return entry.second->LearntWithoutFailure(); });
}

// The exchanges save the enclosing scope, so scopes nest and must end in reverse order on the same
// thread.
TABSSubqueryParseScope::TABSSubqueryParseScope(std::shared_ptr<TABSSubqueryState> state, int32_t first_token)
    : previous_(std::exchange(t_parsing, std::move(state))),
      previous_first_(std::exchange(t_first_token, first_token)) {}

TABSSubqueryParseScope::~TABSSubqueryParseScope() {
  t_parsing = std::move(previous_);
  t_first_token = previous_first_;
}

std::shared_ptr<TABSSubqueryState> StateForNewSubquery(int32_t first_token) {
  // A token at 25 in a scope starting at 20 gives key 5, as does token 5 of a private copy
  // starting at 0.
  if (t_parsing != nullptr) return t_parsing->Child(first_token - t_first_token);
  return std::make_shared<TABSSubqueryState>();
}

}  // namespace roz
