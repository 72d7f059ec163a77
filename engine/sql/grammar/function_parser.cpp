// The function parser of TABSExprParser: the built-in functions, CASE,
// CAST and COALESCE. The functions with a fixed list of arguments are rows
// of one table, read by one routine; the others (a keyword among the
// arguments, optional arguments, names instead of values) keep their own
// routines.
#include <cstdint>
#include <string>
#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/core/values/data_types.h"
#include "engine/sql/expressions/comparison_nodes.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/grammar/expr_parser.h"
#include "engine/sql/grammar/parser_support.h"
#include "engine/sql/expressions/function_nodes.h"
#include "engine/sql/expressions/system_node.h"

namespace roz {

using namespace parser_support;

// Which grammar position reads the function: a numeric primary, a string
// primary, a date-time value, or a value primary (MIMETOBIN).
enum class TABSFunctionFamily : uint8_t { Numeric, String, DateTime, Value };

// How one argument of a fixed-arity function is read, and how its absence
// is reported.
struct TABSFixedArgument {
  enum class Kind : uint8_t {
    Numeric,  // a numeric value expression
    String,   // a string value expression
    Value,    // any value expression
    Format,   // a quoted date format, kept on the node
    Text,     // a quoted text, the node's constant child
  };
  enum class Missing : uint8_t {
    Argument,        // "Argument expected for function ..."
    StringArgument,  // "String argument expected for function ..., but ... found"
    DateFormat,      // "Const DateFormat string expected, but ... found"
  };
  Kind Reads = Kind::Value;
  Missing Report = Missing::Argument;
  int32_t Code = 0;  // raised when the argument is missing

  // A quoted argument reports a wrong token itself, as it reads it.
  constexpr bool Quoted() const { return Reads == Kind::Format || Reads == Kind::Text; }
};

// A function called as NAME ( argument [separator argument] ).
struct TABSFixedArityFunction {
  enum class Node : uint8_t { Arithmetic, String, Date, Blob };
  enum class Separator : uint8_t {
    Comma,
    CommaOrIn,
    CommaOrFrom,
  };

  uint16_t Word = 0;
  TABSFunctionFamily Family = TABSFunctionFamily::Numeric;
  Node Builds = Node::Arithmetic;
  uint8_t Op = 0;
  // The name argument messages give; null for the operator's own name.
  const char* Name = nullptr;
  int32_t OpenCode = 0;  // no "(" after the word
  TABSFixedArgument First;
  // The second argument, when SeparatorCode is not 0.
  int32_t SeparatorCode = 0;
  Separator Accepts = Separator::Comma;
  // The token the separator message expects; null for POWER's own message.
  const char* SeparatorText = nullptr;
  TABSFixedArgument Second;
  int32_t CloseCode = 0;  // no ")" after the last argument
  // The case changes look for ")" before they complain of a missing argument.
  bool CloseBeforeMissing = false;
};

namespace {

using FixedRow = TABSFixedArityFunction;
using FixedArg = TABSFixedArgument;

constexpr FixedArg NumericArgument(int32_t code) {
  return {FixedArg::Kind::Numeric, FixedArg::Missing::Argument, code};
}
constexpr FixedArg StringArgument(int32_t code) {
  return {FixedArg::Kind::String, FixedArg::Missing::Argument, code};
}

constexpr uint8_t kPowerOperator = 59;
constexpr uint8_t kRoundOperator = 61;
constexpr int32_t kCoalesceArgumentCode = 30655;

// A math function of one numeric argument; they share their codes.
constexpr FixedRow MathRow(uint16_t word, uint8_t op, const char* name) {
  FixedRow f;
  f.Word = word;
  f.Family = TABSFunctionFamily::Numeric;
  f.Builds = FixedRow::Node::Arithmetic;
  f.Op = op;
  f.Name = name;
  f.OpenCode = 20261;
  f.First = NumericArgument(20262);
  f.CloseCode = 20263;
  return f;
}

// UPPER, LOWER and the trims: one string argument.
constexpr FixedRow CaseChangeRow(uint16_t word, uint8_t op) {
  FixedRow f;
  f.Word = word;
  f.Family = TABSFunctionFamily::String;
  f.Builds = FixedRow::Node::String;
  f.Op = op;
  f.OpenCode = 30090;
  f.First = {FixedArg::Kind::String, FixedArg::Missing::StringArgument, 30092};
  f.CloseCode = 30091;
  f.CloseBeforeMissing = true;
  return f;
}

constexpr FixedRow PowerRow() {
  FixedRow f;
  f.Word = W("POWER");
  f.Builds = FixedRow::Node::Arithmetic;
  f.Op = kPowerOperator;
  f.Name = "POWER";
  f.OpenCode = 20264;
  f.First = NumericArgument(20265);
  f.SeparatorCode = 20267;
  f.Second = NumericArgument(20268);
  f.CloseCode = 20266;
  return f;
}

constexpr FixedRow PositionRow(uint16_t word) {
  FixedRow f;
  f.Word = word;
  f.Builds = FixedRow::Node::String;
  f.Op = doPOS;
  f.Name = "POS";
  f.OpenCode = 30078;
  f.First = StringArgument(30079);
  f.SeparatorCode = 30080;
  f.Accepts = FixedRow::Separator::CommaOrIn;
  f.SeparatorText = ",' or 'IN";
  f.Second = StringArgument(30081);
  f.CloseCode = 30082;
  return f;
}

constexpr FixedRow LengthRow() {
  FixedRow f;
  f.Word = W("LENGTH");
  f.Builds = FixedRow::Node::String;
  f.Op = doLENGTH;
  f.Name = "LENGTH";
  f.OpenCode = 30083;
  f.First = StringArgument(30085);
  f.CloseCode = 30084;
  return f;
}

constexpr FixedRow ToStringRow() {
  FixedRow f;
  f.Word = W("TOSTRING");
  f.Family = TABSFunctionFamily::String;
  f.Builds = FixedRow::Node::Date;
  f.Op = doTOSTRING;
  f.OpenCode = 30093;
  f.First = {FixedArg::Kind::Value, FixedArg::Missing::Argument, 30094};
  f.SeparatorCode = 30095;
  f.Accepts = FixedRow::Separator::CommaOrFrom;
  f.SeparatorText = ",";
  f.Second = {FixedArg::Kind::Format, FixedArg::Missing::DateFormat, 30096};
  f.CloseCode = 30097;
  return f;
}

constexpr FixedRow ToDateRow() {
  FixedRow f;
  f.Word = W("TODATE");
  f.Family = TABSFunctionFamily::DateTime;
  f.Builds = FixedRow::Node::Date;
  f.Op = doTODATE;
  f.Name = "ToDate";
  f.OpenCode = 30105;
  f.First = StringArgument(30107);
  f.SeparatorCode = 30108;
  f.SeparatorText = ",";
  f.Second = {FixedArg::Kind::Format, FixedArg::Missing::DateFormat, 30109};
  f.CloseCode = 30106;
  return f;
}

constexpr FixedRow MimeToBinRow() {
  FixedRow f;
  f.Word = W("MIMETOBIN");
  f.Family = TABSFunctionFamily::Value;
  f.Builds = FixedRow::Node::Blob;
  f.Op = doMIMETOBIN;
  f.Name = "MimeToBin()";
  f.OpenCode = 30479;
  f.First = {FixedArg::Kind::Text, FixedArg::Missing::StringArgument, 30480};
  f.CloseCode = 30481;
  return f;
}

constexpr FixedRow kFixedArityFunctions[] = {
    MathRow(W("ROZ"), 50, "ROZ"),
    MathRow(W("ACOS"), 51, "ACOS"),
    MathRow(W("ASIN"), 52, "ASIN"),
    MathRow(W("ATAN"), 53, "ATAN"),
    MathRow(W("CEIL"), 54, "CEIL"),
    MathRow(W("COS"), 55, "COS"),
    MathRow(W("EXP"), 56, "EXP"),
    MathRow(W("FLOOR"), 57, "FLOOR"),
    MathRow(W("LOG"), 58, "LOG"),
    MathRow(W("RAND"), 60, "RAND"),
    MathRow(W("SIGN"), 62, "SIGN"),
    MathRow(W("SIN"), 63, "SIN"),
    MathRow(W("SQR"), 64, "SQR"),
    MathRow(W("SQRT"), 65, "SQRT"),
    PowerRow(),
    PositionRow(W("POSITION")),
    PositionRow(W("POS")),
    LengthRow(),
    CaseChangeRow(W("UPPER"), doUPPER),
    CaseChangeRow(W("LOWER"), doLOWER),
    CaseChangeRow(W("TRIM"), doTRIM),
    CaseChangeRow(W("LTRIM"), doLTRIM),
    CaseChangeRow(W("RTRIM"), doRTRIM),
    ToStringRow(),
    ToDateRow(),
    MimeToBinRow(),
};

std::unique_ptr<TABSExprNode> MakeFunctionNode(FixedRow::Node kind, uint8_t op) {
  switch (kind) {
    case FixedRow::Node::Arithmetic: return std::make_unique<TABSExprNodeArithmetic>(op);
    case FixedRow::Node::String: return std::make_unique<TABSExprNodeString>(op);
    case FixedRow::Node::Date: return std::make_unique<TABSExprNodeDate>(op);
    case FixedRow::Node::Blob: return std::make_unique<TABSExprNodeBlob>(op);
  }
  return nullptr;
}

}  // namespace

const TABSFixedArityFunction* TABSExprParser::FixedArityAt(TABSFunctionFamily family) const {
  if (state_.Token.TokenType != TTokenType::tktReservedWord) return nullptr;
  for (const FixedRow& f : kFixedArityFunctions) {
    if (f.Word == state_.Token.ReservedWord && f.Family == family) return &f;
  }
  return nullptr;
}

NodePtr TABSExprParser::FixedArityArgument(const TABSFixedArgument& argument, std::string_view name,
                                           TABSExprNode& node) {
  using Kind = TABSFixedArgument::Kind;
  if (argument.Quoted()) {
    RequireToken();
    if (state_.Token.TokenType != TTokenType::tktQuotedString) MissingFixedArgument(argument, name);
    NodePtr text;
    if (argument.Reads == Kind::Format) {
      auto& date = static_cast<TABSExprNodeDate&>(node);
      date.Format = state_.Token.Text;
      date.HasFormat = true;
    } else {
      text = MakeConst();
      auto& value = static_cast<TABSExprNodeConst&>(*text).Value;
      value.SetAsString(state_.Token.Text);
      if (value.IsNull()) value.Clear(btString);
    }
    Next();
    return text;
  }
  switch (argument.Reads) {
    case Kind::Numeric: return NumericValueExpression();
    case Kind::String: return StringValueExpression();
    default: return ValueExpression();
  }
}

void TABSExprParser::MissingFixedArgument(const TABSFixedArgument& argument, std::string_view name) const {
  using Missing = TABSFixedArgument::Missing;
  switch (argument.Report) {
    case Missing::Argument: RaiseArgumentExpected(argument.Code, name);
    case Missing::StringArgument: RaiseFoundWithName(argument.Code, kStringArgumentExpected, name);
    case Missing::DateFormat: RaiseFound(argument.Code, kDateFormatExpected);
  }
  RaiseArgumentExpected(argument.Code, name);
}

NodePtr TABSExprParser::FixedArity(const TABSFixedArityFunction& f) {
  NestingGuard nest(*this);
  const std::string_view name = f.Name != nullptr ? std::string_view(f.Name) : GetOperatorName(f.Op);
  OpenParenthesis(f.OpenCode);
  NodePtr node = MakeFunctionNode(f.Builds, f.Op);
  NodePtr first = FixedArityArgument(f.First, name, *node);
  if (!f.First.Quoted()) {
    if (f.CloseBeforeMissing && !IsRightParenthesis()) RaiseTokenExpected(f.CloseCode, ")");
    if (!first) MissingFixedArgument(f.First, name);
  }
  if (first) node->AddChild(std::move(first));
  if (f.SeparatorCode != 0) {
    using Separator = TABSFixedArityFunction::Separator;
    const bool accepted = IsComma() || (f.Accepts == Separator::CommaOrIn && IsWord(W("IN"))) ||
                          (f.Accepts == Separator::CommaOrFrom && IsWord(W("FROM")));
    if (!accepted) {
      if (f.SeparatorText != nullptr) RaiseTokenExpected(f.SeparatorCode, f.SeparatorText);
      RequireToken();
      throw EABSException(f.SeparatorCode, "comma (\",\") expected but not found at line %d, column %d",
                          {state_.Token.Line, state_.Token.Column});
    }
    Next();
    NodePtr second = FixedArityArgument(f.Second, name, *node);
    if (!f.Second.Quoted() && !second) MissingFixedArgument(f.Second, name);
    if (second) node->AddChild(std::move(second));
  }
  CloseParenthesis(f.CloseCode);
  return Built(std::move(node));
}

NodePtr TABSExprParser::NumericFunction() {
  if (const TABSFixedArityFunction* f = FixedArityAt(TABSFunctionFamily::Numeric)) return FixedArity(*f);
  if (state_.Token.TokenType != TTokenType::tktReservedWord) return nullptr;
  switch (state_.Token.ReservedWord) {
    case W("ROUND"): return Round();
    case W("EXTRACT"): return Extract();
    case W("LASTAUTOINC"): return LastAutoInc();
    case W("ROWNUM"): {
      Next();
      return std::make_unique<TABSExprNodeSystem>(doROWNUM, false, "", "", "");
    }
    default: return nullptr;
  }
}

NodePtr TABSExprParser::StringFunction() {
  if (const TABSFixedArityFunction* f = FixedArityAt(TABSFunctionFamily::String)) return FixedArity(*f);
  if (IsWord(W("SUBSTRING"))) return Substring();
  return nullptr;
}

NodePtr TABSExprParser::DateTimeFunction() {
  if (const TABSFixedArityFunction* f = FixedArityAt(TABSFunctionFamily::DateTime)) return FixedArity(*f);
  if (state_.Token.TokenType != TTokenType::tktReservedWord) return nullptr;
  uint8_t op = doNone;
  switch (state_.Token.ReservedWord) {
    case W("SYSDATE"):
    case W("NOW"):
    case W("CURRENT_TIMESTAMP"): op = doSYSDATE; break;
    case W("CURRENT_DATE"): op = doCURRENT_DATE; break;
    case W("CURRENT_TIME"): op = doCURRENT_TIME; break;
    default: return nullptr;
  }
  Next();
  return std::make_unique<TABSExprNodeDate>(op);
}

NodePtr TABSExprParser::MimeToBin() {
  const TABSFixedArityFunction* f = FixedArityAt(TABSFunctionFamily::Value);
  return f != nullptr ? FixedArity(*f) : nullptr;
}

NodePtr TABSExprParser::Extract() {
  NestingGuard nest(*this);
  OpenParenthesis(20277);
  RequireToken();
  static constexpr std::string_view kParts = "YEAR or MONTH or DAY or HOUR or MINUTE or SECOND";
  if (state_.Token.TokenType != TTokenType::tktReservedWord) RaiseTokenExpected(20278, kParts);
  int32_t part = -1;
  switch (state_.Token.ReservedWord) {
    case W("YEAR"): part = 0; break;
    case W("MONTH"): part = 1; break;
    case W("DAY"): part = 2; break;
    case W("HOUR"): part = 3; break;
    case W("MINUTE"): part = 4; break;
    case W("SECOND"): part = 5; break;
    default: RaiseTokenExpected(20279, kParts);
  }
  Next();
  if (!IsWord(W("FROM"))) RaiseTokenExpected(20280, "FROM");
  Next();
  NodePtr value = ValuePrimary();
  if (!value) RaiseArgumentExpected(20281, "EXTRACT (... FROM ...)");
  CloseParenthesis(20282);
  auto node = std::make_unique<TABSExprNodeDate>(doEXTRACT);
  node->DatePart = part;
  node->AddChild(std::move(value));
  return Built(std::move(node));
}

NodePtr TABSExprParser::LastAutoInc() {
  NestingGuard nest(*this);
  OpenParenthesis(30086);
  RequireToken();
  std::string table = state_.Token.Text;
  Next();
  bool in_memory = state_.InMemory;
  if (IsWord(W("MEMORY"))) {
    in_memory = true;
    Next();
  }
  if (!IsComma()) RaiseTokenExpected(30334, ",");
  Next();
  RequireToken();
  std::string field = state_.Token.Text;
  Next();
  CloseParenthesis(30089);
  return std::make_unique<TABSExprNodeSystem>(doLASTAUTOINC, in_memory, state_.DatabaseName, std::move(table),
                                              std::move(field), state_.SessionName);
}

NodePtr TABSExprParser::Round() {
  NestingGuard nest(*this);
  OpenParenthesis(30502);
  auto node = std::make_unique<TABSExprNodeArithmetic>(kRoundOperator);
  NodePtr value = NumericValueExpression();
  if (!value) RaiseArgumentExpected(30503, "ROUND");
  node->AddChild(std::move(value));
  if (IsComma()) {
    Next();
    NodePtr digits = NumericValueExpression();
    if (!digits) RaiseArgumentExpected(30504, "ROUND");
    node->AddChild(std::move(digits));
    if (IsComma()) {
      Next();
      if (state_.Token.TokenType != TTokenType::tktReservedWord) RaiseArgumentExpected(30505, "ROUND");
      auto mode = MakeConst();
      mode->Value.SetAsInt32(state_.Token.ReservedWord);
      node->AddChild(std::move(mode));
      Next();
    }
  }
  CloseParenthesis(30506);
  return Built(std::move(node));
}

NodePtr TABSExprParser::Substring() {
  NestingGuard nest(*this);
  OpenParenthesis(30098);
  const std::string_view name = GetOperatorName(doSUBSTRING);
  NodePtr text = StringValueExpression();
  if (!text) RaiseArgumentExpected(30099, name);
  if (!IsComma() && !IsWord(W("FROM"))) RaiseTokenExpected(30100, ",' or 'from");
  Next();
  NodePtr start = NumericValueExpression();
  if (!start) RaiseArgumentExpected(30101, name);
  auto node = std::make_unique<TABSExprNodeString>(doSUBSTRING);
  node->AddChild(std::move(text));
  node->AddChild(std::move(start));
  if (IsComma() || IsWord(W("FOR"))) {
    Next();
    if (NodePtr length = NumericValueExpression()) node->AddChild(std::move(length));
  } else if (!IsRightParenthesis()) {
    RaiseTokenExpected(30103, ")' or ',' or 'FOR");
  }
  CloseParenthesis(30104);
  return Built(std::move(node));
}

NodePtr TABSExprParser::Coalesce() {
  if (!IsWord(W("COALESCE"))) return nullptr;
  NestingGuard nest(*this);
  OpenParenthesis(20275);
  if (IsRightParenthesis()) {
    throw EABSException(20276, "COALESCE arguments are missed at line %d, column %d",
                        {state_.Token.Line, state_.Token.Column});
  }
  auto node = std::make_unique<TABSExprNodeCoalesce>();
  while (!IsRightParenthesis()) {
    RequireToken();
    NodePtr argument = ValueExpression();
    if (!argument) RaiseArgumentExpected(kCoalesceArgumentCode, "COALESCE");
    node->AddChild(std::move(argument));
    if (IsComma()) Next();
  }
  Next();
  return Built(std::move(node));
}

NodePtr TABSExprParser::Case() {
  if (!IsWord(W("CASE"))) return nullptr;
  NestingGuard nest(*this);
  Next();
  auto node = std::make_unique<TABSExprNodeCase>();
  const bool searched = IsWord(W("WHEN"));
  // The codes of the simple form, then those of the searched form.
  const int32_t when_word = searched ? 30473 : 30468;
  const int32_t when_value = searched ? 30474 : 30469;
  const int32_t then_word = searched ? 30475 : 30470;
  const int32_t then_value = searched ? 30476 : 30469;
  const int32_t else_value = searched ? 30477 : 30471;
  const int32_t end_word = searched ? 30478 : 30472;
  static constexpr const char* kWhenMessage =
      "When Expression for CASE function expected, but '%s' found at line %d, column %d";
  if (!searched) {
    NodePtr operand = ValueExpression();
    if (!operand) RaiseFound(30467, "Input expression for CASE function expected, but '%s' found at line %d, column %d");
    node->AddChild(std::move(operand));
    node->HasOperand = true;
  }
  if (!IsWord(W("WHEN"))) RaiseTokenExpected(when_word, "WHEN");
  while (IsWord(W("WHEN"))) {
    Next();
    NodePtr when = searched ? SearchCondition() : ValueExpression();
    if (!when) {
      RaiseFound(when_value, searched ? "Search Condition for CASE function expected, but '%s' found at line %d, column %d"
                                      : kWhenMessage);
    }
    if (!IsWord(W("THEN"))) RaiseTokenExpected(then_word, "THEN");
    Next();
    NodePtr then = ValueExpression();
    if (!then) RaiseFound(then_value, kWhenMessage);
    node->AddChild(std::move(when));
    node->AddChild(std::move(then));
  }
  if (IsWord(W("ELSE"))) {
    Next();
    NodePtr otherwise = ValueExpression();
    if (!otherwise) {
      RaiseFound(else_value, "'Else Result Expression' for CASE function expected, but '%s' found at line %d, column %d");
    }
    node->AddChild(std::move(otherwise));
    node->HasElse = true;
  }
  if (!IsWord(W("END"))) RaiseTokenExpected(end_word, "END");
  Next();
  return Built(std::move(node));
}

NodePtr TABSExprParser::Cast() {
  if (!IsWord(W("CAST"))) return nullptr;
  NestingGuard nest(*this);
  Next();
  if (!IsLeftParenthesis()) return nullptr;
  Next();
  NodePtr operand;
  const TABSVariant* param = Param();
  if (IsWord(W("NULL")) || (param != nullptr && param->IsNull())) {
    operand = NullConst(param != nullptr ? param->BaseType() : btInteger);
    if (param != nullptr) operand = FromParameter(std::move(operand), state_.Token);
    Next();
    Next();  // stands for the "," or AS, whatever it is
  } else {
    operand = ValueExpression();
    if (!operand) return nullptr;
    if (IsComma() || IsWord(W("AS"))) Next();
  }
  RequireToken();
  const TABSAdvancedType type = SQLTypeNameToAdvancedType(state_.Token.Text);
  if (type == atUnknown || !IsNonBinaryAdvancedType(type)) {
    const std::string_view name = type == atUnknown ? std::string_view("Unknown") : AdvancedTypeName(type);
    throw EABSException(30077, "Cannot convert an expression to specified type: '%s'", {std::string(name)});
  }
  Next();
  auto node = std::make_unique<TABSExprNodeCast>(type);
  node->AddChild(std::move(operand));
  if (IsLeftParenthesis()) {
    Next();
    NodePtr size = NumericValueExpression();
    if (size) node->AddChild(std::move(size));
    Next();  // its closing parenthesis, taken unseen
    if (!IsRightParenthesis()) RaiseTokenExpected(30465, ")");
  } else if (!IsRightParenthesis()) {
    RaiseTokenExpected(30076, ")");
  }
  Next();
  return Built(std::move(node));
}

}  // namespace roz
