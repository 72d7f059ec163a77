/*
 * Pins the message text, stored values and standard base classes of three exception types, so that
 * callers may catch either the specific or the standard class.
 */
#include "platform/os/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace errors_test {

TEST(EOSErrorTest, CarriesTheSystemTextAndCode) {
  EOSError bare(ENOENT);
  EXPECT_STREQ(bare.what(), std::strerror(ENOENT));
  EXPECT_EQ(bare.ErrorCode(), ENOENT);
  // A context string is put before the system text with a colon and a space.
  EOSError named(EACCES, "open data/lxtav");
  EXPECT_EQ(std::string(named.what()), std::string("open data/lxtav: ") + std::strerror(EACCES));
  EXPECT_EQ(named.ErrorCode(), EACCES);
}

TEST(EListErrorTest, NamesTheIndexAndIsAnOutOfRange) {
  struct Case {
    int64_t index;
    const char* message;
  } cases[] = {{0, "List index out of bounds (0)"}, {-1, "List index out of bounds (-1)"},
               {4294967296, "List index out of bounds (4294967296)"}};
  for (const auto& c : cases) {
    EListError error(c.index);
    EXPECT_STREQ(error.what(), c.message);
    EXPECT_EQ(error.Index(), c.index);
  }
  // Callers that catch the standard class still see it.
  EXPECT_THROW(throw EListError(3), std::out_of_range);
}

TEST(EAbstractErrorTest, IsALogicErrorWithTheFixedText) {
  EAbstractError error;
  EXPECT_STREQ(error.what(), "Abstract Error");
  EXPECT_THROW(throw EAbstractError(), std::logic_error);
}

}  // namespace errors_test
}  // namespace platform
