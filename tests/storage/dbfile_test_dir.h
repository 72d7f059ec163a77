// A temporary folder per test, and raw access to the bytes of a file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temporary_folder.h"

namespace roz::test {

// Gives a test a folder of its own, made in SetUp and removed in TearDown, and reads or replaces
// whole files in it as bytes. Path is usable once SetUp has run.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.Make("roz_dbfile_");
  }
  void TearDown() override {
    std::error_code ignored;
    // A test may have taken rights away from the folder, which could block its removal. The error
    // code form keeps a failure here from throwing.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
    folder_.Remove();
  }
  std::string Path(const std::string& name = "db.abs") const { return (dir_ / name).string(); }

  static std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  test::TemporaryFolder folder_;
  std::filesystem::path dir_;
};

}  // namespace roz::test
