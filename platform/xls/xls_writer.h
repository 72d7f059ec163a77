// Writing a table to an .xls workbook (see biff_workbook.h for what goes
// into it).
#pragma once

#include <string>

#include "platform/xls/xls_table.h"

namespace platform {

// Writes the workbook to a new file in the target's folder, syncs it and
// renames it over `path`: a failure at any step leaves an existing file as
// it was. The new file takes the old file's permissions (0644 for a new
// one). Throws XlsError for a table too large, EOSError for file failures.
void WriteXls(const std::string& path, const XlsTable& table);

}  // namespace platform
