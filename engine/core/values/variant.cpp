// TABSVariant: storage, typed access, conversion, raw access and platform
// variants.
#include "engine/core/values/variant.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <variant>

#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/core/values/typed_cast.h"

namespace roz {
namespace {

constexpr int32_t kValueIsNullCode = 30016;
constexpr int32_t kBufferExceededCode = 20056;
constexpr int32_t kUnsupportedVariantCode = 30113;   // a platform value of a kind we cannot hold
constexpr int32_t kUnsupportedBaseTypeCode = 30114;  // a value the platform variant cannot hold

// BLOB and MEMO are left out, so GetAsString reads them through the cast and not with Text8Of.
bool IsText8Type(TABSBaseType type) { return type == btChar || type == btString; }

// The text of an 8-bit string block: up to its first 0 byte, never past the
// block.
std::string_view Text8Of(const uint8_t* data, int32_t size) {
  const auto* chars = reinterpret_cast<const char*>(data);
  // The block size bounds the search, so a block without a 0 byte yields all its bytes. A block of
  // 'a', 'b', 0, 'x' yields "ab".
  auto length = static_cast<size_t>(size);
  const void* zero = std::memchr(chars, 0, length);
  return {chars, zero ? static_cast<size_t>(static_cast<const char*>(zero) - chars) : length};
}

// The UTF-16 text of a wide string block: up to its first 0 unit.
std::u16string WideTextOf(const uint8_t* data, int32_t size) {
  std::u16string text;
  // Stepping by whole units skips an odd last byte: a block of 5 bytes gives the units at offsets
  // 0 and 2.
  for (int32_t i = 0; i + 1 < size; i += 2) {
    auto unit = LoadLE<char16_t>(data + i);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

}  // namespace

// Drops the value and leaves a null of the given type. Only an owned block is freed, so this test
// must come before the fields are reset. The capacity goes to 0 as well, so no later store takes
// the old block for reusable.
void TABSVariant::Clear(TABSBaseType base_type) noexcept {
  if (FData != nullptr && FNotOwned == 0) MemoryManager().FreeMem(FData);
  FData = nullptr;
  FDataSize = 0;
  FCapacity = 0;
  FNotOwned = 0;
  FNullFlag = kNull;
  FBaseType = base_type;
}

void TABSVariant::CheckNotNull() const {
  if (IsNull()) throw EABSException(kValueIsNullCode, "Value is Null");
}

// Overwrites FData without freeing it, so callers clear the old value first. The type is left
// alone and must already be the type of the block's bytes.
void TABSVariant::AdoptOwned(void* block, int32_t size) noexcept {
  FData = static_cast<uint8_t*>(block);
  FDataSize = size;
  FCapacity = size;
  FNotOwned = 0;
  FNullFlag = 0;
}

void TABSVariant::Assign(const TABSVariant& source, CopyMode mode) {
  if (&source == this) return;
  // A value copied again and again (a parameter per run) keeps its block
  // where the new bytes fit it, as SetBuffer does.
  if (mode == CopyMode::Copy && !source.IsNull() && FData != nullptr && FNotOwned == 0 &&
      source.FDataSize <= FCapacity && FCapacity <= std::max<int64_t>(int64_t{source.FDataSize} * 4, 256)) {
    // The source may be borrowing this very block. Then the pointers are equal and nothing needs
    // to move; memmove also covers a source that overlaps the block.
    if (FData != source.FData) std::memmove(FData, source.FData, static_cast<size_t>(source.FDataSize));
    FDataSize = source.FDataSize;
    FNullFlag = source.FNullFlag;
    FBaseType = source.FBaseType;
    return;
  }
  // From here the old block is given up. A null source passes on its type but no bytes, in either
  // mode.
  Clear(source.FBaseType);
  FDataSize = source.FDataSize;
  FNullFlag = source.FNullFlag;
  if (source.IsNull()) return;
  if (mode == CopyMode::Copy) {
    MemBlock block = MakeMemBlock(source.FDataSize);
    std::memcpy(block.get(), source.FData, static_cast<size_t>(source.FDataSize));
    FData = block.release();
    FCapacity = source.FDataSize;
  } else {
    // The pointer is shared, so the source's block must outlive this value. FCapacity stays 0
    // after Clear, and kNotOwned keeps Clear from freeing the block.
    FData = source.FData;
    FNotOwned = kNotOwned;
  }
}

// Unlike the typed setters, this replaces the value's type with base_type and converts nothing.
// The caller vouches that the bytes are in the in-memory form of that type.
void TABSVariant::SetBuffer(const void* buffer, int32_t size, TABSBaseType base_type, CopyMode mode) {
  if (mode == CopyMode::Borrow) {
    Clear(base_type);
    FData = static_cast<uint8_t*>(const_cast<void*>(buffer));
    FDataSize = size;
    FNotOwned = kNotOwned;
    FNullFlag = 0;
    return;
  }
  // A block far larger than needed (a BLOB read before) is given back.
  const bool fits = size <= FCapacity && FCapacity <= std::max<int64_t>(int64_t{size} * 4, 256);
  // With an owned block of 1000 bytes, a value of 250 bytes reuses it (the limit is 1000), while
  // one of 200 bytes gets a new block (the limit is 800). Blocks of up to 256 bytes are kept for
  // any size that fits them.
  if (FData != nullptr && FNotOwned == 0 && fits) {
    if (FData != buffer) std::memmove(FData, buffer, static_cast<size_t>(size));
    FDataSize = size;
  } else {
    // An empty value (a VARBYTES of no bytes) still holds a block: no
    // block is NULL.
    const int32_t capacity = std::max(size, 1);
    MemBlock block = MakeMemBlock(capacity);
    // The bytes are copied before Clear frees the old block, since the buffer may point into that
    // block. A failed allocation also leaves the old value untouched.
    std::memcpy(block.get(), buffer, static_cast<size_t>(size));
    Clear(base_type);
    FData = block.release();
    FDataSize = size;
    FCapacity = capacity;
  }
  FBaseType = base_type;
  FNullFlag = 0;
}

bool TABSVariant::GetBuffer(void* destination, int32_t max_size) const {
  if (IsNull()) return false;
  // The size is checked before the first byte is written, so the destination is unchanged when
  // this raises.
  if (max_size != -1 && FDataSize > max_size) throw EABSException(kBufferExceededCode, "Buffer size exceeded");
  if (IsStringBaseType(FBaseType) && FDataSize < 2) return false;
  std::memcpy(destination, FData, static_cast<size_t>(FDataSize));
  return true;
}

void TABSVariant::ConvertTo(TABSBaseType base_type) {
  if (FBaseType == base_type) return;
  // A null has no bytes to convert and just takes the new type.
  if (IsNull()) return Clear(base_type);
  if (FBaseType == btMemo && base_type == btString) {
    // The MEMO bytes become the text; one more byte is its terminator.
    MemBlock block = MakeMemBlock(static_cast<int64_t>(FDataSize) + 1);
    std::memcpy(block.get(), FData, static_cast<size_t>(FDataSize));
    block.get()[FDataSize] = 0;
    // The size is worked out before Clear, which sets FDataSize to 0. A MEMO of 5 bytes becomes a
    // STRING block of 6.
    int32_t size = FDataSize + 1;
    Clear(base_type);
    return AdoptOwned(block.release(), size);
  }
  // The cast reads the current block, so Clear must wait until it is done. If the cast raises, the
  // value keeps its old type and bytes.
  CastResult result = CastTypedValue(FData, FDataSize, FBaseType, base_type);
  Clear(base_type);
  AdoptOwned(result.Block.release(), result.Size);
}

void TABSVariant::SetDataType(TABSBaseType base_type) {
  if (IsNull()) return Clear(base_type);
  try {
    // A failed conversion has not yet touched the value, so the handler can turn it into a null of
    // the new type. Exceptions other than EABSException still reach the caller.
    ConvertTo(base_type);
  } catch (const EABSException&) {
    Clear(base_type);
  }
}

int32_t TABSVariant::GetStringLength() const {
  if (IsNull() || !IsStringBaseType(FBaseType)) return -1;
  if (IsText8Type(FBaseType)) return static_cast<int32_t>(Text8Of(FData, FDataSize).size());
  // Counts units up to the first 0 unit or the end of the block. A block of 6 bytes holding 'a',
  // 'b' and 0 gives 2.
  int32_t units = 0;
  while (units * 2 + 1 < FDataSize && LoadLE<char16_t>(FData + units * 2) != 0) ++units;
  return units;
}

// ---- typed access ----

void TABSVariant::SetTypedValue(const void* value, int32_t size, TABSBaseType type) {
  bool text = IsStringBaseType(type);
  // The size passed in leaves out the terminator: 3 characters of STRING need 4 bytes, and 3 of
  // WIDESTRING (6 bytes) need 8.
  int32_t block_size = text ? size + (IsWideStringBaseType(type) ? 2 : 1) : size;
  // Fast path: the same type in an owned block of the right size.
  if (FBaseType == type && FData != nullptr && FNotOwned == 0 && FDataSize == block_size && !(text && size == 0)) {
    // A value made null by SetNull still has its block and size, so it can be refilled here too.
    // Only the null flag has to be reset.
    std::memcpy(FData, value, static_cast<size_t>(size));
    if (text) std::memset(FData + size, 0, static_cast<size_t>(block_size - size));
    FNullFlag = 0;
    return;
  }
  // The old value goes first but its type stays, because that type decides whether the new value
  // is cast. If the cast or the allocation below fails, the value is left null.
  if (FData != nullptr) Clear(FBaseType);
  if (FBaseType == btUnknown) FBaseType = type;
  if (text && size == 0) return;  // an empty text leaves the value null
  if (FBaseType != type) {
    // The text passed here has no terminator; its size tells the cast where it ends. Storing the
    // text 12 into an INTEGER value leaves an INTEGER block, not a text.
    CastResult result = CastTypedValue(value, size, type, FBaseType);
    return AdoptOwned(result.Block.release(), result.Size);
  }
  MemBlock block = MakeMemBlock(block_size);
  std::memcpy(block.get(), value, static_cast<size_t>(size));
  if (text) std::memset(block.get() + size, 0, static_cast<size_t>(block_size - size));
  AdoptOwned(block.release(), block_size);
}

void TABSVariant::GetTypedValue(void* value, int32_t size, TABSBaseType type) const {
  CheckNotNull();
  // Both type and size must match for a plain copy, because `size` is the room the caller has at
  // `value`.
  if (FBaseType == type && FDataSize == size) {
    std::memcpy(value, FData, static_cast<size_t>(size));
    return;
  }
  // A whole number read as a LARGEINT (keys, counts, sets of values): the
  // cast would extend it alike, at many times the cost.
  if (type == btLargeInt && size == static_cast<int32_t>(sizeof(int64_t)) && IsIntegerBaseType(FBaseType) &&
      FDataSize == GetBaseTypeSize(FBaseType, 0)) {
    if (const std::optional<int64_t> whole = LoadIntegerValue(FData, FBaseType); whole.has_value()) {
      std::memcpy(value, &*whole, sizeof(int64_t));
      return;
    }
  }
  // Also a block of the right type but the wrong size goes through the cast,
  // which refuses a block too short for its type.
  CastValue converted;
  CastTypedValueInto(FData, FDataSize, FBaseType, type, converted);
  // The smaller of the two sizes is copied, so a longer result cannot run past the caller's
  // variable. GetFixed starts its variable at zero, which covers any bytes a shorter result leaves
  // unwritten.
  std::memcpy(value, converted.Data(), static_cast<size_t>(std::min(size, converted.Size())));
}

void TABSVariant::SetAsString(std::string_view engine_text) {
  // find gives npos when there is no 0 byte, and min turns that into the full length. A text that
  // starts with a 0 byte becomes empty, and SetTypedValue then leaves the value null.
  engine_text = engine_text.substr(0, std::min(engine_text.find('\0'), engine_text.size()));
  SetTypedValue(engine_text.data(), static_cast<int32_t>(engine_text.size()), btString);
}

void TABSVariant::SetAsWideString(std::u16string_view text) {
  text = text.substr(0, std::min(text.find(u'\0'), text.size()));
  // SetTypedValue counts bytes, so the number of units is doubled: "abc" is passed as 6.
  SetTypedValue(text.data(), static_cast<int32_t>(text.size() * 2), btWideString);
}

std::string TABSVariant::GetAsString() const {
  if (IsNull()) return {};
  // An 8-bit text is read straight from the block, without the cost of a cast. A null value
  // returns empty above instead of raising 30016 as the numeric getters do.
  if (IsText8Type(FBaseType)) return std::string(Text8Of(FData, FDataSize));
  CastValue converted;
  CastTypedValueInto(FData, FDataSize, FBaseType, btString, converted);
  return std::string(converted.Text());
}

std::u16string TABSVariant::GetAsWideString() const {
  if (IsNull()) return {};
  if (IsWideStringBaseType(FBaseType)) return WideTextOf(FData, FDataSize);
  CastValue converted;
  CastTypedValueInto(FData, FDataSize, FBaseType, btWideString, converted);
  return std::u16string(converted.WideText());
}

void TABSVariant::SetAsExtended(TExtended value) {
  uint8_t bytes[kExtendedSize];
  // The value is stored in its form of kExtendedSize bytes, as written by StoreExtended, and not
  // as the memory of a TExtended. GetAsExtended reverses this with LoadExtended.
  StoreExtended(bytes, value);
  SetTypedValue(bytes, kExtendedSize, btExtended);
}

TExtended TABSVariant::GetAsExtended() const {
  uint8_t bytes[kExtendedSize];
  GetTypedValue(bytes, kExtendedSize, btExtended);
  return LoadExtended(bytes);
}

void TABSVariant::SetAsTimeStampValue(const TABSTimeStamp& value) {
  uint8_t bytes[8];
  // A DATETIME is 8 bytes: the day number in bytes 0 to 3, then the milliseconds in bytes 4 to 7.
  // GetAsTimeStampValue reads the same layout.
  StoreLE(bytes, value.Date);
  StoreLE(bytes + 4, value.Time);
  SetTypedValue(bytes, 8, btDateTime);
}

TABSTimeStamp TABSVariant::GetAsTimeStampValue() const {
  uint8_t bytes[8];
  GetTypedValue(bytes, 8, btDateTime);
  return {LoadLE<int32_t>(bytes), LoadLE<int32_t>(bytes + 4)};
}

// ---- platform variants ----

void TABSVariant::SetAsVariant(const platform::Variant& value) {
  // The code picks the setter, but the value's own type still wins: a varInteger stored in a
  // STRING value is cast to text. Errors of that cast pass through, since only a mismatched
  // payload is caught below.
  uint16_t code = value.VarType();
  try {
    switch (code) {
      case platform::varEmpty:
      // SetNull keeps the type and the block, so the next value stored can reuse them.
      case platform::varNull: return SetNull();
      case platform::varSmallint: return SetAsInt16(value.As<int16_t>());
      case platform::varInteger: return SetAsInt32(value.As<int32_t>());
      case platform::varSingle: return SetAsSingle(value.As<float>());
      case platform::varDouble: return SetAsDouble(value.As<double>());
      case platform::varCurrency: return SetAsCurrency(value.As<double>());
      case platform::varDate: return SetAsTimeStamp(value.As<double>());
      case platform::varOleStr: return SetAsWideString(value.As<std::u16string>());
      case platform::varBoolean: return SetAsBoolean(value.As<bool>() ? -1 : 0);
      case platform::varShortInt: return SetAsInt8(value.As<int8_t>());
      case platform::varByte: return SetAsUInt8(value.As<uint8_t>());
      case platform::varWord: return SetAsUInt16(value.As<uint16_t>());
      case platform::varLongWord: return SetAsUInt32(value.As<uint32_t>());
      case platform::varInt64: return SetAsInt64(value.As<int64_t>());
      default:
        if (code >= platform::varString && code <= platform::varString + 31) {
          return SetAsString(value.As<std::string>());
        }
    }
  } catch (const std::bad_variant_access&) {
    // A payload that does not match its code is no value of that code.
  }
  // Reached by a code that no case takes and by a payload of the wrong kind; both report the
  // code's number.
  throw EABSException(kUnsupportedVariantCode, "Unsupported Variant Type %s", {std::to_string(code)});
}

platform::Variant TABSVariant::GetAsVariant() const {
  using platform::Variant;
  if (IsNull()) return Variant::Null();
  // Types without a case here, MEMO and WIDEMEMO among them, raise 30114 in the default branch,
  // but only when not null: a null of any type has already returned.
  switch (FBaseType) {
    case btChar:
    case btString:
    case btBlob: return Variant::String(GetAsString());
    case btWideChar:
    case btWideString: return Variant::OleStr(GetAsWideString());
    case btShortInt: return Variant::Int8(GetAsInt8());
    case btSmallInt: return Variant::Int16(GetAsInt16());
    case btInteger: return Variant::Int32(GetAsInt32());
    case btLargeInt: return Variant::Int64(GetAsInt64());
    case btByte: return Variant::UInt8(GetAsUInt8());
    case btWord: return Variant::UInt16(GetAsUInt16());
    case btCardinal: return Variant::UInt32(GetAsUInt32());
    case btSingle:
    case btFloat:
    case btExtended:
    // All four types are read as FLOAT, so a CURRENCY value leaves as a Double and its type is not
    // carried along.
    case btCurrency: return Variant::Double(GetAsDouble());
    case btDate: return Variant::Date(GetAsDate());
    // A TIME and a DATE both leave as a Date variant. SetAsVariant would take either back as a
    // DATETIME, cast to the type of the receiving value.
    case btTime: return Variant::Date(GetAsTime());
    case btDateTime: return Variant::Date(GetAsTimeStamp());
    case btLogical: return Variant::Boolean(GetAsBoolean() != 0);
    default: throw EABSException(kUnsupportedBaseTypeCode, "Unsupported Variant Type %s", {BaseTypeName(FBaseType)});
  }
}

}  // namespace roz
