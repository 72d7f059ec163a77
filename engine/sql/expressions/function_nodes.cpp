// The copies of the function nodes and the value helpers their families
// share.
#include "engine/sql/expressions/function_nodes.h"

#include <cstring>

#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"

namespace roz {

// Two outcomes lead to the fallback: a declared type that maps to btUnknown, and an EABSException
// raised while the type is worked out. Other exceptions pass through to the caller.
TABSBaseType DeclaredBaseType(TABSExprNode& node, TABSBaseType fallback) {
  try {
    const TABSBaseType type = AdvancedTypeToBaseType(node.GetDataType());
    return type == btUnknown ? fallback : type;
  } catch (const EABSException&) {
    return fallback;
  }
}

void SetNullOfType(TABSVariant& target, TABSBaseType type) {
  if (target.BaseType() == type) {
    target.SetNull();
  } else {
    // SetNull takes no type, so a holder of another type has to go through Clear to become a NULL
    // of the new one.
    target.Clear(type);
  }
}

void CopyValueInto(TABSVariant& target, const TABSVariant& source) {
  // Copying a holder onto itself leaves it untouched, so callers need not check whether both
  // references name the same value.
  if (&target == &source) return;
  if (source.IsNull()) {
    // The NULL takes the source's type, not the one target had: an Integer NULL copied into a
    // String holder leaves an Integer NULL.
    SetNullOfType(target, source.BaseType());
    return;
  }
  target.SetBuffer(source.Data(), source.DataSize(), source.BaseType(), CopyMode::Copy);
}

void CopyValueAs(TABSVariant& target, const TABSVariant& source, TABSBaseType type) {
  // Only a non-null number going to another numeric type is converted. Everything else keeps the
  // source's own type, so a caller cannot count on target having `type` afterwards: an Integer
  // NULL copied as Float stays an Integer NULL.
  if (source.IsNull() || source.BaseType() == type || !source.IsNumeric() || !IsNumericBaseType(type)) {
    return CopyValueInto(target, source);
  }
  // A value keeps its type when set, so a holder of another type starts
  // afresh; from then on each row writes into the same block.
  if (target.BaseType() != type) target.Clear(type);
  // Source is read only now, after target may have been cleared, so the two must be separate
  // holders when a conversion is due.
  switch (type) {
    case btShortInt: return target.SetAsInt8(source.GetAsInt8());
    case btSmallInt: return target.SetAsInt16(source.GetAsInt16());
    case btInteger: return target.SetAsInt32(source.GetAsInt32());
    case btLargeInt: return target.SetAsInt64(source.GetAsInt64());
    case btByte: return target.SetAsUInt8(source.GetAsUInt8());
    case btWord: return target.SetAsUInt16(source.GetAsUInt16());
    case btCardinal: return target.SetAsUInt32(source.GetAsUInt32());
    case btSingle: return target.SetAsSingle(source.GetAsSingle());
    case btFloat: return target.SetAsDouble(source.GetAsDouble());
    case btExtended: return target.SetAsExtended(source.GetAsExtended());
    case btCurrency: return target.SetAsCurrency(source.GetAsCurrency());
    default: return CopyValueInto(target, source);
  }
}

namespace {

// A text ends at its first NUL; the empty text is NULL (of the type asked
// for). The characters and their terminator are stored in one go, wide ones
// little-endian; a block that fits is reused. The view may lie inside the
// target's own block: SetBuffer moves.
template <typename Char>
void StoreTerminated(TABSVariant& target, std::basic_string_view<Char> text, TABSBaseType type) {
  // The cut comes before the test for emptiness, so a text that begins with NUL becomes NULL too,
  // while "ab", NUL, "cd" is stored as "ab".
  const size_t end = text.find(Char{0});
  if (end != std::basic_string_view<Char>::npos) text = text.substr(0, end);
  if (text.empty()) {
    if (target.BaseType() == type) {
      target.SetNull();
    } else {
      target.Clear(type);
    }
    return;
  }
  // Each thread has its own block per character width, and it keeps its capacity between calls.
  // The next call overwrites it, which is why SetBuffer below has to copy.
  thread_local std::string block;
  // The terminator counts in the stored size: "abc" takes 4 bytes as 8-bit text and (3 + 1) * 2 =
  // 8 bytes as wide text.
  block.resize((text.size() + 1) * sizeof(Char));
  auto* bytes = reinterpret_cast<uint8_t*>(block.data());
  if constexpr (sizeof(Char) == 1) {
    std::memcpy(bytes, text.data(), text.size());
  } else {
    for (size_t i = 0; i < text.size(); ++i) StoreLE<Char>(bytes + i * sizeof(Char), text[i]);
  }
  std::memset(bytes + text.size() * sizeof(Char), 0, sizeof(Char));
  target.SetBuffer(block.data(), static_cast<int32_t>(block.size()), type, CopyMode::Copy);
}

}  // namespace

void StoreText(TABSVariant& target, std::string_view text, TABSBaseType type) {
  StoreTerminated(target, text, type);
}

void StoreWideText(TABSVariant& target, std::u16string_view text, TABSBaseType type) {
  StoreTerminated(target, text, type);
}

// The view points into the value's own block, so it holds only until that value is changed or
// destroyed. Without a NUL the whole DataSize is text; a NULL gives an empty view.
std::string_view Text8View(const TABSVariant& value) {
  if (value.IsNull()) return {};
  const auto* chars = static_cast<const char*>(value.Data());
  const auto size = static_cast<size_t>(value.DataSize());
  const void* zero = std::memchr(chars, 0, size);
  return {chars, zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - chars) : size};
}

void WideTextInto(const TABSVariant& value, std::u16string& out) {
  out.clear();
  if (value.IsNull()) return;
  const auto* data = static_cast<const uint8_t*>(value.Data());
  // Asking for i + 1 inside the data keeps the two-byte read in bounds: with 5 bytes the units at
  // 0 and 2 are read and the odd last byte is ignored.
  for (int32_t i = 0; i + 1 < value.DataSize(); i += 2) {
    const auto unit = LoadLE<char16_t>(data + i);
    if (unit == 0) break;
    out.push_back(unit);
  }
}

std::unique_ptr<TABSExprNode> TABSExprNodeArithmetic::Clone() const {
  auto copy = std::make_unique<TABSExprNodeArithmetic>(Operator);
  CopyBaseTo(*copy);
  return copy;
}

// The type worked out for the binding, the prepared needle and the scratch texts are not carried
// over; the copy starts without them and makes its own.
std::unique_ptr<TABSExprNode> TABSExprNodeStringFunction::Clone() const {
  auto copy = std::make_unique<TABSExprNodeStringFunction>(Operator);
  CopyBaseTo(*copy);
  return copy;
}

std::unique_ptr<TABSExprNode> TABSExprNodeDateFunction::Clone() const {
  auto copy = std::make_unique<TABSExprNodeDateFunction>(Operator);
  CopyBaseTo(*copy);
  // These settings belong to this class, so they are copied by hand, and a new one needs its line
  // here. The formatter is left out: the copy makes its own from Format on first use.
  copy->DatePart = DatePart;
  copy->Format = Format;
  copy->HasFormat = HasFormat;
  return copy;
}

// The constant's ready flag starts false in the copy, so a cast of a constant is worked out again
// there.
std::unique_ptr<TABSExprNode> TABSExprNodeCast::Clone() const {
  auto copy = std::make_unique<TABSExprNodeCast>(CastType);
  CopyBaseTo(*copy);
  return copy;
}

std::unique_ptr<TABSExprNode> TABSExprNodeCase::Clone() const {
  auto copy = std::make_unique<TABSExprNodeCase>();
  CopyBaseTo(*copy);
  // Both flags decide how child positions are read. Four children with both set are an operand,
  // one WHEN/THEN pair and an ELSE; with neither set they would be taken for two pairs.
  copy->HasOperand = HasOperand;
  copy->HasElse = HasElse;
  return copy;
}

std::unique_ptr<TABSExprNode> TABSExprNodeCoalesce::Clone() const {
  auto copy = std::make_unique<TABSExprNodeCoalesce>();
  CopyBaseTo(*copy);
  return copy;
}

// The decoded bytes stay with the original; the copy starts undecoded.
std::unique_ptr<TABSExprNode> TABSExprNodeBlob::Clone() const {
  auto copy = std::make_unique<TABSExprNodeBlob>(Operator);
  CopyBaseTo(*copy);
  return copy;
}

}  // namespace roz
