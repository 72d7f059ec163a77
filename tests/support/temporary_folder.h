// A fresh folder for one test's files, named after the process and the
// running test so that tests run side by side never share one, and gone
// again with the object, also when the test fails.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace roz::test {

class TemporaryFolder {
 public:
  TemporaryFolder() = default;
  ~TemporaryFolder() { Remove(); }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  // Makes <temporary folder>/<prefix><pid>_<test name> afresh, emptied of
  // what a killed earlier run left, and returns it. A parameterised test's
  // name holds a '/', which must not make a folder of its own: removing the
  // leaf would leave the parent behind.
  const std::filesystem::path& Make(const std::string& prefix) {
    Remove();
    std::string test_name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test_name.begin(), test_name.end(), '/', '_');
    path_ = std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()) + "_" + test_name);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    return path_;
  }

  // Removes the folder and all in it; quietly, since it runs in destructors.
  void Remove() noexcept {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
  }

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace roz::test
