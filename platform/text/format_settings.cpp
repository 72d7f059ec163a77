// The one set of format settings, fixed when the program is built.
#include "platform/text/format_settings.h"

namespace platform {
namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {
    "一月", "二月", "三月", "四月", "五月", "六月", "七月", "八月", "九月", "十月", "十一月", "十二月",
};

constexpr FormatSettings kFormatSettings = {
    '.',
    '-',
    ':',
    "yyyy-mm-dd",
    "hh:nn:ss",
    kMonthNames,
    kMonthNames,
    {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"},
    {"周日", "周一", "周二", "周三", "周四", "周五", "周六"},
};

}  // namespace

const FormatSettings& GetFormatSettings() { return kFormatSettings; }

}  // namespace platform
