// Encodings of dates and times.
//
//   day number      Int32 days, 1 January of year 1 is day 1; day 693594 is
//                   30 December 1899; day -2147483648 marks an empty date
//   time of day     Int32 milliseconds since midnight (86400000 a day)
//   TABSTimeStamp   8 bytes: Int32 day number, then Int32 time of day
//   TDateTime       double: days since 30 December 1899, the fraction being
//                   the time of day (negative for a negative value)
#pragma once

#include <cstdint>

#include "engine/core/values/data_types.h"
#include "engine/core/values/little_endian.h"

namespace roz {

using TDateTime = double;

inline constexpr int32_t kDateDelta = 693594;        // day number of TDateTime 0.0
inline constexpr int32_t kMSecsPerDay = 86400000;
inline constexpr int32_t kEmptyDate = INT32_MIN;
// Below this day number, day - kDateDelta leaves 32 bits.
inline constexpr int32_t kMinDateForDateTime = -2146790053;

struct TABSTimeStamp {
  static constexpr int32_t kSize = 8;

  int32_t Date = 0;
  int32_t Time = 0;

  static TABSTimeStamp Read(const void* source) {
    const auto* bytes = static_cast<const uint8_t*>(source);
    return {LoadLE<int32_t>(bytes), LoadLE<int32_t>(bytes + 4)};
  }
  void Write(void* target) const {
    auto* bytes = static_cast<uint8_t*>(target);
    StoreLE<int32_t>(bytes, Date);
    StoreLE<int32_t>(bytes + 4, Time);
  }
  bool operator==(const TABSTimeStamp&) const = default;
};
static_assert(sizeof(TABSTimeStamp) == 8);

// Day number to date-time; every day below kMinDateForDateTime gives 0.0.
TDateTime DateToDateTime(int32_t date);
// The date-time truncated toward zero, plus kDateDelta, kept to 32 bits.
// A NaN, an infinity or a value past the 64-bit range raises
// platform::EMathError "Invalid floating point operation".
int32_t DateTimeToDate(TDateTime value);
// The fraction of ms / 86400000: whole days drop out, a negative time gives
// a negative fraction.
TDateTime TimeToDateTime(int32_t time);
// The fraction of the value times 86400000, rounded half to even; a time just
// before midnight may round to 86400000. A NaN or an infinity raises
// platform::EMathError "Invalid floating point operation".
int32_t DateTimeToTime(TDateTime value);

TDateTime TimeStampToDateTime(const TABSTimeStamp& stamp);
// Unlike DateTimeToTime, a time that rounds to a whole day moves into the
// date, so the stamp reads back as the same instant.
TABSTimeStamp DateTimeToTimeStamp(TDateTime value);

// Whether a stored DATE, TIME or DATETIME value (its record bytes) has a
// calendar form, which its text needs: an empty value has one, a day after
// 9999-12-31 or before 0001-01-01 none. Any other type has one.
bool HasCalendarForm(TABSBaseType type, const void* value);

}  // namespace roz
