// Arithmetic and the mathematical functions.
//
// The operators work through TABSVariant's own arithmetic. The functions
// read their argument as a number (a NULL raises "Value is Null") and check
// every result: a NaN raises the platform's invalid-operation error and an
// infinity its overflow error, so neither ever reaches a row.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/errors/exception.h"
#include "engine/core/values/common_type.h"
#include "engine/core/values/decimal_rounding.h"
#include "engine/sql/expressions/function_nodes.h"
#include "engine/sql/lexer/reserved_words.h"
#include "platform/os/errors.h"
#include "platform/os/random.h"

namespace roz {
namespace {

// Evaluates arithmetic operators and numeric functions by switching on Operator. Each evaluation
// reads the children through GetValue, writes the result into the node's own Value and returns a
// reference to it, so the next evaluation overwrites it. Addition, absolute value and rounding
// have helpers of their own, and the rest is computed in the switch. GetDataType switches on the
// same codes, and the type it declares has to agree with the one GetValue stores.
constexpr int32_t kUnknownOperatorCode = 30121;

// These codes are matched against Operator in both GetValue and GetDataType. One missing from the
// first raises the unknown-operator error, and one missing from the second gets the base class's
// type.
constexpr uint8_t kAcos = 51;
constexpr uint8_t kAsin = 52;
constexpr uint8_t kAtan = 53;
constexpr uint8_t kCeil = 54;
constexpr uint8_t kCos = 55;
constexpr uint8_t kExp = 56;
constexpr uint8_t kFloor = 57;
constexpr uint8_t kLog = 58;
constexpr uint8_t kPower = 59;
constexpr uint8_t kRand = 60;
constexpr uint8_t kRound = 61;
constexpr uint8_t kSign = 62;
constexpr uint8_t kSin = 63;
constexpr uint8_t kSqr = 64;

// For example, the square root of -1 is a NaN and raises the invalid operation, while exp(1000)
// and log(0) are infinite and raise the overflow.
double Checked(double result) {
  if (std::isnan(result)) throw platform::EMathError(platform::kInvalidFloatOperation);
  if (std::isinf(result)) throw platform::EMathError(platform::kFloatOverflow);
  return result;
}

// A whole number that an INTEGER cannot hold is an invalid operation, as
// the conversion of a float to an integer reports it.
int32_t ToInteger(long double value) {
  // Written as a negated range test so that a NaN, for which every comparison is false, is refused
  // too. The test must come before the cast, which is undefined for values out of range:
  // 2147483647 passes, 2147483648 raises.
  if (!(value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())) {
    throw platform::EMathError(platform::kInvalidFloatOperation);
  }
  return static_cast<int32_t>(value);
}

// Relies on the reserved words from HALFEVEN to RNDUP having consecutive ids in the order of the
// TDecimalRoundingMode values, with HALFEVEN as 1. The word two places after HALFEVEN gives mode
// 3. Reordering either list breaks the mapping, and a word outside the range gives None.
TDecimalRoundingMode ModeOfWord(int32_t word) {
  if (word >= ReservedWordId("HALFEVEN") && word <= ReservedWordId("RNDUP")) {
    return static_cast<TDecimalRoundingMode>(word - ReservedWordId("HALFEVEN") + 1);
  }
  return TDecimalRoundingMode::None;
}

[[noreturn]] void RaiseUnknownOperator(uint8_t op) {
  throw EABSException(kUnknownOperatorCode, "Unknown operator: '%s'", {std::string(GetOperatorName(op))});
}

}  // namespace

// Drops the cached type, so that it is worked out again from the tree as it stands after
// preparing.
void TABSExprNodeArithmetic::Prepare() {
  result_base_type_ = btUnknown;
  TABSExprNode::Prepare();
}

TABSBaseType TABSExprNodeArithmetic::ResultBaseType() {
  // btUnknown doubles as the mark for "not worked out yet", so the declared type is looked up on
  // first need and then reused from row to row.
  if (result_base_type_ == btUnknown) result_base_type_ = DeclaredBaseType(*this, btUnknown);
  return result_base_type_;
}

TABSVariant& TABSExprNodeArithmetic::GetValue() {
  switch (Operator) {
    case doADD: return Sum();
    case doNEG:
      CopyValueInto(Value, Child(0)->GetValue());
      Value.Negate();
      return Value;
    case doMUL:
    case doDIV: {
      // A division uses at most two operands, whereas a multiplication runs through all its
      // children from left to right.
      const int32_t last = Operator == doDIV ? std::min(ChildCount(), 2) : ChildCount();
      const TABSVariant& first = Child(0)->GetValue();
      if (last < 2) {
        CopyValueInto(Value, first);
        return Value;
      }
      const TABSVariant& second = Child(1)->GetValue();
      // The first operand is converted to the type common to both before the calculation, so Value
      // does not start out in a type chosen by the first operand alone.
      CopyValueAs(Value, first, GetCommonBaseType(first.BaseType(), second.BaseType(), CommonTypeUse::Arithmetic));
      for (int32_t i = 1; i < last; ++i) {
        // The second operand was already evaluated to find the common type. Its result is reused,
        // because asking the child again could give another value.
        const TABSVariant& other = i == 1 ? second : Child(i)->GetValue();
        if (Operator == doMUL) {
          Value.Multiply(other);
        } else {
          Value.Divide(other);
        }
      }
      return Value;
    }
    case doROZ: return Absolute();
    case kRound: return Round();
    case kSqr: {
      // The first result is copied into Value before the child is evaluated again, since that
      // evaluation may overwrite the variant the child returned.
      CopyValueInto(Value, Child(0)->GetValue());
      // The child is evaluated a second time on purpose: ROWNUM moves on.
      Value.Multiply(Child(0)->GetValue());
      return Value;
    }
    case kRand:
      Value.SetAsInt32(platform::RtlRandom(Child(0)->GetValue().GetAsInt32()));
      return Value;
    case kPower: {
      const double base = Child(0)->GetValue().GetAsDouble();
      const double exponent = Child(1)->GetValue().GetAsDouble();
      Value.SetAsDouble(Checked(std::pow(base, exponent)));
      return Value;
    }
    case kCeil:
    case kFloor: {
      const double x = Child(0)->GetValue().GetAsDouble();
      // Rounding comes before the range check, so ToInteger receives a whole number and its cast
      // cuts nothing off: -2.1 becomes -2 with ceil and -3 with floor.
      Value.SetAsInt32(ToInteger(Operator == kCeil ? std::ceil(x) : std::floor(x)));
      return Value;
    }
    case kSign: {
      const double x = Child(0)->GetValue().GetAsDouble();
      Value.SetAsInt32(x > 0 ? 1 : x < 0 ? -1 : 0);
      return Value;
    }
    case kAcos:
    case kAsin:
    case kAtan:
    case kCos:
    case kExp:
    case kLog:
    case kSin:
    case doSQRT: {
      const double x = Child(0)->GetValue().GetAsDouble();
      double result = 0;
      switch (Operator) {
        case kAcos: result = std::acos(x); break;
        case kAsin: result = std::asin(x); break;
        case kAtan: result = std::atan(x); break;
        case kCos: result = std::cos(x); break;
        case kExp: result = std::exp(x); break;
        case kLog: result = std::log(x); break;
        case kSin: result = std::sin(x); break;
        default: result = std::sqrt(x); break;
      }
      Value.SetAsDouble(Checked(result));
      return Value;
    }
    default: RaiseUnknownOperator(Operator);
  }
}

TABSVariant& TABSExprNodeArithmetic::Sum() {
  const TABSVariant& first = Child(0)->GetValue();
  // Returns before the other operands are evaluated. The NULL carries the declared type of the
  // whole sum, as there is no second operand at hand to derive a type from.
  if (first.IsNull()) {
    // NULL + anything is NULL, also when a later operand is a text.
    SetNullOfType(Value, ResultBaseType());
    return Value;
  }
  if (ChildCount() < 2) {
    CopyValueInto(Value, first);
    return Value;
  }
  // The first operand goes straight into the type it meets the second in.
  const TABSVariant& second = Child(1)->GetValue();
  CopyValueAs(Value, first, GetCommonBaseType(first.BaseType(), second.BaseType(), CommonTypeUse::Arithmetic));
  Value.Add(second);
  // Starts at 2 because the first two operands are already in Value. Later ones are added to it
  // one by one, from left to right.
  for (int32_t i = 2; i < ChildCount(); ++i) Value.Add(Child(i)->GetValue());
  return Value;
}

TABSVariant& TABSExprNodeArithmetic::Absolute() {
  CopyValueInto(Value, Child(0)->GetValue());
  if (Value.IsNull()) return Value;
  if (Value.IsNumeric()) {
    // The double serves only to test the sign. The negation works on Value itself, so the number
    // does not pass through a double and keeps its type.
    if (Value.GetAsDouble() < 0) Value.Negate();
    return Value;
  }
  // Any other value goes through its number and back to its own type.
  const TABSBaseType type = Value.BaseType();
  const double x = Value.GetAsDouble();
  // The type was noted beforehand because Clear replaces it. A text of -3 is read as -3.0, stored
  // as the float 3.0 and converted back to text, while a value that is not negative stays as it
  // was.
  if (x < 0) {
    Value.Clear(btFloat);
    Value.SetAsDouble(-x);
    Value.ConvertTo(type);
  }
  return Value;
}

TABSVariant& TABSExprNodeArithmetic::Round() {
  const double x = Child(0)->GetValue().GetAsDouble();
  if (ChildCount() == 1) {
    // Without a digits argument the result is an integer, and halves go to the even neighbour: 2.5
    // gives 2 and 3.5 gives 4. A result beyond the INTEGER range raises an error.
    Value.SetAsInt32(ToInteger(DecimalRoundDefault(x, 0, TDecimalRoundingMode::HalfEven)));
    return Value;
  }
  const int32_t digits = Child(1)->GetValue().GetAsInt32();
  // The third argument arrives as the id of a reserved word, not as a mode. Without it, halves go
  // to the even neighbour here too.
  const TDecimalRoundingMode mode =
      ChildCount() > 2 ? ModeOfWord(Child(2)->GetValue().GetAsInt32()) : TDecimalRoundingMode::HalfEven;
  Value.SetAsDouble(Checked(static_cast<double>(DecimalRoundDefault(x, digits, mode))));
  return Value;
}

TABSAdvancedType TABSExprNodeArithmetic::GetDataType() {
  switch (Operator) {
    case doROZ:
    // Both keep the argument's type, because GetValue computes them in a copy of the argument. A
    // missing child gives atUnknown instead of a null access.
    case kSqr: return ChildCount() > 0 && Child(0) != nullptr ? Child(0)->GetDataType() : atUnknown;
    case kAcos:
    case kAsin:
    case kAtan:
    case kCos:
    case kExp:
    case kLog:
    case kPower:
    case kSin:
    case doSQRT: return atFloat;
    case kCeil:
    case kFloor:
    case kRand:
    case kSign: return atInteger;
    // Follows the two paths in Round: SetAsInt32 with one argument, SetAsDouble with more.
    case kRound: return ChildCount() == 1 ? atInteger : atFloat;
    // Addition, negation, multiplication and division have no case here and take the type the base
    // class works out.
    default: return TABSExprNode::GetDataType();
  }
}

}  // namespace roz
