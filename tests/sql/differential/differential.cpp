#include "tests/sql/differential/differential.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/query/query.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/sql/sql_startup.h"
#include "platform/db/field.h"
#include "platform/text/code_page.h"
#include "platform/text/collation.h"

namespace roz::sqldiff {

// ---------------------------------------------------------------------------
// Results as both sides give them, each value in one canonical text.

// Numbers of either kind print alike (an INTEGER column of ours may be a
// REAL of SQLite's after arithmetic and the other way round): integral
// values as integers, others to 9 significant digits, which two correct
// computations of the same sum or average agree on.
std::string NumberText(double value) {
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<int64_t>(value));
  }
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

struct Answer {
  bool Ok = true;
  std::string Error;
  std::vector<std::vector<std::string>> Rows;
  int64_t Changed = -1;  // rows a data change touched; -1 for a query
};

std::string RowText(const std::vector<std::string>& row) {
  std::string text;
  for (size_t i = 0; i < row.size(); ++i) text += (i > 0 ? " | " : "") + row[i];
  return text;
}

// As comment lines, so that the report stays a script that runs.
std::string AnswerText(const Answer& answer) {
  if (!answer.Ok) return "--   error: " + answer.Error + "\n";
  std::string text;
  if (answer.Changed >= 0) text += "--   changed " + std::to_string(answer.Changed) + "\n";
  for (const auto& row : answer.Rows) text += "--   " + RowText(row) + "\n";
  text += "--   (" + std::to_string(answer.Rows.size()) + " rows)\n";
  return text;
}

// ---------------------------------------------------------------------------
// The schema.

// Big: a LARGEINT column, whose values lie near both ends of its range; it
// meets constants, other such columns and float bounds, never arithmetic
// (which overflows in ours and turns to REAL in SQLite).
enum class Type { Int, Real, Text, Big };

struct ColumnDef {
  std::string Name;
  Type Kind;
};

struct TableDef {
  std::string Name;
  std::vector<ColumnDef> Columns;
};

// One SQL text in our dialect and in SQLite's. Where the dialect departs
// from SQLite's, the SQLite text is written so that it means what ours
// means (each such place names the departure).
struct Sql {
  std::string Ours;
  std::string Theirs;
};

Sql Both(const std::string& text) { return {text, text}; }

// Departure: a sign cannot follow a binary "+" or "-" (a - -2 is refused),
// so negative constants stand in parentheses.
std::string Signed(int64_t value) {
  return value < 0 ? "(" + std::to_string(value) + ")" : std::to_string(value);
}
Sql operator+(const Sql& a, const Sql& b) { return {a.Ours + b.Ours, a.Theirs + b.Theirs}; }
Sql operator+(const Sql& a, const std::string& b) { return {a.Ours + b, a.Theirs + b}; }
Sql operator+(const std::string& a, const Sql& b) { return {a + b.Ours, a + b.Theirs}; }

struct Expr {
  Sql Text;
  Type Kind;
};

// A table of a FROM list as expressions name it: by its alias, or by its
// name when it has none.
struct Source {
  std::string Qualifier;
  const TableDef* Table;
};
using Scope = std::vector<Source>;

// How a query's answers are compared.
struct Shape {
  bool Ordered = false;
  bool Top = false;
  std::vector<size_t> Keys;  // the output columns ORDER BY names
};

struct Statement {
  Sql Text;
  Shape Compare;
  bool Change = false;        // a data change: its count, then the table's rows
  std::string ChangedTable;  // read back after a change
};

// Texts of the VARCHAR columns: lower-case Latin, Chinese (pinyin order, two
// bytes a character in the code page), the LIKE wildcards as data, and the
// empty text, which the dialect stores as NULL.
const char* const kTexts[] = {"a", "ab", "abc", "b", "ba", "bc", "c", "电", "电缆", "缆", "铜", "铜芯",
                              "中文", "a%b", "a_c", "电%", "", "cab", "b电"};
constexpr size_t kTextCount = sizeof kTexts / sizeof kTexts[0];

// LARGEINT values: both ends of the range, keys a float near 9.22e18 falls
// between, and a few small ones.
const char* const kBigValues[] = {"9223372036854775807",    "9223372036854775806",    "9222000000000000000",
                                  "9220000000000000500",    "(-9223372036854775807)", "(-9223372036854775806)",
                                  "(-9222000000000000000)", "(-9220000000000000500)", "0",
                                  "1",                      "(-1)",                   "40"};
constexpr size_t kBigValueCount = sizeof kBigValues / sizeof kBigValues[0];
// Bounds a LARGEINT column is compared with: the values above, floats
// between its keys and past its ends (2^63 itself among them), small ones.
const char* const kBigBounds[] = {"9.222e18",  "(-9.222e18)", "9.2233720368547758e18", "(-9.2233720368547758e18)",
                                  "1e19",      "(-1e19)",     "9.22e18",               "(-9.22e18)",
                                  "0.5",       "40.0",        "(-0.5)",                "9.2e18"};
constexpr size_t kBigBoundCount = sizeof kBigBounds / sizeof kBigBounds[0];

class Generator {
 public:
  explicit Generator(uint64_t seed) : random_(seed) {}

  int Below(int n) { return static_cast<int>(random_() % static_cast<uint64_t>(n)); }
  bool Chance(int percent) { return Below(100) < percent; }
  int Between(int low, int high) { return low + Below(high - low + 1); }

  // ---- Schema and rows

  std::vector<TableDef> Tables;
  std::vector<Sql> Setup;  // creates, indexes and inserts, in order
  int32_t next_id = 0;

  void NewSchema() {
    Tables.clear();
    Setup.clear();
    static const ColumnDef kPool[] = {{"h", Type::Big},  {"k", Type::Int},  {"n", Type::Int},  {"f", Type::Real},
                                      {"g", Type::Real}, {"s", Type::Text}, {"w", Type::Text}};
    const int count = Between(2, 3);
    for (int t = 0; t < count; ++t) {
      TableDef table;
      table.Name = "t" + std::to_string(t + 1);
      table.Columns.push_back({"id", Type::Int});
      for (const ColumnDef& column : kPool) {
        if (Chance(column.Kind == Type::Big ? 35 : 55)) table.Columns.push_back(column);
      }
      if (table.Columns.size() < 3) table.Columns.push_back(kPool[1 + Below(6)]);
      std::sort(table.Columns.begin() + 1, table.Columns.end(),
                [](const ColumnDef& a, const ColumnDef& b) { return a.Name < b.Name; });
      table.Columns.erase(std::unique(table.Columns.begin(), table.Columns.end(),
                                      [](const ColumnDef& a, const ColumnDef& b) { return a.Name == b.Name; }),
                          table.Columns.end());
      Tables.push_back(table);
    }
    for (const TableDef& table : Tables) {
      Sql create = Both("create table " + table.Name + " (");
      for (size_t i = 0; i < table.Columns.size(); ++i) {
        const ColumnDef& column = table.Columns[i];
        create = create + (i > 0 ? ", " : "") + column.Name + " ";
        switch (column.Kind) {
          case Type::Int: create = create + "integer"; break;
          case Type::Real: create = create + Sql{"float", "real"}; break;
          case Type::Big: create = create + Sql{"largeint", "integer"}; break;
          // Departure: texts order by the pinyin collation, case first.
          case Type::Text: create = create + Sql{"varchar(12)", "text collate pinyin"}; break;
        }
      }
      Setup.push_back(create + ")");
      std::vector<Sql> indexes = Indexes(table);
      std::vector<Sql> after;
      for (Sql& index : indexes) (Chance(50) ? Setup : after).push_back(index);
      const int rows = Between(0, 10);
      if (rows > 0) {
        Sql insert = Both("insert into " + table.Name + " values ");
        for (int r = 0; r < rows; ++r) insert = insert + (r > 0 ? ", " : "") + RowValues(table);
        Setup.push_back(insert);
      }
      for (Sql& index : after) Setup.push_back(index);
    }
  }

  // Indexes go to our database with indexes only; SQLite and our copy
  // without them run the same statements with none (the texts start
  // "create" and "index" marks them).
  std::vector<Sql> Indexes(const TableDef& table) {
    std::vector<Sql> result;
    int number = 0;
    auto name = [&] { return "ix_" + table.Name + "_" + std::to_string(++number); };
    if (Chance(50)) result.push_back(Both("create unique index " + name() + " on " + table.Name + " (id)"));
    // A descending index on a column joins and ranges read.
    if (Chance(30)) {
      const ColumnDef* joined = PickColumn(table, Chance(50) ? Type::Big : Type::Int);
      if (joined != nullptr) result.push_back(Both("create index " + name() + " on " + table.Name + " (" + joined->Name + " desc)"));
    }
    const int more = Between(0, 3);
    for (int i = 0; i < more; ++i) {
      const ColumnDef& first = table.Columns[1 + Below(static_cast<int>(table.Columns.size()) - 1)];
      std::string text = "create index " + name() + " on " + table.Name + " (" + first.Name;
      if (Chance(45)) text += " desc";
      if (Chance(40)) {
        const ColumnDef& second = table.Columns[Below(static_cast<int>(table.Columns.size()))];
        if (second.Name != first.Name) text += ", " + second.Name + (Chance(40) ? " desc" : "");
      }
      result.push_back(Both(text + ")"));
    }
    return result;
  }

  Sql RowValues(const TableDef& table) {
    Sql values = Both("(" + std::to_string(++next_id));
    for (size_t i = 1; i < table.Columns.size(); ++i) values = values + ", " + Value(table.Columns[i].Kind);
    return values + ")";
  }

  Sql Value(Type kind) {
    if (Chance(15)) return Both("NULL");
    switch (kind) {
      case Type::Int: return Both(Signed(Between(-4, 12)));
      case Type::Real: return Both(RealLiteral());
      case Type::Big: return Both(kBigValues[Below(static_cast<int>(kBigValueCount))]);
      case Type::Text: {
        const std::string text = kTexts[Below(kTextCount)];
        // Departure: the empty string is NULL, stored and compared.
        if (text.empty()) return {"''", "NULL"};
        return Both("'" + text + "'");
      }
    }
    return Both("NULL");
  }

  std::string RealLiteral() {
    // Quarters: sums and comparisons stay exact in binary.
    const int quarters = Between(-12, 40);
    const std::string text = NumberText(quarters / 4.0) + (quarters % 4 == 0 ? ".0" : "");
    return quarters < 0 ? "(" + text + ")" : text;
  }

  // A non-empty text constant, for expressions (the empty one is a
  // departure of the stored data, tried there).
  Sql TextLiteral() {
    std::string text;
    while (text.empty()) text = kTexts[Below(kTextCount)];
    return Both("'" + text + "'");
  }

  // ---- Expressions

  // The scopes a subquery can see, innermost last.
  std::vector<Scope> scopes_;
  Sql pending_ties_;  // a chained FROM's equalities, for its WHERE
  int subquery_depth_ = 0;
  // Subqueries nest up to three deep, the innermost reading any enclosing
  // row.
  static constexpr int kSubqueryLevels = 3;
  bool allow_subqueries_ = true;

  const ColumnDef* PickColumn(const TableDef& table, Type kind) {
    std::vector<const ColumnDef*> fit;
    for (const ColumnDef& column : table.Columns) {
      if (column.Kind == kind) fit.push_back(&column);
    }
    return fit.empty() ? nullptr : fit[Below(static_cast<int>(fit.size()))];
  }

  // A column of the kind from the current scope, now and then (in a
  // subquery) from an enclosing one; nullopt when none has one.
  std::optional<Expr> ColumnOf(Type kind) {
    for (int attempt = 0; attempt < 6 && !scopes_.empty(); ++attempt) {
      size_t level = scopes_.size() - 1;
      if (level > 0 && Chance(30)) level = static_cast<size_t>(Below(static_cast<int>(level)));
      const Scope& scope = scopes_[level];
      const Source& source = scope[Below(static_cast<int>(scope.size()))];
      if (const ColumnDef* column = PickColumn(*source.Table, kind)) {
        return Expr{Both(source.Qualifier + "." + column->Name), kind};
      }
    }
    return std::nullopt;
  }

  Expr IntExpr(int depth) {
    const int pick = depth <= 0 ? Below(3) : Below(11);
    switch (pick) {
      case 0:
      case 1:
        if (auto column = ColumnOf(Type::Int)) return *column;
        [[fallthrough]];
      case 2: return {Both(Signed(Between(-3, 12))), Type::Int};
      case 3: return Arithmetic(IntExpr(depth - 1), IntExpr(depth - 1), Chance(50) ? " + " : " - ");
      // Integer overflow and division by zero raise in the dialect; the
      // operands stay small and divisors are non-zero constants.
      case 4: return {"(" + IntExpr(depth - 1).Text + " * " + Signed(Between(-2, 3)) + ")", Type::Int};
      case 5: return {"(" + IntExpr(depth - 1).Text + " / " + Signed(Chance(80) ? Between(1, 4) : -2) + ")",
                      Type::Int};
      case 6: return CaseOf(Type::Int, depth);
      case 7: return {"coalesce(" + IntExpr(depth - 1).Text + ", " + IntExpr(depth - 1).Text + ")", Type::Int};
      case 8:
        if (allow_subqueries_ && subquery_depth_ < kSubqueryLevels) return ScalarSubquery(Type::Int);
        [[fallthrough]];
      default:
        if (auto column = ColumnOf(Type::Int)) return *column;
        return {Both(std::to_string(Between(0, 9))), Type::Int};
    }
  }

  Expr RealExpr(int depth) {
    const int pick = depth <= 0 ? Below(3) : Below(7);
    switch (pick) {
      case 0:
      case 1:
        if (auto column = ColumnOf(Type::Real)) return *column;
        [[fallthrough]];
      case 2: return {Both(RealLiteral()), Type::Real};
      case 3: return Arithmetic(RealExpr(depth - 1), NumberExpr(depth - 1), Chance(50) ? " + " : " - ");
      case 4: return {"(" + NumberExpr(depth - 1).Text + " * 0.5)", Type::Real};
      case 5: return {"coalesce(" + RealExpr(depth - 1).Text + ", " + Both(RealLiteral()) + ")", Type::Real};
      default:
        if (allow_subqueries_ && subquery_depth_ < kSubqueryLevels && Chance(50)) return ScalarSubquery(Type::Real);
        return CaseOf(Type::Real, depth);
    }
  }

  Expr NumberExpr(int depth) { return Chance(60) ? IntExpr(depth) : RealExpr(depth); }

  Expr TextExpr(int depth) {
    const int pick = depth <= 0 ? Below(3) : Below(7);
    switch (pick) {
      case 0:
      case 1:
        if (auto column = ColumnOf(Type::Text)) return *column;
        [[fallthrough]];
      case 2: return {TextLiteral(), Type::Text};
      case 3: return {"coalesce(" + TextExpr(depth - 1).Text + ", " + TextLiteral() + ")", Type::Text};
      case 4: return CaseOf(Type::Text, depth);
      case 5:
        if (allow_subqueries_ && subquery_depth_ < kSubqueryLevels) return ScalarSubquery(Type::Text);
        [[fallthrough]];
      default: return {"(" + TextExpr(depth - 1).Text + " || " + TextLiteral() + ")", Type::Text};
    }
  }

  Expr ExprOf(Type kind, int depth) {
    switch (kind) {
      case Type::Int: return IntExpr(depth);
      case Type::Real: return RealExpr(depth);
      case Type::Text: return TextExpr(depth);
      case Type::Big:
        if (auto column = ColumnOf(Type::Big)) return *column;
        return {Both(kBigValues[Below(static_cast<int>(kBigValueCount))]), Type::Big};
    }
    return IntExpr(depth);
  }

  Expr Arithmetic(const Expr& a, const Expr& b, const char* op) {
    const Type kind = a.Kind == Type::Real || b.Kind == Type::Real ? Type::Real : Type::Int;
    return {"(" + a.Text + op + b.Text + ")", kind};
  }

  // Departure: a WHEN condition of a searched CASE that is unknown raises
  // 30016 "Value is Null"; WHEN conditions are kept two-valued (no BETWEEN
  // or IN list, the predicates that can be unknown).
  bool two_valued_ = false;

  Sql WhenCondition(int depth) {
    const bool saved = two_valued_;
    two_valued_ = true;
    Sql condition = Condition(depth);
    two_valued_ = saved;
    return condition;
  }

  Expr CaseOf(Type kind, int depth) {
    Sql text = "case when " + WhenCondition(depth - 1) + " then " + ExprOf(kind, depth - 1).Text;
    if (Chance(40)) text = text + " when " + WhenCondition(depth - 1) + " then " + ExprOf(kind, depth - 1).Text;
    if (Chance(70)) text = text + " else " + ExprOf(kind, depth - 1).Text;
    return {text + " end", kind};
  }

  // A text operand of a comparison, ordered as ours orders texts.
  static Sql Collated(const Sql& text) { return {text.Ours, "(" + text.Theirs + ") collate pinyin"}; }

  Sql Condition(int depth) {
    const int pick = depth <= 0 ? Below(4) : Below(16);
    switch (pick) {
      case 0:
      case 1:
      case 2: return Comparison(depth);
      case 3: {
        Expr value = Chance(30) ? TextExpr(0) : NumberExpr(0);
        return "(" + value.Text + (Chance(50) ? " is null)" : " is not null)");
      }
      case 4: return Comparison(depth);
      case 5: {
        if (two_valued_) return Comparison(depth);
        const Type kind = Chance(30) ? Type::Text : Type::Int;
        Expr value = ExprOf(kind, depth - 1);
        return BetweenOf(value, ExprOf(kind, 0).Text, ExprOf(kind, 0).Text, Chance(30));
      }
      case 6: return two_valued_ ? Comparison(depth) : InList(depth);
      case 7: return Like();
      case 8:
      case 9:
        if (allow_subqueries_ && subquery_depth_ == 0 && !chain_ && !scopes_.empty() && Chance(60)) {
          return DeepChain();
        }
        if (allow_subqueries_ && subquery_depth_ < kSubqueryLevels) return Chance(50) ? Exists() : InSubquery();
        return Comparison(depth);
      case 10: return "(" + Condition(depth - 1) + " and " + Condition(depth - 1) + ")";
      case 11: return "(" + Condition(depth - 1) + " or " + Condition(depth - 1) + ")";
      case 12: return "not (" + Condition(depth - 1) + ")";
      case 13: return BigComparison(depth);
      case 14: return two_valued_ ? Comparison(depth) : IndexedOr();
      default: return Comparison(depth);
    }
  }

  // A LARGEINT column against a constant or a float bound near its ends.
  Sql BigComparison(int depth) {
    auto column = ColumnOf(Type::Big);
    if (!column) return Comparison(depth);
    static const char* const kOps[] = {" = ", " <> ", " < ", " <= ", " > ", " >= "};
    const char* bound = Chance(50) ? kBigBounds[Below(static_cast<int>(kBigBoundCount))]
                                   : kBigValues[Below(static_cast<int>(kBigValueCount))];
    return TwoValued("(" + column->Text + kOps[Below(6)] + Both(bound) + ")");
  }

  // BETWEEN, IN and comparisons of plain columns joined by OR, each branch
  // one an index can serve.
  Sql IndexedOr() {
    const int branches = Between(2, 3);
    Sql text = Both("(");
    for (int i = 0; i < branches; ++i) {
      text = text + (i > 0 ? " or " : "");
      auto column = ColumnOf(Chance(25) ? Type::Big : Type::Int);
      if (!column) column = ColumnOf(Type::Int);
      if (!column) {
        text = text + Comparison(0);
        continue;
      }
      const bool big = column->Kind == Type::Big;
      const auto bound = [&] {
        return big ? Both(kBigValues[Below(static_cast<int>(kBigValueCount))]) : Both(Signed(Between(-3, 12)));
      };
      switch (Below(3)) {
        case 0: text = text + BetweenOf(*column, bound(), bound(), Chance(20)); break;
        case 1: {
          Sql list = Both("");
          const int count = Between(1, 4);
          for (int k = 0; k < count; ++k) list = list + (k > 0 ? ", " : "") + bound();
          text = text + InListOf(column->Text, list, Chance(20));
          break;
        }
        default: {
          static const char* const kOps[] = {" = ", " < ", " <= ", " > ", " >= "};
          text = text + TwoValued("(" + column->Text + kOps[Below(5)] + bound() + ")");
        }
      }
    }
    return text + ")";
  }

  Sql BetweenOf(const Expr& value, const Sql& low, const Sql& high, bool negated) {
    Sql tested = value.Kind == Type::Text ? Collated(value.Text) : value.Text;
    Sql between = "(" + tested + (negated ? " not between " : " between ") + low + " and " + high + ")";
    // Departure: BETWEEN with any NULL of its three values is unknown,
    // even where one bound alone would decide.
    between.Theirs = "(case when (" + value.Text.Theirs + ") is null or (" + low.Theirs + ") is null or (" +
                     high.Theirs + ") is null then null else " + between.Theirs + " end)";
    return between;
  }

  // Departure: a comparison with a NULL operand is False, not unknown (NOT
  // of it is True); SQLite's unknown is read as False.
  static Sql TwoValued(const Sql& comparison) {
    return {comparison.Ours, "coalesce(" + comparison.Theirs + ", 0)"};
  }

  Sql Comparison(int depth) {
    static const char* const kOps[] = {" = ", " <> ", " < ", " <= ", " > ", " >= "};
    const char* op = kOps[Below(6)];
    if (Chance(25)) {
      Expr a = TextExpr(depth - 1);
      Expr b = TextExpr(depth - 1);
      return TwoValued("(" + Collated(a.Text) + op + b.Text + ")");
    }
    Expr a = NumberExpr(depth - 1);
    Expr b = Chance(50) ? NumberExpr(0) : NumberExpr(depth - 1);
    return TwoValued("(" + a.Text + op + b.Text + ")");
  }

  Sql InList(int depth) {
    const Type kind = Chance(30) ? Type::Text : Type::Int;
    Expr value = ExprOf(kind, depth - 1);
    const bool negated = Chance(35);
    Sql list = Both("");
    const int count = Between(1, 4);
    for (int i = 0; i < count; ++i) {
      list = list + (i > 0 ? ", " : "") + (kind == Type::Text ? TextLiteral() : Both(Signed(Between(-3, 12))));
    }
    return InListOf(kind == Type::Text ? Collated(value.Text) : value.Text, list, negated);
  }

  Sql InListOf(const Sql& tested, Sql list, bool negated) {
    // Departure: a NULL element of an IN list never matches, so NOT IN
    // holds beside it; SQLite is given the list without it.
    if (Chance(20)) list = list + Sql{", NULL", ""};
    return "(" + tested + (negated ? " not in (" : " in (") + list + "))";
  }

  // Patterns of literal characters and "%"; "_" only escaped.
  Sql Like() {
    Expr value = TextExpr(0);
    const bool escape = Chance(50);
    static const char* const kPieces[] = {"a", "b", "c", "电", "缆", "铜", "%", "%"};
    std::string pattern;
    const int pieces = Between(1, 4);
    bool wildcard_last = false;
    for (int i = 0; i < pieces; ++i) {
      if (escape && Chance(25)) {
        pattern += Chance(50) ? "!%" : "!_";
        wildcard_last = false;
        continue;
      }
      const std::string piece = kPieces[Below(8)];
      // Departure: "%" does not match the empty rest of a text unless it is
      // the pattern's last character ('ab' is not LIKE 'ab%%'); wildcards
      // never stand side by side.
      if (piece == "%" && wildcard_last) continue;
      pattern += piece;
      wildcard_last = piece == "%";
    }
    // Departure: "_" matches one byte of an 8-bit text, half of a Chinese
    // character; no pattern uses it as a wildcard.
    Sql like = Both(Chance(30) ? " not like '" : " like '") + pattern + "'";
    if (escape) like = like + " escape '!'";
    // Departure: a NULL text is matched as an empty one, and LIKE tells
    // case apart (case_sensitive_like is on).
    return "(" + Sql{value.Text.Ours, "coalesce(" + value.Text.Theirs + ", '')"} + like + ")";
  }

  // ---- Subqueries: one table, aliased, correlated now and then.

  struct Inner {
    Source From;
    Sql FromText;  // the table and its alias, or a derived table and its alias
    Sql Where;     // empty when none
  };

  // Set while a chain of subqueries is drawn whose innermost reads the
  // outermost query's row (see DeepChain), and its length.
  bool chain_ = false;
  int chain_levels_ = kSubqueryLevels;

  // A table subqueries leave alone (see Change), or nil.
  const TableDef* changed_table_ = nullptr;
  // Drawing UPDATE's SET: its subqueries read derived tables more often.
  bool prefer_derived_ = false;

  Inner OpenSubquery() {
    ++subquery_depth_;
    const TableDef* pick = &Tables[Below(static_cast<int>(Tables.size()))];
    // A subquery in UPDATE's SET over the table being changed sees the rows
    // changed before its own, in either engine, and the two change rows in
    // different orders: such subqueries read the other tables.
    while (pick == changed_table_) pick = &Tables[Below(static_cast<int>(Tables.size()))];
    const TableDef& table = *pick;
    Source source{"q" + std::to_string(subquery_depth_), &table};
    Inner inner{source, Both(table.Name + " " + source.Qualifier), Both("")};
    // Now and then a derived table whose WHERE holds a subquery over its
    // own table (a chain draws it more often): the enclosing rows are then
    // read through a copy of its rows.
    if (subquery_depth_ < kSubqueryLevels && Chance(chain_ ? 35 : prefer_derived_ ? 50 : 12)) {
      inner.FromText = DerivedFrom(table, source);
    }
    scopes_.push_back({source});
    const bool innermost = subquery_depth_ >= (chain_ ? chain_levels_ : kSubqueryLevels);
    // Correlated: an equality with a column of an enclosing query; the
    // innermost query of a chain reads the outermost row, the levels
    // between only the row right around them, if any.
    const bool correlated = chain_ ? innermost || Chance(40) : Chance(65);
    if (scopes_.size() > 1 && correlated) {
      const size_t around = scopes_.size() - 2;
      const size_t level = chain_ ? (innermost ? 0 : around)
                           : around > 0 && Chance(35) ? static_cast<size_t>(Below(static_cast<int>(around)))
                                                      : around;
      inner.Where = Correlation(source, level);
      // The innermost may read the row two levels up as well.
      if (chain_ && innermost && around > 0 && Chance(40)) {
        const Sql also = Correlation(source, static_cast<size_t>(1 + Below(static_cast<int>(around))));
        if (!also.Ours.empty()) inner.Where = inner.Where.Ours.empty() ? also : inner.Where + " and " + also;
      }
    }
    // A chain goes on down to the innermost level.
    if (chain_ && !innermost) {
      const Sql next = ChainLink();
      inner.Where = inner.Where.Ours.empty() ? next : inner.Where + " and " + next;
    }
    if (Chance(chain_ ? 30 : 50)) {
      Sql more = Condition(1);
      inner.Where = inner.Where.Ours.empty() ? more : inner.Where + " and " + more;
    }
    return inner;
  }

  // An equality or order of a column of the source with one of the
  // enclosing scope at `level`; empty when no column of a kind fits.
  Sql Correlation(const Source& source, size_t level) {
    const Type kind = Chance(25) ? Type::Text : Type::Int;
    const ColumnDef* mine = PickColumn(*source.Table, kind);
    const Scope& outer = scopes_[level];
    const Source& theirs = outer[Below(static_cast<int>(outer.size()))];
    const ColumnDef* other = PickColumn(*theirs.Table, kind);
    if (mine == nullptr || other == nullptr) return Both("");
    static const char* const kOps[] = {" = ", " = ", " = ", " < ", " >= "};
    return "(" + Both(source.Qualifier + "." + mine->Name) + kOps[Below(5)] +
           Both(theirs.Qualifier + "." + other->Name) + ")";
  }

  // (select * from <table> xN where <a subquery over xN's table>) <alias>:
  // the subquery sees only the derived table's own row.
  // Now and then its WHERE reads an enclosing query's row as well.
  Sql DerivedFrom(const TableDef& table, const Source& source) {
    const std::string own = "x" + std::to_string(subquery_depth_);
    const Source own_source{own, &table};
    Sql reach = Both("");
    if (!scopes_.empty() && Chance(prefer_derived_ ? 60 : 40)) {
      const size_t level = static_cast<size_t>(Below(static_cast<int>(scopes_.size())));
      scopes_.push_back({own_source});
      reach = Correlation(own_source, level);
      scopes_.pop_back();
    }
    std::vector<Scope> saved = std::move(scopes_);
    const bool saved_chain = std::exchange(chain_, false);
    scopes_ = {{own_source}};
    Sql where = Chance(50) ? Exists() : InSubquery();
    scopes_ = std::move(saved);
    chain_ = saved_chain;
    if (!reach.Ours.empty()) where = reach + " and " + where;
    return "(select * from " + Both(table.Name + " " + own) + " where " + where + ") " + source.Qualifier;
  }

  // One level of a chain: EXISTS, NOT EXISTS, IN or a scalar subquery
  // compared with a column of the query it stands in (so that the
  // comparison stays at that query's rows) or a constant.
  Sql ChainLink() {
    switch (Below(4)) {
      case 0: return Exists();
      case 1: return InSubquery();
      default: {
        static const char* const kOps[] = {" = ", " <> ", " < ", " >= "};
        const Sql other = Chance(75) ? ColumnOf(Type::Int).value_or(Expr{Both("1"), Type::Int}).Text
                                     : Both(Signed(Between(-1, 6)));
        return TwoValued("(" + other + kOps[Below(4)] + ScalarSubquery(Type::Int).Text + ")");
      }
    }
  }

  // Subqueries two or three deep, the innermost reading the outermost
  // query's row, the levels between now and then over a derived table.
  Sql DeepChain() {
    chain_levels_ = Chance(50) ? 2 : kSubqueryLevels;
    const bool saved = std::exchange(chain_, true);
    Sql link = ChainLink();
    chain_ = saved;
    return link;
  }

  // One table read by its scan, a chain in its WHERE or its select list:
  // the enclosing row is then the record the scan tests.
  Statement ChainSelect() {
    Statement statement;
    const TableDef& table = Tables[Below(static_cast<int>(Tables.size()))];
    scopes_.push_back({Source{"a", &table}});
    Sql items = Both("a.id as c1");
    Sql where = Both("");
    if (Chance(50)) {
      where = " where " + DeepChain();
    } else {
      chain_levels_ = Chance(50) ? 2 : kSubqueryLevels;
      chain_ = true;
      items = items + ", " + ScalarSubquery(Type::Int).Text + " as c2";
      chain_ = false;
    }
    scopes_.pop_back();
    statement.Text = "select " + items + Both(" from " + table.Name + " a") + where;
    return statement;
  }

  void CloseSubquery() {
    scopes_.pop_back();
    --subquery_depth_;
  }

  static Sql WhereOf(const Inner& inner) {
    return inner.Where.Ours.empty() ? Both("") : " where " + inner.Where;
  }

  // An aggregate, so that exactly one row answers.
  Expr ScalarSubquery(Type kind) {
    Inner inner = OpenSubquery();
    Expr result{Both(""), kind};
    const ColumnDef* column = PickColumn(*inner.From.Table, kind);
    const Sql from = " from " + inner.FromText;
    if (column == nullptr && kind != Type::Int) {
      // No column of the kind: a plain expression after all.
      CloseSubquery();
      return ExprOf(kind, 0);
    }
    if (column == nullptr || (kind == Type::Int && Chance(25))) {
      result = {"(select count(*)" + from + WhereOf(inner) + ")", Type::Int};
    } else {
      const std::string name = inner.From.Qualifier + "." + column->Name;
      // A LARGEINT sum would overflow: its extremes only.
      const char* fn = kind == Type::Text || kind == Type::Big ? (Chance(50) ? "min" : "max")
                       : Chance(30)                            ? "sum"
                       : Chance(50)         ? "min"
                                            : "max";
      Sql argument = kind == Type::Text ? Collated(Both(name)) : Both(name);
      result = {"(select " + Both(fn) + "(" + argument + ")" + from + WhereOf(inner) + ")", kind};
    }
    CloseSubquery();
    return result;
  }

  Sql Exists() {
    const bool negated = Chance(35);
    Inner inner = OpenSubquery();
    Sql text =
        Both(negated ? "not exists (select * from " : "exists (select * from ") + inner.FromText + WhereOf(inner) + ")";
    CloseSubquery();
    return text;
  }

  Sql InSubquery() {
    const Type kind = Chance(25) ? Type::Text : Type::Int;
    Expr value = ExprOf(kind, 0);
    const bool negated = Chance(40);
    Inner inner = OpenSubquery();
    const ColumnDef* column = PickColumn(*inner.From.Table, kind);
    Sql text = Both("");
    if (column == nullptr) {
      text = "(" + value.Text + " is null)";
    } else {
      const std::string name = inner.From.Qualifier + "." + column->Name;
      const Sql& from = inner.FromText;
      // Departure: IN over a subquery is two-valued and a NULL matches a
      // NULL row, so SQLite is asked whether a row is the value under IS.
      Sql where = inner.Where.Ours.empty() ? Both("") : inner.Where + " and ";
      text.Ours = "(" + value.Text.Ours + (negated ? " not in " : " in ") + "(select " + name + " from " + from.Ours +
                  WhereOf(inner).Ours + "))";
      text.Theirs = std::string(negated ? "not " : "") + "exists (select * from " + from.Theirs + " where " +
                    where.Theirs + name + " is " + value.Text.Theirs + ")";
    }
    CloseSubquery();
    return text;
  }

  // ---- Queries

  // A FROM list of one to three tables, or of three or four tied in
  // another order than listed; the scope is pushed.
  Sql FromClause() {
    if (Chance(12)) return ChainedFrom();
    Scope scope;
    const int count = Chance(45) ? 1 : Chance(80) ? 2 : 3;
    Sql text = Both(" from ");
    // Commas and JOIN are not mixed: which tables an ON may name after a
    // comma is read differently by different engines.
    const bool comma = Chance(25);
    for (int i = 0; i < count; ++i) {
      const TableDef& table = Tables[Below(static_cast<int>(Tables.size()))];
      const std::string alias = std::string(1, static_cast<char>('a' + i));
      // A lone table goes by its name half of the time; in joins every
      // table is aliased (a table twice needs it).
      Source source{count == 1 && Chance(50) ? table.Name : alias, &table};
      std::string reference = table.Name + (source.Qualifier == table.Name ? "" : " " + source.Qualifier);
      if (count == 1 && allow_subqueries_ && subquery_depth_ == 0 && Chance(12)) {
        // A derived table whose WHERE holds a subquery over its own table.
        source.Qualifier = "d";
        scopes_.push_back({Source{"x", &table}});
        Sql inner_where = Chance(50) ? Exists() : InSubquery();
        scopes_.pop_back();
        text = text + "(select * from " + table.Name + " x where " + inner_where + ") d";
        scope.push_back(source);
        continue;
      }
      if (i == 0) {
        text = text + reference;
        scope.push_back(source);
        continue;
      }
      if (comma) {
        text = text + ", " + reference;
        scope.push_back(source);
        continue;
      }
      static const char* const kJoins[] = {" join ", " inner join ", " left join ", " left outer join ",
                                           " right join ", " full join "};
      text = text + kJoins[Below(6)] + reference;
      scope.push_back(source);
      scopes_.push_back(scope);
      // ON: an equality of two of the joined tables' columns, more now and
      // then.
      Sql on = Chance(35) ? JoinRange(scope) : JoinEquality(scope);
      const bool saved = allow_subqueries_;
      allow_subqueries_ = false;
      // SQLite 3.40 loses the rows of a RIGHT JOIN whose left side is a join
      // with a constant-false ON; with three tables the ON stays a plain
      // equality.
      if (count == 2 && Chance(30)) on = on + (Chance(70) ? " and " : " or ") + Condition(1);
      allow_subqueries_ = saved;
      scopes_.pop_back();
      text = text + " on " + on;
    }
    scopes_.push_back(scope);
    return text;
  }

  // Tables listed in one order and tied by equalities in another (the comma
  // form, or CROSS JOIN): the planner chooses the order of the joins. The
  // ties wait in pending_ties_ for the WHERE.
  Sql ChainedFrom() {
    Scope scope;
    const int count = Between(3, 4);
    const bool cross = Chance(40);
    Sql text = Both(" from ");
    for (int i = 0; i < count; ++i) {
      const TableDef& table = Tables[Below(static_cast<int>(Tables.size()))];
      Source source{std::string(1, static_cast<char>('a' + i)), &table};
      text = text + (i == 0 ? "" : cross ? " cross join " : ", ") + table.Name + " " + source.Qualifier;
      scope.push_back(source);
    }
    std::vector<size_t> chain(scope.size());
    for (size_t i = 0; i < chain.size(); ++i) chain[i] = i;
    std::shuffle(chain.begin(), chain.end(), random_);
    pending_ties_ = Both("");
    for (size_t k = 1; k < chain.size(); ++k) {
      pending_ties_ = pending_ties_ + (k > 1 ? " and " : "") + Equality(scope[chain[k - 1]], scope[chain[k]]);
    }
    scopes_.push_back(scope);
    return text;
  }

  // The WHERE of a query over FROM's pending ties and the condition drawn.
  Sql WhereWith(const Sql& ties, const Sql& condition) {
    if (ties.Ours.empty()) return condition.Ours.empty() ? Both("") : " where " + condition;
    if (condition.Ours.empty()) return " where " + ties;
    return " where (" + condition + ") and " + ties;
  }

  Sql TakeTies() {
    Sql ties = pending_ties_;
    pending_ties_ = Both("");
    return ties;
  }

  // An ON that ties the newest table to an earlier one by a range or an
  // expression of the earlier one's row (b.k = a.k + 1, b.k between a.k
  // and a.n, b.k <= a.f, b.h >= a.g * 1e18): the joins that read a range
  // of an index per row.
  Sql JoinRange(const Scope& scope) {
    const Source& left = scope[Below(static_cast<int>(scope.size()) - 1)];
    const Source& right = scope.back();
    static const char* const kOps[] = {" = ", " < ", " <= ", " > ", " >= "};
    const auto column = [](const Source& source, const ColumnDef* def) { return Both(source.Qualifier + "." + def->Name); };
    if (const ColumnDef* big = PickColumn(*right.Table, Type::Big); big != nullptr && Chance(40)) {
      Sql bound = Both(kBigBounds[Below(static_cast<int>(kBigBoundCount))]);
      if (const ColumnDef* other = PickColumn(*left.Table, Type::Big); other != nullptr && Chance(50)) {
        bound = column(left, other);
      } else if (const ColumnDef* real = PickColumn(*left.Table, Type::Real); real != nullptr && Chance(60)) {
        // Quarters up to 10 times 1e18 reach past both ends.
        bound = "(" + column(left, real) + Both(Chance(50) ? " * 1e18)" : " + 9.2233720368547758e18)");
      }
      if (Chance(25)) return "(" + column(right, big) + " between " + bound + " and " + bound + ")";
      return "(" + column(right, big) + kOps[Below(5)] + bound + ")";
    }
    const ColumnDef* key = PickColumn(*right.Table, Type::Int);
    if (key == nullptr) key = &right.Table->Columns[0];
    const Sql mine = column(right, key);
    const ColumnDef* theirs = PickColumn(*left.Table, Chance(25) ? Type::Real : Type::Int);
    const Sql other = theirs != nullptr ? column(left, theirs) : column(left, &left.Table->Columns[0]);
    switch (Below(4)) {
      case 0: return "(" + mine + " = " + other + " + " + Both(std::to_string(Between(0, 2))) + ")";
      case 1: return "(" + mine + " between " + other + " and " + other + " + " + Both(std::to_string(Between(0, 3))) + ")";
      case 2: return "(" + mine + kOps[1 + Below(4)] + other + ")";
      default:
        return "(" + mine + kOps[1 + Below(4)] + other + " and " + mine + kOps[1 + Below(4)] + Both(Signed(Between(-2, 10))) + ")";
    }
  }

  Sql JoinEquality(const Scope& scope) {
    return Equality(scope[Below(static_cast<int>(scope.size()) - 1)], scope.back());
  }

  Sql Equality(const Source& left, const Source& right) {
    const Type kind = Chance(20) ? Type::Text : Type::Int;
    const ColumnDef* a = PickColumn(*left.Table, kind);
    const ColumnDef* b = PickColumn(*right.Table, kind);
    if (a == nullptr || b == nullptr) {
      a = &left.Table->Columns[0];
      b = &right.Table->Columns[0];
    }
    return "(" + Both(left.Qualifier + "." + a->Name) + " = " + Both(right.Qualifier + "." + b->Name) + ")";
  }

  // An output column: ours as written, SQLite's text ones ordered and
  // compared by the pinyin collation.
  static Sql Item(const Expr& expr, size_t number) {
    const std::string alias = " as c" + std::to_string(number);
    if (expr.Kind == Type::Text) return Collated(expr.Text) + alias;
    return expr.Text + alias;
  }

  Sql OrderBy(size_t columns, Shape& shape, bool required) {
    if (!required && !Chance(45)) return Both("");
    shape.Ordered = true;
    std::vector<size_t> numbers(columns);
    for (size_t i = 0; i < columns; ++i) numbers[i] = i;
    std::shuffle(numbers.begin(), numbers.end(), random_);
    numbers.resize(static_cast<size_t>(Between(1, static_cast<int>(columns))));
    Sql text = Both(" order by ");
    for (size_t i = 0; i < numbers.size(); ++i) {
      shape.Keys.push_back(numbers[i]);
      text = text + (i > 0 ? ", " : "") + std::to_string(numbers[i] + 1) + (Chance(40) ? " desc" : "");
    }
    return text;
  }

  // SELECT [DISTINCT] [TOP n] items FROM ... [WHERE] [ORDER BY]; the kinds
  // of its columns when `kinds` are given (a member of a set operation).
  Statement PlainSelect(const std::vector<Type>* kinds = nullptr, bool order = true) {
    Statement statement;
    Sql from = FromClause();
    const Sql ties = TakeTies();
    std::vector<Type> wanted;
    if (kinds != nullptr) {
      wanted = *kinds;
    } else {
      const int count = Between(1, 3);
      for (int i = 0; i < count; ++i) wanted.push_back(static_cast<Type>(Below(3)));
    }
    Sql items = Both("");
    for (size_t i = 0; i < wanted.size(); ++i) {
      Expr expr = Chance(50) ? ColumnOf(wanted[i]).value_or(ExprOf(wanted[i], 1)) : ExprOf(wanted[i], 2);
      items = items + (i > 0 ? ", " : "") + Item(expr, i + 1);
    }
    Sql where = WhereWith(ties, Chance(75) ? Condition(3) : Both(""));
    scopes_.pop_back();
    const bool distinct = Chance(20);
    const bool top = order && Chance(15);
    Sql head = Both(distinct ? "select distinct " : "select ");
    Sql tail = order ? OrderBy(wanted.size(), statement.Compare, top) : Both("");
    if (top) {
      // Departure: TOP n stands where SQLite has LIMIT n.
      const std::string n = std::to_string(Between(1, 5));
      head = head + Sql{"top " + n + " ", ""};
      tail = tail + Sql{"", " limit " + n};
      statement.Compare.Top = true;
    }
    statement.Text = head + items + from + where + tail;
    return statement;
  }

  Statement GroupedSelect() {
    Statement statement;
    Sql from = FromClause();
    const Sql ties = TakeTies();
    const Scope scope = scopes_.back();
    Sql items = Both("");
    Sql group = Both("");
    size_t columns = 0;
    const bool grouped = Chance(75);
    if (grouped) {
      const int count = Chance(70) ? 1 : 2;
      for (int i = 0; i < count; ++i) {
        const Source& source = scope[Below(static_cast<int>(scope.size()))];
        const ColumnDef& column = source.Table->Columns[Below(static_cast<int>(source.Table->Columns.size()))];
        const std::string name = source.Qualifier + "." + column.Name;
        // A column grouped twice is refused (20269).
        if (i > 0 && group.Ours == name) continue;
        group = group + (i > 0 ? ", " : "") + name;
        items = items + (columns > 0 ? ", " : "") + Item({Both(name), column.Kind}, columns + 1);
        ++columns;
      }
    }
    const int aggregates = Between(1, 3);
    for (int i = 0; i < aggregates; ++i) {
      items = items + (columns > 0 ? ", " : "") + Aggregate() + " as c" + std::to_string(columns + 1);
      ++columns;
    }
    Sql where = WhereWith(ties, Chance(50) ? Condition(2) : Both(""));
    Sql tail = Both("");
    if (grouped) {
      tail = " group by " + group;
      if (Chance(35)) {
        static const char* const kOps[] = {" > ", " >= ", " < ", " = ", " <> "};
        tail = tail + " having " + Aggregate(true) + kOps[Below(5)] + std::to_string(Between(0, 6));
      }
    }
    scopes_.pop_back();
    statement.Text = "select " + items + from + where + tail + OrderBy(columns, statement.Compare, false);
    return statement;
  }

  // An aggregate of the current scope; numeric only when `numeric`.
  Sql Aggregate(bool numeric = false) {
    const bool saved = allow_subqueries_;
    allow_subqueries_ = Chance(10);
    Sql text = Both("count(*)");
    switch (Below(7)) {
      case 0: break;
      case 1: text = "count(" + ExprOf(static_cast<Type>(Below(3)), 0).Text + ")"; break;
      case 2:
        if (auto column = ColumnOf(static_cast<Type>(Below(3)))) text = "count(distinct " + column->Text + ")";
        break;
      case 3: text = "sum(" + NumberExpr(1).Text + ")"; break;
      case 4: text = "avg(" + NumberExpr(1).Text + ")"; break;
      default: {
        const Type kind = numeric ? Type::Int : static_cast<Type>(Below(3));
        Expr value = ExprOf(kind, 1);
        text = Both(Chance(50) ? "min(" : "max(") + (kind == Type::Text ? Collated(value.Text) : value.Text) + ")";
      }
    }
    allow_subqueries_ = saved;
    return text;
  }

  Statement SetSelect() {
    std::vector<Type> kinds;
    const int count = Between(1, 2);
    for (int i = 0; i < count; ++i) kinds.push_back(static_cast<Type>(Below(3)));
    static const char* const kOps[] = {" union ", " union all ", " except ", " intersect "};
    Statement statement;
    Sql first = PlainSelect(&kinds, false).Text;
    const char* op = kOps[Below(4)];
    Sql second = PlainSelect(&kinds, false).Text;
    statement.Text = first + op + second;
    if (Chance(35)) {
      const char* op2 = kOps[Below(4)];
      Sql third = PlainSelect(&kinds, false).Text;
      if (std::string(op2) == " intersect ") {
        // Departure: INTERSECT binds tighter than UNION and EXCEPT; SQLite
        // reads a compound left to right.
        statement.Text = {statement.Text.Ours + op2 + third.Ours,
                          first.Theirs + op + "select * from (" + second.Theirs + op2 + third.Theirs + ")"};
      } else {
        statement.Text = statement.Text + op2 + third;
      }
    }
    Sql order = OrderBy(kinds.size(), statement.Compare, false);
    if (!order.Ours.empty()) {
      // Departure: an ORDER BY after the last SELECT of a set operation
      // orders that SELECT alone; the whole is ordered in parentheses.
      statement.Text = {"(" + statement.Text.Ours + ")", statement.Text.Theirs};
    }
    statement.Text = statement.Text + order;
    return statement;
  }

  // UPDATE or DELETE of one table, its rows read back afterwards; now and
  // then an INSERT, so that deleting does not empty the tables for good.
  Statement Change() {
    Statement statement;
    statement.Change = true;
    const TableDef& table = Tables[Below(static_cast<int>(Tables.size()))];
    statement.ChangedTable = table.Name;
    scopes_.push_back({Source{table.Name, &table}});
    const int pick = Below(10);
    if (pick < 2) {
      statement.Text = "insert into " + Both(table.Name) + " values " + RowValues(table);
    } else if (pick < 4) {
      statement.Text = Both("delete from " + table.Name) + (Chance(85) ? ChangeWhere(table) : Both(""));
    } else {
      changed_table_ = &table;
      Sql sets = Both("");
      int count = 0;
      for (size_t i = 1; i < table.Columns.size(); ++i) {
        if (!Chance(50) && !(count == 0 && i + 1 == table.Columns.size())) continue;
        const ColumnDef& column = table.Columns[i];
        // Arithmetic that repeats from statement to statement could grow
        // past the integer range: sums and constants only.
        Expr value = column.Kind == Type::Int && Chance(50)
                         ? Expr{"(" + Both(table.Name + "." + column.Name) + " + " + Signed(Between(-2, 3)) + ")",
                                Type::Int}
                     : column.Kind == Type::Text ? Expr{Chance(50) ? TextLiteral() : Value(Type::Text), Type::Text}
                                                 : Expr{Value(column.Kind), column.Kind};
        if (column.Kind != Type::Text && Chance(25) && subquery_depth_ < kSubqueryLevels) {
          prefer_derived_ = true;
          Expr sub = ScalarSubquery(column.Kind);
          prefer_derived_ = false;
          value = {"coalesce(" + sub.Text + ", 0)", column.Kind};
        }
        sets = sets + (count > 0 ? ", " : "") + column.Name + " = " + value.Text;
        ++count;
      }
      changed_table_ = nullptr;
      statement.Text = Both("update " + table.Name + " set ") + sets + (Chance(80) ? ChangeWhere(table) : Both(""));
    }
    scopes_.pop_back();
    return statement;
  }

  // SQLite decides an UPDATE's WHERE row by row and its subqueries see the
  // rows it has changed already; ours decides on the table as it was, as
  // SQL has it. SQLite is handed the rows first.
  Sql ChangeWhere(const TableDef& table) {
    Sql condition = Condition(2);
    return {" where " + condition.Ours,
            " where rowid in (select rowid from " + table.Name + " where " + condition.Theirs + ")"};
  }

  Statement Next() {
    scopes_.clear();
    subquery_depth_ = 0;
    allow_subqueries_ = true;
    const int pick = Below(100);
    if (pick < 6) return ChainSelect();
    if (pick < 45) return PlainSelect();
    if (pick < 65) return GroupedSelect();
    if (pick < 82) return SetSelect();
    return Change();
  }

 private:
  std::mt19937_64 random_;
};

// ---------------------------------------------------------------------------
// The three databases.

int PinyinCollation(void*, int length_a, const void* a, int length_b, const void* b) {
  const std::string left = platform::Utf8ToEngine(std::string_view(static_cast<const char*>(a), length_a));
  const std::string right = platform::Utf8ToEngine(std::string_view(static_cast<const char*>(b), length_b));
  const int order = platform::CompareText(left, right, platform::CaseSensitivity::Sensitive);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

class SqliteSide {
 public:
  SqliteSide() {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
    sqlite3_create_collation(db_, "pinyin", SQLITE_UTF8, nullptr, PinyinCollation);
    // Departure: LIKE tells case apart.
    Run("pragma case_sensitive_like = on", false);
  }
  ~SqliteSide() { sqlite3_close(db_); }
  SqliteSide(const SqliteSide&) = delete;
  SqliteSide& operator=(const SqliteSide&) = delete;

  Answer Run(const std::string& text, bool change) {
    Answer answer;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, text.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      answer.Ok = false;
      answer.Error = sqlite3_errmsg(db_);
      return answer;
    }
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
      std::vector<std::string>& row = answer.Rows.emplace_back();
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        switch (sqlite3_column_type(statement, i)) {
          case SQLITE_NULL: row.push_back("NULL"); break;
          case SQLITE_INTEGER:
            row.push_back(NumberText(static_cast<double>(sqlite3_column_int64(statement, i))));
            break;
          case SQLITE_FLOAT: row.push_back(NumberText(sqlite3_column_double(statement, i))); break;
          default: {
            const std::string value = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            // Departure: an empty text is NULL.
            row.push_back(value.empty() ? "NULL" : "'" + value + "'");
          }
        }
      }
    }
    if (step != SQLITE_DONE) {
      answer.Ok = false;
      answer.Error = sqlite3_errmsg(db_);
    }
    sqlite3_finalize(statement);
    if (change) answer.Changed = sqlite3_changes(db_);
    return answer;
  }

 private:
  sqlite3* db_ = nullptr;
};

class OurSide {
 public:
  OurSide(const std::string& name, const std::filesystem::path& file, bool rerun_reads) : rerun_reads_(rerun_reads) {
    std::filesystem::remove(file);
    database_.SetDatabaseName(name);
    database_.SetDatabaseFileName(file.string());
    database_.SetSilentMode(true);
    database_.CreateDatabase();
    database_.Open();
    query_.SetDatabaseName(name);
  }
  ~OurSide() {
    query_.Close();
    database_.Close();
  }

  Answer Run(const std::string& text, bool change, bool rows) {
    Answer answer;
    try {
      query_.Close();
      query_.SQL().SetText(text);
      if (!rows) {
        query_.ExecSQL();
        if (change) answer.Changed = query_.RowsAffected();
        return answer;
      }
      answer.Rows = ReadRows();
      // Run again as prepared, with its kept parse and plan: the same rows.
      if (rerun_reads_ && ReadRows() != answer.Rows) {
        answer.Ok = false;
        answer.Error = "a second run of the prepared query answered otherwise";
      }
      query_.Close();
    } catch (const EABSException& error) {
      answer.Ok = false;
      answer.Error = error.what();
    } catch (const std::exception& error) {
      answer.Ok = false;
      answer.Error = std::string("exception: ") + error.what();
    }
    return answer;
  }

 private:
  // Opens the query and reads its rows as texts.
  std::vector<std::vector<std::string>> ReadRows() {
    query_.Close();
    query_.Open();
    std::vector<std::vector<std::string>> rows;
    for (query_.MoveFirst(); !query_.Eof(); query_.MoveNext()) {
      std::vector<std::string>& row = rows.emplace_back();
      for (int32_t i = 0; i < query_.FieldCount(); ++i) {
        const platform::Field& field = query_.Fields(i);
        if (field.IsNull()) {
          row.push_back("NULL");
          continue;
        }
        switch (field.DataType()) {
          case platform::ftSmallint:
          case platform::ftInteger:
          case platform::ftWord:
          case platform::ftAutoInc:
          case platform::ftLargeint: row.push_back(NumberText(static_cast<double>(field.AsLargeInt()))); break;
          case platform::ftFloat:
          case platform::ftCurrency:
          case platform::ftBCD: row.push_back(NumberText(field.AsFloat())); break;
          default: row.push_back("'" + field.AsString() + "'");
        }
      }
    }
    query_.Close();
    return rows;
  }

  TABSDatabase database_;
  TABSQuery query_;
  bool rerun_reads_ = false;
};

// ---------------------------------------------------------------------------
// Comparing.

std::vector<std::string> Lines(const Answer& answer, const Shape& shape, bool keys_only) {
  std::vector<std::string> lines;
  for (const auto& row : answer.Rows) {
    if (!keys_only) {
      lines.push_back(RowText(row));
      continue;
    }
    std::vector<std::string> keys;
    for (size_t key : shape.Keys) keys.push_back(key < row.size() ? row[key] : "?");
    lines.push_back(RowText(keys));
  }
  return lines;
}

// Equal answers: the same rows (in any order, as SQL leaves it open), the
// ORDER BY columns in the same sequence, and for TOP only those (ties may
// let other rows in).
bool SameAnswer(const Answer& a, const Answer& b, const Shape& shape) {
  if (a.Ok != b.Ok) return false;
  if (!a.Ok) return true;
  if (a.Changed != b.Changed) return false;
  if (shape.Ordered && Lines(a, shape, true) != Lines(b, shape, true)) return false;
  if (shape.Top) return a.Rows.size() == b.Rows.size();
  std::vector<std::string> left = Lines(a, shape, false);
  std::vector<std::string> right = Lines(b, shape, false);
  std::sort(left.begin(), left.end());
  std::sort(right.begin(), right.end());
  return left == right;
}

bool IsIndex(const Sql& text) { return text.Ours.find(" index ") != std::string::npos; }

std::filesystem::path ScratchFolder() {
  std::error_code error;
  const std::filesystem::path memory = "/dev/shm";
  if (std::filesystem::is_directory(memory, error) && access(memory.c_str(), W_OK) == 0) return memory;
  return std::filesystem::temp_directory_path();
}

RunSummary Run(const RunOptions& options) {
  RegisterSQLLayer();
  TABSEngineRuntime runtime;
  std::filesystem::create_directories(options.Folder);
  RunSummary summary;
  Generator generator(options.Seed);
  std::vector<Sql> history;  // the changes since the schema was made

  while (summary.Statements < options.Statements) {
    generator.NewSchema();
    history.clear();
    auto indexed = std::make_unique<OurSide>("DIFF_IX", options.Folder / "indexed.db", options.RerunReads);
    auto plain = std::make_unique<OurSide>("DIFF_NX", options.Folder / "plain.db", options.RerunReads);
    auto sqlite = std::make_unique<SqliteSide>();
    bool broken = false;
    for (const Sql& text : generator.Setup) {
      Answer a = indexed->Run(text.Ours, false, false);
      Answer b = IsIndex(text) ? Answer{} : plain->Run(text.Ours, false, false);
      Answer c = IsIndex(text) ? Answer{} : sqlite->Run(text.Theirs, false);
      if (!a.Ok || !b.Ok || !c.Ok) {
        throw std::runtime_error("setup failed: " + text.Ours + "\n" + a.Error + b.Error + c.Error);
      }
    }
    const int64_t per_schema = 40;
    for (int64_t i = 0; i < per_schema && summary.Statements < options.Statements && !broken; ++i) {
      Statement statement = generator.Next();
      ++summary.Statements;
      Answer ours = indexed->Run(statement.Text.Ours, statement.Change, !statement.Change);
      Answer bare = plain->Run(statement.Text.Ours, statement.Change, !statement.Change);
      Answer theirs = sqlite->Run(statement.Text.Theirs, statement.Change);
      Shape shape = statement.Compare;
      std::string read_back;
      if (statement.Change) {
        read_back = "select * from " + statement.ChangedTable;
        Shape rows;
        Answer ours_rows = indexed->Run(read_back, false, true);
        Answer bare_rows = plain->Run(read_back, false, true);
        Answer theirs_rows = sqlite->Run(read_back, false);
        // The count and the rows afterwards both count.
        auto merge = [](Answer& answer, const Answer& rows_after) {
          if (!answer.Ok) return;
          answer.Ok = rows_after.Ok;
          answer.Error = rows_after.Error;
          answer.Rows = rows_after.Rows;
        };
        merge(ours, ours_rows);
        merge(bare, bare_rows);
        merge(theirs, theirs_rows);
        shape = rows;
      }
      if (!ours.Ok && !theirs.Ok && !bare.Ok) {
        ++summary.BothRefused;
        continue;
      }
      const bool same = SameAnswer(ours, bare, shape) && SameAnswer(ours, theirs, shape);
      if (same) {
        if (statement.Change) history.push_back(statement.Text);
        continue;
      }
      ++summary.Mismatches;
      broken = true;
      if (summary.Mismatches > options.Reports) continue;
      std::ostringstream report;
      report << "-- sqldiff seed " << options.Seed << ", statement " << summary.Statements
             << ": the answers differ. The script runs in our dialect (probe sql run <file> --create -f <script>).\n";
      for (const Sql& text : generator.Setup) report << text.Ours << ";\n";
      for (const Sql& text : history) report << text.Ours << ";\n";
      report << statement.Text.Ours << (statement.Change ? ";\n" + read_back : "") << "\n";
      report << "-- SQLite's text: " << statement.Text.Theirs << "\n";
      report << "-- ours, with indexes:\n" << AnswerText(ours);
      report << "-- ours, without indexes:\n" << AnswerText(bare);
      report << "-- SQLite:\n" << AnswerText(theirs) << "\n";
      summary.Reports += report.str();
    }
  }
  return summary;
}

}  // namespace roz::sqldiff
