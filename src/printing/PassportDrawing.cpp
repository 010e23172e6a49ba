#include "printing/PassportDrawing.h"

#include <QPainter>

#include "printing/BitmapFile.h"
#include "printing/Code39.h"
#include "printing/PassportBlanks.h"

namespace zr3 {

namespace {

int AlignmentOf(unsigned format) {
  // The bits are independent: 37 = 32 + 4 + 1 gives a single line centred both ways, and 0 gives
  // top left.
  int flags = 0;
  flags |= (format & 1u) ? Qt::AlignHCenter : Qt::AlignLeft;  // DT_CENTER
  flags |= (format & 4u) ? Qt::AlignVCenter : Qt::AlignTop;   // DT_VCENTER
  if (format & 32u) flags |= Qt::TextSingleLine;              // DT_SINGLELINE
  return flags;
}

QString TextOf(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

void DrawItem(QPainter& p, const PassportItem& item) {
  p.setFont(PassportFont(item.font));
  const QString text = TextOf(item.text);
  const int flags = AlignmentOf(item.format);
  QRect box = item.Box();
  if (item.measure) {
    // The text's own extent, centred in the item box (it may stand out of it).
    const QRect extent = p.boundingRect(QRect(0, 0, 0, 0), flags & ~Qt::AlignVCenter, text);
    // Only the size of the extent is used. Text 200 wide in a box 100 wide stands out by about 50
    // on each side.
    box = QRect(0, 0, extent.width(), extent.height());
    box.moveCenter(item.Box().center());
  }
  // DrawText clips to the box it is given.
  p.save();
  // Without the save and restore, this clip would also cut the items drawn next.
  p.setClipRect(box);
  p.drawText(box, flags, text);
  p.restore();
}

}  // namespace

QImage RenderPassport(const ResultsRecord& record, const PassportOptions& options) {
  const PassportLayout layout = BuildPassportLayout(record, options);
  QImage blank = PassportResource(layout.blank);
  if (blank.isNull()) {
    blank = QImage(kPassportWidth, kPassportHeight, QImage::Format_Grayscale8);
    blank.setDotsPerMeterX(3780);
    blank.setDotsPerMeterY(3780);
    blank.fill(Qt::white);
    return blank;
  }
  QImage page = blank.copy();
  QPainter p(&page);
  p.setPen(Qt::black);
  p.setBackgroundMode(Qt::TransparentMode);
  DrawBarcode(p, layout.barcodeText, kBarcodeBox.left(), kBarcodeBox.top(), kBarcodeBox.right() + 1,
              kBarcodeBox.bottom() + 1);
  for (const PassportItem& item : layout.items)
    if (item.visible) DrawItem(p, item);
  for (const PassportPicture& picture : layout.pictures) {
    if (!picture.visible) continue;
    const QImage image = PassportResource(picture.resource);
    if (!image.isNull()) p.drawImage(QPoint(picture.x, picture.y), image);
  }
  p.end();
  return page;
}

std::filesystem::path DrawPassport(QPainter& painter, const QRect& target,
                                   const ResultsRecord& record, const PassportJob& job,
                                   const PassportOptions& options) {
  const QImage page = RenderPassport(record, options);
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(target, page);
  painter.restore();
  // An empty path means either that no file was wanted or that writing failed; the page has been
  // painted in both cases.
  if (job.saveBitmap && WriteBitmapFile8(job.BitmapPath(), page)) return job.BitmapPath();
  return {};
}

}  // namespace zr3
