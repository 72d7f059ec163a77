// probe expr op: an operator code's name and its swapped and negated
// comparisons.
// probe expr parse / eval: a text parsed with no owner and no cursor, its
// tree printed on one line or its value.
// probe expr filter / scan / locate: real expressions through the local
// cursor and the scan planner.
// probe expr fields: field and ROWNUM nodes evaluated over a stored table,
// one node per item for the whole walk, each bound once to the cursor
// (and, with --buffer, fed a copy of every record). Values print typed by
// the node's declared type: MEMO texts whole, BLOB and GRAPHIC as hex.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cursor/scan_condition.h"
#include "engine/core/values/data_types.h"
#include "engine/core/values/variant.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/operator_codes.h"
#include "engine/sql/expressions/sql_expression_services.h"
#include "engine/sql/expressions/tree_printer.h"
#include "engine/sql/lexer/lexer.h"
#include "engine/sql/expressions/system_node.h"
#include "platform/os/errors.h"
#include "platform/text/case_mapping.h"
#include "tests/probe/probe.h"
#include "tests/probe/probe_cursor.h"
#include "tests/probe/typed_value.h"

namespace probe {
namespace {

const ProbeCommand kOp("expr", "op", "<code 0-255>", [](const Args& args) -> int {
  if (args.size() != 1) throw UsageError();
  const int64_t code = ParseInteger(args[0]);
  // The range is checked before the narrowing below; otherwise 256 would wrap to 0 and print the
  // answer for another code.
  if (code < 0 || code > 255) throw UsageError();
  const auto op = static_cast<uint8_t>(code);
  // A result of 0 stands for no swapped operator and prints as "-". The other results go through
  // std::to_string or a cast to int so that they print as digits, not as a character.
  const uint8_t swapped = roz::SwapComparisonOperator(op);
  std::cout << "name=" << roz::GetOperatorName(op)
            << " swap=" << (swapped == 0 ? std::string("-") : std::to_string(swapped))
            << " negate=" << static_cast<int>(roz::NegateComparisonOperator(op)) << '\n';
  return 0;
});

// The node's value under its declared type.
std::string FormatNodeValue(roz::TABSExprNode& node) {
  roz::TABSVariant& value = node.GetValue();
  const roz::TABSBaseType type = roz::AdvancedTypeToBaseType(node.GetDataType());
  // Null is answered first, so the code below reads only real values. The base type still shows in
  // the output.
  if (value.IsNull()) return "NULL:" + std::string(roz::BaseTypeName(type));
  // Memo types are read out as a string and put into a local variant under the same base type,
  // which is then formatted in place of the node's own value.
  if (type == roz::btMemo || type == roz::btWideMemo) {
    roz::TABSVariant memo;
    if (type == roz::btMemo) {
      const std::string text = value.GetAsString();
      memo.SetBuffer(text.data(), static_cast<int32_t>(text.size()), type, roz::CopyMode::Copy);
    } else {
      const std::u16string text = value.GetAsWideString();
      // The size is in bytes, and a char16_t takes two: a text of 5 units is passed as 10.
      memo.SetBuffer(text.data(), static_cast<int32_t>(text.size() * 2), type, roz::CopyMode::Copy);
    }
    return FormatTypedValue(memo);
  }
  return FormatTypedValue(value);
}

const ProbeCommand kFields("expr", "fields", "<file> <table> [--buffer] <item>...", [](const Args& args) -> int {
  if (args.size() < 3) throw UsageError();
  size_t first_item = 2;
  const bool feed_buffer = args[2] == "--buffer";
  if (feed_buffer) ++first_item;
  if (first_item >= args.size()) throw UsageError();
  // Locals are destroyed in reverse order, so the engine outlives the session and cursor declared
  // after it.
  const roz::TABSLocalEngine engine{roz::TABSLocalEngineOptions{}};
  auto session = Connect(args[0], TMultiUser::No);
  ProbeCursor open(*session, args[1]);
  roz::TABSLocalCursor& cursor = open.Cursor();
  // The field nodes hold a pointer to the cursor. Being declared after it, they are destroyed
  // before it.
  std::vector<std::unique_ptr<roz::TABSExprNode>> nodes;
  for (size_t i = first_item; i < args.size(); ++i) {
    // The name is compared in upper case, so "rownum" also selects the system node, and a field of
    // that name cannot be asked for here.
    if (platform::UpperCase(args[i]) == "ROWNUM") {
      nodes.push_back(std::make_unique<roz::TABSExprNodeSystem>(roz::doROWNUM, false, "", "", ""));
    } else {
      nodes.push_back(std::make_unique<roz::TABSExprNodeField>(&cursor, "", EngineArg(args[i])));
    }
  }
  std::vector<uint8_t> copy(static_cast<size_t>(cursor.RecordBufferSize));
  int64_t count = 0;
  cursor.First();
  while (open.Read(roz::grmNext) == roz::grOK) {
    ++count;
    if (feed_buffer) {
      // The range has exactly the size the copy already has, so the vector keeps its storage and
      // its size for the whole walk. The bytes must be refreshed for each record before any node
      // is evaluated.
      copy.assign(open.Buffer(), open.Buffer() + copy.size());
      for (auto& node : nodes) node->AssignRecordBuffer(copy.data(), 0);
    }
    std::string line;
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (i > 0) line += '\t';
      line += EscapedText(FormatNodeValue(*nodes[i]));
    }
    std::cout << line << '\n';
  }
  std::cout << "count " << count << '\n';
  return 0;
});


// What ParseExprArgs() found. HasText is separate from Text because an empty argument is a valid
// text: it sets HasText and leaves Text empty.
struct ParseFlags {
  bool Value = false;
  bool NoCase = false;
  bool Partial = false;
  bool Type = false;
  std::string Index;
  std::string Text;
  bool HasText = false;
};

// Options first, then one text; `allowed` lists the options the command
// takes.
ParseFlags ParseExprArgs(const Args& args, size_t from, std::string_view allowed) {
  ParseFlags flags;
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An option counts only if the command lists it. One that isn't listed falls through to the
    // text branch: for "expr eval --partial" the text to parse is "--partial" itself.
    const auto allows = [&](std::string_view option) { return arg == option && allowed.find(option) != std::string_view::npos; };
    if (allows("--value")) {
      flags.Value = true;
    } else if (allows("--nocase")) {
      flags.NoCase = true;
    } else if (allows("--partial")) {
      flags.Partial = true;
    } else if (allows("--type")) {
      // The name is taken from the next argument, and ++i keeps the loop from seeing it again. As
      // the last argument, "--index" has no name to take and is handled as text.
      flags.Type = true;
    } else if (allows("--index") && i + 1 < args.size()) {
      flags.Index = EngineArg(args[++i]);
    } else if (!flags.HasText) {
      flags.Text = EngineArg(arg);
      flags.HasText = true;
    } else {
      throw UsageError();
    }
  }
  if (!flags.HasText) throw UsageError();
  return flags;
}

std::string PrintTree(const roz::TABSExprNode* root) {
  return EngineText(roz::PrintExpressionTree(root, [](const roz::TABSVariant& value) {
    // The whole line goes to UTF-8 at once, so the typed value goes back
    // to the engine code page first.
    return EngineArg(FormatTypedValue(value));
  }));
}

// Parses as `expr parse` does; the expression keeps the tree.
void ParseText(roz::TABSExpression& expression, const ParseFlags& flags) {
  // Both flags go into the state before parsing starts, so they are in place while the tree is
  // built.
  expression.State.CaseInsensitive = flags.NoCase;
  expression.State.PartialKey = flags.Partial;
  roz::TABSLexer lexer(flags.Text, nullptr);
  // The lexer has to be moved to a command before either parse call. Text without one raises an
  // engine error, not a usage error, since the command line itself was well formed.
  if (!lexer.GetNextCommand()) throw roz::EABSException(30119, "Blank SQL command");
  if (flags.Value) {
    expression.ParseValue(nullptr, lexer);
  } else {
    expression.ParseBooleanCondition(nullptr, lexer);
  }
  // The lexer is local and ends with this function, while the caller goes on using the expression,
  // so no pointer to it may stay in the state.
  expression.State.Lexer = nullptr;
}

const ProbeCommand kParse("expr", "parse", "[--value] [--nocase] [--partial] <text>", [](const Args& args) -> int {
  const ParseFlags flags = ParseExprArgs(args, 0, "--value --nocase --partial");
  roz::TABSExpression expression;
  ParseText(expression, flags);
  std::cout << PrintTree(expression.Root()) << '\n';
  return 0;
});

// --type: the root's declared type and size after the value (sizing may
// put casts into the tree, so it comes first).
const ProbeCommand kEval("expr", "eval", "[--value] [--nocase] [--type] <text>", [](const Args& args) -> int {
  const ParseFlags flags = ParseExprArgs(args, 0, "--value --nocase --type");
  roz::TABSExpression expression;
  ParseText(expression, flags);
  // Parsing stays outside the try block, so its errors leave the command as exceptions. Math and
  // conversion errors from sizing or evaluating become one output line and exit status 1.
  try {
    std::string declared;
    // An expression without a root has no declared type, so --type adds nothing to the line then.
    if (flags.Type && expression.Root() != nullptr) {
      const int32_t size = expression.Root()->GetDataSize();
      declared = " declared=" + std::string(roz::AdvancedTypeName(expression.Root()->GetDataType())) +
                 " size=" + std::to_string(size);
    }
    roz::TABSVariant* value = expression.GetValue(roz::KeepNull::Yes);
    // A null pointer means there is no value at all and prints "empty"; a variant that holds null
    // is still a value and goes to FormatTypedValue().
    std::cout << (value == nullptr ? std::string("empty") : FormatTypedValue(*value)) << declared << '\n';
  } catch (const platform::EMathError& error) {
    std::cout << "math error " << error.what() << '\n';
    return 1;
  } catch (const platform::EConvertError& error) {
    std::cout << "convert error " << error.what() << '\n';
    return 1;
  }
  return 0;
});

const ProbeCommand kFilter("expr", "filter", "<file> <table> [--index <name>] [--nocase] [--partial] <filter text>",
                           [](const Args& args) -> int {
  if (args.size() < 3) throw UsageError();
  const ParseFlags flags = ParseExprArgs(args, 2, "--index --nocase --partial");
  // Here the engine is built with WithSQLExpressions(), unlike in "expr fields", which uses
  // default options and sets no filter.
  const roz::TABSLocalEngine engine{roz::WithSQLExpressions()};
  auto session = Connect(args[0], TMultiUser::No);
  ProbeCursor open(*session, args[1]);
  roz::TABSLocalCursor& cursor = open.Cursor();
  // Index and filter are both set before First(), so the walk starts with them in force. An empty
  // index name leaves the cursor's index as it was.
  if (!flags.Index.empty()) cursor.SetIndexName(flags.Index);
  cursor.SetFilter(flags.Text, {.CaseInsensitive = flags.NoCase, .PartialCompare = flags.Partial});
  int64_t count = 0;
  cursor.First();
  while (open.Read(roz::grmNext) == roz::grOK) {
    ++count;
    std::cout << open.FormatRecord() << '\n';
  }
  std::cout << "count " << count << '\n';
  return 0;
});

// Gives the sign printed after "kind=". Any kind without a comparison sign here prints as "none".
const char* KindName(roz::TABSSearchConditionKind kind) {
  switch (kind) {
    case roz::TABSSearchConditionKind::Equal: return "=";
    case roz::TABSSearchConditionKind::Less: return "<";
    case roz::TABSSearchConditionKind::Greater: return ">";
    case roz::TABSSearchConditionKind::LessOrEqual: return "<=";
    case roz::TABSSearchConditionKind::GreaterOrEqual: return ">=";
    default: return "none";
  }
}

// Shows what the planner makes of a condition without reading a record. The text is parsed against
// the open cursor, added as one expression, and prepared with the table's index definitions; then
// the resulting list is printed.
const ProbeCommand kScanConditions("expr", "scan", "<file> <table> <condition text>", [](const Args& args) -> int {
  if (args.size() != 3) throw UsageError();
  const roz::TABSLocalEngine engine{roz::WithSQLExpressions()};
  auto session = Connect(args[0], TMultiUser::No);
  ProbeCursor open(*session, args[1]);
  roz::TABSLocalCursor& cursor = open.Cursor();
  // The condition array is given this object's address, so the expression is declared first and
  // outlives the array.
  roz::TABSExpression expression;
  expression.ParseFilter(cursor, EngineArg(args[2]), {});
  roz::TABSScanSearchConditionArray conditions;
  conditions.AddCondition(&expression);
  conditions.PrepareConditions(cursor.IndexDefs, session->SessionID);
  for (int32_t i = 0; i < conditions.Count(); ++i) {
    const roz::TABSScanSearchCondition& condition = conditions[i];
    // An entry that still carries an expression is printed as just that; the index, kind and key
    // count are read only for the others.
    if (condition.Expression != nullptr) {
      std::cout << "expression\n";
      continue;
    }
    const roz::TABSIndexDef* index = cursor.IndexDefs.FindByObjectID(condition.IndexID);
    std::cout << "index " << (index != nullptr ? EngineText(index->Name().str()) : std::string("?"))
              << " kind=" << KindName(condition.Kind) << " keys=" << condition.KeyFieldCount
              << " partial=" << (condition.Partial ? 1 : 0) << '\n';
  }
  std::cout << "count " << conditions.Count() << '\n';
  return 0;
});

const ProbeCommand kLocate("expr", "locate", "<file> <table> [--nocase] [--partial] <fields> <TYPE:value>...",
                           [](const Args& args) -> int {
  if (args.size() < 4) throw UsageError();
  roz::TABSLocateOptions options;
  size_t i = 2;
  for (; i < args.size(); ++i) {
    if (args[i] == "--nocase") {
      options.CaseInsensitive = true;
    } else if (args[i] == "--partial") {
      options.PartialKey = true;
    } else {
      break;
    }
  }
  if (i + 1 >= args.size()) throw UsageError();
  const std::string fields = EngineArg(args[i]);
  // The variants are owned here and keys holds plain pointers to them. Each one is allocated
  // separately, so its address stays the same when the vector grows.
  std::vector<std::unique_ptr<roz::TABSVariant>> values;
  std::vector<const roz::TABSVariant*> keys;
  for (size_t k = i + 1; k < args.size(); ++k) {
    values.push_back(std::make_unique<roz::TABSVariant>());
    ParseTypedValue(args[k], *values.back());
    keys.push_back(values.back().get());
  }
  const roz::TABSLocalEngine engine{roz::WithSQLExpressions()};
  auto session = Connect(args[0], TMultiUser::No);
  ProbeCursor open(*session, args[1]);
  // The record is read only after a successful Locate(). A failed read prints "not found" as well,
  // and the exit status is 0 in either case.
  const bool found = open.Cursor().Locate(fields, keys, options) && open.Read(roz::grmCurrent) == roz::grOK;
  std::cout << (found ? open.FormatRecord() : std::string("not found")) << '\n';
  return 0;
});

}  // namespace
}  // namespace probe
