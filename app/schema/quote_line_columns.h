// The fields of a quote line as table lxquote stores them, and everything
// that shows one: its column in the quote's lines grid and in the history
// grid, its layout row, its name in the printed quote's data set, whether
// it is typed, computed or a header value, and whether it is a number.
// Every list of lxquote's fields is read from this table.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace app {

// The lines grid's columns; 0 holds the running number.
struct QuoteCol {
  enum : int {
    InterID = 1,  // FInterID, written when saved
    EntryID,      // FEntryID, written when saved
    Model,
    Guige,
    Qty,
    Unit,
    Price,
    Amount,  // computed
    FuDong,  // floating percentage: up (+) or down (-)
    PriceFD,   // computed
    AmountFD,  // computed
    GRCB,      // the salesman's own cost price
    LR,        // profit, computed
    Remark,    // the line remark, stored as FEntryDescription
    Weight,
    Count
  };
};

inline constexpr int kNoColumn = -1;
inline constexpr const char* kDefaultQuoteUnit = "米";

// Who writes a field.
enum class QuoteFieldKind {
  Key,          // quote id and line number: saving writes them
  Header,       // the quote's header, repeated in every line
  Typed,        // typed into a plain or drop-down edit
  TypedNumber,  // typed into the number edit
  Computed,     // kept by the cell rules, never typed
};

enum class QuoteAlign { Left, Center, Right };

struct QuoteField {
  const char* Field;            // lxquote column
  const char* SqlType;          // as the table is created or the upgrade adds it
  bool Upgrade;                 // added by the upgrade, its layout row too
  QuoteFieldKind Kind;
  bool Number;                  // stored and read as a number
  bool Total;                   // a quantity that adds up: shown with the price pattern and summed
  int GridCol;                  // QuoteCol, or kNoColumn
  const char* LayoutField;      // the picxGridsetting field of the grid column
  const char* Caption;          // the layout row's caption and width
  const char* Width;
  QuoteAlign Align;             // the grid column's alignment
  int HistoryCol;               // the history grid's column, its caption and width
  const char* HistoryCaption;
  int HistoryWidth;
  const char* ReportName;       // the report data set's column, or nullptr
  int ReportCol;
};

namespace quote_line_columns {

using K = QuoteFieldKind;
using A = QuoteAlign;

// In the order the table stores them: the base table's, then the upgrade's.
// The layout's amount is wide enough for a six-figure sum; specifications
// are texts like "3×240+1×120".
inline constexpr std::array<QuoteField, 20> kFields = {{
    {"FInterID", "INTEGER", false, K::Key, false, false, QuoteCol::InterID, "FInterID", "内码", "50", A::Left,
     1, "FInterID", 0, "内码", 0},
    {"FEntryID", "INTEGER", false, K::Key, false, false, QuoteCol::EntryID, "FEntryID", "行号", "40", A::Left,
     2, "FEntryID", 0, "行号", 1},
    {"FCustomer", "VARCHAR(100)", false, K::Header, false, false, kNoColumn, nullptr, nullptr, nullptr, A::Left,
     4, "客户名称", 150, nullptr, kNoColumn},
    {"FDate", "DATE", false, K::Header, false, false, kNoColumn, nullptr, nullptr, nullptr, A::Left,
     3, "日期", 70, nullptr, kNoColumn},
    {"FModel", "VARCHAR(100)", false, K::Typed, false, false, QuoteCol::Model, "FModel", "型号", "85", A::Left,
     7, "型号", 85, "型号", 2},
    {"FGuige", "VARCHAR(100)", false, K::Typed, false, false, QuoteCol::Guige, "FGuige", "规格", "110", A::Left,
     8, "规格", 90, "规格", 3},
    {"FQty", "FLOAT", false, K::TypedNumber, true, true, QuoteCol::Qty, "FQty", "数量", "70", A::Right,
     9, "数量", 60, "数量", 4},
    {"FPrice", "FLOAT", false, K::TypedNumber, true, false, QuoteCol::Price, "FPrice", "价格", "65", A::Right,
     11, "价格", 55, "价格", 5},
    {"FUnit", "VARCHAR(20)", false, K::Typed, false, false, QuoteCol::Unit, "FUnit", "单位", "55", A::Center,
     10, "单位", 55, "单位", 6},
    {"FAmount", "FLOAT", false, K::Computed, true, true, QuoteCol::Amount, "FAmount", "金额", "80", A::Right,
     12, "金额", 55, "金额", 7},
    // The grid's layout row names FDescription; the line remark is saved
    // as FEntryDescription, the quote remark as FDescription.
    {"FEntryDescription", "VARCHAR(255)", false, K::Typed, false, false, QuoteCol::Remark, "FDescription", "行备注",
     "150", A::Left, 18, "行备注", 150, "备注", 8},
    {"FDescription", "VARCHAR(255)", false, K::Header, false, false, kNoColumn, nullptr, nullptr, nullptr, A::Left,
     19, "头备注", 150, nullptr, kNoColumn},
    {"FPhone", "String(50)", true, K::Header, false, false, kNoColumn, nullptr, nullptr, nullptr, A::Left,
     5, "电话", 70, nullptr, kNoColumn},
    {"FFax", "String(50)", true, K::Header, false, false, kNoColumn, nullptr, nullptr, nullptr, A::Left,
     6, "传真", 70, nullptr, kNoColumn},
    {"FFuDong", "FLOAT", true, K::TypedNumber, true, false, QuoteCol::FuDong, "FFuDong", "上下浮动%", "100",
     A::Right, 13, "上下浮动%", 80, "浮动", 10},
    {"FPrice_FD", "FLOAT", true, K::Computed, true, false, QuoteCol::PriceFD, "FPrice_FD", "浮动后单价", "80",
     A::Right, 14, "浮动后单价", 80, "浮动后单价", 9},
    {"FAmount_FD", "FLOAT", true, K::Computed, true, true, QuoteCol::AmountFD, "FAmount_FD", "浮动后金额", "80",
     A::Right, 15, "浮动后金额", 80, "浮动后金额", 11},
    {"FGRCB", "FLOAT", true, K::TypedNumber, true, false, QuoteCol::GRCB, "FGRCB", "个人成本价", "80", A::Right,
     16, "个人成本", 80, "个人成本价", 12},
    {"FLR", "FLOAT", true, K::Computed, true, true, QuoteCol::LR, "FLR", "利润", "80", A::Right,
     17, "利润", 80, "利润", 13},
    // Typed as plain text, stored as a number.
    {"FWEIGHT", "FLOAT", true, K::Typed, true, true, QuoteCol::Weight, "FWEIGHT", "重量", "80", A::Right,
     20, "重量", 100, "重量", 14},
}};

}  // namespace quote_line_columns

inline constexpr const std::array<QuoteField, 20>& kQuoteFields = quote_line_columns::kFields;

inline constexpr int kQuoteHistoryColCount = static_cast<int>(kQuoteFields.size()) + 1;
inline constexpr int kQuoteReportColCount = 15;

// The field of a lines grid column; nullptr for column 0 and past the end.
constexpr const QuoteField* QuoteFieldOfCol(int col) {
  for (const QuoteField& field : kQuoteFields) {
    if (field.GridCol == col) return &field;
  }
  return nullptr;
}

// The field of an lxquote column name (as the table spells it).
constexpr const QuoteField& QuoteFieldNamed(std::string_view name) {
  for (const QuoteField& field : kQuoteFields) {
    if (name == field.Field) return field;
  }
  throw std::invalid_argument("no lxquote field " + std::string(name));
}

// The history grid's column of an lxquote field.
constexpr int QuoteHistoryCol(std::string_view name) { return QuoteFieldNamed(name).HistoryCol; }

// Columns the user never types into: the ids and the computed ones.
constexpr bool QuoteColReadOnly(int col) {
  const QuoteField* field = QuoteFieldOfCol(col);
  return field && (field->Kind == QuoteFieldKind::Key || field->Kind == QuoteFieldKind::Computed);
}

// The computed columns Enter walks past.
constexpr bool QuoteColComputed(int col) {
  const QuoteField* field = QuoteFieldOfCol(col);
  return field && field->Kind == QuoteFieldKind::Computed;
}

// Columns typed with the number edit (the computed ones show it too).
constexpr bool QuoteColNumberEdit(int col) {
  const QuoteField* field = QuoteFieldOfCol(col);
  return field && (field->Kind == QuoteFieldKind::TypedNumber || field->Kind == QuoteFieldKind::Computed);
}

// Columns a loaded quote shows with the price pattern, keeping the stored
// number as the cell's hidden text.
constexpr bool QuoteColTotal(int col) {
  const QuoteField* field = QuoteFieldOfCol(col);
  return field && field->Total;
}

// A grid column's alignment as its layout row holds it: "-1" left, "0"
// centred, "1" right.
constexpr const char* QuoteLayoutAlign(QuoteAlign align) {
  return align == QuoteAlign::Right ? "1" : align == QuoteAlign::Center ? "0" : "-1";
}

// The fields `take` accepts, in stored order, each as `write` gives it,
// joined by `separator`: the field lists of the statements over lxquote.
template <typename Take, typename Write>
std::string QuoteFieldList(Take take, Write write, std::string_view separator = ",") {
  std::string list;
  for (const QuoteField& field : kQuoteFields) {
    if (!take(field)) continue;
    if (!list.empty()) list += separator;
    list += write(field);
  }
  return list;
}

// Every field by its name.
inline std::string QuoteFieldNames() {
  return QuoteFieldList([](const QuoteField&) { return true; }, [](const QuoteField& f) { return f.Field; });
}

namespace quote_line_columns {

// Each of the columns 1..count-1 named once (by `col` of every field).
template <typename Col>
constexpr bool EachColumnOnce(int count, Col col) {
  for (int n = 1; n < count; ++n) {
    int seen = 0;
    for (const QuoteField& field : kFields) seen += col(field) == n ? 1 : 0;
    if (seen != 1) return false;
  }
  return true;
}

static_assert(EachColumnOnce(QuoteCol::Count, [](const QuoteField& f) { return f.GridCol; }));
static_assert(EachColumnOnce(kQuoteHistoryColCount, [](const QuoteField& f) { return f.HistoryCol; }));
static_assert(EachColumnOnce(kQuoteReportColCount + 1, [](const QuoteField& f) { return f.ReportCol + 1; }));

}  // namespace quote_line_columns

}  // namespace app
