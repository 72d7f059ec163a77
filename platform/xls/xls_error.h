// XlsError: a workbook that cannot be read or written.
//
// Reader errors carry FreeXL's own (negative) code; the writer uses the
// positive codes below.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class XlsError : public std::runtime_error {
 public:
  XlsError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int Code() const noexcept { return code_; }

 private:
  int code_;
};

// The table does not fit a BIFF8 sheet (65,536 rows, 256 columns).
inline constexpr int kXlsTableTooLarge = 1;
// The file's structure does not hold together where FreeXL does not look.
inline constexpr int kXlsDamaged = 3;

}  // namespace platform
