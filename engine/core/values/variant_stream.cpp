// The stream form of a TABSVariant, as kept in table metadata:
//
//   offset 0     u8     base type code
//   offset 1     u8     0 for a value, 0xFF for null
//   offset 2     Int32  data size (only for a value)
//   offset 6     size   the bytes in their in-memory form (only for a value)
//
// Reading checks a stored value before it allocates anything: the type is
// 0-24, the size at least 1 and no larger than what the stream still holds,
// a fixed-width type has exactly its width, and a text ends with its
// terminator (a wide one on an even size). A damaged stored value is
// refused rather than read past its block later.
#include <cstring>

#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/core/streams/stream.h"
#include "engine/core/values/variant.h"

namespace roz {
namespace {

constexpr int32_t kTypeReadCode = 10183;

// The width of a fixed-width type; 0 for texts, BLOBs, byte strings and
// the unknown type, whose sizes vary.
int32_t FixedWidth(TABSBaseType type) {
  if (IsStringBaseType(type) || IsBlobBaseType(type) || type == btBytes || type == btVarBytes || type == btUnknown) {
    return 0;
  }
  return GetBaseTypeSize(type, 0);
}

[[noreturn]] void ThrowDamaged(int32_t code, TABSBaseType type, int32_t size) {
  throw EABSException(code, "Invalid stored value: type '%s', size %d", {BaseTypeName(type), size});
}

}  // namespace

void TABSVariant::SaveToStream(TABSStream& stream) const {
  auto type = static_cast<uint8_t>(FBaseType);
  uint8_t flag = IsNull() ? kNull : 0;
  WriteStreamBuffer(&type, 1, stream, 10179);
  WriteStreamBuffer(&flag, 1, stream, 10180);
  if (flag != 0) return;
  uint8_t size[4];
  StoreLE(size, FDataSize);
  WriteStreamBuffer(size, 4, stream, 10181);
  WriteStreamBuffer(FData, FDataSize, stream, 10182);
}

void TABSVariant::LoadFromStream(TABSStream& stream) {
  Clear(btUnknown);
  uint8_t code = 0;
  uint8_t flag = 0;
  ReadStreamBuffer(&code, 1, stream, kTypeReadCode);
  if (code > kLastBaseType) throw EABSException(kTypeReadCode, "Invalid stored value: type %d", {code});
  auto type = static_cast<TABSBaseType>(code);
  ReadStreamBuffer(&flag, 1, stream, 10184);
  if (flag != 0) {
    FBaseType = type;
    return;
  }
  uint8_t size_bytes[4];
  ReadStreamBuffer(size_bytes, 4, stream, 10185);
  auto size = LoadLE<int32_t>(size_bytes);
  int64_t left = stream.Size() - stream.Position();
  int32_t width = FixedWidth(type);
  bool wide = IsWideStringBaseType(type);
  if (size < 1 || size > left || (width != 0 && size != width) || (wide && size % 2 != 0)) {
    ThrowDamaged(10185, type, size);
  }
  MemBlock block = MakeMemBlock(size);
  ReadStreamBuffer(block.get(), size, stream, 10186);
  if (IsStringBaseType(type)) {
    const uint8_t* end = block.get() + size;
    bool terminated = wide ? size >= 2 && end[-1] == 0 && end[-2] == 0 : end[-1] == 0;
    if (!terminated) ThrowDamaged(10186, type, size);
  }
  FBaseType = type;
  AdoptOwned(block.release(), size);
}

}  // namespace roz
