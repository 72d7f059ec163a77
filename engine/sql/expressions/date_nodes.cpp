// The date functions: the clock, TODATE, TOSTRING and EXTRACT.
//
// The clock is read in the process's local time zone. TODATE's value takes
// the type its format declares, so a midnight or a day-0 time never turns
// a value into another type than the column that holds it.
#include <ctime>

#include "engine/core/errors/exception.h"
#include "engine/sql/expressions/function_nodes.h"
#include "platform/text/date_time.h"

namespace roz {
namespace {

constexpr int32_t kUnknownOperatorCode = 30130;
constexpr int32_t kUnknownTypeOperatorCode = 30287;

enum TDatePart : int32_t { dpYear = 0, dpMonth, dpDay, dpHour, dpMinute, dpSecond };

// Now, in local time, to the millisecond.
TABSTimeStamp LocalNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  const TDateTime date = platform::EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // A leap second reads as the last second of the minute.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return {DateTimeToDate(date),
          ((local.tm_hour * 60 + local.tm_min) * 60 + second) * 1000 + static_cast<int32_t>(now.tv_nsec / 1000000)};
}

[[noreturn]] void RaiseUnknownOperator(int32_t code, uint8_t op) {
  throw EABSException(code, "Unknown operator: '%s'", {std::string(GetOperatorName(op))});
}

}  // namespace

const TDateFormater& TABSExprNodeDateFunction::Formatter() {
  if (!formatter_) formatter_ = std::make_unique<TDateFormater>(Format);
  return *formatter_;
}

TABSVariant& TABSExprNodeDateFunction::GetValue() {
  switch (Operator) {
    case doSYSDATE: Value.SetAsTimeStampValue(LocalNow()); return Value;
    case doCURRENT_DATE: Value.SetAsDateValue(LocalNow().Date); return Value;
    case doCURRENT_TIME: Value.SetAsTimeValue(LocalNow().Time); return Value;
    case doTODATE: {
      const TABSBaseType type = AdvancedTypeToBaseType(Formatter().GetResultType());
      const TABSVariant& argument = Child(0)->GetValue();
      if (argument.IsNull()) {
        SetNullOfType(Value, type);
        return Value;
      }
      const TDateTime parsed = argument.IsString() && !argument.IsWideString()
                                   ? Formatter().StringToDateTime(Text8View(argument))
                                   : Formatter().StringToDateTime(argument.GetAsString());
      switch (type) {
        case btDate: Value.SetAsDateValue(DateTimeToDate(parsed)); break;
        case btTime: Value.SetAsTimeValue(DateTimeToTime(parsed)); break;
        default: Value.SetAsTimeStampValue(DateTimeToTimeStamp(parsed)); break;
      }
      return Value;
    }
    case doTOSTRING: {
      const TABSVariant& argument = Child(0)->GetValue();
      if (argument.IsNull()) {
        SetNullOfType(Value, btString);
        return Value;
      }
      StoreText(Value, Formatter().DateTimeToString(argument.GetAsTimeStamp()));
      return Value;
    }
    case doEXTRACT: {
      const TABSVariant& argument = Child(0)->GetValue();
      if (argument.IsNull()) {
        SetNullOfType(Value, btWord);
        return Value;
      }
      int part = 0;
      if (DatePart <= dpDay) {
        // A time of day, or the empty date, has no calendar day to take a
        // part of; its raw number would read as a date thousands of years
        // away.
        const int32_t day = argument.BaseType() == btTime ? kEmptyDate : argument.GetAsDateValue();
        if (day == kEmptyDate) {
          SetNullOfType(Value, btWord);
          return Value;
        }
        const platform::DateParts date = platform::DayToDate(day - kDateDelta);
        part = DatePart == dpYear ? date.year : DatePart == dpMonth ? date.month : date.day;
      } else {
        const platform::TimeParts time = platform::MSecToTime(argument.GetAsTimeValue());
        part = DatePart == dpHour ? time.hour : DatePart == dpMinute ? time.minute : time.second;
      }
      Value.SetAsUInt16(static_cast<uint16_t>(part));
      return Value;
    }
    default: RaiseUnknownOperator(kUnknownOperatorCode, Operator);
  }
}

TABSAdvancedType TABSExprNodeDateFunction::GetDataType() {
  switch (Operator) {
    case doSYSDATE: return atDateTime;
    case doCURRENT_DATE: return atDate;
    case doCURRENT_TIME: return atTime;
    case doTODATE: return Formatter().GetResultType();
    case doTOSTRING: return atString;
    case doEXTRACT: return atWord;
    default: RaiseUnknownOperator(kUnknownTypeOperatorCode, Operator);
  }
}

int32_t TABSExprNodeDateFunction::GetDataSize() {
  return Operator == doTOSTRING ? Formatter().GetMaxLength() : 0;
}

}  // namespace roz
