#pragma once
// The placement record of a Qt window and back (the record itself and when it
// is written: WindowPlacement.h, without Qt).
#include "windows/WindowPlacement.h"

class QWidget;

namespace zr3 {

// The normal rectangle and the minimised/maximised state; a hidden window is
// recorded as shown normally (callers that store the hidden state set it).
WindowPlacement PlacementOf(const QWidget& w);
void ApplyPlacement(QWidget& w, const WindowPlacement& p);

}  // namespace zr3
