// ShakeForm: shakes a window to draw the eye to it, with the system's beep.
#pragma once

#include <QWidget>

namespace app {

// Five rounds of 3 pixels up, left, down and right, 40 ms apart (about
// 0.8 s); the window ends where it started. Where the window system refuses
// moves the window stays put and only the beep sounds.
void ShakeForm(QWidget& form);

}  // namespace app
