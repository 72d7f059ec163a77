/*
 * Turns an expression tree into one line of text by a depth-first walk that appends to a single
 * string. Constants go through the caller's formatter, for which FormatValueForTree is a ready
 * choice; fields, ROWNUM, COALESCE and CASE have forms of their own. The remaining nodes print as
 * operator name, bracketed flags and parenthesised children.
 */
#include "engine/sql/expressions/tree_printer.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/values/data_types.h"
#include "engine/core/values/date_encoding.h"
#include "engine/sql/expressions/comparison_nodes.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/expressions/function_nodes.h"
#include "engine/sql/expressions/system_node.h"
#include "platform/text/date_time.h"

namespace roz {

namespace {

template <typename Number>
std::string Shortest(Number value) {
  // Without a precision, to_chars writes the fewest digits that read back as the same value. It
  // adds no terminator, so the end comes from result.ptr.
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string DateText(int32_t day) {
  const platform::DateParts parts = platform::DecodeDate(DateToDateTime(day));
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(parts.year), static_cast<int>(parts.month),
                static_cast<int>(parts.day));
  return text;
}

std::string TimeText(int32_t ms) {
  char text[32];
  // 45296789 ms gives 12:34:56.789. The hours are not reduced modulo 24, so 86400000 would print
  // as 24:00:00.000.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  return text;
}

// Good for one tree: Take moves the text out. The formatter is held by reference and must outlive
// the printer.
class Printer {
 public:
  explicit Printer(const TValueFormatter& format) : format_(format) {}

  void Node(const TABSExprNode* node) {
    if (node == nullptr) {
      out_ += "null";
      return;
    }
    // The special forms are tested before the general one at the end, which would otherwise print
    // these nodes by operator name alone and lose a constant's value or a field's names.
    if (const auto* constant = dynamic_cast<const TABSExprNodeConst*>(node)) {
      out_ += format_(constant->Value);
      return;
    }
    if (const auto* field = dynamic_cast<const TABSExprNodeField*>(node)) {
      out_ += "field(";
      if (!field->TableName.empty()) out_ += field->TableName + ".";
      out_ += field->FieldName + ")";
      return;
    }
    if (node->Operator == doROWNUM && dynamic_cast<const TABSExprNodeSystem*>(node) != nullptr) {
      out_ += "ROWNUM";
      return;
    }
    if (const auto* coalesce = dynamic_cast<const TABSExprNodeCoalesce*>(node)) {
      out_ += "COALESCE";
      Children(*coalesce, 0, coalesce->ChildCount());
      return;
    }
    if (const auto* case_node = dynamic_cast<const TABSExprNodeCase*>(node)) {
      Case(*case_node);
      return;
    }
    const std::string_view name = GetOperatorName(node->Operator);
    // An operator without a name prints as its number, so that two different unnamed codes stay
    // distinguishable in the output.
    out_ += name == "unknown" ? "#" + std::to_string(node->Operator) : std::string(name);
    Flags(*node);
    Children(*node, 0, node->ChildCount());
  }

  std::string Take() { return std::move(out_); }

 private:
  void Children(const TABSExprNode& node, int32_t from, int32_t to) {
    // A node without children prints no parentheses at all, not an empty pair.
    if (from >= to) return;
    out_ += '(';
    for (int32_t i = from; i < to; ++i) {
      if (i > from) out_ += ", ";
      Node(node.Child(i));
    }
    out_ += ')';
  }

  // With an operand, one branch and an ELSE the result reads CASE(field(A); field(B) -> field(C);
  // else field(D)). A missing operand or ELSE leaves no gap, because part() writes the separator
  // only from the second piece on.
  void Case(const TABSExprNodeCase& node) {
    out_ += "CASE(";
    bool first = true;
    const auto part = [&] {
      if (!first) out_ += "; ";
      first = false;
    };
    if (node.CaseOperand() != nullptr) {
      part();
      Node(node.CaseOperand());
    }
    for (int32_t i = 0; i < node.WhenCount(); ++i) {
      part();
      Node(node.When(i));
      out_ += " -> ";
      Node(node.Then(i));
    }
    if (node.Else() != nullptr) {
      part();
      out_ += "else ";
      Node(node.Else());
    }
    out_ += ')';
  }

  // Flags appear in a fixed order whatever the node, as in [strict,nocase,any], so texts of two
  // trees can be compared directly. The comparison node is looked up twice to keep its quantifier
  // after the nocase and prefix flags.
  void Flags(const TABSExprNode& node) {
    std::vector<std::string> flags;
    if (const auto* comparison = dynamic_cast<const TABSExprNodeComparison*>(&node)) {
      if (comparison->Strict) flags.emplace_back("strict");
    }
    if (node.CaseInsensitive) flags.emplace_back("nocase");
    if (node.PartialCompare) flags.emplace_back("prefix");
    if (const auto* comparison = dynamic_cast<const TABSExprNodeComparison*>(&node)) {
      if (comparison->Quantifier == kQuantifierAll) flags.emplace_back("all");
      if (comparison->Quantifier == kQuantifierAny) flags.emplace_back("any");
    }
    if (const auto* aggregate = dynamic_cast<const TABSExprNodeAggregate*>(&node); aggregate && aggregate->Distinct) {
      flags.emplace_back("distinct");
    }
    if (const auto* boolean = dynamic_cast<const TABSExprNodeBoolean*>(&node); boolean && !boolean->EscapeText.empty()) {
      flags.push_back("escape=" + boolean->EscapeText);
    }
    if (const auto* date = dynamic_cast<const TABSExprNodeDate*>(&node)) {
      // kNoPart marks a date function without a part, so the number is printed only when one was
      // set.
      if (date->DatePart != TABSExprNodeDate::kNoPart) flags.push_back("part=" + std::to_string(date->DatePart));
      if (date->HasFormat) flags.push_back("format=" + date->Format);
    }
    if (const auto* cast = dynamic_cast<const TABSExprNodeCast*>(&node)) {
      flags.push_back("as=" + std::string(AdvancedTypeName(cast->CastType)));
    }
    if (flags.empty()) return;
    out_ += '[';
    for (size_t i = 0; i < flags.size(); ++i) {
      if (i > 0) out_ += ',';
      out_ += flags[i];
    }
    out_ += ']';
  }

  const TValueFormatter& format_;
  std::string out_;
};

}  // namespace

std::string FormatValueForTree(const TABSVariant& value) {
  const TABSBaseType type = value.BaseType();
  const std::string name(BaseTypeName(type));
  // Tested before the typed getters below, so they only ever see a value that is present; the type
  // name is kept because NULLs of different types are different constants.
  if (value.IsNull()) return "NULL:" + name;
  switch (type) {
    case btLogical: return name + ":" + (value.GetAsBoolean() != 0 ? "true" : "false");
    // Formatted as a float, not widened first: a single 0.1 prints as 0.1, where the widened value
    // would print as 0.10000000149011612.
    case btSingle: return name + ":" + Shortest(value.GetAsSingle());
    case btFloat: return name + ":" + Shortest(value.GetAsDouble());
    case btDate: return name + ":" + DateText(value.GetAsDateValue());
    case btTime: return name + ":" + TimeText(value.GetAsTimeValue());
    case btDateTime: {
      const TABSTimeStamp stamp = value.GetAsTimeStampValue();
      return name + ":" + DateText(stamp.Date) + " " + TimeText(stamp.Time);
    }
    default: return name + ":" + value.GetAsString();
  }
}

std::string PrintExpressionTree(const TABSExprNode* root, const TValueFormatter& format) {
  // A missing root prints "empty", which sets it apart from a null child inside a tree, printed as
  // "null".
  if (root == nullptr) return "empty";
  Printer printer(format);
  printer.Node(root);
  return printer.Take();
}

}  // namespace roz
