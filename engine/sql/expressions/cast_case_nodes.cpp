// CAST, both forms of CASE, and COALESCE.
//
// Sizing a CASE, a COALESCE or a concatenation puts a cast in front of
// every result of another type, so that each row's value has the declared
// type and fits the declared size.
#include <algorithm>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/values/common_type.h"
#include "engine/core/values/variant_compare.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/function_nodes.h"
#include "platform/text/char_boundary.h"

namespace roz {
namespace {

constexpr int32_t kUnsupportedTypeCode = 30466;

bool IsCast(TABSExprNode* node) { return dynamic_cast<TABSExprNodeCast*>(node) != nullptr; }
bool IsConst(TABSExprNode* node) { return dynamic_cast<TABSExprNodeConst*>(node) != nullptr; }

}  // namespace

int32_t CastTextSize(TABSAdvancedType type, int32_t size) {
  switch (type) {
    case atChar:
    case atString:
    case atWideChar:
    case atWideString:
    case atBytes:
    case atVarBytes:
    case atBlob:
    case atGraphic: return size;
    case atShortInt:
    case atAutoIncShortInt: return 4;
    case atSmallInt:
    case atAutoIncSmallInt: return 6;
    case atInteger:
    case atAutoInc:
    case atAutoIncInteger: return 11;
    case atLargeInt:
    case atAutoIncLargeInt: return 20;
    case atByte:
    case atAutoIncByte: return 3;
    case atWord:
    case atAutoIncWord:
    case atLogical: return 5;
    case atCardinal:
    case atAutoIncCardinal: return 10;
    case atSingle:
    case atFloat:
    case atExtended:
    case atDate:
    case atTime:
    case atDateTime:
    case atTimeStamp: return 26;
    case atCurrency: return 21;
    case atMemo:
    case atFormattedMemo:
    case atWideMemo: return TABSExprNodeCast::kDefaultStringSize;
    case atGuid: return 38;
    default: return -1;
  }
}

int32_t TextSizeOf(TABSExprNode& operand) {
  const TABSAdvancedType type = operand.GetDataType();
  const int32_t size = CastTextSize(type, operand.GetDataSize());
  if (size < 0) {
    throw EABSException(kUnsupportedTypeCode, "Unsupported data type '%s'", {std::string(AdvancedTypeName(type))});
  }
  return size;
}

namespace {

// Casts each listed child of a type other than `type` to it, and answers
// the largest size among them.
int32_t CastResultsTo(TABSExprNode& parent, TABSAdvancedType type, const std::vector<int32_t>& indexes) {
  int32_t size = 0;
  for (const int32_t i : indexes) {
    if (type != atUnknown && parent.Child(i)->GetDataType() != type && !IsCast(parent.Child(i))) {
      WrapInCast(parent, i, type);
    }
    size = std::max(size, parent.Child(i)->GetDataSize());
  }
  return size;
}

}  // namespace

void WrapInCast(TABSExprNode& parent, int32_t index, TABSAdvancedType type) {
  std::unique_ptr<TABSExprNode>& slot = parent.Children[static_cast<size_t>(index)];
  const bool constant = IsConst(slot.get());
  auto cast = std::make_unique<TABSExprNodeCast>(type);
  cast->TreeHeight = slot->TreeHeight + 1;
  cast->AddChild(std::move(slot));
  parent.TreeHeight = std::max(parent.TreeHeight, cast->TreeHeight + 1);
  slot = std::move(cast);
  if (constant) slot->Prepare();
}

// ---- CAST ----

void TABSExprNodeCast::Prepare() {
  TABSExprNode::Prepare();
  constant_ready_ = false;
  if (!IsConst(Operand()) || (SizeNode() != nullptr && !IsConst(SizeNode()))) return;
  try {
    Compute();
    constant_ready_ = true;
  } catch (const std::exception&) {
    // Left to the evaluation, which raises it when a row needs the value.
  }
}

TABSVariant& TABSExprNodeCast::GetValue() {
  if (!constant_ready_) Compute();
  return Value;
}

void TABSExprNodeCast::Compute() {
  // The size first: a NULL size is an error even for a NULL operand.
  const bool text_target = IsStringAdvancedType(CastType);
  int32_t limit =
      !text_target ? 0 : SizeNode() != nullptr ? SizeNode()->GetValue().GetAsInt32() : kDefaultStringSize;
  // A size that changes from row to row declares the default size, so no
  // row's text may pass it.
  if (text_target && SizeNode() != nullptr && !IsConst(SizeNode())) limit = std::min(limit, kDefaultStringSize);
  CopyValueInto(Value, Operand()->GetValue());
  Value.ConvertTo(AdvancedTypeToBaseType(CastType));
  if (!text_target || Value.IsNull()) return;
  const auto max = static_cast<size_t>(std::max(limit, 0));
  // A text that fits is stored again when its block is longer than the
  // text: a field's value comes in the field's whole slot, which a column
  // of the cast's size cannot take.
  if (Value.IsWideString()) {
    WideTextInto(Value, wide_);
    if (wide_.size() <= max) {
      // An empty text (a time of 0, the empty date) is NULL, as every
      // empty string of an expression is.
      if (wide_.empty() || static_cast<size_t>(Value.DataSize()) > (wide_.size() + 1) * 2) {
        StoreWideText(Value, wide_, Value.BaseType());
      }
      return;
    }
    size_t cut = max;
    // A surrogate pair stays whole.
    if (cut > 0 && wide_[cut - 1] >= 0xD800 && wide_[cut - 1] <= 0xDBFF) --cut;
    StoreWideText(Value, std::u16string_view(wide_).substr(0, cut), Value.BaseType());
    return;
  }
  const std::string_view text = Text8View(Value);
  if (text.size() <= max) {
    if (text.empty() || static_cast<size_t>(Value.DataSize()) > text.size() + 1) {
      text_.assign(text);
      StoreText(Value, text_, Value.BaseType());
    }
    return;
  }
  // A double-byte character is never cut in half.
  text_.assign(text.substr(0, platform::CutAtCharBoundary(text, max)));
  StoreText(Value, text_, Value.BaseType());
}

int32_t TABSExprNodeCast::GetDataSize() {
  // A size read from a row is no size of the column: the row at hand when
  // the column is made may be any row.
  if (SizeNode() != nullptr && (IsConst(SizeNode()) || !IsStringAdvancedType(CastType))) {
    return SizeNode()->GetValue().GetAsInt32();
  }
  if (!IsStringAdvancedType(CastType)) return 0;
  if (SizeNode() != nullptr) return kDefaultStringSize;
  return TextSizeOf(*Operand());
}

// ---- CASE ----

void TABSExprNodeCase::Prepare() {
  result_base_type_ = btUnknown;
  TABSExprNode::Prepare();
}

TABSVariant& TABSExprNodeCase::GetValue() {
  TABSExprNode* result = nullptr;
  const int32_t whens = WhenCount();
  if (HasOperand) {
    const TABSVariant& operand = CaseOperand()->GetValue();
    for (int32_t i = 0; i < whens && result == nullptr; ++i) {
      const uint8_t order =
          operand.Compare(When(i)->GetValue(), CompareResultForm::Folded, platform::CaseSensitivity::Insensitive,
                          PrefixMatch::No);
      if (order == kCompareEqual) result = Then(i);
    }
  } else {
    for (int32_t i = 0; i < whens && result == nullptr; ++i) {
      const TABSVariant& condition = When(i)->GetValue();
      condition.CheckNotNull();
      if (condition.GetAsBoolean() != 0) result = Then(i);
    }
  }
  if (result == nullptr) result = Else();
  if (result != nullptr) {
    CopyValueInto(Value, result->GetValue());
  } else {
    if (result_base_type_ == btUnknown) result_base_type_ = DeclaredBaseType(*this, Value.BaseType());
    SetNullOfType(Value, result_base_type_);
  }
  return Value;
}

TABSAdvancedType TABSExprNodeCase::GetDataType() {
  const int32_t whens = WhenCount();
  if (whens == 0) return atUnknown;
  TABSAdvancedType type = Then(0)->GetDataType();
  for (int32_t i = 1; i < whens; ++i) type = GetCommonAdvancedType(type, Then(i)->GetDataType(), CommonTypeUse::Arithmetic);
  if (HasElse) type = GetCommonAdvancedType(type, Else()->GetDataType(), CommonTypeUse::Arithmetic);
  return type;
}

int32_t TABSExprNodeCase::GetDataSize() {
  std::vector<int32_t> results;
  for (int32_t i = 0; i < WhenCount(); ++i) results.push_back(ThenIndex(i));
  if (HasElse) results.push_back(ChildCount() - 1);
  return CastResultsTo(*this, GetDataType(), results);
}

// ---- COALESCE ----

void TABSExprNodeCoalesce::Prepare() {
  result_base_type_ = btUnknown;
  TABSExprNode::Prepare();
}

TABSVariant& TABSExprNodeCoalesce::GetValue() {
  for (int32_t i = 0; i < ChildCount(); ++i) {
    const TABSVariant& argument = Child(i)->GetValue();
    if (!argument.IsNull()) {
      CopyValueInto(Value, argument);
      return Value;
    }
  }
  if (result_base_type_ == btUnknown) result_base_type_ = DeclaredBaseType(*this, Value.BaseType());
  SetNullOfType(Value, result_base_type_);
  return Value;
}

TABSAdvancedType TABSExprNodeCoalesce::GetDataType() {
  if (ChildCount() == 0) return atUnknown;
  TABSAdvancedType type = Child(0)->GetDataType();
  for (int32_t i = 1; i < ChildCount(); ++i) {
    type = GetCommonAdvancedType(type, Child(i)->GetDataType(), CommonTypeUse::Arithmetic);
  }
  return type;
}

int32_t TABSExprNodeCoalesce::GetDataSize() {
  std::vector<int32_t> results;
  for (int32_t i = 0; i < ChildCount(); ++i) results.push_back(i);
  return CastResultsTo(*this, GetDataType(), results);
}

}  // namespace roz
