/*
 * Copies constants, reloads those tied to a parameter, and tests or trims constant text. A
 * constant holds its own value and may also share the parameter it came from. Refreshing walks the
 * tree, copies current parameter values into such nodes and moves a process-wide counter, by which
 * a holder of derived data can tell that it is stale. Trimming cuts the tie to the parameter, so a
 * later refresh leaves the trimmed text alone.
 */
#include "engine/sql/expressions/const_node.h"

#include <atomic>
#include <string>

#include "engine/core/values/string_utils.h"
#include "platform/text/case_mapping.h"
#include "platform/text/char_boundary.h"

namespace roz {

std::unique_ptr<TABSExprNode> TABSExprNodeConst::Clone() const {
  // The copy shares the parameter object, so a refresh of either tree reads the same current
  // value.
  auto copy = std::make_unique<TABSExprNodeConst>();
  CopyBaseTo(*copy);
  copy->Parameter = Parameter;
  return copy;
}

namespace const_node {

// Starts at 1, so it differs from the 0 that a new IN node holds before it has built a set.
std::atomic<uint64_t> g_constant_values_generation{1};

}  // namespace const_node

uint64_t ConstantValuesGeneration() noexcept {
  return const_node::g_constant_values_generation.load(std::memory_order_relaxed);
}

void RefreshParameterValues(TABSExprNode* root) {
  if (root == nullptr) return;
  // A NULL stays the NULL the parse made of it: a kept parse is reused
  // only while every value keeps its NULL-ness.
  if (auto* constant = AsConstNode(root);
      constant != nullptr && constant->Parameter && !constant->Parameter->IsNull()) {
    constant->Value.Assign(*constant->Parameter, CopyMode::Copy);
    // Moves once per constant refreshed, even when the new value equals the old one.
    const_node::g_constant_values_generation.fetch_add(1, std::memory_order_relaxed);
  }
  for (const auto& child : root->Children) RefreshParameterValues(child.get());
}

// Parents come before children, and a parameter used twice is listed twice. The pointers are
// borrowed from the nodes' shared ownership.
void CollectParameters(const TABSExprNode* root, std::vector<const TABSVariant*>& parameters) {
  if (root == nullptr) return;
  if (const auto* constant = dynamic_cast<const TABSExprNodeConst*>(root); constant != nullptr && constant->Parameter) {
    parameters.push_back(constant->Parameter.get());
  }
  for (const auto& child : root->Children) CollectParameters(child.get(), parameters);
}

TABSAdvancedType TABSExprNodeConst::GetDataType() { return BaseTypeToAdvancedType(Value.BaseType()); }

int32_t TABSExprNodeConst::GetDataSize() {
  if (Value.IsNull() || !Value.IsString()) return 0;
  return Value.IsWideString() ? Value.GetStringLength() * 2 : Value.GetStringLength();
}

bool TABSExprNodeConst::IsPrefixPattern() const {
  if (Value.IsWideString()) {
    const std::u16string text = Value.GetAsWideString();
    // "ab%" passes, since the first "%" is at 2, the last place; "a%b%" fails, its first being at
    // 1, and so does "%" alone.
    return text.size() > 1 && text.find(u'%') == text.size() - 1;
  }
  const std::string text = Value.GetAsString();
  return text.size() > 1 && text.find('%') == text.size() - 1;
}

// A text of one character becomes NULL, not an empty text.
void TABSExprNodeConst::StripLastChar() {
  // The value is no longer the parameter's.
  Parameter.reset();
  if (Value.IsWideString()) {
    std::u16string text = Value.GetAsWideString();
    if (!text.empty()) text.pop_back();
    if (text.empty()) {
      Value.SetNull();
    } else {
      Value.SetAsWideString(text);
    }
    return;
  }
  // A double-byte character goes whole.
  std::string text = Value.GetAsString();
  if (!text.empty()) text.resize(platform::CutAtCharBoundary(text, text.size() - 1));
  if (text.empty()) {
    Value.SetNull();
  } else {
    Value.SetAsString(text);
  }
}

// "abc*" becomes "abc" and gives 1; "*" alone becomes NULL and still gives 1.
int32_t TABSExprNodeConst::StripPartialMark() {
  if (Value.IsNull() || !Value.IsString()) return 0;
  if (Value.IsWideString()) {
    if (Value.GetAsWideString().back() != u'*') return 0;
  } else if (Value.GetAsString().back() != '*') {
    return 0;
  }
  StripLastChar();
  return 1;
}

// A text without letters, such as "123", passes both this test and the lower-case one.
bool TABSExprNodeConst::IsUpperCaseConst() const {
  if (!Value.IsString()) return false;
  if (Value.IsWideString()) {
    const std::u16string text = Value.GetAsWideString();
    return text == UnicodeUpperCase(text);
  }
  const std::string text = Value.GetAsString();
  return text == platform::UpperCase(text);
}

bool TABSExprNodeConst::IsLowerCaseConst() const {
  if (!Value.IsString()) return false;
  if (Value.IsWideString()) {
    const std::u16string text = Value.GetAsWideString();
    return text == UnicodeLowerCase(text);
  }
  const std::string text = Value.GetAsString();
  return text == platform::LowerCase(text);
}

}  // namespace roz
