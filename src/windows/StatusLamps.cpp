/*
 * Paints the lamp pictures and the program icon at run time on transparent pixmaps, without
 * loading image files. QPixmap needs a QGuiApplication, so neither function may be called before
 * one exists.
 */
#include "windows/StatusLamps.h"

#include <QPainter>

namespace zr3 {

QPixmap LampPixmap(LampPicture picture) {
  QColor fill;
  switch (picture) {
    case LampPicture::kLit: fill = QColor(40, 220, 40); break;
    case LampPicture::kDark: fill = QColor(70, 90, 70); break;
    case LampPicture::kBusy: fill = QColor(230, 40, 30); break;
    case LampPicture::kIdle: fill = QColor(150, 150, 150); break;
  }
  QPixmap pm(12, 12);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(30, 30, 30));
  p.setBrush(fill);
  // The half-pixel inset leaves room for the 1-pixel outline: it reaches from 0 to 12 and is not
  // clipped by the pixmap.
  p.drawEllipse(QRectF(0.5, 0.5, 11, 11));
  return pm;
}

QIcon ProgramIcon() {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(20, 60, 120), 2));
  p.setBrush(QColor(220, 235, 250));
  p.drawRoundedRect(QRectF(2, 2, 28, 28), 5, 5);
  QFont f = p.font();
  f.setBold(true);
  f.setPixelSize(13);
  p.setFont(f);
  p.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, QStringLiteral("ЗР3"));
  return QIcon(pm);
}

}  // namespace zr3
