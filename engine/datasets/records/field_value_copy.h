// CopyDataSetFieldValue: the current value of one dataset field copied into
// another, as the dataset components do when they copy records.
#pragma once

#include "platform/db/field.h"

namespace roz {

// Graphic data carries an 8-byte header on the platform: a u16 1, a u16
// 0x0100 and an Int32 holding the size of the data behind it. A copy out of
// an ftGraphic field drops it.
inline constexpr int kGraphicHeaderSize = 8;

void CopyDataSetFieldValue(const platform::TField& source, platform::TField& destination);

}  // namespace roz
