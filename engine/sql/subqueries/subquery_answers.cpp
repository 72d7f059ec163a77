// The answers of a subquery node: one run of its query read into what its
// uses need, kept for the statement's run when it is uncorrelated, and per
// distinct set of outer values it reads when it is correlated.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/containers/bit_array.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/exception.h"
#include "engine/core/schema/field_def.h"
#include "engine/datasets/records/record_buffer_scope.h"
#include "engine/sql/expressions/enclosing_row.h"
#include "engine/sql/expressions/exact_type_cast.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/lexer/lexer.h"
#include "engine/sql/subqueries/subquery_node.h"
#include "engine/sql/subqueries/subquery_query.h"
#include "engine/sql/subqueries/subquery_state.h"
#include "platform/text/case_mapping.h"

namespace roz {

namespace {

constexpr int32_t kOneColumnCode = 20246;
constexpr int32_t kOneRowCode = 20247;
constexpr int32_t kNoRowCode = 20249;
// Answers, and values in them, kept per correlated subquery before they
// are dropped; an answer larger than that is not kept.
constexpr size_t kMaxAnswers = 4096;
constexpr size_t kMaxAnswerValues = size_t{1} << 20;
// Answers kept one after the other with none of those kept met again: the
// outer values are taken to differ row by row (a unique column), and the
// answers that follow are not kept until a kept one is met again.
constexpr int64_t kKeptUnmetLimit = 64;
// An existence test's equality values are first asked for after this many
// runs, of a table of at most this many rows per run.
constexpr int64_t kFirstEqualityValuesAsk = 4;
constexpr int64_t kRowsPerAnswerRun = 16;

std::atomic<int64_t> g_executions{0};

// Stands for the enclosing row while the query is planned once, noting
// every name the query asks of it; changes nothing of the row.
class TABSNameRecorder final : public IAlgebraOperator {
 public:
  explicit TABSNameRecorder(IAlgebraOperator& row) : row_(row) {}

  int32_t FindFields(std::string_view field_name, std::string_view table_name, TFindFieldsOptions options,
                     std::vector<int32_t>* result_list) override {
    const std::pair<std::string, std::string> name{std::string(table_name), std::string(field_name)};
    if (std::find(asked_.begin(), asked_.end(), name) == asked_.end()) asked_.push_back(name);
    options.Unhide = false;
    return row_.FindFields(field_name, table_name, options, result_list);
  }
  std::string GetLinkName(int32_t field_no) const override { return row_.GetLinkName(field_no); }
  TABSAdvancedType GetFieldType(int32_t field_no) const override { return row_.GetFieldType(field_no); }
  int32_t GetFieldSize(int32_t field_no) const override { return row_.GetFieldSize(field_no); }
  int32_t GetFieldPrecision(int32_t field_no) const override { return row_.GetFieldPrecision(field_no); }
  void GetFieldValue(TABSVariant& value, int32_t field_no, bool allow_hidden) override {
    row_.GetFieldValue(value, field_no, allow_hidden);
  }
  void AddCondition(std::unique_ptr<TABSExpression> /*condition*/) override {
    throw EABSException(30761, "A subquery cannot place a condition in its enclosing query");
  }

  std::vector<std::pair<std::string, std::string>> TakeAsked() { return std::move(asked_); }

 private:
  IAlgebraOperator& row_;
  std::vector<std::pair<std::string, std::string>> asked_;
};

// One value of an outer row's key: the type, with the top bit set for
// NULL; else the size in one byte (0xFF, then four bytes, from 255 on) and
// the bytes. Types are below 0x80 and never the '-' of a name read
// nowhere. Short, so that a key of a few numbers is held within the string
// itself (a kept answer's key then costs no block).
void AppendKeyValue(std::string& key, const TABSVariant& value) {
  const auto type = static_cast<uint8_t>(value.BaseType());
  if (value.IsNull()) {
    key += static_cast<char>(type | 0x80U);
    return;
  }
  const auto size = static_cast<uint32_t>(value.DataSize());
  key += static_cast<char>(type);
  if (size < 0xFF) {
    key += static_cast<char>(size);
  } else {
    key += static_cast<char>(0xFF);
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
  }
  key.append(reinterpret_cast<const char*>(value.Data()), size);
}

bool SortsBefore(const std::unique_ptr<TABSVariant>& a, const std::unique_ptr<TABSVariant>& b) {
  return SubqueryValueOrder(*a, *b) < 0;
}

// Whether the tokens, `count` of them from `first` on, may name the table
// as one to read: any word or string of its name that qualifies no column
// (a name before a dot is a qualifier or a database), or a parameter that
// may hold it.
bool NamesTable(const TSQLCommand& command, int32_t first, int32_t count, std::string_view table) noexcept {
  const auto& tokens = command.Tokens;
  const auto end = static_cast<size_t>(std::min<int64_t>(int64_t{first} + count, static_cast<int64_t>(tokens.size())));
  try {
    for (auto i = static_cast<size_t>(std::max(first, 0)); i < end; ++i) {
      const TToken& token = tokens[i];
      if (i + 1 < tokens.size() && tokens[i + 1].TokenType == TTokenType::tktDot) continue;
      if (token.TokenType != TTokenType::tktParameter) {
        if (platform::SameUpperCase(token.Text, table)) return true;
      } else if (token.ParamValue != nullptr && !token.ParamValue->IsNull() &&
                 platform::SameUpperCase(token.ParamValue->GetAsString(), table)) {
        return true;
      }
    }
  } catch (...) {
    return true;
  }
  return false;
}

}  // namespace

int64_t TABSExprNodeSubquery::ExecutionCount() noexcept { return g_executions.load(); }

void ForgetSubqueryAnswers(TABSExprNode* root, std::string_view changed_table) noexcept {
  if (root == nullptr) return;
  if (auto* subquery = AsSubqueryNode(root)) {
    const TSQLCommand& tokens = subquery->lexer_->Commands(0);
    subquery->state_->ForgetAnswers(true, 0, [&tokens, changed_table](int32_t first, int32_t count) {
      return NamesTable(tokens, first, count, changed_table);
    });
    return;
  }
  for (int32_t i = 0; i < root->ChildCount(); ++i) ForgetSubqueryAnswers(root->Child(i), changed_table);
}

const TABSSubqueryAnswer& TABSExprNodeSubquery::Answer(Need need, const TABSVariant* probe) {
  TABSSubqueryState& state = *state_;
  const auto serves = [need, &probe](const TABSSubqueryAnswer& answer) {
    switch (need) {
      case Need::Exists: return true;
      case Need::FirstRow: return answer.HasFirstRow;
      case Need::Sorted:
        return answer.HasSorted ||
               (answer.HoldsProbe && probe != nullptr && SubqueryValueOrder(*answer.Probe, *probe) == 0);
      case Need::Seek:
        return answer.HasSorted ||
               (answer.Probe != nullptr && probe != nullptr && SubqueryValueOrder(*answer.Probe, *probe) == 0);
    }
    return false;
  };
  const bool correlated = IsCorrelated();
  if ((!correlated || state.EmptyForEveryRow) && state.Kept.has_value() && serves(*state.Kept)) return *state.Kept;
  const Enclosing outer = EnclosingContext();
  // The outer cursor shows the record under test while the query runs and
  // while its outer values are read.
  std::optional<TABSRecordBufferScope> shown;
  if (cursor_ != nullptr && record_buffer_ != nullptr) shown.emplace(*cursor_, record_buffer_);
  bool keyed = false;
  // A query reading the clock, a random number or a row number may answer
  // otherwise for the same outer values: it runs for every use.
  if (correlated && !state.ReadsVolatile) {
    keyed = AnswerKey(outer);
    if (keyed) {
      if (need == Need::Exists && state.EqualityValues.has_value()) {
        if (const TABSSubqueryAnswer* answer = EqualityValuesAnswer(); answer != nullptr) return *answer;
      }
      if (auto at = state.Answers.find(key_); at != state.Answers.end()) {
        if (serves(at->second)) {
          state.AnswersKeptUnmet = 0;
          return at->second;
        }
        // Outer values met again with another probe: their whole answer
        // is likely to serve the next ones too (a seek costs less).
        if (need == Need::Sorted && at->second.HoldsProbe) probe = nullptr;
      }
    }
  }
  // Taken before the run: the queries inside may use this node's buffer.
  std::string key = keyed ? key_ : std::string();
  // The probe stays as it is while the query runs.
  TABSVariant probe_held;
  if (correlated && probe != nullptr) probe_held.Assign(*probe, CopyMode::Copy);
  // Written over the room of an answer no longer read.
  TABSSubqueryAnswer answer = std::move(state.Spare);
  RunForAnswer(outer, need, correlated && probe != nullptr ? &probe_held : nullptr, answer);
  if (!correlated || state.EmptyForEveryRow) return state.Kept.emplace(std::move(answer));
  if (keyed && need == Need::Exists) ReadEqualityValuesWhenDue();
  const size_t values = answer.FirstRow.size() + answer.Sorted.size();
  if (!keyed || values > kMaxAnswerValues || state.AnswersKeptUnmet >= kKeptUnmetLimit) {
    state.Spare = std::move(state.Last);
    state.Last = std::move(answer);
    return state.Last;
  }
  if (state.Answers.size() >= kMaxAnswers || state.AnswerValues + values > kMaxAnswerValues) {
    state.Answers.clear();
    state.AnswerValues = 0;
    state.AnswersKeptUnmet = 0;
  }
  ++state.AnswersKeptUnmet;
  state.AnswerValues += values;
  TABSSubqueryAnswer& kept = state.Answers[std::move(key)];
  kept = std::move(answer);
  return kept;
}

void TABSExprNodeSubquery::RunForAnswer(const Enclosing& outer, Need need, const TABSVariant* probe,
                                        TABSSubqueryAnswer& answer) {
  std::unique_ptr<ISubqueryQuery> parsed;
  // Membership and existence read only the values the rows hold: a
  // union's distinct rows need not be made for them, its operands are read
  // in turn, and a correlated one stops where a row answers. A value or a
  // row count reads the rows themselves.
  const bool operands_in_turn = need != Need::FirstRow && !CheckOneRow && IsCorrelated();
  const bool seek = need == Need::Seek;
  ISubqueryQuery* query =
      seek ? state_->SeekQuery.get() : KeptQuery(need == Need::Exists, operands_in_turn, parsed);
  if (seek) state_->SeekValue->Assign(*probe, CopyMode::Copy);
  // An uncorrelated one answers once per run: nothing to keep its plan for.
  query->KeepPlanAcrossAnswers(IsCorrelated());
  // The enclosing row stands still while the query runs and is read.
  TABSEnclosingRow::Hold hold(ExactTypeCast<TABSEnclosingRow>(outer.Operator));
  try {
    query->Execute(outer.Cursor, outer.Operator);
  } catch (...) {
    // Parsed again for the next use, from its tokens.
    (seek ? state_->SeekQuery : state_->Query).reset();
    throw;
  }
  g_executions.fetch_add(1);
  // A condition no row meets answers alike for every enclosing row: no
  // need to plan and run it again for the next. The sought value's
  // equality is no condition of the query's own.
  if (!seek && query->EmptyForEveryRow()) state_->EmptyForEveryRow = true;
  // An existence test that may have many columns reads none of them.
  static const std::vector<int32_t> kNoColumns;
  const std::vector<int32_t>& columns = need != Need::Exists || CheckOneColumn ? query->OutputColumns() : kNoColumns;
  const auto column_count = static_cast<int32_t>(columns.size());
  if (CheckOneColumn && column_count != 1) {
    throw EABSException(kOneColumnCode, "Subquery must have only one result field, but subquery's FieldCount=%d",
                        {column_count});
  }
  if (CheckOneRow) {
    query->ResultFirst();
    if (query->ResultEof()) throw EABSException(kNoRowCode, "Subquery must have one row, but it contains 0 rows");
    query->ResultNext();
    if (!query->ResultEof()) throw EABSException(kOneRowCode, "Subquery must have only one row");
  }
  answer.ColumnCount = column_count;
  answer.HasSorted = false;
  answer.Sorted.clear();
  answer.HoldsProbe = false;
  answer.Probe.reset();
  query->ResultFirst();
  // A plan may read the table itself: counting would read every row.
  answer.Exists = !query->ResultEof();
  // An existence test reads no value of the row.
  answer.HasFirstRow = need == Need::FirstRow || need == Need::Sorted;
  if (seek) {
    answer.Probe = std::make_unique<TABSVariant>();
    answer.Probe->Assign(*probe, CopyMode::Copy);
    answer.HoldsProbe = answer.Exists;
  }
  const size_t row_values = answer.HasFirstRow && !query->ResultEof() ? columns.size() : 0;
  // The values' holders stay; each starts untyped, as a new one would.
  answer.FirstRow.resize(row_values);
  for (size_t i = 0; i < row_values; ++i) {
    std::unique_ptr<TABSVariant>& value = answer.FirstRow[i];
    if (value == nullptr) {
      value = std::make_unique<TABSVariant>();
    } else {
      value->Clear(btUnknown);
    }
    query->GetFieldValue(*value, columns[i]);
  }
  if (need == Need::Sorted) {
    if (!columns.empty()) {
      // On the first row still: a result read in place would find it again.
      for (; !query->ResultEof(); query->ResultNext()) {
        auto value = std::make_unique<TABSVariant>();
        query->GetFieldValue(*value, columns.front());
        // The rest cannot change the answer for the probe, as the first
        // row answers an existence test.
        if (probe != nullptr && SubqueryValueOrder(*value, *probe) == 0) {
          answer.HoldsProbe = true;
          answer.Probe = std::move(value);
          break;
        }
        answer.Sorted.push_back(std::move(value));
      }
    }
    if (!answer.HoldsProbe) {
      std::sort(answer.Sorted.begin(), answer.Sorted.end(), SortsBefore);
      answer.HasSorted = true;
    }
  }
  // Everything needed is read: a kept query parks its result table.
  query->ReleaseRun();
}

ISubqueryQuery* TABSExprNodeSubquery::KeptQuery(bool first_row_only, bool operands_in_turn,
                                                std::unique_ptr<ISubqueryQuery>& parsed) {
  TABSSubqueryState& state = *state_;
  if (state.Query != nullptr && state.QueryFirstRowOnly == first_row_only &&
      state.QueryOperandsInTurn == operands_in_turn) {
    return state.Query.get();
  }
  state.Query.reset();
  parsed = ParseQuery();
  if (first_row_only) parsed->KeepFirstRowOnly();
  if (operands_in_turn) parsed->AllowOperandsInTurn();
  if (!parsed->KeepForRuns()) return parsed.get();
  state.Query = std::move(parsed);
  state.QueryFirstRowOnly = first_row_only;
  state.QueryOperandsInTurn = operands_in_turn;
  return state.Query.get();
}

const TABSSubqueryAnswer* TABSExprNodeSubquery::EqualityValuesAnswer() const {
  const TABSSubqueryState& state = *state_;
  // The key is the one value the equality reads.
  if (key_reads_.Reads.size() != 1 || key_reads_.Reads.front().Source == KeyRead::From::Nowhere) return nullptr;
  // Equal to nothing.
  if (key_value_.IsNull()) return &state.Absent;
  // Another type compares by rules of its own: the query answers it.
  if (!IsIntegerBaseType(key_value_.BaseType())) return nullptr;
  return state.EqualityValues->Contains(key_value_.GetAsInt64()) ? &state.Present : &state.Absent;
}

TABSExprNodeSubquery::TKnown TABSExprNodeSubquery::ExistsByEqualityValues() {
  const TABSSubqueryState& state = *state_;
  // Answer's own order: an answer kept for every row, a query that may
  // answer otherwise for the same values, then the values.
  if (!state.EqualityValues.has_value() || state.EmptyForEveryRow || state.ReadsVolatile ||
      state.Correlated != TABSSubqueryState::Correlation::Yes) {
    return TKnown::No;
  }
  if (!key_reads_.Found || key_reads_.Unusable || key_reads_.Reads.size() != 1) return TKnown::No;
  const Enclosing outer = EnclosingContext();
  if (key_reads_.Operator != outer.Operator || key_reads_.Cursor != outer.Cursor) return TKnown::No;
  const KeyRead& read = key_reads_.Reads.front();
  std::optional<int64_t> whole;
  if (read.Source == KeyRead::From::Cursor) {
    // The record under test, as Answer shows it to the cursor.
    const uint8_t* record =
        cursor_ != nullptr && record_buffer_ != nullptr ? record_buffer_ : outer.Cursor->CurrentRecordBuffer;
    if (record == nullptr || read.Field >= outer.Cursor->TableFieldDefs.GetCount()) return TKnown::No;
    const TABSFieldDef& field = outer.Cursor->TableFieldDefs.GetItem(read.Field);
    // Equal to nothing.
    if (GetBit(read.Field, record)) return TKnown::False;
    if (!IsIntegerBaseType(field.BaseFieldType)) return TKnown::No;
    whole = LoadIntegerValue(record + field.BufferOffset, field.BaseFieldType);
  } else if (read.Source == KeyRead::From::Row) {
    std::optional<TABSRecordBufferScope> shown;
    if (cursor_ != nullptr && record_buffer_ != nullptr) shown.emplace(*cursor_, record_buffer_);
    outer.Operator->GetFieldValue(key_value_, read.Field, true);
    if (key_value_.IsNull()) return TKnown::False;
    if (!IsIntegerBaseType(key_value_.BaseType())) return TKnown::No;
    whole = key_value_.GetAsInt64();
  }
  if (!whole.has_value()) return TKnown::No;
  return state.EqualityValues->Contains(*whole) ? TKnown::True : TKnown::False;
}

void TABSExprNodeSubquery::ReadEqualityValuesWhenDue() {
  TABSSubqueryState& state = *state_;
  if (state.EqualityValuesRefused || state.EqualityValues.has_value() || state.Query == nullptr ||
      CheckOneColumn || CheckOneRow || key_reads_.Reads.size() != 1) {
    return;
  }
  // Values of another type would not be answered by them.
  if (key_value_.IsNull() || !IsIntegerBaseType(key_value_.BaseType())) return;
  // A read of the whole table pays once its rows are about as many as the
  // answers run times what one answer's run costs more than reading a row;
  // asked at doubling counts of answers.
  const int64_t runs = ++state.ExistenceRuns;
  if (runs < kFirstEqualityValuesAsk || (runs & (runs - 1)) != 0) return;
  const int64_t max_rows = std::min<int64_t>(runs * kRowsPerAnswerRun, static_cast<int64_t>(kMaxAnswerValues));
  std::vector<int64_t> values;
  switch (state.Query->ReadEnclosingEqualityValues(max_rows, values)) {
    case TEqualityValuesRead::Read: state.EqualityValues.emplace(std::move(values)); return;
    case TEqualityValuesRead::TooManyRows:
      state.EqualityValuesRefused = max_rows >= static_cast<int64_t>(kMaxAnswerValues);
      return;
    case TEqualityValuesRead::OtherShape: state.EqualityValuesRefused = true; return;
  }
}

void TABSExprNodeSubquery::LearnKeyNames(const Enclosing& outer) {
  TABSSubqueryState& state = *state_;
  state.KeyNamesLearnt = true;
  state.KeyUsable = false;
  // Names a cursor alone answers are never asked of a row: nothing tells
  // which the query reads.
  if (outer.Operator == nullptr) return;
  TABSNameRecorder recorder(*outer.Operator);
  try {
    std::unique_ptr<ISubqueryQuery> query = ParseQuery();
    query->BuildPlan(true, nullptr, &recorder);
  } catch (const EABSException&) {
    state.LearntOverFailure = true;
    return;
  }
  state.KeyNames = recorder.TakeAsked();
  state.KeyUsable = true;
}

bool TABSExprNodeSubquery::AnswerKey(const Enclosing& outer) {
  TABSSubqueryState& state = *state_;
  if (!state.KeyNamesLearnt) LearnKeyNames(outer);
  if (!state.KeyUsable) return false;
  // Where each name is read is the same for every row of one enclosing
  // context: found once, only the values are read per row.
  if (!key_reads_.Found || key_reads_.Operator != outer.Operator || key_reads_.Cursor != outer.Cursor) {
    FindKeyReads(outer);
  }
  if (key_reads_.Unusable) return false;
  // The node's string keeps its room from row to row.
  key_.clear();
  for (const KeyRead& read : key_reads_.Reads) {
    switch (read.Source) {
      case KeyRead::From::Row: outer.Operator->GetFieldValue(key_value_, read.Field, true); break;
      case KeyRead::From::Cursor: outer.Cursor->GetFieldValue(key_value_, read.Field, TFieldNumbering::Table); break;
      case KeyRead::From::Nowhere: key_ += '-'; continue;
    }
    AppendKeyValue(key_, key_value_);
  }
  return true;
}

void TABSExprNodeSubquery::FindKeyReads(const Enclosing& outer) {
  key_reads_ = KeyReads{.Found = true, .Operator = outer.Operator, .Cursor = outer.Cursor, .Unusable = false, .Reads = {}};
  // Each name is read where the query's own reference to it reads: a
  // column the enclosing row has, from the enclosing cursor's record when
  // there is one (unless it belongs to a row further out), else from the
  // row; a name the row lacks, from the cursor where the reference may
  // look there.
  constexpr TFindFieldsOptions kLookOnly{.SkipHidden = false, .KeepHidden = true, .Unhide = false};
  std::vector<int32_t> found;
  for (const auto& [table, field] : state_->KeyNames) {
    found.clear();
    const int32_t count = outer.Operator->FindFields(field, table, kLookOnly, &found);
    int32_t cursor_field = -1;
    if (count == 1) {
      const auto* row = ExactTypeCast<const TABSEnclosingRow>(outer.Operator);
      const bool further = row != nullptr && TABSEnclosingRow::IsFurther(found.front());
      if (outer.Cursor == nullptr || further) {
        key_reads_.Reads.push_back({.Source = KeyRead::From::Row, .Field = found.front()});
        continue;
      }
      cursor_field = TABSExprNodeField::FindInCursor(*outer.Cursor, field);
      if (cursor_field < 0) {
        cursor_field = TABSExprNodeField::FindInCursor(*outer.Cursor, outer.Operator->GetLinkName(found.front()));
      }
    } else if (outer.Cursor != nullptr && table.empty()) {
      cursor_field = TABSExprNodeField::FindInCursor(*outer.Cursor, field);
    }
    if (cursor_field >= 0) {
      key_reads_.Reads.push_back({.Source = KeyRead::From::Cursor, .Field = cursor_field});
    } else if (count == 1) {
      // Read by the query in a way this does not follow: no key.
      key_reads_.Unusable = true;
      return;
    } else {
      key_reads_.Reads.push_back({.Source = KeyRead::From::Nowhere});
    }
  }
}

}  // namespace roz
