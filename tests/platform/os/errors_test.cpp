#include "platform/os/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

TEST(EOSErrorTest, CarriesTheSystemTextAndCode) {
  EOSError bare(ENOENT);
  EXPECT_STREQ(bare.what(), std::strerror(ENOENT));
  EXPECT_EQ(bare.ErrorCode(), ENOENT);
  EOSError named(EACCES, "open data/lxtav");
  EXPECT_EQ(std::string(named.what()), std::string("open data/lxtav: ") + std::strerror(EACCES));
  EXPECT_EQ(named.ErrorCode(), EACCES);
}

}  // namespace
}  // namespace platform
