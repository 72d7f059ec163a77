// probe expr op: an operator code's name and its swapped and negated
// comparisons.
// probe expr fields: field and ROWNUM nodes evaluated over a stored table,
// one node per item for the whole walk, each bound once to the cursor
// (and, with --buffer, fed a copy of every record). Values print typed by
// the node's declared type: MEMO texts whole, BLOB and GRAPHIC as hex.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/values/data_types.h"
#include "engine/core/values/variant.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/expressions/operator_codes.h"
#include "engine/sql/expressions/system_node.h"
#include "platform/text/case_mapping.h"
#include "tests/probe/probe.h"
#include "tests/probe/probe_cursor.h"
#include "tests/probe/typed_value.h"

namespace probe {
namespace {

std::string Escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

const ProbeCommand kOp("expr", "op", "<code 0-255>", [](const Args& args) -> int {
  if (args.size() != 1) throw UsageError();
  const int64_t code = ParseInteger(args[0]);
  if (code < 0 || code > 255) throw UsageError();
  const auto op = static_cast<uint8_t>(code);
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
  if (value.IsNull()) return "NULL:" + std::string(roz::BaseTypeName(type));
  if (type == roz::btMemo || type == roz::btWideMemo) {
    roz::TABSVariant memo;
    if (type == roz::btMemo) {
      const std::string text = value.GetAsString();
      memo.SetBuffer(text.data(), static_cast<int32_t>(text.size()), type, roz::CopyMode::Copy);
    } else {
      const std::u16string text = value.GetAsWideString();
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
  const roz::TABSLocalEngine engine{roz::TABSLocalEngineOptions{}};
  auto session = Connect(args[0], TMultiUser::No);
  ProbeCursor open(*session, args[1]);
  roz::TABSLocalCursor& cursor = open.Cursor();
  std::vector<std::unique_ptr<roz::TABSExprNode>> nodes;
  for (size_t i = first_item; i < args.size(); ++i) {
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
      copy.assign(open.Buffer(), open.Buffer() + copy.size());
      for (auto& node : nodes) node->AssignRecordBuffer(copy.data(), 0);
    }
    std::string line;
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (i > 0) line += '\t';
      line += Escaped(FormatNodeValue(*nodes[i]));
    }
    std::cout << line << '\n';
  }
  std::cout << "count " << count << '\n';
  return 0;
});

}  // namespace
}  // namespace probe
