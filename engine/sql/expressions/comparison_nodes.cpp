#include "engine/sql/expressions/comparison_nodes.h"

#include <string>

#include "engine/core/errors/exception.h"
#include "engine/core/values/common_type.h"
#include "engine/core/values/like_match.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/field_node.h"

namespace roz {

namespace {

constexpr int32_t kUnknownComparisonCode = 30117;
constexpr int32_t kUnknownBooleanCode = 30116;
constexpr int32_t kNotStringArgumentCode = 30120;
constexpr int32_t kSubqueryNotAvailableCode = 30654;

[[noreturn]] void RaiseSubqueryNotAvailable() {
  throw EABSException(kSubqueryNotAvailableCode, "Subqueries are not available in this engine");
}

bool IsNarrowTextField(const TABSExprNode* node) {
  const auto* field = dynamic_cast<const TABSExprNodeField*>(node);
  if (field == nullptr) return false;
  return field->DataType == atChar || field->DataType == atString || field->DataType == atGuid;
}

}  // namespace

TABSExprNodeComparison::TABSExprNodeComparison(uint8_t op, std::unique_ptr<TABSExprNode> left,
                                               std::unique_ptr<TABSExprNode> right, bool strict,
                                               TCaseInsensitive case_insensitive, TPartialCompare partial_compare)
    : TABSExprNode(op, std::move(left), std::move(right), case_insensitive, partial_compare), Strict(strict) {
  Value.Clear(btLogical);
}

TABSExprNodeComparison::TABSExprNodeComparison(uint8_t op, std::unique_ptr<TABSExprNode> left,
                                               std::unique_ptr<TABSExprNode> subquery, uint8_t quantifier,
                                               bool strict, TCaseInsensitive case_insensitive,
                                               TPartialCompare partial_compare)
    : TABSExprNodeComparison(op, std::move(left), std::move(subquery), strict, case_insensitive, partial_compare) {
  Quantifier = quantifier;
}

void TABSExprNodeComparison::Prepare() {
  if (ChildCount() != 2) return;
  for (int side = 0; side < 2; ++side) {
    TABSExprNode* field = Child(side);
    auto* constant = dynamic_cast<TABSExprNodeConst*>(Child(1 - side));
    if (constant != nullptr && IsNarrowTextField(field) && constant->Value.IsWideString()) {
      constant->Value.ConvertTo(btString);
    }
  }
}

TABSVariant& TABSExprNodeComparison::GetValue() {
  if (Quantifier != kQuantifierNone) RaiseSubqueryNotAvailable();
  TABSVariant& left = Child(0)->GetValue();
  TABSVariant& right = Child(1)->GetValue();
  const uint8_t r = left.Compare(right, Strict ? CompareResultForm::Raw : CompareResultForm::Folded,
                                 CaseInsensitive ? platform::CaseSensitivity::Insensitive
                                                 : platform::CaseSensitivity::Sensitive,
                                 PartialCompare ? PrefixMatch::Yes : PrefixMatch::No);
  bool result = false;
  switch (Operator) {
    case doEQ: result = r == 0; break;
    case doNE: result = Strict ? (r == 1 || r == 2) : r != 0; break;
    case doGT: result = r == 2; break;
    case doLT: result = r == 1; break;
    case doGE: result = r == 0 || r == 2; break;
    case doLE: result = r == 0 || r == 1; break;
    default:
      throw EABSException(kUnknownComparisonCode, "Unknown operator: '%s'", {std::string(GetOperatorName(Operator))});
  }
  Value.SetAsBoolean(result ? 1 : 0);
  return Value;
}

std::unique_ptr<TABSExprNode> TABSExprNodeComparison::Clone() const {
  auto copy = std::make_unique<TABSExprNodeComparison>(Operator, nullptr, nullptr, Strict,
                                                       TCaseInsensitive(CaseInsensitive),
                                                       TPartialCompare(PartialCompare));
  CopyBaseTo(*copy);
  copy->Quantifier = Quantifier;
  return copy;
}

TABSExprNodeBoolean::TABSExprNodeBoolean(uint8_t op, std::string escape_text, TCaseInsensitive case_insensitive,
                                         TPartialCompare partial_compare)
    : TABSExprNode(op, case_insensitive, partial_compare), EscapeText(std::move(escape_text)) {
  Value.Clear(btLogical);
}

std::unique_ptr<TABSExprNode> TABSExprNodeBoolean::Clone() const {
  auto copy = std::make_unique<TABSExprNodeBoolean>(Operator, EscapeText, TCaseInsensitive(CaseInsensitive),
                                                    TPartialCompare(PartialCompare));
  CopyBaseTo(*copy);
  return copy;
}

void TABSExprNodeBoolean::SetNullResult() noexcept {
  // Keeps the holder's block, so that a row costs no allocation.
  if (Value.BaseType() == btLogical) {
    Value.SetNull();
  } else {
    Value.Clear(btLogical);
  }
}

int TABSExprNodeBoolean::ChildTruth(TABSExprNode& child) {
  TABSVariant& value = child.GetValue();
  if (value.IsNull()) return -1;
  Scratch.Assign(value, CopyMode::Borrow);
  if (Scratch.BaseType() != btLogical) Scratch.ConvertTo(btLogical);
  return Scratch.GetAsBoolean() != 0 ? 1 : 0;
}

void TABSExprNodeBoolean::EvaluateIn() {
  TABSVariant& tested = Child(0)->GetValue();
  if (!tested.IsNull()) SetResult(InList(tested));
}

bool TABSExprNodeBoolean::InList(TABSVariant& tested) {
  for (int32_t i = 1; i < ChildCount(); ++i) {
    TABSVariant& element = Child(i)->GetValue();
    if (tested.Compare(element, CompareResultForm::Raw, platform::CaseSensitivity::Insensitive, PrefixMatch::No) ==
        0) {
      return true;
    }
  }
  return false;
}

void TABSExprNodeBoolean::EvaluateBetween() {
  TABSVariant& value = Child(0)->GetValue();
  TABSVariant& low = Child(1)->GetValue();
  TABSVariant& high = Child(2)->GetValue();
  if (value.IsNull() || low.IsNull() || high.IsNull()) return;
  const uint8_t lo = value.Compare(low, CompareResultForm::Raw, platform::CaseSensitivity::Insensitive,
                                   PrefixMatch::No);
  const uint8_t hi = value.Compare(high, CompareResultForm::Raw, platform::CaseSensitivity::Insensitive,
                                   PrefixMatch::No);
  SetResult((lo == 0 || lo == 2) && (hi == 0 || hi == 1));
}

void TABSExprNodeBoolean::EvaluateLike() {
  TABSVariant& value = Child(0)->GetValue();
  TABSVariant& pattern = Child(1)->GetValue();
  if (pattern.IsNull()) return;
  const TABSBaseType value_type = value.IsNull() ? pattern.BaseType() : value.BaseType();
  const TABSBaseType common = GetCommonBaseType(value_type, pattern.BaseType(), CommonTypeUse::Arithmetic);
  if (!IsStringBaseType(common)) {
    throw EABSException(kNotStringArgumentCode, "Not string argument in function '%s'", {std::string("LIKE")});
  }
  const auto sensitivity =
      CaseInsensitive ? platform::CaseSensitivity::Insensitive : platform::CaseSensitivity::Sensitive;
  if (IsWideStringBaseType(common)) {
    if (!wide_escape_ready_) {
      TABSVariant escape;
      if (!EscapeText.empty()) escape.SetAsString(EscapeText);
      wide_escape_ = escape.GetAsWideString();
      wide_escape_ready_ = true;
    }
    const std::u16string text = value.IsNull() ? std::u16string() : value.GetAsWideString();
    SetResult(WideLikeMatch(text, pattern.GetAsWideString(), TWideLikeEscape::FirstCharOf(wide_escape_),
                            sensitivity));
  } else {
    const std::string text = value.IsNull() ? std::string() : value.GetAsString();
    SetResult(LikeMatch(text, pattern.GetAsString(), TLikeEscape8::FirstCharOf(EscapeText), sensitivity));
  }
}

TABSVariant& TABSExprNodeBoolean::GetValue() {
  SetNullResult();
  switch (Operator) {
    case doNOT: {
      const int truth = ChildTruth(*Child(0));
      if (truth >= 0) SetResult(truth == 0);
      return Value;
    }
    case doNOTIN:
    case doNOTBETWEEN:
    case doNOTLIKE:
      if (Operator == doNOTIN) {
        EvaluateIn();
      } else if (Operator == doNOTBETWEEN) {
        EvaluateBetween();
      } else {
        EvaluateLike();
      }
      if (!Value.IsNull()) SetResult(Value.GetAsBoolean() == 0);
      return Value;
    case doAND: {
      bool has_null = false;
      for (int32_t i = 0; i < ChildCount(); ++i) {
        const int truth = ChildTruth(*Child(i));
        if (truth == 0) {
          SetResult(false);
          return Value;
        }
        if (truth < 0) has_null = true;
      }
      if (!has_null) SetResult(true);
      return Value;
    }
    case doOR: {
      bool has_null = false;
      for (int32_t i = 0; i < ChildCount(); ++i) {
        const int truth = ChildTruth(*Child(i));
        if (truth == 1) {
          SetResult(true);
          return Value;
        }
        if (truth < 0) has_null = true;
      }
      if (!has_null) SetResult(false);
      return Value;
    }
    case doIN: EvaluateIn(); return Value;
    case doEXISTS: RaiseSubqueryNotAvailable();
    case doBETWEEN: EvaluateBetween(); return Value;
    case doLIKE: EvaluateLike(); return Value;
    case doISNULL: SetResult(Child(0)->GetValue().IsNull()); return Value;
    case doISNOTNULL: SetResult(!Child(0)->GetValue().IsNull()); return Value;
    default:
      throw EABSException(kUnknownBooleanCode, "Unknown operator: '%s'", {std::string(GetOperatorName(Operator))});
  }
}

}  // namespace roz
