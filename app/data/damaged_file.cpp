#include "app/data/damaged_file.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "app/data/engine_error_chain.h"
#include "engine/core/errors/exception.h"
#include "platform/os/errors.h"

namespace app {

namespace damaged_file {

struct CodeRange {
  int32_t first;
  int32_t last;
};

// What the engine raises when a file's bytes are not what it wrote there.
// Errors of the disk (a read that fails, a full disk) are not among them:
// they are said as such.
constexpr CodeRange kDamageCodes[] = {
    {10159, 10159},  // metadata: item count
    {10185, 10189},  // a stored value or field definition out of its bounds
    {10192, 10194},  // a field's BLOB settings
    {10352, 10352},  // an index's column count
    {10401, 10402},  // a stored bit array
    {10426, 10426},
    {10432, 10432},  // an index entry whose record does not read back
    {10470, 10471},  // signature of another kind of file; a page number beyond the file
    {10540, 10541},  // BLOB pages
    {10548, 10548},  // a table's stored state
    {10550, 10550},  // a record missing from an index
    {10560, 10564},  // record pages, index entries, record counts
    {10570, 10570},  // a date the calendar cannot give
    {20027, 20027},  // an index without the entry of a record
    {20103, 20103},  // a record page tree that loops
    {20140, 20140},  // a record page's layout
    {20153, 20153},  // a page of the wrong kind
    {20155, 20155},
    {20168, 20168},  // an index column's stored size
    {20189, 20189},  // a table file that does not decompress
    {20237, 20237},  // invalid database format
    {20302, 20309},  // B-tree pages, record bitmap
    {30309, 30309},  // a constraint's column count
    {30387, 30388},  // an internal file shorter than its chain
    {30392, 30392},  // the system directory out of place
    {30425, 30425},  // the free-space map: a used page marked free and the reverse
    {30427, 30427},
    {30430, 30431},
    {30434, 30434},  // a page map or extent map to free
};

bool IsDamageCode(int32_t code) {
  return std::any_of(std::begin(kDamageCodes), std::end(kDamageCodes),
                     [code](const CodeRange& range) { return code >= range.first && code <= range.last; });
}

}  // namespace damaged_file

bool IsDamagedFileError(const std::exception& error) {
  // A stored date no calendar holds, met as a field is read.
  if (dynamic_cast<const platform::EDateTimeRangeError*>(&error) != nullptr) return true;
  const auto* native = dynamic_cast<const roz::EABSException*>(&error);
  if (native == nullptr) return false;
  if (damaged_file::IsDamageCode(native->NativeError())) return true;
  const std::vector<ChainedError> chain = EngineErrorChain(native->Message());
  return std::any_of(chain.begin(), chain.end(),
                     [](const ChainedError& nested) { return damaged_file::IsDamageCode(nested.code); });
}

}  // namespace app
