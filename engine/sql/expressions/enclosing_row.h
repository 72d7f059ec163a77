// TABSEnclosingRow: the row of an enclosing query as a correlated subquery
// sees it, standing in for the operator the subquery is bound to.
//
// Before that operator runs, its inputs can still tell which column a
// qualified name means, and a column found then is kept visible, so that
// the work tables it passes through hold it. Once its inputs have run they
// are gone and their columns answer to no table name; the subquery is
// planned again for every outer row, so each name is looked up once, while
// recording, and answered from that record afterwards. Values are read
// from the operator's current row.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/sql/expressions/algebra_operator.h"

namespace roz {

class TABSCursor;

class TABSEnclosingRow final : public IAlgebraOperator {
 public:
  // further: the row of the query around the enclosing one (a subquery
  // inside a subquery may name the outermost query's columns); asked for
  // the names the operator does not know. Borrowed, may be nil.
  // further_cursor: the cursor whose scan tests the further query's rows,
  // when it does; its current record holds their values.
  explicit TABSEnclosingRow(IAlgebraOperator& op, IAlgebraOperator* further = nullptr,
                            TABSCursor* further_cursor = nullptr)
      : op_(op), further_(further), further_cursor_(further_cursor), serial_(NextSerial()) {}
  TABSEnclosingRow(const TABSEnclosingRow&) = delete;
  TABSEnclosingRow& operator=(const TABSEnclosingRow&) = delete;

  // Tells this row from every other made in the process, also one made
  // later at the same address: what a row answered for a name holds for
  // the row's life, so a reference bound to it again and again may keep
  // the answer under the serial.
  uint64_t Serial() const noexcept { return serial_; }

  // While recording, names are looked up in the operator; afterwards only
  // the recorded answers are given.
  void StopRecording() noexcept { recording_ = false; }

  // While a query over the row runs, the row stays where it is: each value
  // is read once and answered from its copy afterwards (a correlated
  // condition reads it for every row the query tests). Held rows nest; the
  // copies go when the outermost hold ends.
  class Hold {
   public:
    explicit Hold(TABSEnclosingRow* row) noexcept : row_(row) {
      if (row_ != nullptr) ++row_->holds_;
    }
    ~Hold() {
      if (row_ != nullptr && --row_->holds_ == 0) row_->ReleaseHeld();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    TABSEnclosingRow* row_;
  };
  // Whether a column number FindFields gave is one of the further row's:
  // a cursor of the enclosing query does not hold it.
  static bool IsFurther(int32_t field_no) noexcept { return field_no >= kFurtherBase; }
  IAlgebraOperator& Operator() const noexcept { return op_; }
  // Whether this row stands for `op` inside the same further row.
  bool StandsFor(const IAlgebraOperator& op, const IAlgebraOperator* further,
                 const TABSCursor* further_cursor) const noexcept {
    return &op_ == &op && further_ == further && further_cursor_ == further_cursor;
  }
  // Once recording stopped, the row answers every name from its record: a
  // text that two such rows share exactly when they answer every name
  // alike (the columns found, their names, types and sizes); empty while
  // recording.
  std::string AnswersKey() const;
  // The names asked while recording, in order, as (qualifier, field name).
  const std::vector<std::pair<std::string, std::string>>& Asked() const noexcept { return asked_; }

  int32_t FindFields(std::string_view field_name, std::string_view table_name, TFindFieldsOptions options,
                     std::vector<int32_t>* result_list) override;
  std::string GetLinkName(int32_t field_no) const override { return Owner(field_no).GetLinkName(Local(field_no)); }
  TABSAdvancedType GetFieldType(int32_t field_no) const override {
    return Owner(field_no).GetFieldType(Local(field_no));
  }
  int32_t GetFieldSize(int32_t field_no) const override { return Owner(field_no).GetFieldSize(Local(field_no)); }
  int32_t GetFieldPrecision(int32_t field_no) const override {
    return Owner(field_no).GetFieldPrecision(Local(field_no));
  }
  void GetFieldValue(TABSVariant& value, int32_t field_no, bool allow_hidden) override;
  // A condition is never placed in the enclosing query from inside.
  void AddCondition(std::unique_ptr<TABSExpression> condition) override;

 private:
  // Columns of the further row are numbered from here on.
  static constexpr int32_t kFurtherBase = 1 << 24;
  IAlgebraOperator& Owner(int32_t field_no) const {
    return field_no >= kFurtherBase && further_ != nullptr ? *further_ : op_;
  }
  static int32_t Local(int32_t field_no) { return field_no >= kFurtherBase ? field_no - kFurtherBase : field_no; }
  static uint64_t NextSerial() noexcept;
  void SetCursorColumn(int32_t column, int32_t table_field);
  // The value of a column of the row as it stands, from the operator.
  void ReadFieldValue(TABSVariant& value, int32_t field_no);
  // Forgets the held values; their holders stay for the next hold (one per
  // run of a correlated query: a hold costs no allocation once warm).
  void ReleaseHeld() noexcept;

  IAlgebraOperator& op_;
  IAlgebraOperator* further_ = nullptr;
  TABSCursor* further_cursor_ = nullptr;
  // Further column -> the further cursor's table field; a handful, read
  // for every row a correlated condition tests.
  std::vector<std::pair<int32_t, int32_t>> cursor_columns_;
  bool recording_ = true;
  std::map<std::string, std::vector<int32_t>> found_;  // qualifier "." name, upper-cased
  std::vector<std::pair<std::string, std::string>> asked_;
  const uint64_t serial_;
  int32_t holds_ = 0;
  // The values read while held, by column, in the first held_count_
  // entries; a handful at most.
  std::vector<std::pair<int32_t, std::unique_ptr<TABSVariant>>> held_;
  size_t held_count_ = 0;
};

}  // namespace roz
