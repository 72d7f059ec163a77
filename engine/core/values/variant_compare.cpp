// CompareTypedValues and TABSVariant::Compare.
//
// Same-type comparisons read the operands where they lie; mixed types are
// cast into CastValues on the stack, so nothing here asks the memory
// manager for a block, and short texts stay in small-string storage.
#include "engine/core/values/variant_compare.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/core/values/common_type.h"
#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/core/values/typed_cast.h"
#include "engine/core/values/variant.h"
#include "platform/text/char_boundary.h"

namespace roz {
namespace {

// Orders two typed values and reports the result as a small code. Nulls are settled first and
// missing data is refused, before any operand byte is read. Two operands of one non-memo type go
// straight to CompareInCommonType; other pairs first get a common type, and a side that differs
// from it is cast. The switch on that type then picks the reader: Text8 or WideText for texts,
// Fixed with a little-endian load for numbers. CompareTypedValuesSigned and TABSVariant::Compare
// sit on top and can fold the null codes into plain order.
constexpr int32_t kNullOperandCode = 30140;
constexpr int32_t kWideCompareFailedCode = 30046;
constexpr int32_t kUnknownCompareTypeCode = 30047;
constexpr int32_t kIncompatibleTypesCode = 30044;

// Needs only `<`, tried in both directions: 3 against 5 gives kCompareLess, 5 against 3 gives
// kCompareGreater.
uint8_t Order(auto first, auto second) {
  // An unordered pair (a NaN) counts as equal.
  if (first < second) return kCompareLess;
  if (second < first) return kCompareGreater;
  return kCompareEqual;
}

// Only the sign counts, so -7 and -1 both become kCompareLess.
uint8_t OrderOfSign(int sign) { return sign < 0 ? kCompareLess : sign > 0 ? kCompareGreater : kCompareEqual; }

// The operand's bytes, which must hold a value of `width` bytes.
const uint8_t* Fixed(const TypedValueRef& operand, int32_t width) {
  // A negative size means unknown and passes unchecked, so the caller answers for the width. A
  // known size that is too small, such as 2 bytes for a 4-byte type, is refused before the load
  // runs past its end; extra bytes are ignored.
  if (operand.Size >= 0 && operand.Size < width) throw EABSException(kNullOperandCode, "Value is Null");
  return static_cast<const uint8_t*>(operand.Data);
}

// T sets both the width checked and the signedness: the bytes FF FF are -1 as int16_t and sort
// before 0, but 65535 as uint16_t and sort after it.
template <typename T>
uint8_t CompareAs(const TypedValueRef& first, const TypedValueRef& second) {
  return Order(LoadLE<T>(Fixed(first, sizeof(T))), LoadLE<T>(Fixed(second, sizeof(T))));
}

// 8-bit text up to its first 0 byte, never past its bytes, cut to `length`
// bytes at a character boundary when a length is given.
std::string_view Text8(const TypedValueRef& operand, int32_t length) {
  const auto* chars = static_cast<const char*>(operand.Data);
  std::string_view text;
  // With no size, the end is found only by the 0 byte, so the text must be terminated.
  if (operand.Size < 0) {
    text = chars;
  } else {
    // A 10-byte block holding `abc`, a 0 and padding yields 3 bytes; without any 0 all 10 count.
    const void* zero = std::memchr(chars, 0, static_cast<size_t>(operand.Size));
    text = {chars, zero ? static_cast<size_t>(static_cast<const char*>(zero) - chars)
                        : static_cast<size_t>(operand.Size)};
  }
  if (length >= 0 && static_cast<size_t>(length) < text.size()) {
    text = text.substr(0, platform::CutAtCharBoundary(text, static_cast<size_t>(length)));
  }
  return text;
}

// UTF-16 text copied out of a possibly unaligned block; short texts stay on
// the stack.
class WideText {
 public:
  WideText(const TypedValueRef& operand, int32_t length) {
    const auto* bytes = static_cast<const uint8_t*>(operand.Data);
    // Size is in bytes and is halved to units, so an odd last byte is dropped: size 7 allows at
    // most 3 units.
    size_t limit = operand.Size < 0 ? SIZE_MAX : static_cast<size_t>(operand.Size) / 2;
    size_t units = 0;
    while (units < limit && LoadLE<char16_t>(bytes + units * 2) != 0) ++units;
    // Here length counts UTF-16 units. With length 3 and the units a, b, high surrogate, low
    // surrogate, the cut would fall inside the pair, so 2 units remain.
    if (length >= 0 && static_cast<size_t>(length) < units) {
      units = static_cast<size_t>(length);
      // Never split a surrogate pair.
      if (units > 0 && (LoadLE<char16_t>(bytes + (units - 1) * 2) & 0xFC00) == 0xD800) --units;
    }
    char16_t* target = small_.data();
    if (units > small_.size()) {
      large_.resize(units);
      target = large_.data();
    }
    std::memcpy(target, bytes, units * 2);
    view_ = {target, units};
  }
  // view_ points into this object's own small_ or large_, so a copied view would look into the
  // storage of the source.
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;
  std::u16string_view View() const { return view_; }

 private:
  std::array<char16_t, 64> small_;
  std::u16string large_;
  std::u16string_view view_;
};

// Both operands must already hold data in the form of `common`; their own Type fields are not
// looked at. `length` and `case_sensitivity` matter only to the text cases.
uint8_t CompareInCommonType(const TypedValueRef& first, const TypedValueRef& second, TABSBaseType common,
                            int32_t length, platform::CaseSensitivity case_sensitivity) {
  switch (common) {
    case btChar:
    case btString:
    case btBytes:
      return OrderOfSign(platform::CompareText(Text8(first, length), Text8(second, length), case_sensitivity));
    case btWideChar:
    case btWideString: {
      WideText a(first, length);
      WideText b(second, length);
      // The copies are made outside the try, so a failed allocation there keeps its own exception;
      // only errors of the comparison itself become the engine's code.
      try {
        return OrderOfSign(platform::CompareWideText(a.View(), b.View(), case_sensitivity));
      } catch (const std::exception&) {
        throw EABSException(kWideCompareFailedCode, "Unicode string comparison failed");
      }
    }
    case btShortInt: return CompareAs<int8_t>(first, second);
    case btSmallInt: return CompareAs<int16_t>(first, second);
    case btInteger:
    case btDate:
    case btTime: return CompareAs<int32_t>(first, second);
    case btLargeInt: return CompareAs<int64_t>(first, second);
    case btByte: return CompareAs<uint8_t>(first, second);
    case btWord: return CompareAs<uint16_t>(first, second);
    case btCardinal: return CompareAs<uint32_t>(first, second);
    case btSingle: return CompareAs<float>(first, second);
    case btFloat:
    case btCurrency: return CompareAs<double>(first, second);
    case btExtended:
      return Order(LoadExtended(Fixed(first, kExtendedSize)), LoadExtended(Fixed(second, kExtendedSize)));
    case btDateTime: {
      // Eight bytes hold two 32-bit halves. The first half decides and the second is read only on
      // a tie: (10, 500) against (10, 200) is greater, (9, 500) against (10, 200) is less.
      const uint8_t* a = Fixed(first, 8);
      const uint8_t* b = Fixed(second, 8);
      uint8_t by_date = Order(LoadLE<int32_t>(a), LoadLE<int32_t>(b));
      return by_date != kCompareEqual ? by_date : Order(LoadLE<int32_t>(a + 4), LoadLE<int32_t>(b + 4));
    }
    case btLogical:  // any non-zero value is true, and false sorts first
      // Turning both into bool first makes 1 and -1 equal.
      return Order(LoadLE<int16_t>(Fixed(first, 2)) != 0, LoadLE<int16_t>(Fixed(second, 2)) != 0);
    default: throw EABSException(kUnknownCompareTypeCode, "Unknown DataType: '%s'", {BaseTypeName(common)});
  }
}

}  // namespace

uint8_t CompareTypedValues(const TypedValueRef& first, const TypedValueRef& second, int32_t length,
                           platform::CaseSensitivity case_sensitivity) {
  // Must come before the single tests, or two nulls would be reported as kCompareFirstNull.
  if (first.Null && second.Null) return kCompareBothNull;
  if (first.Null) return kCompareFirstNull;
  if (second.Null) return kCompareSecondNull;
  if (first.Data == nullptr || second.Data == nullptr) throw EABSException(kNullOperandCode, "Value is Null");

  // Memo types have no case in CompareInCommonType, so even two memos of one type take the route
  // through the common type.
  bool blob_text = first.Type == btMemo || first.Type == btWideMemo;
  if (first.Type == second.Type && !blob_text) {
    return CompareInCommonType(first, second, first.Type, length, case_sensitivity);
  }
  TABSBaseType common = GetCommonBaseType(first.Type, second.Type, CommonTypeUse::Comparison);
  if (common == btUnknown) {
    throw EABSException(kIncompatibleTypesCode, "Cannot compare Incompatible DataTypes: '%s' and '%s'",
                        {BaseTypeName(first.Type), BaseTypeName(second.Type)});
  }
  // These own the cast bytes that a and b may point to, so they must live until the final
  // comparison returns.
  CastValue first_cast;
  CastValue second_cast;
  TypedValueRef a = first;
  TypedValueRef b = second;
  if (a.Type != common) {
    CastTypedValueInto(a.Data, a.Size, a.Type, common, first_cast);
    a = {first_cast.Data(), first_cast.Size(), common, false};
  }
  if (b.Type != common) {
    CastTypedValueInto(b.Data, b.Size, b.Type, common, second_cast);
    b = {second_cast.Data(), second_cast.Size(), common, false};
  }
  return CompareInCommonType(a, b, common, length, case_sensitivity);
}

int CompareTypedValuesSigned(const TypedValueRef& first, const TypedValueRef& second, int32_t length,
                             platform::CaseSensitivity case_sensitivity) {
  switch (CompareTypedValues(first, second, length, case_sensitivity)) {
    case kCompareLess:
    case kCompareFirstNull: return -1;
    case kCompareGreater:
    case kCompareSecondNull: return 1;
    // Takes in both kCompareEqual and kCompareBothNull.
    default: return 0;
  }
}

uint8_t TABSVariant::Compare(const TABSVariant& other, CompareResultForm form,
                             platform::CaseSensitivity case_sensitivity, PrefixMatch prefix) const {
  // The argument is the prefix: if its length is 3, `abcdef` against `abc` is compared over 3
  // bytes or units and comes out equal. -1 compares whole texts.
  int32_t length = prefix == PrefixMatch::Yes ? other.GetStringLength() : -1;
  uint8_t code = CompareTypedValues({FData, FDataSize, FBaseType, IsNull()},
                                    {other.FData, other.FDataSize, other.FBaseType, other.IsNull()}, length,
                                    case_sensitivity);
  // Raw keeps the null codes, so a caller can still tell a null from a smaller value.
  if (form == CompareResultForm::Raw) return code;
  switch (code) {
    case kCompareFirstNull: return kCompareLess;
    case kCompareSecondNull: return kCompareGreater;
    case kCompareBothNull: return kCompareEqual;
    default: return code;
  }
}

}  // namespace roz
