/*
 * Checks that case mapping of UTF-16 text also covers full-width letters and leaves Chinese
 * characters and empty text unchanged.
 */
#include "engine/core/values/string_utils.h"

#include <gtest/gtest.h>

namespace roz {
namespace string_utils_test {

TEST(StringUtilsTest, WideCaseMapping) {
  EXPECT_EQ(UnicodeUpperCase(u""), u"");
  EXPECT_EQ(UnicodeLowerCase(u""), u"");
  EXPECT_EQ(UnicodeUpperCase(u"abc电缆ａｂ"), u"ABC电缆ＡＢ");
  EXPECT_EQ(UnicodeLowerCase(u"ABC电缆ＡＢ"), u"abc电缆ａｂ");
}

}  // namespace string_utils_test
}  // namespace roz
