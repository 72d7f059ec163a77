// Small icons the program draws itself where Qt's standard set has none.
#pragma once

#include <QIcon>

namespace app {

enum class DrawnIcon { Plus, Minus, Pencil, Copy, Find };

QIcon MakeIcon(DrawnIcon kind);

}  // namespace app
