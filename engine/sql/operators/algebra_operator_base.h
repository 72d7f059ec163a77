// TABSAO: the base of every relational operator of a SELECT plan, with the
// column model (TABSFieldLink) it describes its output by.
//
// An operator has at most two inputs (Left, Right), an ordered list of
// columns, and reads its rows either row by row (First, Next, Eof,
// GetRecordCount) or, once executed, from its result table. A parent reads
// an input only through ResultFirst, ResultNext, ResultEof and
// ResultRecordCount, so a materialized input is read from its result table.
//
// Execution into result tables, the sort specification, the row window,
// DISTINCT and the table locks are in execution.cpp; the helpers of a
// result's fill in files of their own (distinct_keys, distinct_scan,
// sorted_rows, top_rows, result_table_pool).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/values/data_types.h"
#include "engine/core/values/variant.h"
#include "engine/sql/expressions/algebra_operator.h"
#include "engine/sql/expressions/exact_type_cast.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/select_list_item.h"
#include "engine/sql/operators/outer_context.h"

namespace roz {

class TABSAO;
class TABSDataSet;
class TABSExpression;
class TABSRecordAppender;
class TABSRecordReader;
class TABSTable;
class TABSResultTablePool;

// One output column of an operator.
struct TABSFieldLink {
  std::string Name;         // unique within the operator once BuildFieldNames ran
  std::string DisplayName;  // the name shown (the alias); empty until set
  TABSAdvancedType FieldType = atUnknown;
  int32_t Precision = 0;
  int32_t Size = 0;
  uint8_t BlobCompressionAlgorithm = 0;
  uint8_t BlobCompressionMode = 0;
  int32_t BlobBlockSize = 102400;
  TABSAO* Source = nullptr;        // the input whose column this one relays
  TABSDataSet* Dataset = nullptr;  // the dataset whose field holds the value
  bool Hidden = false;
  int32_t FieldNo = 0;  // column of Source, or field of Dataset
  bool OwnsExpression = false;
  bool IsAggregate = false;
  // Some lookup by name found the column (a lookup of "*" too): what
  // nothing found is read by no expression and no operator above.
  bool Referenced = false;
  std::unique_ptr<TABSExpression> Expression;

  // The type, size and BLOB settings of another column.
  void TakeTypeOf(const TABSFieldLink& other) noexcept {
    FieldType = other.FieldType;
    Size = other.Size;
    Precision = other.Precision;
    BlobCompressionAlgorithm = other.BlobCompressionAlgorithm;
    BlobCompressionMode = other.BlobCompressionMode;
    BlobBlockSize = other.BlobBlockSize;
  }
  bool IsComputed() const noexcept { return OwnsExpression; }
  bool IsRelayed() const noexcept { return !OwnsExpression && Dataset == nullptr; }
};

// The sort specification as three parallel lists.
struct TABSSortLists {
  std::vector<std::string> Fields;      // upper-cased names
  std::vector<std::string> Directions;  // "ASC" or "DESC"
  std::vector<std::string> Cases;       // "CASE" or "NO_CASE"

  bool Empty() const noexcept { return Fields.empty(); }
  TABSIndexColumnLists AsIndexColumns() const;
};

// The three ";"-separated texts of a sort specification and their lists.
void SortTextToLists(std::string_view fields_text, std::string_view descending_fields_text,
                     std::string_view case_insensitive_fields_text, TABSSortLists& lists);
void SortListsToText(const TABSSortLists& lists, std::string& fields_text, std::string& descending_fields_text,
                     std::string& case_insensitive_fields_text);

class TABSAO : public IAlgebraOperator {
 public:
  ~TABSAO() override;
  TABSAO(const TABSAO&) = delete;
  TABSAO& operator=(const TABSAO&) = delete;

  // ---- virtual operations ----
  virtual void First() {}
  virtual void Next() {}
  virtual bool Eof() { return false; }
  virtual int64_t GetRecordCount();
  // How a parent reads this operator.
  void ResultFirst();
  void ResultNext();
  bool ResultEof();
  int64_t ResultRecordCount();
  virtual void BuildFieldNames();
  virtual void Execute(bool is_root, const TABSOuterContext& outer);
  virtual void SetRowWindow(int64_t first_row, int64_t row_count);
  // Takes over the expressions of computed items.
  virtual void SetResultFields(std::span<TABSSelectListItem> items, bool distinct);
  int32_t FindFields(std::string_view field_name, std::string_view table_name, TFindFieldsOptions options,
                     std::vector<int32_t>* result_list) override;
  virtual void SetSortSpecification(std::string_view fields_text, std::string_view descending_fields_text,
                                    std::string_view case_insensitive_fields_text);

  // ---- columns ----
  int32_t ColumnCount() const noexcept { return static_cast<int32_t>(Columns.size()); }
  // Appends a column relaying column field_no of Left.
  void AddColumnFromInput(int32_t field_no, bool skip_hidden);
  bool FindFieldByName(std::string_view name, int32_t& field_no) const;
  // Whether a qualifier names this operator: its alias, or its table name
  // unless AliasOnly.
  bool AnswersTo(std::string_view qualifier) const;
  std::string GetLinkName(int32_t field_no) const override;
  std::string GetFieldName(int32_t field_no, bool from_dataset) const;
  std::string GetOrderByFieldName(int32_t index) const;
  int32_t MapOutputField(int32_t index) const;
  TABSAdvancedType GetFieldType(int32_t field_no) const override;
  int32_t GetFieldSize(int32_t field_no) const override;
  int32_t GetFieldPrecision(int32_t field_no) const override;
  void GetFieldValue(TABSVariant& value, int32_t field_no, bool allow_hidden) override;
  // The dataset holding the column's value, following relayed columns;
  // field_no becomes that dataset's field. Nil for a padded side or a
  // computed column.
  static TABSDataSet* ResolvePhysicalField(TABSAO* op, int32_t& field_no);
  // Copies column field_no of the current row into field dest_field_no of
  // the result record being inserted.
  // Into the record the appender started on ResultTable.
  void CopyFieldToResult(int32_t field_no, int32_t dest_field_no, TABSRecordAppender& appender);
  // The operator whose column holds the dataset field that column field_no
  // relays unchanged, with that column's number in holder_field and the
  // relays passed on the way in relays. Nil for a hidden, computed or kept
  // column, and, where null_sides, for one a relay gives as NULL this row.
  TABSAO* ColumnHolder(int32_t field_no, int32_t& holder_field, bool null_sides, int32_t& relays);
  // The reader of a holder's column (of ColumnHolder) and its field in the
  // numbering the reader takes.
  TABSRecordReader& HeldField(int32_t holder_field, int32_t& dataset_field, TFieldNumbering& numbering);
  // Whether GetFieldValue gives some relayed columns from values kept
  // apart rather than from the input's current row: they are copied
  // through it then.
  virtual bool ServesKeptValues() const { return false; }

  // ---- what the statement sets before execution ----
  void AddCondition(std::unique_ptr<TABSExpression> condition) override;
  void SetDistinct(std::string_view fields_text);
  void SetIntoTable(bool in_memory, bool into_immediate, std::string_view table_name, std::string_view database_name);
  bool OpenTables();
  bool LockTables();
  bool UnlockTables();

  // ---- plan around the operator ----
  IAlgebraOperator* LeftInput() const override { return Left.get(); }
  IAlgebraOperator* RightInput() const override { return Right.get(); }
  TABSCursor* ResultCursor() const override;
  bool HasRowWindow() const override { return TopCount >= 0; }

  // ---- fields ----
  bool IsRoot = false;
  bool IsTable = false;
  bool IsGroupBy = false;
  // Seen from an enclosing query as a derived table: lookups find only the
  // output columns, qualified by the alias alone. Columns kept for the
  // inner query's own sort or keys stay out of reach.
  bool OutputColumnsOnly = false;
  std::unique_ptr<TABSExpression> Condition;
  int64_t TopCount = -1;
  int64_t FirstRow = -1;
  bool ResultFieldsSet = false;
  std::string IntoTableName;
  bool IntoInMemory = false;
  bool IntoImmediate = false;
  std::string IntoDatabaseName;
  std::string TableName;
  std::string Alias;
  // A table of a subquery whose name an enclosing query uses: the name
  // names that query's table, and this one answers to its alias alone.
  bool AliasOnly = false;
  bool Materialized = true;
  // Left unmaterialized by Execute: its one reader (an operator above)
  // walks it once through First/Next/Eof as its rows come, so no result
  // table is filled. Set by that reader before Execute.
  bool ReadAsItComes = false;
  // Materialize keeps the inputs and the columns that compute the rows
  // (their expressions, bound here), so that a kept plan runs again. Set
  // before the first run.
  bool KeepsInputs = false;
  // Its result, a row of numbers (a whole-input aggregate answering a
  // subquery), may be held as values rather than copied into a result
  // table and read back; reading it does not touch the inputs. Set before
  // Execute; a result whose columns are not all numbers is copied.
  bool HoldsRows = false;
  // The plan's result is empty whatever this operator holds (a condition
  // that no row meets): a parent reading it finds no row, and nothing is read.
  bool NoRows = false;
  std::unique_ptr<TABSTable> ResultTable;
  std::vector<int32_t> Projection;  // output column numbers; empty: every visible column
  std::vector<TABSFieldLink> Columns;
  bool LeftIsNull = false;
  bool RightIsNull = false;
  bool Distinct = false;
  std::string DistinctFieldsText;
  std::vector<int32_t> DistinctColumns;
  std::unique_ptr<TABSSortLists> Sort;  // nil until used
  bool HasComputedColumns = false;
  // The enclosing query of a subquery's plan, set before SetResultFields: a
  // computed column naming one of its columns reads the enclosing row.
  TABSOuterContext EnclosingQuery;
  bool TablesLocked = false;
  bool DisableTempFiles = false;
  TABSVariant WorkValue;
  std::unique_ptr<TABSAO> Left;
  std::unique_ptr<TABSAO> Right;
  // Where result tables of the last run wait for this one (not owned; nil:
  // each result table is created and deleted).
  TABSResultTablePool* ResultTables = nullptr;

  // Gives the pool to this operator and every operator below it.
  void UseResultTablePool(TABSResultTablePool* pool) noexcept;

  // The reader of ResultTable's records, over its cursor alone: made at
  // its first use, again once the table or its fields changed. The rows of
  // a materialized result and of a base table read in place are walked,
  // read and copied only through it.
  TABSRecordReader& Reader();
  // The reader holding a column's dataset: this operator's own, or an
  // input's (a set operator reads its inputs' results).
  TABSRecordReader& ReaderOf(const TABSDataSet* dataset);
  // Drops the reader (before the table's cursor is closed or reopened).
  void DropReader() noexcept;
  // Fills the result table of a root whose reader, after Execute left it
  // unmaterialized (ReadAsItComes), does not read it as it comes after all.
  void MaterializeHeldBack();
  // After a run with KeepsInputs: the result table goes (back to the pool)
  // and the columns compute the rows again, ready for the next run.
  void ReleaseResult();

 protected:
  // InitOperator: the inputs become owned; the result table takes the
  // inputs' session.
  TABSAO(std::unique_ptr<TABSAO> left, std::unique_ptr<TABSAO> right, std::string_view table_name,
         std::string_view alias);

  // Between executing the inputs and materializing: a join swaps its
  // inputs, a grouping operator opens its look-ahead table.
  virtual void AfterInputsExecuted(const TABSOuterContext& /*outer*/) {}
  // The numbering by which a dataset column is read (a set operator reads
  // some by visible position).
  virtual void DatasetFieldAddress(const TABSFieldLink& link, int32_t& field_no, TFieldNumbering& numbering) const;

  // Marks the references of an expression bound here that only the
  // enclosing query resolves as outer, so that binding reads them from the
  // enclosing row. False when a reference resolves nowhere.
  bool MarkEnclosingReferences(TABSExprNode* node, const TABSOuterContext& outer);
  // Binds a term of this operator's own query (its condition, a join's ON
  // condition) by the names inside, also where the operator is a derived
  // table's root, whose columns the enclosing query sees by its alias
  // alone; with mark_enclosing, MarkEnclosingReferences first.
  void BindOwnTerms(TABSExpression& expression, const TABSOuterContext& outer, bool mark_enclosing);

  bool HasSort() const noexcept { return Sort != nullptr && !Sort->Empty(); }
  void EnsureSortLists(bool clear);
  void FreeSortLists() noexcept { Sort.reset(); }
  void ApplySortIndex(bool free_lists);
  void Materialize();
  // A sort index on the result table: as a definition before creation, or
  // built on the filled table. Returns its name.
  std::string CreateSortIndex(bool as_definition);

 private:
  // Every value read passes here: the check stays in line, the error not.
  void CheckFieldNo(int32_t field_no, int32_t code) const {
    if (field_no < 0 || field_no >= ColumnCount()) [[unlikely]] RaiseBadFieldNo(field_no, code);
  }
  [[noreturn, gnu::cold]] void RaiseBadFieldNo(int32_t field_no, int32_t code) const;
  int32_t FindAnyFields(std::string_view field_name, std::string_view table_name, TFindFieldsOptions options,
                        std::vector<int32_t>* result_list);
  bool IsOutputColumn(int32_t column) const;
  int32_t FindFieldsInInput(TABSAO* input, std::string_view field_name, std::string_view table_name,
                            TFindFieldsOptions options, std::vector<int32_t>* result_list);
  void MakeUniqueName(int32_t column);
  void CreateResultTable(std::vector<std::string>& names, std::vector<std::string>& display_names);
  // HoldsRows: whether every shown column is a number, whose value a result
  // table would give back as it was written.
  bool HoldableRow() const;
  // Walks the rows into held_values_.
  void HoldResultRow();
  void FillResultTable();
  void RelinkToResult(std::vector<std::string>& names, std::vector<std::string>& display_names);
  // Creates the result table in TEMP, or takes a kept one of its layout.
  void CreateTemporaryTable();
  void DropResultTable() noexcept;
  // KeepsInputs: the filled result table, emptied and parked, waits here
  // for the next run, which describes the very same layout; false where
  // it cannot wait so.
  bool ParkResultForNextRun() noexcept;
  // The parked result table, unparked and set as a new one would be;
  // false (and a fresh table to describe) when there is none.
  bool TakeParkedResult();
  // A fresh, not yet created result table in the inputs' session.
  void NewResultTable();
  std::unique_ptr<TABSRecordReader> reader_;
  // A result table never created, which described the layout of the
  // pooled table taken in its place: the next run's fresh result table.
  std::unique_ptr<TABSTable> spare_table_;
  // The held rows (HoldsRows), row after row, per column its value (NULL
  // for a hidden one); kept from run to run for their room. held_ready_
  // while they stand in for the result; held_at_ is the row read.
  std::vector<std::unique_ptr<TABSVariant>> held_values_;
  bool held_ready_ = false;
  int64_t held_rows_ = 0;
  int64_t held_at_ = 0;
  // KeepsInputs: the columns as they were before they were pointed at the
  // result table.
  std::vector<TABSFieldLink> computing_columns_;
  // The result columns of the last run, waiting to be filled at the next.
  std::vector<TABSFieldLink> spare_columns_;
  // The result fields' names and display names of the last fill.
  std::vector<std::string> result_names_;
  std::vector<std::string> result_display_names_;
  // KeepsInputs: the row window the fill used up.
  int64_t kept_top_count_ = -1;
  // KeepsInputs: the sort the fill may use up.
  std::unique_ptr<TABSSortLists> kept_sort_;
  // The name of the result table's DISTINCT index.
  std::string distinct_index_name_;
  bool created_temporary_ = false;
  // The result table may wait in ResultTables for the next run: no index
  // was added to it after its creation and its fields stayed as created.
  bool poolable_ = false;
  std::string pool_key_;
  std::string pool_index_name_;
  // ResultTable is parked, waiting for the next run (ParkResultForNextRun).
  bool result_parked_ = false;
  // This run took back the parked table of the last one.
  bool result_taken_back_ = false;
  // The record a fill of a temporary result table builds its rows in,
  // kept for the next run's fill.
  std::vector<uint8_t> fill_record_;
};

// Names compared after the engine's per-character upper-casing.
bool SameName(std::string_view a, std::string_view b);

}  // namespace roz
