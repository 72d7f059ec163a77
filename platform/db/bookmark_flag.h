// Where a record buffer of a dataset stands: on a record, before the
// first, after the last, or on one being inserted. A byte of the buffer,
// so that code that fills buffers needs no dataset to write it.
#pragma once

#include <cstdint>

namespace platform {

enum class BookmarkFlag : uint8_t { Current = 0, Bof = 1, Eof = 2, Inserted = 3 };

}  // namespace platform
