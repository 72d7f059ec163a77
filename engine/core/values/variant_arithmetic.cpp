// Arithmetic of TABSVariant: negation, addition (also concatenation),
// multiplication and division, in place on the left operand.
//
// A signed sum or product, or an unsigned product, that its type cannot
// hold is the platform's integer overflow, never a wrapped value. Nothing
// traps: every result is checked after it is computed and a failure throws
// the platform's math error, which Divide reports as 30128 and Add,
// Multiply and Negate as 30830-30832, each naming its operation.
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/values/common_type.h"
#include "engine/core/errors/exception.h"
#include "engine/core/values/variant.h"
#include "platform/os/errors.h"

namespace roz {
namespace {

constexpr int32_t kInvertNotNumericCode = 30123;
constexpr int32_t kDivisionErrorCode = 30128;
constexpr int32_t kAdditionErrorCode = 30830;
constexpr int32_t kMultiplicationErrorCode = 30831;
constexpr int32_t kNegationErrorCode = 30832;

using Op = int;  // 0 add, 1 multiply, 2 divide (mirrors ArithmeticOp)

[[noreturn]] void ThrowMath(const char* message) { throw platform::EMathError(message); }

[[noreturn]] void ThrowNotNumeric(int op) {
  static constexpr int32_t kCodes[] = {30124, 30126, 30127};
  static constexpr char kSigns[] = {'+', '*', '/'};
  throw EABSException(kCodes[op], "Not numeric argument in numeric operator '%s'", {std::string(1, kSigns[op])});
}

// Signed truncating division, with the two failures of the platform.
template <typename T>
T SignedDivide(T a, T b) {
  if (b == 0) ThrowMath(platform::kDivisionByZero);
  if (a == std::numeric_limits<T>::min() && b == -1) ThrowMath(platform::kIntegerOverflow);
  return static_cast<T>(a / b);
}

// 8- and 16-bit quotients are computed in int and cut to the width, so the
// smallest value divided by -1 stays itself.
template <typename T>
T NarrowDivide(T a, T b) {
  if (b == 0) ThrowMath(platform::kDivisionByZero);
  return static_cast<T>(static_cast<int>(a) / static_cast<int>(b));
}

template <typename T>
T Negated(T value) {
  if (value == std::numeric_limits<T>::min()) ThrowMath(platform::kIntegerOverflow);
  return static_cast<T>(-value);
}

template <typename T>
T UnsignedDivide(T a, T b) {
  if (b == 0) ThrowMath(platform::kDivisionByZero);
  return static_cast<T>(a / b);
}

// Signed sum and product checked against the width of T; the quotient by
// `divide`.
template <typename T>
T SignedOp(T a, T b, int op, T (*divide)(T, T)) {
  T result{};
  switch (op) {
    case 0:
      if (__builtin_add_overflow(a, b, &result)) ThrowMath(platform::kIntegerOverflow);
      return result;
    case 1:
      if (__builtin_mul_overflow(a, b, &result)) ThrowMath(platform::kIntegerOverflow);
      return result;
    default: return divide(a, b);
  }
}

// Unsigned: a product past the width is an overflow, but a sum stays modulo
// 2 to the width, because a subtraction arrives here as the sum with the
// operand's modular negation (5 - 3 is 5 + 253 in a BYTE).
template <typename T>
T UnsignedOp(T a, T b, int op) {
  T result{};
  switch (op) {
    case 0: return static_cast<T>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
    case 1:
      if (__builtin_mul_overflow(a, b, &result)) ThrowMath(platform::kIntegerOverflow);
      return result;
    default: return UnsignedDivide(a, b);
  }
}

template <typename T>
T NarrowOp(T a, T b, int op) { return SignedOp<T>(a, b, op, NarrowDivide<T>); }
int32_t Signed32Op(int32_t a, int32_t b, int op) { return SignedOp<int32_t>(a, b, op, SignedDivide<int32_t>); }

// Computed in the type's own precision, then checked as the FPU would have
// trapped: division by zero, overflow from finite operands, invalid results.
template <typename T>
T FloatOp(T a, T b, int op) {
  if (op == 2 && b == 0 && std::isfinite(a) && a != 0) ThrowMath(platform::kFloatDivisionByZero);
  T result = op == 0 ? a + b : op == 1 ? a * b : a / b;
  if (std::isnan(result)) ThrowMath(platform::kInvalidFloatOperation);
  if (std::isinf(result) && std::isfinite(a) && std::isfinite(b)) ThrowMath(platform::kFloatOverflow);
  return result;
}

// Runs the operation; its math error (an overflow, an invalid result) is
// raised as the engine's error with the code and the operation's name.
template <typename Operation>
void Reported(int32_t code, const char* message, Operation&& operation) {
  try {
    operation();
  } catch (const platform::EMathError& error) {
    throw EABSException(code, message, {error.what()});
  }
}

}  // namespace

void TABSVariant::Negate() {
  Reported(kNegationErrorCode, "Negation error: %s", [this] { NegateInPlace(); });
}

void TABSVariant::NegateInPlace() {
  if (IsNull()) return;
  switch (FBaseType) {
    case btShortInt: return SetAsInt8(static_cast<int8_t>(0u - static_cast<uint32_t>(GetAsInt8())));
    case btSmallInt: return SetAsInt16(static_cast<int16_t>(0u - static_cast<uint32_t>(GetAsInt16())));
    case btInteger: return SetAsInt32(Negated(GetAsInt32()));
    case btLargeInt: return SetAsInt64(Negated(GetAsInt64()));
    case btDate: return SetAsDateValue(Negated(GetAsDateValue()));
    case btByte: return SetAsUInt8(static_cast<uint8_t>(0u - GetAsUInt8()));
    case btWord: return SetAsUInt16(static_cast<uint16_t>(0u - GetAsUInt16()));
    case btCardinal: return SetAsUInt32(0u - GetAsUInt32());
    case btSingle: return SetAsSingle(-GetAsSingle());
    case btFloat: return SetAsDouble(-GetAsDouble());
    case btExtended: return SetAsExtended(-GetAsExtended());
    case btCurrency: return SetAsCurrency(-GetAsCurrency());
    case btLogical: return SetAsBoolean(GetAsBoolean() != 0 ? 0 : -1);
    default:
      throw EABSException(kInvertNotNumericCode, "Cannot invert value with not numeric type '%s'",
                          {BaseTypeName(FBaseType)});
  }
}

bool TABSVariant::AddsInPlace(const TABSVariant& other) noexcept {
  if (IsNull() || other.IsNull() || FNotOwned != 0) return false;
  if (FBaseType == btLargeInt && FDataSize == static_cast<int32_t>(sizeof(int64_t))) {
    int64_t addend = 0;
    if (other.FBaseType == btInteger && other.FDataSize == static_cast<int32_t>(sizeof(int32_t))) {
      int32_t narrow = 0;
      std::memcpy(&narrow, other.FData, sizeof narrow);
      addend = narrow;
    } else if (other.FBaseType == btLargeInt && other.FDataSize == static_cast<int32_t>(sizeof(int64_t))) {
      std::memcpy(&addend, other.FData, sizeof addend);
    } else {
      return false;
    }
    int64_t sum = 0;
    std::memcpy(&sum, FData, sizeof sum);
    if (__builtin_add_overflow(sum, addend, &sum)) return false;
    std::memcpy(FData, &sum, sizeof sum);
    return true;
  }
  if (FBaseType == btFloat && other.FBaseType == btFloat && FDataSize == static_cast<int32_t>(sizeof(double)) &&
      other.FDataSize == static_cast<int32_t>(sizeof(double))) {
    double sum = 0;
    double addend = 0;
    std::memcpy(&sum, FData, sizeof sum);
    std::memcpy(&addend, other.FData, sizeof addend);
    sum += addend;
    if (!std::isfinite(sum)) return false;
    std::memcpy(FData, &sum, sizeof sum);
    return true;
  }
  return false;
}

void TABSVariant::Add(const TABSVariant& other) {
  if (AddsInPlace(other)) return;
  Reported(kAdditionErrorCode, "Addition error: %s", [&] { Arithmetic(other, ArithmeticOp::Add); });
}

void TABSVariant::Multiply(const TABSVariant& other) {
  Reported(kMultiplicationErrorCode, "Multiplication error: %s", [&] { Arithmetic(other, ArithmeticOp::Multiply); });
}

void TABSVariant::Divide(const TABSVariant& other) {
  try {
    Arithmetic(other, ArithmeticOp::Divide);
  } catch (const EABSException&) {
    throw;
  } catch (const std::exception& error) {
    throw EABSException(kDivisionErrorCode, "Division error: %s", {error.what()});
  }
}

void TABSVariant::Arithmetic(const TABSVariant& other, ArithmeticOp arithmetic_op) {
  const Op op = static_cast<Op>(arithmetic_op);
  bool add = arithmetic_op == ArithmeticOp::Add;
  if (other.IsNull()) {
    if (!(add && IsString())) SetNull();
    return;
  }
  if (IsNull()) {
    if (add && IsString()) Assign(other, CopyMode::Copy);
    return;
  }
  TABSBaseType common = GetCommonBaseType(FBaseType, other.FBaseType, CommonTypeUse::Arithmetic);
  if (common == btUnknown) ThrowNotNumeric(op);
  ConvertTo(common);

  switch (common) {
    case btChar:
    case btString:
      if (!add) ThrowNotNumeric(op);
      return SetAsString(GetAsString() + other.GetAsString());
    case btWideChar:
    case btWideString:
      if (!add) ThrowNotNumeric(op);
      return SetAsWideString(GetAsWideString() + other.GetAsWideString());
    case btShortInt: return SetAsInt8(NarrowOp<int8_t>(GetAsInt8(), other.GetAsInt8(), op));
    case btSmallInt: return SetAsInt16(NarrowOp<int16_t>(GetAsInt16(), other.GetAsInt16(), op));
    case btInteger: return SetAsInt32(Signed32Op(GetAsInt32(), other.GetAsInt32(), op));
    case btByte: return SetAsUInt8(UnsignedOp<uint8_t>(GetAsUInt8(), other.GetAsUInt8(), op));
    case btWord: return SetAsUInt16(UnsignedOp<uint16_t>(GetAsUInt16(), other.GetAsUInt16(), op));
    case btCardinal: return SetAsUInt32(UnsignedOp<uint32_t>(GetAsUInt32(), other.GetAsUInt32(), op));
    case btLargeInt:
      return SetAsInt64(SignedOp<int64_t>(GetAsInt64(), other.GetAsInt64(), op, SignedDivide<int64_t>));
    case btSingle: return SetAsSingle(FloatOp(GetAsSingle(), other.GetAsSingle(), op));
    case btFloat: return SetAsDouble(FloatOp(GetAsDouble(), other.GetAsDouble(), op));
    case btExtended: return SetAsExtended(FloatOp(GetAsExtended(), other.GetAsExtended(), op));
    case btCurrency: return SetAsCurrency(FloatOp(GetAsCurrency(), other.GetAsCurrency(), op));
    case btDate: return SetAsDateValue(Signed32Op(GetAsDateValue(), other.GetAsDateValue(), op));
    case btTime: return SetAsTimeValue(Signed32Op(GetAsTimeValue(), other.GetAsTimeValue(), op));
    case btDateTime: {
      TABSTimeStamp a = GetAsTimeStampValue();
      TABSTimeStamp b = other.GetAsTimeStampValue();
      TABSTimeStamp result{Signed32Op(a.Date, b.Date, op), Signed32Op(a.Time, b.Time, op)};
      // Whole days of the milliseconds move into the date; negative ones stay.
      if (result.Time >= kMSecsPerDay) {
        result.Date = static_cast<int32_t>(static_cast<uint32_t>(result.Date) +
                                           static_cast<uint32_t>(result.Time / kMSecsPerDay));
        result.Time %= kMSecsPerDay;
      }
      return SetAsTimeStampValue(result);
    }
    case btLogical:  // every operator is a logical or
      return SetAsBoolean(GetAsBoolean() != 0 || other.GetAsBoolean() != 0 ? -1 : 0);
    default: ThrowNotNumeric(op);
  }
}

}  // namespace roz
