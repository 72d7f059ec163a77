// Concatenation and the string functions.
//
// 8-bit texts are counted and cut in bytes of the engine code page, wide
// texts in UTF-16 units. Case mapping never touches the second byte of a
// double-byte character, and a search only matches at character starts.
#include <algorithm>

#include "engine/core/errors/exception.h"
#include "engine/core/values/common_type.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/function_nodes.h"
#include "platform/text/case_mapping.h"
#include "platform/text/char_boundary.h"
#include "platform/text/code_page.h"

namespace roz {
namespace {

constexpr int32_t kUnknownOperatorCode = 30131;
constexpr int32_t kDefaultSubstringSize = 4096;

// Blanks and control characters: every character up to the space.
bool IsTrimmed8(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool IsTrimmedWide(char16_t c) { return c <= u' '; }

template <typename Text, typename Pred>
std::pair<size_t, size_t> TrimBounds(const Text& text, uint8_t op, Pred trimmed) {
  size_t begin = 0;
  size_t end = text.size();
  if (op != doRTRIM) {
    while (begin < end && trimmed(text[begin])) ++begin;
  }
  if (op != doLTRIM) {
    while (end > begin && trimmed(text[end - 1])) --end;
  }
  return {begin, end};
}

// The 1-based byte position of needle in text, matched only where a
// character starts; 0 when absent.
int32_t Find8(std::string_view needle, std::string_view text) {
  if (needle.empty() || needle.size() > text.size()) return 0;
  for (size_t pos = 0; pos + needle.size() <= text.size(); pos += platform::CharLength(text, pos)) {
    if (text.compare(pos, needle.size(), needle) == 0) return static_cast<int32_t>(pos + 1);
  }
  return 0;
}

// The UTF-16 text of a non-null text value, 8-bit text decoded, into out.
void WideTextOf(const TABSVariant& value, std::u16string& out) {
  if (value.IsWideString()) return WideTextInto(value, out);
  const std::string_view text = Text8View(value);
  out.resize(text.size());
  out.resize(platform::EngineToUtf16(text, out.data(), out.size()));
}

// The text type a function over a child of this type yields. Its value is
// always text, so a number, a date or bytes declare STRING: a column of the
// child's own type could not hold the text (a SUBSTRING of a date is no
// date).
TABSAdvancedType TextResultType(TABSAdvancedType child) {
  switch (child) {
    case atUnknown: return child;
    case atMemo:
    case atFormattedMemo: return atString;
    case atWideMemo: return atWideString;
    default: return IsStringAdvancedType(child) ? child : atString;
  }
}

bool IsTextOrMemo(TABSAdvancedType type) {
  return IsStringAdvancedType(type) || type == atMemo || type == atFormattedMemo || type == atWideMemo;
}

// The size of a child read as text: its own for text, as a cast to text
// sizes it for any other type.
int32_t ChildTextSize(TABSExprNode& child) {
  const TABSAdvancedType type = child.GetDataType();
  if (type == atUnknown || IsTextOrMemo(type)) return child.GetDataSize();
  return TextSizeOf(child);
}

}  // namespace

void TABSExprNodeStringFunction::Prepare() {
  result_base_type_ = btUnknown;
  needle_ready_ = false;
  TABSExprNode::Prepare();
}

TABSBaseType TABSExprNodeStringFunction::ResultBaseType() {
  if (result_base_type_ == btUnknown) result_base_type_ = DeclaredBaseType(*this, btString);
  return result_base_type_;
}

void TABSExprNodeStringFunction::CopyAsText(TABSExprNode& child, TABSVariant& target) {
  CopyValueInto(target, child.GetValue());
  if (target.IsString()) return;
  target.ConvertTo(target.BaseType() == btWideMemo ? btWideString : btString);
}

TABSVariant& TABSExprNodeStringFunction::GetValue() {
  switch (Operator) {
    case doCONCAT: return Concatenate();
    case doUPPER:
    case doLOWER: return ChangeCase();
    case doTRIM:
    case doLTRIM:
    case doRTRIM: return Trim();
    case doLENGTH: return Length();
    case doPOS: return Position();
    case doSUBSTRING: return Substring();
    default:
      throw EABSException(kUnknownOperatorCode, "Unknown operator: '%s'", {std::string(GetOperatorName(Operator))});
  }
}

TABSVariant& TABSExprNodeStringFunction::Concatenate() {
  const TABSVariant& first = Child(0)->GetValue();
  if (first.IsNull()) {
    // NULL || 'ab' is NULL; a later NULL leaves the text as it is (Add).
    SetNullOfType(Value, ResultBaseType());
    return Value;
  }
  CopyValueInto(Value, first);
  if (!Value.IsString()) Value.ConvertTo(Value.BaseType() == btWideMemo ? btWideString : btString);
  for (int32_t i = 1; i < ChildCount(); ++i) Append(Child(i)->GetValue());
  return Value;
}

void TABSExprNodeStringFunction::Append(const TABSVariant& other) {
  // A later NULL leaves the text as it is.
  if (other.IsNull() || Value.IsNull()) return Value.Add(other);
  const TABSBaseType common = GetCommonBaseType(Value.BaseType(), other.BaseType(), CommonTypeUse::Arithmetic);
  const auto is8 = [](const TABSVariant& v) { return v.IsString() && !v.IsWideString(); };
  if ((common == btString || common == btChar) && is8(Value) && is8(other)) {
    text_.assign(Text8View(Value));
    text_.append(Text8View(other));
    return StoreText(Value, text_, common);
  }
  if ((common == btWideString || common == btWideChar) && Value.IsString() && other.IsString()) {
    WideTextOf(Value, wide_);
    WideTextOf(other, operand_text16_);
    wide_.append(operand_text16_);
    return StoreWideText(Value, wide_, common);
  }
  // Mixed kinds of text, and the errors of what is no text.
  Value.Add(other);
}

TABSVariant& TABSExprNodeStringFunction::ChangeCase() {
  CopyAsText(*Child(0), Value);
  if (Value.IsNull()) return Value;
  const bool upper = Operator == doUPPER;
  if (Value.IsWideString()) {
    WideTextInto(Value, wide_);
    if (upper) {
      platform::WideUpperCaseInPlace(wide_.data(), wide_.size());
    } else {
      platform::WideLowerCaseInPlace(wide_.data(), wide_.size());
    }
    StoreWideText(Value, wide_, Value.BaseType());
  } else {
    text_.assign(Text8View(Value));
    if (upper) {
      platform::UpperCaseInPlace(text_.data(), text_.size());
    } else {
      platform::LowerCaseInPlace(text_.data(), text_.size());
    }
    StoreText(Value, text_, Value.BaseType());
  }
  return Value;
}

TABSVariant& TABSExprNodeStringFunction::Trim() {
  CopyAsText(*Child(0), Value);
  if (Value.IsNull()) return Value;
  if (Value.IsWideString()) {
    WideTextInto(Value, wide_);
    const auto [begin, end] = TrimBounds(wide_, Operator, IsTrimmedWide);
    if (begin == 0 && end == wide_.size()) return Value;
    StoreWideText(Value, std::u16string_view(wide_).substr(begin, end - begin), Value.BaseType());
  } else {
    text_.assign(Text8View(Value));
    const auto [begin, end] = TrimBounds(text_, Operator, IsTrimmed8);
    if (begin == 0 && end == text_.size()) return Value;
    StoreText(Value, std::string_view(text_).substr(begin, end - begin), Value.BaseType());
  }
  return Value;
}

TABSVariant& TABSExprNodeStringFunction::Length() {
  CopyAsText(*Child(0), operand_);
  Value.SetAsInt32(operand_.IsNull() ? 0 : std::max(operand_.GetStringLength(), 0));
  return Value;
}

TABSVariant& TABSExprNodeStringFunction::Position() {
  // A constant needle is read once, in both forms; any other each row, in
  // the form the haystack asks for.
  const bool constant_needle = dynamic_cast<TABSExprNodeConst*>(Child(0)) != nullptr;
  const bool read_needle = !constant_needle || !needle_ready_;
  if (read_needle) CopyAsText(*Child(0), operand_);
  CopyAsText(*Child(1), operand2_);
  const bool wide = operand2_.IsWideString();
  if (read_needle) {
    if (wide || constant_needle) {
      if (operand_.IsWideString()) {
        WideTextInto(operand_, needle16_);
      } else {
        needle16_ = operand_.GetAsWideString();
      }
    }
    if (!wide || constant_needle) {
      if (operand_.IsWideString()) {
        needle8_ = operand_.GetAsString();
      } else {
        needle8_.assign(Text8View(operand_));
      }
    }
    needle_ready_ = constant_needle;
  }
  int32_t position = 0;
  if (!operand2_.IsNull()) {
    if (wide) {
      WideTextInto(operand2_, wide_);
      const size_t found = needle16_.empty() ? std::u16string::npos : wide_.find(needle16_);
      position = found == std::u16string::npos ? 0 : static_cast<int32_t>(found + 1);
    } else {
      position = Find8(needle8_, Text8View(operand2_));
    }
  }
  Value.SetAsInt32(position);
  return Value;
}

TABSVariant& TABSExprNodeStringFunction::Substring() {
  // The bounds first: a NULL bound is an error even when the text is NULL.
  int32_t start = Child(1)->GetValue().GetAsInt32();
  const bool has_length = ChildCount() > 2;
  int32_t length = has_length ? Child(2)->GetValue().GetAsInt32() : 0;
  CopyAsText(*Child(0), Value);
  if (Value.IsNull()) return Value;
  const TABSBaseType type = Value.BaseType();
  if (!has_length) length = std::max(Value.GetStringLength(), 0);
  start = std::max(start, 1);
  if (Value.IsWideString()) {
    WideTextInto(Value, wide_);
    const auto from = static_cast<size_t>(start - 1);
    if (length < 1 || from >= wide_.size()) {
      StoreWideText(Value, {}, type);
    } else {
      StoreWideText(Value, std::u16string_view(wide_).substr(from, static_cast<size_t>(length)), type);
    }
  } else {
    text_.assign(Text8View(Value));
    const auto from = static_cast<size_t>(start - 1);
    if (length < 1 || from >= text_.size()) {
      StoreText(Value, {}, type);
    } else {
      StoreText(Value, std::string_view(text_).substr(from, static_cast<size_t>(length)), type);
    }
  }
  return Value;
}

TABSAdvancedType TABSExprNodeStringFunction::GetDataType() {
  switch (Operator) {
    case doUPPER:
    case doLOWER:
    case doTRIM:
    case doLTRIM:
    case doRTRIM:
    case doSUBSTRING: return TextResultType(Child(0)->GetDataType());
    case doLENGTH:
    case doPOS: return atInteger;
    case doCONCAT: {
      // The value is text whatever the operands are: 1 || 2 is '12'.
      const TABSAdvancedType type = TABSExprNode::GetDataType();
      return IsTextOrMemo(type) ? type : atString;
    }
    default: return TABSExprNode::GetDataType();
  }
}

int32_t TABSExprNodeStringFunction::GetDataSize() {
  switch (Operator) {
    case doCONCAT: {
      const TABSAdvancedType type = GetDataType();
      int32_t size = 0;
      for (int32_t i = 0; i < ChildCount(); ++i) {
        if (Child(i)->GetDataType() != type && dynamic_cast<TABSExprNodeCast*>(Child(i)) == nullptr) {
          WrapInCast(*this, i, type);
        }
        size += Child(i)->GetDataSize();
      }
      return size;
    }
    case doUPPER:
    case doLOWER:
    case doTRIM:
    case doLTRIM:
    case doRTRIM: return ChildTextSize(*Child(0));
    case doSUBSTRING: {
      if (const int32_t size = ChildTextSize(*Child(0)); size != 0) return size;
      if (!IsStringBaseType(AdvancedTypeToBaseType(GetDataType()))) return 0;
      // A length read from a row cannot size the column.
      const bool fixed_length = ChildCount() > 2 && dynamic_cast<TABSExprNodeConst*>(Child(2)) != nullptr;
      return fixed_length ? Child(2)->GetValue().GetAsInt32() : kDefaultSubstringSize;
    }
    default: return 0;
  }
}

}  // namespace roz
