// IRecordBitmap: what the cursor needs of the storage engine's record
// bitmap. The cursor only ever asks it to forget its contents when the
// cursor's restrictions change; the storage engine's TABSRecordBitmap
// derives from it and does everything else.
#pragma once

namespace roz {

class IRecordBitmap {
 public:
  virtual ~IRecordBitmap() = default;
  // Drops the set of passing records, so that the next scan builds it again.
  virtual void Reset() = 0;
};

}  // namespace roz
