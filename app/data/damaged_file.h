// The engine's findings that the database file's contents are damaged (a
// page of the wrong kind, a record, index, BLOB or metadata page that does
// not read back, a stored value no calendar holds), wherever they show: at
// the start or in any statement later. The error box puts kDatabaseDamaged
// before the engine's own text, which stays for support.
#pragma once

#include <exception>

namespace app {

inline constexpr const char* kDatabaseDamaged =
    "数据库文件已损坏，或不是本系统的数据库文件；处理办法见使用说明（README）中的“出现问题时”一节。";

// By the engine's native codes, the error's own or one nested in its text.
bool IsDamagedFileError(const std::exception& error);

}  // namespace app
