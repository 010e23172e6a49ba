/*
 * Converts a widget's geometry and window state to a WindowPlacement and back.
 */
#include "windows/WidgetPlacement.h"

#include <QWidget>

namespace zr3 {

WindowPlacement PlacementOf(const QWidget& w) {
  WindowPlacement p;
  const QRect r = w.normalGeometry().isValid() ? w.normalGeometry() : w.geometry();
  p.left = r.left();
  p.top = r.top();
  // QRect::right() is left + width - 1, so the edge is computed instead: left 10 and width 100
  // give 110, not 109.
  p.right = r.left() + r.width();
  p.bottom = r.top() + r.height();
  if (w.isMinimized())
    p.showCmd = WindowPlacement::kMinimized;
  else if (w.isMaximized())
    p.showCmd = WindowPlacement::kMaximized;
  return p;
}

void ApplyPlacement(QWidget& w, const WindowPlacement& p) {
  w.setGeometry(QRect(p.left, p.top, p.right - p.left, p.bottom - p.top));
  if (p.showCmd == WindowPlacement::kMaximized) w.setWindowState(Qt::WindowMaximized);
}

}  // namespace zr3
