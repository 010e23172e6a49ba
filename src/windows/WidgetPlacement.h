#pragma once
// The placement record of a Qt window and back (the record itself and when it
// is written: WindowPlacement.h, without Qt).
#include "windows/WindowPlacement.h"

class QRect;
class QWidget;

namespace zr3 {

// The normal rectangle and the minimised/maximised state; a hidden window is
// recorded as shown normally (callers that store the hidden state set it).
WindowPlacement PlacementOf(const QWidget& w);
void ApplyPlacement(QWidget& w, const WindowPlacement& p);

// A window rectangle moved and, where it must, shrunk so that it lies
// within `available` (the screen's work area); a window that fits keeps its
// size and only comes back on the screen.
QRect FitIntoScreen(const QRect& window, const QRect& available);
// The same for a top-level window on the screen it is on (or would open
// on): its frame within that screen's available area.
void KeepOnScreen(QWidget& w);
// A date field is one Tab stop: Tab leaves it instead of walking through
// its day, month and year sections (they stay reachable by the arrows).
void MakeOneTabStop(QWidget* dateField);

}  // namespace zr3
