// CastTypedValue: converts one raw value of a base type into another base
// type. Numbers convert bit-wise (low bytes, no range checks), texts through
// the locale-independent text forms, dates by day number.
//
// Every source is a (pointer, size) pair; size -1 means unknown, which only
// texts with a terminator may use. MEMO and WIDEMEMO end at the end of their
// bytes, other texts at their first 0 or at the end of their bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/values/data_types.h"
#include "engine/core/memory/memory_manager.h"

namespace roz {

// A converted value kept off the memory manager: fixed-width values inline,
// texts in (small-string optimised) strings. The comparison casts into one
// of these on its stack.
class CastValue {
 public:
  TABSBaseType Type() const noexcept { return type_; }
  // The value in its in-memory form; texts with their terminator.
  const void* Data() const noexcept;
  int32_t Size() const noexcept;
  // Texts without their terminator (8-bit and BLOB bytes / UTF-16).
  std::string_view Text() const noexcept { return text_; }
  std::u16string_view WideText() const noexcept { return wide_; }

  void SetFixed(TABSBaseType type, const void* bytes, int32_t size);
  void SetText(TABSBaseType type, std::string text);
  void SetWideText(TABSBaseType type, std::u16string text);

 private:
  enum class Holder : uint8_t { Fixed, Text, Wide };
  TABSBaseType type_ = btUnknown;
  Holder holder_ = Holder::Fixed;
  int32_t fixed_size_ = 0;
  alignas(16) uint8_t fixed_[16] = {};
  std::string text_;
  std::u16string wide_;
};

// True when a cast from `from` to `to` has a rule (else it raises 30052).
bool HasCastRule(TABSBaseType from, TABSBaseType to);

// Casts into `result`. Raises 30052 when the pair has no rule and 30051 when
// the conversion fails; `result` is then unspecified.
void CastTypedValueInto(const void* source, int32_t source_size, TABSBaseType from, TABSBaseType to,
                        CastValue& result);

// Raises 30051, as the value's cast to text does, when a stored DATE, TIME
// or DATETIME value (its record bytes) has no calendar form; any other
// value passes.
void CheckTextForm(const void* value, TABSBaseType type);

struct CastResult {
  MemBlock Block;
  int32_t Size = 0;  // for texts the length plus the terminator
};

// The cast into a new block of the memory manager, owned by the caller.
CastResult CastTypedValue(const void* source, int32_t source_size, TABSBaseType from, TABSBaseType to);
MemBlock CastTypedValueBuffer(const void* source, int32_t source_size, TABSBaseType from, TABSBaseType to);

}  // namespace roz
