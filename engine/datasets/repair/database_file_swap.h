// Replacing a database file by a complete copy of it (the repair's last
// step) so that at every moment the path names a complete database: the
// old file until the rename, the copy from then on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace roz {

// Native codes of the swap's refusals.
inline constexpr int32_t kSwapFileOpenHereCode = 30680;   // this program has the file or the copy open
inline constexpr int32_t kSwapFileInUseCode = 30681;      // another program holds the file
inline constexpr int32_t kSwapCopyInUseCode = 30682;      // another program holds the copy
inline constexpr int32_t kSwapFailedCode = 30683;         // a sync, removal or rename failed
inline constexpr int32_t kSwapSameFileCode = 30684;       // the copy is the file itself

// Puts the closed copy in the place of the database file:
// 1. the copy and its folder are synced, so that what the rename installs
//    is on disk;
// 2. `verify` runs (it raises to refuse);
// 3. refused when this process has either file registered as an open
//    database;
// 4. the file and the copy are held as an exclusive open holds them;
//    refused when another process holds either;
// 5. under that hold the journals of the copy and of the file are removed
//    (the file's own journal must not be hot: an open of the file rolls it
//    back first, as the repair's open does), the copy is renamed over the
//    file, the folder synced, and the holds released.
// Every refusal and every failure up to the rename leaves the file as it
// was. Both paths must be in one folder.
void SwapInDatabaseCopy(const std::string& copy_file, const std::string& database_file,
                        const std::function<void()>& verify = {});

}  // namespace roz
