// Probe area "ao": one-table query plans built in code.
//
//   ao select <db-file> <table> [--alias <alias>] [--where <condition>]
//             [--item <value expression> [--as <alias>]]... [--distinct]
//             [--order <name>[:desc]]... [--filter <condition>]
//             [--top <n>[,<m>]] [--live]
//   ao names <name>[:hidden]...
//
// <db-file> is a database file, or :memory: for the shared "MEMORY".
#include <cctype>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/local/local_session.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/sql_expression_services.h"
#include "engine/sql/lexer/lexer.h"
#include "engine/sql/operators/projection_operator.h"
#include "engine/sql/operators/table_operator.h"
#include "engine/sql/operators/top_operator.h"
#include "tests/probe/probe.h"
#include "tests/probe/sql_value.h"

namespace probe {
namespace {

using roz::TABSAO;
using roz::TABSSelectListItem;

// Builds a query plan for one table directly, without parsing a SELECT statement, runs it and
// prints the plan, a header, the rows and the number of temporary tables left. ParseSelect turns
// the arguments into a SelectArgs; RunSelect starts from a table operator and wraps it as the
// options ask, projection and filter first, then the sort order, then the row window. An operator
// takes over the one it wraps, so the last one stands for the whole plan. The names command runs
// no query and shows the column names after BuildFieldNames.
struct ItemArg {
  std::string Text;
  std::string Alias;
};

struct SelectArgs {
  std::string File;
  std::string Table;
  std::string Alias;
  std::string Where;
  std::vector<ItemArg> Items;
  bool Distinct = false;
  std::vector<std::string> Order;
  std::string Filter;
  std::optional<std::pair<int64_t, int64_t>> Top;  // n, m
  bool Live = false;
};

SelectArgs ParseSelect(const Args& args) {
  if (args.size() < 2) throw UsageError();
  SelectArgs parsed;
  parsed.File = args[0];
  parsed.Table = args[1];
  // Moves i on to the operand, so the loop does not read it as an option; an option at the end
  // without its operand is a usage error.
  const auto value = [&](size_t& i) -> const std::string& {
    if (i + 1 >= args.size()) throw UsageError();
    return args[++i];
  };
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--alias") {
      parsed.Alias = value(i);
    } else if (option == "--where") {
      parsed.Where = value(i);
    } else if (option == "--item") {
      parsed.Items.push_back({value(i), ""});
    } else if (option == "--as") {
      // --as names the item before it, so it needs one.
      if (parsed.Items.empty()) throw UsageError();
      parsed.Items.back().Alias = value(i);
    } else if (option == "--distinct") {
      parsed.Distinct = true;
    } else if (option == "--order") {
      parsed.Order.push_back(value(i));
    } else if (option == "--filter") {
      parsed.Filter = value(i);
    } else if (option == "--top") {
      const std::string& text = value(i);
      const size_t comma = text.find(',');
      // "10,5" gives n = 10 and m = 5; without a comma substr takes the whole text and m becomes
      // -1.
      const int64_t n = ParseInteger(text.substr(0, comma));
      const int64_t m = comma == std::string::npos ? -1 : ParseInteger(text.substr(comma + 1));
      parsed.Top = std::make_pair(n, m);
    } else if (option == "--live") {
      parsed.Live = true;
    } else {
      throw UsageError();
    }
  }
  return parsed;
}

// Bytes from 0x80 up pass as letters, so names in Chinese or another non-ASCII script count as
// identifiers; a name with a leading digit does not.
bool IsIdentifier(const std::string& text) {
  if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0])) != 0) return false;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_' && static_cast<unsigned char>(c) < 0x80) {
      return false;
    }
  }
  return true;
}

// A plain column reference ("*", "q.*", "name", "q.name"), or an
// expression item parsed as a value expression.
TABSSelectListItem MakeItem(const ItemArg& arg, bool& computed) {
  TABSSelectListItem item;
  item.Alias = EngineArg(arg.Alias);
  const std::string text = EngineArg(arg.Text);
  // Splits at the first dot. "q.a.b" leaves the tail "a.b" and "1.5" the head "1", neither an
  // identifier, so both go to the expression parser below.
  const size_t dot = text.find('.');
  const std::string head = dot == std::string::npos ? text : text.substr(0, dot);
  const std::string tail = dot == std::string::npos ? std::string() : text.substr(dot + 1);
  computed = false;
  if (text == "*") {
    item.AllFields = true;
  } else if (dot != std::string::npos && tail == "*" && IsIdentifier(head)) {
    item.TableName = head;
    item.AllFields = true;
  } else if (dot == std::string::npos && IsIdentifier(text)) {
    item.FieldName = text;
  } else if (dot != std::string::npos && IsIdentifier(head) && IsIdentifier(tail)) {
    item.TableName = head;
    item.FieldName = tail;
  } else {
    auto expression = std::make_unique<roz::TABSExpression>();
    if (!expression->ParseValueExpression(text)) throw UsageError();
    item.IsExpression = true;
    item.Expression = std::move(expression);
    computed = true;
  }
  return item;
}

// The lexer has to be moved to its first command before the expression can read from it; a text
// without one is a usage error. The caller owns the result.
std::unique_ptr<roz::TABSExpression> ParseCondition(const std::string& text) {
  auto expression = std::make_unique<roz::TABSExpression>();
  roz::TABSLexer lexer(EngineArg(text), nullptr);
  if (!lexer.GetNextCommand()) throw UsageError();
  expression->ParseBooleanCondition(nullptr, lexer);
  return expression;
}

size_t TempTableCount() {
  roz::TABSLocalSession session;
  session.DatabaseName = std::string(roz::TABSTable::kTemporaryDatabaseName);
  session.SetConnected(true);
  std::vector<std::string> list;
  session.GetTablesList(list);
  return list.size();
}

std::string KindOf(const TABSAO& op) {
  if (op.IsTable) return "table";
  if (dynamic_cast<const roz::TABSAOSQLTopRowCount*>(&op) != nullptr) return "top";
  return "project";
}

int RunSelect(const SelectArgs& args) {
  // Declared outside the block below, so it outlives the operators that are given a raw pointer to
  // it. It stays null for :memory:, where the table is found through the name MEMORY alone.
  std::unique_ptr<roz::TABSDatabase> database;
  std::string database_name = "MEMORY";
  if (args.File != ":memory:") {
    database = std::make_unique<roz::TABSDatabase>();
    database_name = "PROBE_AO";
    database->SetDatabaseName(database_name);
    database->SetDatabaseFileName(args.File);
    database->Open();
  }
  {
    // This block ends the plan and its tables before the temporary tables are counted, so the
    // count shows what the query left behind.
    auto table = std::make_unique<roz::TABSTable>();
    table->SetDatabaseName(database_name);
    table->SetTableName(args.Table);
    std::unique_ptr<TABSAO> top = std::make_unique<roz::TABSAOTable>(
        EngineArg(args.Table), EngineArg(args.Alias), database.get(), std::move(table));
    // --where goes to the table operator itself, --filter further down to the projection above it.
    if (!args.Where.empty()) top->AddCondition(ParseCondition(args.Where));

    std::vector<TABSSelectListItem> items;
    bool any_computed = false;
    for (const ItemArg& arg : args.Items) {
      bool computed = false;
      items.push_back(MakeItem(arg, computed));
      any_computed = any_computed || computed;
    }
    if (any_computed || !args.Filter.empty()) {
      top = std::make_unique<roz::TABSAOTableExpr>(std::move(top));
      if (!args.Filter.empty()) top->AddCondition(ParseCondition(args.Filter));
    }
    // Plain items are copied before anything takes an expression over; a
    // copy carries names only.
    const std::vector<TABSSelectListItem> plain_items(items.begin(), items.end());
    if (args.Distinct && top->IsTable) {
      // DISTINCT is carried only by an operator that copies its rows.
      std::vector<TABSSelectListItem> without = plain_items;
      top->SetResultFields(without, false);
      top = std::make_unique<roz::TABSAOTableExpr>(std::move(top));
      std::vector<TABSSelectListItem> with = plain_items;
      top->SetResultFields(with, true);
    } else {
      // A computed item has already put a projection on top, so items with an expression arrive
      // here whole and not as name-only copies.
      top->SetResultFields(items, args.Distinct);
    }
    if (!args.Order.empty()) {
      std::string fields;
      std::string descending;
      for (const std::string& order : args.Order) {
        const size_t colon = order.rfind(':');
        const bool desc = colon != std::string::npos && order.substr(colon + 1) == "desc";
        const std::string name = EngineArg(desc ? order.substr(0, colon) : order);
        std::vector<int32_t> found;
        const size_t dot = name.find('.');
        const std::string qualifier = dot == std::string::npos ? std::string() : name.substr(0, dot);
        const std::string field = dot == std::string::npos ? name : name.substr(dot + 1);
        if (top->FindFields(field, qualifier, {.Unhide = true}, &found) == 0 || found.empty()) {
          throw roz::EABSException(10305, "Cannot find field %s", {name});
        }
        // The first match wins when a name fits several columns. The resolved names are joined
        // with semicolons: if a and b resolve to themselves, "--order a:desc --order b" gives
        // fields "a;b" and descending "a".
        const std::string resolved = top->GetFieldName(found.front(), true);
        fields += (fields.empty() ? "" : ";") + resolved;
        if (desc) descending += (descending.empty() ? "" : ";") + resolved;
      }
      top->SetSortSpecification(fields, descending, "");
    }
    if (args.Top.has_value()) {
      top = std::make_unique<roz::TABSAOSQLTopRowCount>(std::move(top));
      // The pair holds (n, m) but the call takes m first: --top 10,5 passes 5, 10 and --top 10
      // passes -1, 10.
      top->SetRowWindow(args.Top->second, args.Top->first);
    }
    // Without --live a plan that is still a bare table gets a projection, so the rows come from a
    // copy; with it they are read from the table itself.
    if (!args.Live && top->IsTable) {
      top = std::make_unique<roz::TABSAOTableExpr>(std::move(top));
      std::vector<TABSSelectListItem> copy = plain_items;
      top->SetResultFields(copy, false);
    }

    std::string plan = "plan";
    // Runs from the outermost operator inwards: --distinct with --top 5 prints "plan top project
    // table".
    for (const TABSAO* op = top.get(); op != nullptr; op = op->Left.get()) plan += " " + KindOf(*op);

    top->OpenTables();
    // Tables are opened before they are locked. UnlockTables runs on failure too, so that locks
    // already taken do not stay behind when the error goes out.
    if (!top->LockTables()) {
      top->UnlockTables();
      throw roz::EABSException(30710, "Cannot lock the tables of the query");
    }
    top->Execute(true, {});
    top->UnlockTables();

    std::cout << plan << '\n';
    // An explicit projection fixes the columns and their order; without one, the visible columns
    // are printed in their own order.
    std::vector<int32_t> columns = top->Projection;
    if (columns.empty()) {
      for (int32_t i = 0; i < top->ColumnCount(); ++i) {
        if (!top->Columns[static_cast<size_t>(i)].Hidden) columns.push_back(i);
      }
    }
    std::string header;
    for (const int32_t column : columns) {
      const roz::TABSFieldLink& link = top->Columns[static_cast<size_t>(column)];
      roz::TABSAdvancedType type = link.FieldType;
      int32_t size = link.Size;
      // For an operator above a table, type and size come from the field definition of its open
      // result where there is one, and from the link otherwise.
      if (!top->IsTable && link.Dataset != nullptr && link.Dataset->Cursor() != nullptr) {
        const roz::TABSFieldDef& field = link.Dataset->Cursor()->TableFieldDefs.GetItem(link.FieldNo);
        type = field.AdvancedFieldType;
        size = field.FieldSize;
      }
      if (!header.empty()) header += '\t';
      header += EngineText(link.DisplayName.empty() ? link.Name : link.DisplayName) + ":" + SqlTypeText(type, size);
    }
    std::cout << header << '\n';
    int64_t rows = 0;
    roz::TABSVariant value;
    for (top->ResultFirst(); !top->ResultEof(); top->ResultNext()) {
      std::string line;
      for (size_t i = 0; i < columns.size(); ++i) {
        top->GetFieldValue(value, columns[i], false);
        if (i > 0) line += '\t';
        line += FormatSqlValue(value);
      }
      std::cout << line << '\n';
      ++rows;
    }
    std::cout << "rows " << rows << '\n';
  }
  std::cout << "temp " << TempTableCount() << '\n';
  return 0;
}

const ProbeCommand kSelect(
    "ao", "select",
    "<db-file> <table> [--alias <alias>] [--where <condition>] [--item <value expression> [--as <alias>]]... "
    "[--distinct] [--order <name>[:desc]]... [--filter <condition>] [--top <n>[,<m>]] [--live]",
    [](const Args& args) -> int {
      const SelectArgs parsed = ParseSelect(args);
      // Both come before RunSelect, which parses expressions and opens tables. The runtime is
      // local here, so it also outlives the database and the plan.
      roz::RegisterSQLExpressions();
      const roz::TABSEngineRuntime runtime;
      return RunSelect(parsed);
    });

// A bare operator over named columns.
class BareOperator : public TABSAO {
 public:
  BareOperator() : TABSAO(nullptr, nullptr, "", "") { Materialized = false; }
};

const ProbeCommand kNames("ao", "names", "<name>[:hidden]...", [](const Args& args) -> int {
  if (args.empty()) throw UsageError();
  BareOperator op;
  for (const std::string& arg : args) {
    roz::TABSFieldLink link;
    const size_t colon = arg.rfind(':');
    link.Hidden = colon != std::string::npos && arg.substr(colon + 1) == "hidden";
    link.Name = EngineArg(link.Hidden ? arg.substr(0, colon) : arg);
    op.Columns.push_back(std::move(link));
  }
  // Runs once, after the last column is added, so it sees all the names together; hidden columns
  // are printed with the others.
  op.BuildFieldNames();
  std::string line;
  for (const roz::TABSFieldLink& link : op.Columns) line += (line.empty() ? "" : "\t") + EngineText(link.Name);
  std::cout << line << '\n';
  return 0;
});

}  // namespace
}  // namespace probe
