// What a program may ask of a database file on disk without opening it:
// whether it starts with the engine's signature, and where the journal of
// an interrupted commit lies beside it. Backup and restore need both and
// nothing more of the storage engine.
#pragma once

#include <string>

namespace roz {

// True when the file begins with the engine's 16-byte signature. A file
// that is missing, unreadable or too short answers false.
bool HasDatabaseFileSignature(const std::string& path);

// The journal a commit leaves beside `database_path` until it is done; its
// presence after a crash is what the next open recovers from.
std::string DatabaseJournalPath(const std::string& database_path);

}  // namespace roz
