// The shared error text: code and UTF-8 message of any exception, for the
// error box and the probes. The catch order lives beside the engine's
// errors (engine/datasets/errors/error_description.h) so that the engine's probe,
// which has no program below it, uses the same one.
//
// The program's own DescribeError puts a Chinese line in front of a failure
// of the disk (a full disk, no permission, a read-only file, an I/O
// error): what failed on which file and why, also where the engine reports
// the failure inside a text of its own; or in front of the engine's finding
// that the database file is damaged (damaged_file.h). The engine's own text
// follows for support.
#pragma once

#include <exception>
#include <string>

#include "engine/datasets/errors/error_description.h"

namespace app {

using roz::ErrorText;

ErrorText DescribeError(const std::exception& error);

// "磁盘空间已满" and the like for the OS error numbers of a failing disk;
// empty for any other number.
std::string DiskFailureReason(int error_number);

// The Chinese line DescribeError puts in front of a failure of the disk
// ("写入数据库文件（lxtav）失败：磁盘空间已满。"); empty for any other error.
std::string DiskFailureLine(const std::exception& error);

}  // namespace app
