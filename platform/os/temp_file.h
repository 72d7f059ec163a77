// Unnamed temporary files: created with mode 0600 in the temporary folder
// and never reachable by name, so they vanish when their descriptor closes,
// also after a crash.
#pragma once

#include <string>

#include "platform/os/file.h"

namespace platform {

// Sets the folder for temporary files; an empty text returns to the default.
void SetTempFolder(const std::string& folder);
// The configured folder, else $TMPDIR, else the system temporary folder.
std::string TempFolder();

// A new unnamed temporary file in `folder` (O_TMPFILE, or mkstemp with an
// immediate unlink where the file system lacks O_TMPFILE); throws EOSError.
File CreateTempFile(const std::string& folder);
inline File CreateTempFile() { return CreateTempFile(TempFolder()); }

// A unique label for messages: the folder, the prefix and a unique part.
// Nothing is created under that name.
std::string TempFileLabel(const std::string& prefix);

}  // namespace platform
