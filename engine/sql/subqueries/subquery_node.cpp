#include "engine/sql/subqueries/subquery_node.h"

#include <algorithm>
#include <string>
#include <vector>
#include <utility>

#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/exception.h"
#include "engine/sql/expressions/comparison_nodes.h"
#include "engine/sql/expressions/enclosing_row.h"
#include "engine/sql/expressions/function_nodes.h"
#include "engine/sql/lexer/lexer.h"
#include "engine/sql/lexer/reserved_words.h"
#include "engine/sql/subqueries/subquery_query.h"
#include "engine/sql/subqueries/subquery_state.h"

namespace roz {

namespace {

bool SortedHolds(const std::vector<std::unique_ptr<TABSVariant>>& sorted, const TABSVariant& value) {
  const auto at = std::lower_bound(sorted.begin(), sorted.end(), value,
                                   [](const std::unique_ptr<TABSVariant>& entry, const TABSVariant& probe) {
                                     return SubqueryValueOrder(*entry, probe) < 0;
                                   });
  return at != sorted.end() && SubqueryValueOrder(**at, value) == 0;
}

// The cursor whose current record is the operator's current row: the
// first input down the chain that reads a table or result table in place.
TABSCursor* CursorOfOperator(IAlgebraOperator* op) {
  for (IAlgebraOperator* current = op; current != nullptr; current = current->LeftInput()) {
    if (TABSCursor* cursor = current->ResultCursor()) return cursor;
    if (current->RightInput() != nullptr) return nullptr;
  }
  return nullptr;
}

// Whether the tokens name a function whose value may change between two
// reads of the same row (RAND, the clock, ROWNUM, LASTAUTOINC).
bool NamesVolatileFunction(const TSQLCommand& command) {
  for (const TToken& token : command.Tokens) {
    if (token.TokenType != TTokenType::tktReservedWord) continue;
    switch (token.ReservedWord) {
      case ReservedWordId("RAND"):
      case ReservedWordId("SYSDATE"):
      case ReservedWordId("NOW"):
      case ReservedWordId("CURRENT_TIMESTAMP"):
      case ReservedWordId("CURRENT_DATE"):
      case ReservedWordId("CURRENT_TIME"):
      case ReservedWordId("ROWNUM"):
      case ReservedWordId("LASTAUTOINC"): return true;
      default: break;
    }
  }
  return false;
}

bool HoldsParameterTokens(const TSQLCommand& command) {
  return std::any_of(command.Tokens.begin(), command.Tokens.end(),
                     [](const TToken& token) { return token.ParamValue != nullptr; });
}

std::unique_ptr<TABSLexer> CopyTokens(const TSQLCommand& command, int32_t first, int32_t end) {
  auto lexer = std::make_unique<TABSLexer>("", nullptr);
  lexer->AddCommand();
  const int32_t stop = std::min(end, command.TokenCount());
  if (first < stop) {
    lexer->AddTokens(std::span<const TToken>(command.Tokens).subspan(static_cast<size_t>(first),
                                                                     static_cast<size_t>(stop - first)));
  }
  return lexer;
}

}  // namespace

TABSExprNodeSubquery::TABSExprNodeSubquery(bool check_one_column, TABSLexer& lexer, const void* owner,
                                           bool check_one_row)
    : TABSExprNode(doNone, TCaseInsensitive::No, TPartialCompare::No),
      CheckOneColumn(check_one_column),
      CheckOneRow(check_one_row),
      state_(StateForNewSubquery(lexer.GetCurrentTokenNo())),
      owner_(owner) {
  const int32_t first = lexer.GetCurrentTokenNo();
  if (state_->TokenCount > 0) {
    // The same tokens were checked when this subquery was first parsed
    // within this run (the one around it is parsed anew for each plan):
    // step over them, so a query nested n deep is not parsed n times over.
    lexer.SetCurrentTokenNo(first + state_->TokenCount);
  } else {
    // Checks the query and steps over it.
    TABSSubqueryParseScope scope(state_, first);
    SubqueryParser()(lexer, owner_);
    state_->TokenCount = lexer.GetCurrentTokenNo() - first;
  }
  lexer_ = CopyTokens(lexer.Commands(lexer.CurrentCommand()), first, lexer.GetCurrentTokenNo());
  state_->ReadsVolatile = NamesVolatileFunction(lexer_->Commands(0));
}

TABSExprNodeSubquery::TABSExprNodeSubquery(const TABSExprNodeSubquery& other, Copy)
    : TABSExprNode(doNone, TCaseInsensitive::No, TPartialCompare::No),
      CheckOneColumn(other.CheckOneColumn),
      CheckOneRow(other.CheckOneRow),
      state_(other.state_),
      owner_(other.owner_),
      lexer_(other.lexer_),
      ao_(other.ao_),
      scan_op_(other.scan_op_),
      scan_row_(other.scan_row_),
      enclosing_(other.enclosing_),
      cursor_(other.cursor_),
      record_buffer_(other.record_buffer_) {}

TABSExprNodeSubquery::~TABSExprNodeSubquery() = default;

std::unique_ptr<TABSExprNode> TABSExprNodeSubquery::Clone() const {
  std::unique_ptr<TABSExprNodeSubquery> copy(new TABSExprNodeSubquery(*this, Copy{}));
  CopyBaseTo(*copy);
  return copy;
}

std::unique_ptr<ISubqueryQuery> TABSExprNodeSubquery::ParseQuery() const {
  lexer_->SetCurrentTokenNo(0);
  TABSSubqueryParseScope scope(state_, 0);
  return SubqueryParser()(*lexer_, owner_);
}

void TABSExprNodeSubquery::ReleaseResult() noexcept { state_->Release(); }

void ReleaseSubqueryResults(TABSExprNode* root) noexcept {
  if (root == nullptr) return;
  if (auto* subquery = AsSubqueryNode(root)) subquery->ReleaseResult();
  for (int32_t i = 0; i < root->ChildCount(); ++i) ReleaseSubqueryResults(root->Child(i));
}

bool TABSExprNodeSubquery::LearntForNextRun() const noexcept {
  // Whether the query is correlated, where its conditions go, the names it
  // reads of enclosing rows and its type follow from its text and the
  // tables' structure, which stay while the parse is kept: learnt again
  // they would cost a parse and a plan each. Not so where a parameter's
  // value, the clock or a failed plan had a say.
  return !HoldsParameterTokens(lexer_->Commands(0)) && !state_->ReadsVolatile && state_->LearntWithoutFailure();
}

void RenewSubqueryStates(TABSExprNode* root) {
  if (root == nullptr) return;
  if (auto* subquery = AsSubqueryNode(root)) {
    if (subquery->LearntForNextRun()) {
      subquery->state_->StartNextRun();
    } else {
      subquery->state_ = std::make_shared<TABSSubqueryState>();
    }
    return;
  }
  for (const auto& child : root->Children) RenewSubqueryStates(child.get());
}

void EndSubqueryRuns(TABSExprNode* root) noexcept {
  if (root == nullptr) return;
  if (auto* subquery = AsSubqueryNode(root)) {
    if (subquery->LearntForNextRun()) {
      subquery->state_->StartNextRun();
    } else {
      subquery->ReleaseResult();
    }
    return;
  }
  for (int32_t i = 0; i < root->ChildCount(); ++i) EndSubqueryRuns(root->Child(i));
}

void CollectSubqueryParameters(const TABSExprNode* root, std::vector<const TABSVariant*>& parameters) {
  if (root == nullptr) return;
  if (const auto* subquery = AsSubqueryNode(root)) {
    const TSQLCommand& command = subquery->lexer_->Commands(subquery->lexer_->CurrentCommand());
    for (const TToken& token : command.Tokens) {
      if (token.ParamValue != nullptr) parameters.push_back(token.ParamValue.get());
    }
    return;
  }
  for (const auto& child : root->Children) CollectSubqueryParameters(child.get(), parameters);
}

void SetSubqueryOwner(TABSExprNode* root, const void* owner) noexcept {
  if (root == nullptr) return;
  if (auto* subquery = AsSubqueryNode(root)) {
    subquery->owner_ = owner;
    return;
  }
  for (const auto& child : root->Children) SetSubqueryOwner(child.get(), owner);
}

bool HoldsSubquery(const TABSExprNode* root) noexcept {
  if (root == nullptr) return false;
  if (AsSubqueryNode(root) != nullptr) return true;
  for (const auto& child : root->Children) {
    if (HoldsSubquery(child.get())) return true;
  }
  return false;
}

void SetSubqueryScanOperator(TABSExprNode* root, IAlgebraOperator* op, IAlgebraOperator* further,
                             TABSCursor* further_cursor) {
  if (root == nullptr) return;
  if (auto* subquery = root->AsSubquery()) subquery->SetScanOperator(op, further, further_cursor);
  for (int32_t i = 0; i < root->ChildCount(); ++i) {
    SetSubqueryScanOperator(root->Child(i), op, further, further_cursor);
  }
}

void TABSExprNodeSubquery::SetScanOperator(IAlgebraOperator* op, IAlgebraOperator* further,
                                           TABSCursor* further_cursor) {
  scan_op_ = op;
  // The same row again stays the same object: a query planned over it,
  // kept for the next run, finds its enclosing row where it was.
  if (op != nullptr && further != nullptr && scan_row_ != nullptr && scan_row_->StandsFor(*op, further, further_cursor)) {
    return;
  }
  scan_row_.reset();
  if (op != nullptr && further != nullptr) {
    scan_row_ = std::make_shared<TABSEnclosingRow>(*op, further, further_cursor);
  }
}

TABSVariant& TABSExprNodeSubquery::GetValue() {
  const TABSSubqueryAnswer& answer = Answer(Need::FirstRow);
  if (answer.FirstRow.empty()) {
    ScalarValue.SetNull();
  } else {
    CopyValueInto(ScalarValue, *answer.FirstRow.front());
  }
  return ScalarValue;
}

void TABSExprNodeSubquery::CalculateRowValues() {
  const TABSSubqueryAnswer& answer = Answer(Need::FirstRow);
  const auto count = static_cast<size_t>(answer.ColumnCount);
  while (RowValues.size() < count) RowValues.push_back(std::make_unique<TABSVariant>());
  RowValues.resize(count);
  for (size_t i = 0; i < count; ++i) {
    if (answer.FirstRow.empty()) {
      RowValues[i]->SetNull();
    } else {
      CopyValueInto(*RowValues[i], *answer.FirstRow[i]);
    }
  }
}

TABSVariant* TABSExprNodeSubquery::GetRowValue(int32_t column) {
  if (column < 0 || column >= RowValueCount()) return nullptr;
  return RowValues[static_cast<size_t>(column)].get();
}

bool TABSExprNodeSubquery::Exists() {
  if (const TKnown known = ExistsByEqualityValues(); known != TKnown::No) return known == TKnown::True;
  return Answer(Need::Exists).Exists;
}

bool TABSExprNodeSubquery::IsIn(const TABSVariant& value) {
  TABSSubqueryState& state = *state_;
  const bool correlated = IsCorrelated();
  if (!correlated && state.CacheValid && SubqueryValueOrder(value, state.CachedValue) == 0) return state.CachedResult;
  const Need need = correlated && SeeksValue(value) ? Need::Seek : Need::Sorted;
  const TABSSubqueryAnswer& answer = Answer(need, correlated ? &value : nullptr);
  const bool found = answer.HasSorted ? SortedHolds(answer.Sorted, value) : answer.HoldsProbe;
  if (!correlated) {
    CopyValueInto(state.CachedValue, value);
    state.CachedResult = found;
    state.CacheValid = true;
  }
  return found;
}

bool TABSExprNodeSubquery::SeeksValue(const TABSVariant& value) {
  TABSSubqueryState& state = *state_;
  if (state.SeekRefused || value.IsNull() || !IsNumericBaseType(value.BaseType())) return false;
  if (state.SeekQuery != nullptr) return true;
  state.SeekRefused = true;
  if (CheckOneRow) return false;
  state.SeekValue = std::make_shared<TABSVariant>();
  state.SeekValue->Assign(value, CopyMode::Copy);
  // Planned once, without a run, for the column's type and indexes; the
  // plan is built from a copy of the parse, which then serves the runs.
  std::unique_ptr<ISubqueryQuery> query;
  try {
    const Enclosing outer = EnclosingContext();
    query = ParseQuery();
    if (!query->AddFirstColumnEquality(state.SeekValue)) return false;
    query->KeepFirstRowOnly();
    if (!query->KeepForRuns()) return false;
    query->BuildPlan(false, outer.Cursor, outer.Operator);
    const TABSBaseType type = AdvancedTypeToBaseType(NonAutoincAdvancedType(query->FirstColumnType()));
    if (!IsIntegerBaseType(type) || !query->FirstColumnIndexed()) return false;
  } catch (const EABSException&) {
    state.LearntOverFailure = true;
    return false;  // the query's own run raises it
  }
  state.SeekQuery = std::move(query);
  state.SeekRefused = false;
  return true;
}

const std::vector<std::unique_ptr<TABSVariant>>* TABSExprNodeSubquery::SortedFirstColumn() {
  if (IsCorrelated()) return nullptr;
  return &Answer(Need::Sorted).Sorted;
}

bool TABSExprNodeSubquery::QuantifiedCompare(uint8_t comparison_operator, uint8_t quantifier,
                                             const TABSVariant& value) {
  const std::vector<std::unique_ptr<TABSVariant>>& sorted = Answer(Need::Sorted).Sorted;
  const bool all = quantifier == kQuantifierAll;
  bool result = all;  // over no row every condition holds, and none is met
  if (!sorted.empty()) {
    const int low = SubqueryValueOrder(value, *sorted.front());
    const int high = SubqueryValueOrder(value, *sorted.back());
    const bool every_equal = low == 0 && high == 0;
    switch (comparison_operator) {
      case doEQ: result = all ? every_equal : SortedHolds(sorted, value); break;
      case doNE: result = all ? !SortedHolds(sorted, value) : !every_equal; break;
      case doGT: result = all ? high > 0 : low > 0; break;
      case doGE: result = all ? high >= 0 : low >= 0; break;
      case doLT: result = all ? low < 0 : high < 0; break;
      case doLE: result = all ? low <= 0 : high <= 0; break;
      default:
        throw EABSException(30117, "Unknown operator: '%s'", {std::string(GetOperatorName(comparison_operator))});
    }
  }
  return result;
}

void TABSExprNodeSubquery::AssignAO(IAlgebraOperator* first, IAlgebraOperator* second, TABSCursor* outer_cursor) {
  ao_ = first;
  enclosing_.reset();
  // second: the row of the query around the one this subquery sits in,
  // for the names the bound operator does not know; outer_cursor: the
  // cursor whose scan tests that row, when it does (the operator's own
  // current row is then not the one under test).
  if (first != nullptr && IsCorrelated()) RecordEnclosingColumns(*first, second, outer_cursor);
}

void TABSExprNodeSubquery::RecordEnclosingColumns(IAlgebraOperator& op, IAlgebraOperator* further,
                                                  TABSCursor* further_cursor) {
  auto row = std::make_shared<TABSEnclosingRow>(op, further, further_cursor);
  TABSSubqueryState& state = *state_;
  if (auto at = state.Recordings.find(NameSignature(op, further)); at != state.Recordings.end()) {
    // A row that answers every name asked so far alike is asked the same
    // names, in the same order, as the plan would.
    for (const auto& [table, field] : at->second) row->FindFields(field, table, {}, nullptr);
  } else {
    try {
      std::unique_ptr<ISubqueryQuery> query = ParseQuery();
      query->BuildPlan(true, nullptr, row.get());
    } catch (const EABSException&) {  // planned again, and reported, when it runs
      state.LearntOverFailure = true;
    }
    if (NoteOuterNames(row->Asked())) state.Placements.clear();
    state.Recordings.insert_or_assign(NameSignature(op, further), row->Asked());
  }
  row->StopRecording();
  enclosing_ = std::move(row);
}

bool TABSExprNodeSubquery::NoteOuterNames(const std::vector<std::pair<std::string, std::string>>& asked) {
  TABSSubqueryState& state = *state_;
  bool grew = false;
  for (const auto& name : asked) {
    if (std::find(state.OuterNames.begin(), state.OuterNames.end(), name) != state.OuterNames.end()) continue;
    state.OuterNames.push_back(name);
    grew = true;
  }
  // Kept under fewer names, rows may differ on the new ones.
  if (grew) state.Recordings.clear();
  return grew;
}

TABSExprNodeSubquery::Enclosing TABSExprNodeSubquery::EnclosingContext() const {
  // Columns of the enclosing query are read from the cursor the condition
  // is tested in (named as the scanned table's), else from the operator the
  // subquery is bound to, as recorded while that operator's inputs were in
  // place; failing both, from the cursor under the operator.
  if (cursor_ != nullptr && scan_row_ != nullptr) return {.Cursor = cursor_, .Operator = scan_row_.get()};
  if (cursor_ != nullptr) return {.Cursor = cursor_, .Operator = scan_op_ != nullptr ? scan_op_ : ao_};
  if (enclosing_ != nullptr) return {.Cursor = nullptr, .Operator = enclosing_.get()};
  return {.Cursor = CursorOfOperator(ao_), .Operator = ao_};
}

void TABSExprNodeSubquery::AssignCursor(TABSCursor* cursor, IAlgebraOperator* /*op*/, TABSCursor* /*outer_cursor*/) {
  cursor_ = cursor;
  AssignRecordBuffer(cursor != nullptr ? cursor->CurrentRecordBuffer : nullptr, 0);
}

void TABSExprNodeSubquery::AssignRecordBuffer(uint8_t* record_buffer, uint8_t /*side*/) {
  record_buffer_ = record_buffer;
}

void TABSExprNodeSubquery::LearnType() {
  // The type is the text's, whatever the outer row: planned once.
  TABSSubqueryState& state = *state_;
  if (state.TypeKnown) return;
  const Enclosing outer = EnclosingContext();
  // Only a row that answers from its record alone is told apart by a key.
  std::string failure_key;
  if (outer.Cursor == nullptr) {
    if (outer.Operator == nullptr) {
      failure_key = "N";
    } else if (const auto* row = dynamic_cast<const TABSEnclosingRow*>(outer.Operator)) {
      failure_key = row->AnswersKey();
    }
  }
  if (!failure_key.empty()) {
    if (auto at = state.TypeFailures.find(failure_key); at != state.TypeFailures.end()) throw at->second;
  }
  std::unique_ptr<ISubqueryQuery> query = ParseQuery();
  try {
    query->BuildPlan(false, outer.Cursor, outer.Operator);
  } catch (const EABSException& error) {
    state.LearntOverFailure = true;
    if (!failure_key.empty()) state.TypeFailures.insert_or_assign(failure_key, error);
    throw;
  }
  state.DataType = query->FirstColumnType();
  state.DataSize = query->FirstColumnSize();
  state.TypeKnown = true;
}

TABSAdvancedType TABSExprNodeSubquery::GetDataType() {
  LearnType();
  return state_->DataType;
}

int32_t TABSExprNodeSubquery::GetDataSize() {
  LearnType();
  return state_->DataSize;
}

bool TABSExprNodeSubquery::IsCorrelated() {
  using Correlation = TABSSubqueryState::Correlation;
  if (state_->Correlated == Correlation::Unknown) {
    state_->Correlated = PlacesAllConditions(nullptr) ? Correlation::No : Correlation::Yes;
  }
  return state_->Correlated == Correlation::Yes;
}

bool TABSExprNodeSubquery::EmptyForEveryRow() {
  // Planning it to tell whether it is correlated also tells this.
  IsCorrelated();
  if (!state_->EmptyForEveryRow) return false;
  return !HoldsParameterTokens(lexer_->Commands(lexer_->CurrentCommand()));
}

bool TABSExprNodeSubquery::CanEvaluateAtAO(IAlgebraOperator* op, IAlgebraOperator* outer_op,
                                           bool /*hidden_option*/, TABSCursor* /*outer_cursor*/) {
  // What places all its conditions alone places them anywhere.
  if (!IsCorrelated()) return true;
  if (op == nullptr) return false;
  TABSSubqueryState& state = *state_;
  std::string signature = NameSignature(*op, outer_op);
  if (auto at = state.Placements.find(signature); at != state.Placements.end()) return at->second;
  // A subquery inside a subquery may name columns of the outermost query:
  // those come from the enclosing query's own enclosing row.
  TABSEnclosingRow row(*op, outer_op);
  const bool placed = PlacesAllConditions(&row);
  if (NoteOuterNames(row.Asked())) {
    // Answers kept under fewer names may differ on the new ones.
    state.Placements.clear();
    signature = NameSignature(*op, outer_op);
  }
  state.Placements[signature] = placed;
  return placed;
}

std::string TABSExprNodeSubquery::NameSignature(IAlgebraOperator& op, IAlgebraOperator* outer_op) const {
  constexpr TFindFieldsOptions kLookOnly{.SkipHidden = false, .KeepHidden = false, .Unhide = false};
  std::string signature;
  std::vector<int32_t> found;
  for (const auto& [table, field] : state_->OuterNames) {
    // How the row answers: by the operator, else by the one around it;
    // the count found and the type of a single column.
    int32_t count = 0;
    int32_t source = 0;
    for (IAlgebraOperator* asked : {&op, outer_op}) {
      ++source;
      if (asked == nullptr) continue;
      found.clear();
      count = asked->FindFields(field, table, kLookOnly, &found);
      if (count == 1) {
        signature += std::to_string(source) + ':' +
                     std::to_string(static_cast<int32_t>(asked->GetFieldType(found.front()))) + ';';
        break;
      }
    }
    if (count != 1) signature += "-;";
  }
  return signature;
}

bool TABSExprNodeSubquery::PlacesAllConditions(IAlgebraOperator* op) {
  try {
    std::unique_ptr<ISubqueryQuery> query = ParseQuery();
    query->BuildPlan(true, nullptr, op);
    if (query->EmptyForEveryRow()) state_->EmptyForEveryRow = true;
    return query->AllConditionsApplied();
  } catch (const EABSException&) {
    // A query that cannot be planned here (a column of an enclosing query
    // in its select list) depends on its surroundings.
    state_->LearntOverFailure = true;
    return false;
  }
}

}  // namespace roz
