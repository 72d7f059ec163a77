// What the start routine makes sure of before anything reads the database
// file: no other program holds it (the program's hold is taken here), the
// file, its journal and its folder can be written, and a copy that an
// interrupted restore left beside it is gone. A start that cannot go on is
// refused with a Chinese text naming the file; nothing is changed then.
#pragma once

#include <exception>
#include <string>

#include "app/data/app_error.h"
#include "app/data/damaged_file.h"

namespace app {

inline constexpr const char* kDatabaseInUse = "数据库正被另一个程序使用，本程序不能同时打开它。";
inline constexpr const char* kDatabaseFileReadOnly = "数据库文件不能写入（文件只读或没有写入权限），本程序无法保存数据。";
inline constexpr const char* kDataFolderReadOnly = "数据文件夹不能写入（文件夹只读或没有写入权限），本程序无法保存数据。";
inline constexpr const char* kJournalReadOnly = "数据库的日志文件不能写入（文件只读或没有写入权限），本程序无法保存数据。";
inline constexpr const char* kJournalPending =
    "数据库上次的保存没有完成，须在可以写入的副本上恢复：请把 lxtav 和 lxtav-journal 一起复制到可以写入的文件夹，"
    "在那里用本程序打开一次，再把恢复后的 lxtav 放回。";

// The copy a restore builds beside the live file before it takes its name.
inline std::string RestoreCopyName(const std::string& live) { return live + ".tmp"; }

// A start refused before the database was read (UTF-8 text).
class StartRefused : public AppError {
 public:
  using AppError::AppError;
};

// kDatabaseInUse with the file and what to do.
std::string DatabaseInUseText(const std::string& database_file);

// Empty when the program may open `database_file`, else the text that
// refuses the start. Takes the program's hold when the file exists, and
// while it holds the file removes the restore's leftover copy.
std::string CheckDatabaseAtStart(const std::string& database_file);

// The error of opening or reading the database at start, said as a
// damaged or foreign file: kDatabaseDamaged, the file, then the engine's
// own text. At the start any finding of the engine's is one about the
// file's contents, also one later statements would not call damage (an
// upgrade that cannot run on what the file holds). Empty for any other
// error (a failing disk, a file the system would not open, a refused
// start).
std::string DamagedDatabaseText(const std::exception& error, const std::string& database_file);

}  // namespace app
