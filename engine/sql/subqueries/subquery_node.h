// TABSExprNodeSubquery: a parenthesised SELECT inside an expression.
//
// Made by the expression parser at the query's first token, it parses the
// query once to check it and to step over it, and keeps a private copy of
// its tokens (with their lines and columns) to plan it again whenever it
// needs a plan. A subquery that refers to the enclosing query is correlated
// and runs again for every use; any other runs once and keeps its result.
//
// Answers: a scalar (GetValue), a row of values (CalculateRowValues, then
// GetRowValue and RowValueCount: the row form of UPDATE's SET (a, b) =
// (subquery); an empty result gives NULL in every column), Exists, IsIn
// and QuantifiedCompare. For IsIn and the quantified comparisons the first
// column is prepared once per run into a sorted array (case-sensitive,
// NULL lowest), so each probe costs O(log m); a correlated IsIn stops
// reading rows at the first that holds the value it tests, and where its
// query selects one indexed integer column of one table, a number is
// looked up as an existence test with that column equal to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/sql/expressions/expr_node.h"
#include "engine/sql/expressions/subquery_operand.h"

namespace roz {

class ISubqueryQuery;
class TABSEnclosingRow;
class TABSLexer;
struct TABSSubqueryAnswer;
struct TABSSubqueryState;

class TABSExprNodeSubquery final : public TABSExprNode, public ISubqueryOperand {
 public:
  // lexer stands on the query's first token (its SELECT, or an opening
  // parenthesis of the query itself); the query is parsed and the lexer
  // left on the first token after it. owner: the TABSSQLCommand that owns
  // the enclosing expression; its query (Dataset) runs the subquery.
  TABSExprNodeSubquery(bool check_one_column, TABSLexer& lexer, const void* owner, bool check_one_row);
  ~TABSExprNodeSubquery() override;
  std::unique_ptr<TABSExprNode> Clone() const override;
  ISubqueryOperand* AsSubqueryOperand() noexcept override { return this; }
  TABSExprNodeSubquery* AsSubquery() noexcept override { return this; }

  // The first column of the first row; NULL for an empty result.
  TABSVariant& GetValue() override;
  // Runs the query (when needed) and takes its first row, one value per
  // result column; every value NULL for an empty result.
  void CalculateRowValues() override;
  // Value i of the last CalculateRowValues; nil when i is out of range.
  TABSVariant* GetRowValue(int32_t column) override;
  int32_t RowValueCount() const noexcept { return static_cast<int32_t>(RowValues.size()); }

  void AssignAO(IAlgebraOperator* first, IAlgebraOperator* second, TABSCursor* outer_cursor) override;
  void AssignCursor(TABSCursor* cursor, IAlgebraOperator* op, TABSCursor* outer_cursor) override;
  void AssignRecordBuffer(uint8_t* record_buffer, uint8_t side) override;
  TABSAdvancedType GetDataType() override;
  int32_t GetDataSize() override;
  // Whether every condition of the query can be placed with op as its
  // enclosing operator.
  bool CanEvaluateAtAO(IAlgebraOperator* op, IAlgebraOperator* outer_op, bool hidden_option,
                       TABSCursor* outer_cursor) override;

  // The answers a comparison asks (ISubqueryOperand).
  bool Exists() override;
  bool IsIn(const TABSVariant& value) override;
  bool QuantifiedCompare(uint8_t comparison_operator, uint8_t quantifier, const TABSVariant& value) override;
  const std::vector<std::unique_ptr<TABSVariant>>* SortedFirstColumn() override;

  // How many times any subquery node ran its query (tests).
  static int64_t ExecutionCount() noexcept;
  // Drops the kept results of this subquery and of those inside it, so
  // that the next use runs the query again.
  void ReleaseResult() noexcept;
  // The table operator whose scan tests the condition the node is in: the
  // enclosing row's columns are named as that table's and read from the
  // cursor the node is bound to.
  // further: the row of the query around the scanning one, for the names
  // the table does not know (a subquery inside a subquery); may be nil.
  void SetScanOperator(IAlgebraOperator* op, IAlgebraOperator* further = nullptr,
                       TABSCursor* further_cursor = nullptr);

  // Whether the query refers to an enclosing query: it cannot place all its
  // conditions without one. Found once, when first asked: the enclosing
  // statement is whole by then, and a query nested n deep is planned for it
  // once, not once per level above it.
  bool IsCorrelated() override;
  bool EmptyForEveryRow() override;

  bool CheckOneColumn = false;
  bool CheckOneRow = false;
  TABSVariant ScalarValue;
  std::vector<std::unique_ptr<TABSVariant>> RowValues;

 private:
  friend void ForgetSubqueryAnswers(TABSExprNode* root, std::string_view changed_table) noexcept;
  friend void RenewSubqueryStates(TABSExprNode* root);

// Ends a run of a statement whose parse is kept: every subquery of the tree
// drops its answers and plans (closing their tables) but keeps its parsed
// queries where RenewSubqueryStates would keep them, so that the next run
// does not parse them again; the others release everything.
void EndSubqueryRuns(TABSExprNode* root) noexcept;
  friend void EndSubqueryRuns(TABSExprNode* root) noexcept;
  // Whether what the state learnt holds for the next run of a kept parse.
  bool LearntForNextRun() const noexcept;
  friend void CollectSubqueryParameters(const TABSExprNode* root, std::vector<const TABSVariant*>& parameters);
  friend void SetSubqueryOwner(TABSExprNode* root, const void* owner) noexcept;
  struct Copy {};
  TABSExprNodeSubquery(const TABSExprNodeSubquery& other, Copy);

  // A fresh parse of the query from the private tokens.
  std::unique_ptr<ISubqueryQuery> ParseQuery() const;
  // The context the query is planned in: the enclosing query's row, read
  // from the cursor and the operator.
  struct Enclosing {
    TABSCursor* Cursor = nullptr;
    IAlgebraOperator* Operator = nullptr;
  };
  Enclosing EnclosingContext() const;
  // What the uses read of one run: the first row, the existence test, the
  // sorted first column as well, or whether a row's first column equals
  // the value IsIn tests (the state's seek query run).
  enum class Need : uint8_t { FirstRow, Exists, Sorted, Seek };
  // The answer for the current outer row: kept for the statement's run
  // when uncorrelated, per distinct outer values read when correlated;
  // otherwise the query runs. Valid until the next use of the subquery.
  // probe: for Need::Sorted and Need::Seek, the value IsIn tests; a
  // correlated query's run may then stop at the first row that holds it
  // (HoldsProbe).
  const TABSSubqueryAnswer& Answer(Need need, const TABSVariant* probe = nullptr);
  // Runs the query into `answer`, whose holders of values it reuses.
  void RunForAnswer(const Enclosing& outer, Need need, const TABSVariant* probe, TABSSubqueryAnswer& answer);
  // Adds names asked of enclosing rows to the state's; true when one was
  // new (the kept recordings are then dropped).
  bool NoteOuterNames(const std::vector<std::pair<std::string, std::string>>& asked);
  // The state's kept query, parsed now where there is none (or it stops at
  // another row, or reads a union otherwise); one that cannot be kept
  // comes back in `parsed`.
  ISubqueryQuery* KeptQuery(bool first_row_only, bool operands_in_turn, std::unique_ptr<ISubqueryQuery>& parsed);
  // Whether IsIn answers the value through the state's seek query, made
  // now where there is none: a correlated query of a plain column of an
  // integer type, met with a number other than NULL. An integer meets any
  // number exactly, in the sorted search's order as in an index's key.
  bool SeeksValue(const TABSVariant& value);
  // The outer values the query reads, as a key written into key_; false
  // when they cannot be told.
  bool AnswerKey(const Enclosing& outer);
  // An existence test answered from the state's equality values for the
  // key just made; nil where they do not answer it.
  const TABSSubqueryAnswer* EqualityValuesAnswer() const;
  // An existence test answered from the state's equality values by the
  // one integer value its key reads, straight from the record under test:
  // no key is made and no answer looked up. No where they do not tell it
  // at once (none read yet, another enclosing context than the key's
  // reads were found for, a value of another type): Answer tells it then.
  enum class TKnown : uint8_t { No, False, True };
  TKnown ExistsByEqualityValues();
  // After an existence test's run for a key: the state's equality values
  // read, where the answers run so far pay for the read.
  void ReadEqualityValuesWhenDue();
  // Plans the query once over a recorder of the enclosing row to learn the
  // names it asks of it.
  void LearnKeyNames(const Enclosing& outer);
  // Where each name of the key is read in this enclosing context.
  void FindKeyReads(const Enclosing& outer);

  // Plans the query once for the first column's type and size.
  void LearnType();
  // Whether every condition of the query can be placed with op (nil: none)
  // as its enclosing operator.
  bool PlacesAllConditions(IAlgebraOperator* op);
  // Plans the query once over op, so that every column of the enclosing
  // query it names is found while op's inputs can still tell; names op does
  // not know are looked up in further (the query around it), when given,
  // and read from further_cursor's record where its scan tests that row.
  void RecordEnclosingColumns(IAlgebraOperator& op, IAlgebraOperator* further, TABSCursor* further_cursor);
  // How op, and outer_op behind it, answer the names of enclosing rows the
  // query has asked for: where each is found and its type.
  std::string NameSignature(IAlgebraOperator& op, IAlgebraOperator* outer_op) const;

  // Shared by every node of this subquery during the statement's run.
  std::shared_ptr<TABSSubqueryState> state_;
  const void* owner_ = nullptr;
  // The subquery's own tokens, shared by its copies: a parse starts by
  // moving to the first token and finishes before another can begin.
  std::shared_ptr<TABSLexer> lexer_;
  IAlgebraOperator* ao_ = nullptr;
  IAlgebraOperator* scan_op_ = nullptr;
  // The scanning operator with the further row behind it; shared with
  // copies of the node.
  std::shared_ptr<TABSEnclosingRow> scan_row_;
  // The enclosing row of a correlated query bound to an operator; shared
  // with copies of the node.
  std::shared_ptr<TABSEnclosingRow> enclosing_;
  TABSCursor* cursor_ = nullptr;
  uint8_t* record_buffer_ = nullptr;
  // Where the key's names were found for the enclosing context last met.
  struct KeyRead {
    enum class From : uint8_t { Row, Cursor, Nowhere };
    From Source = From::Nowhere;
    int32_t Field = -1;
  };
  struct KeyReads {
    bool Found = false;
    IAlgebraOperator* Operator = nullptr;
    TABSCursor* Cursor = nullptr;
    bool Unusable = false;
    std::vector<KeyRead> Reads;
  };
  KeyReads key_reads_;
  TABSVariant key_value_;
  // The last key made: its buffer serves every outer row, so that a
  // lookup of a kept answer allocates nothing.
  std::string key_;
};

// The node as a subquery, or nil: the walks below run at every run of a
// kept statement, where a failing cast per node cost more than the rest of
// the walk.
inline TABSExprNodeSubquery* AsSubqueryNode(TABSExprNode* node) noexcept {
  return node != nullptr ? node->AsSubquery() : nullptr;
}
inline const TABSExprNodeSubquery* AsSubqueryNode(const TABSExprNode* node) noexcept {
  return AsSubqueryNode(const_cast<TABSExprNode*>(node));
}

// Drops the kept results of every subquery in the tree: a statement whose
// expressions outlive its run (UPDATE's SET values) calls it when a run
// whose parse is not kept ends (EndSubqueryRuns where it is), so that
// "TEMP" holds nothing between runs and a later run does not answer from
// rows that may have changed since.
void ReleaseSubqueryResults(TABSExprNode* root) noexcept;

// Drops what the tree's subqueries answered for outer values and what the
// subqueries inside them keep, beyond the uncorrelated result of the tree's
// own subqueries: values computed row by row while the rows of
// changed_table change (UPDATE's SET, called before each row) see each
// change, as a run of their query would, and within one row reuse answers
// as a query does. A subquery whose text names changed_table nowhere as a
// table reads only tables that stay as they are: it keeps its answers for
// the statement's run, as in a query.
void ForgetSubqueryAnswers(TABSExprNode* root, std::string_view changed_table) noexcept;

// Whether the tree holds a subquery.
bool HoldsSubquery(const TABSExprNode* root) noexcept;

// Readies every subquery of the tree for another run of a statement kept
// between runs: nothing answered in an earlier run is used again. What its
// plans learnt (correlation, placements, names read of enclosing rows,
// type) stays where it follows from the text and the tables' structure
// alone: no parameter in its text, no clock, no plan that failed. Else it
// starts a state of its own, as a fresh parse of the tree would.
void RenewSubqueryStates(TABSExprNode* root);

// Ends a run of a statement whose parse is kept: every subquery of the tree
// drops its answers and plans (closing their tables) but keeps its parsed
// queries where RenewSubqueryStates would keep them, so that the next run
// does not parse them again; the others release everything.
void EndSubqueryRuns(TABSExprNode* root) noexcept;

// Adds the parameter values the tokens of the tree's subqueries hold: a
// subquery's query is parsed from its tokens whenever it is planned, so it
// reads their current values.
void CollectSubqueryParameters(const TABSExprNode* root, std::vector<const TABSVariant*>& parameters);

// Makes `owner` the statement of every subquery of the tree: its query
// then sees that statement's names, as for a condition moved into it.
void SetSubqueryOwner(TABSExprNode* root, const void* owner) noexcept;

// Gives every subquery in the tree the table operator whose scan (or whose
// rows, for UPDATE's values) the tree is evaluated over.
void SetSubqueryScanOperator(TABSExprNode* root, IAlgebraOperator* op, IAlgebraOperator* further = nullptr,
                             TABSCursor* further_cursor = nullptr);

}  // namespace roz
