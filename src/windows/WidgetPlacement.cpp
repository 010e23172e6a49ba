#include "windows/WidgetPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>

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

QRect FitIntoScreen(const QRect& window, const QRect& available) {
  if (!available.isValid()) return window;
  QRect r = window;
  r.setWidth(std::min(r.width(), available.width()));
  r.setHeight(std::min(r.height(), available.height()));
  if (r.right() > available.right()) r.moveRight(available.right());
  if (r.bottom() > available.bottom()) r.moveBottom(available.bottom());
  if (r.left() < available.left()) r.moveLeft(available.left());
  if (r.top() < available.top()) r.moveTop(available.top());
  return r;
}

void KeepOnScreen(QWidget& w) {
  QScreen* screen = w.screen();
  if (!screen) screen = QGuiApplication::screenAt(w.geometry().center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  // The frame (title bar, borders) counts; before the first show it is
  // not known yet and is taken as the client area.
  const QRect frame = w.frameGeometry();
  const QRect client = w.geometry();
  const QMargins extra(client.left() - frame.left(), client.top() - frame.top(),
                       frame.right() - client.right(), frame.bottom() - client.bottom());
  const QRect fitted = FitIntoScreen(frame, available);
  if (fitted == frame) return;
  const QRect inner = fitted.marginsRemoved(extra);
  w.resize(std::max(inner.width(), w.minimumWidth()), std::max(inner.height(), w.minimumHeight()));
  w.move(fitted.topLeft());
}

namespace {
class OneTabStop final : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(e);
    const bool back = key->key() == Qt::Key_Backtab ||
                      (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
    if (key->key() != Qt::Key_Tab && !back) return false;
    auto* field = qobject_cast<QWidget*>(watched);
    if (!field) return false;
    // The next (or previous) widget of the window that takes Tab focus.
    for (QWidget* w = back ? field->previousInFocusChain() : field->nextInFocusChain();
         w && w != field; w = back ? w->previousInFocusChain() : w->nextInFocusChain()) {
      if (w->window() == field->window() && w->isEnabled() && w->isVisible() &&
          (w->focusPolicy() & Qt::TabFocus) && !field->isAncestorOf(w)) {
        w->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        return true;
      }
    }
    return false;
  }
};
}  // namespace

void MakeOneTabStop(QWidget* dateField) {
  if (!dateField) return;
  dateField->installEventFilter(new OneTabStop(dateField));
}

}  // namespace zr3
