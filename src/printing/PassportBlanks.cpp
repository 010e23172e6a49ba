#include "printing/PassportBlanks.h"

#include <map>
#include <mutex>

#include <QPainter>
#include <QPen>

#include "printing/Code39.h"
#include "printing/PassportFonts.h"
#include "printing/PassportLayout.h"

namespace zr3 {

namespace {

// A pixel size, unlike a point size, does not change with the resolution of the painted surface.
QFont LabelFont(int pixels, bool bold = false) {
  QFont f = PassportFont(PassportFontKind::kLight);
  f.setPixelSize(pixels);
  f.setWeight(bold ? QFont::Bold : QFont::Normal);
  return f;
}

void Label(QPainter& p, const QRect& r, const QString& text, int pixels,
           int flags = Qt::AlignLeft | Qt::AlignVCenter, bool bold = false) {
  // The font is set on each call and stays set in the painter; colour comes from the caller's
  // current pen.
  p.setFont(LabelFont(pixels, bold));
  p.drawText(r, flags, text);
}

// A rule under a field box, two pixels below it.
void Rule(QPainter& p, int left, int right, int bottom) {
  // right and bottom are the outer edges of the field box: 525, 725 and 330 give a line from x 525
  // to 724 at y 332.
  p.drawLine(left, bottom + 2, right - 1, bottom + 2);
}

QImage DrawBlank(int id) {
  const bool older = id == kBlankOlderMaker;
  const int y = older ? kVerificationLineOlderMaker : kVerificationLineDefault;
  QImage image(kPassportWidth, kPassportHeight, QImage::Format_Grayscale8);
  image.setDotsPerMeterX(3780);  // a screen-compatible surface: 96 dpi
  image.setDotsPerMeterY(3780);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setPen(QPen(Qt::black, 3));

  // The insert folds in the middle: fields on the left page, text on the right.
  p.drawRect(40, 40, 1475, kPassportHeight - 81);
  p.drawRect(1595, 40, 1475, kPassportHeight - 81);
  p.setPen(QPen(Qt::black, 2));

  Label(p, QRect(85, 70, 780, 60), QString::fromUtf8("ТЕПЛОВЫЧИСЛИТЕЛЬ"), 44,
        Qt::AlignLeft | Qt::AlignVCenter, true);
  Label(p, QRect(85, 130, 780, 40), QString::fromUtf8("Вкладыш в паспорт"), 30);
  Label(p, QRect(85, 170, 780, 80),
        older ? QString::fromUtf8("Изготовитель: ВУД")
              : QString::fromUtf8("Изготовитель: КЕЛЬВОРАН"),
        30);
  Label(p, QRect(900, 262, 500, 26), QString::fromUtf8("заводской номер (штрихкод)"), 20,
        Qt::AlignHCenter | Qt::AlignVCenter);

  Label(p, QRect(85, 290, 435, 40), QString::fromUtf8("Модель ЗР3-"), 32);
  Rule(p, 525, 725, 330);
  Label(p, QRect(735, 290, 150, 40), QString::fromUtf8("зав. №"), 32);
  Rule(p, 894, 1366, 330);

  Label(p, QRect(85, 394, 555, 40), QString::fromUtf8("Программное обеспечение:"), 32);
  Rule(p, 647, 967, 434);

  Label(p, QRect(85, 460, 1300, 40),
        QString::fromUtf8("Принят ОТК, признан годным к эксплуатации."), 32);
  Label(p, QRect(85, 526, 540, 40), QString::fromUtf8("Инженер ОТК"), 32);
  Rule(p, 630, 990, 566);
  Label(p, QRect(995, 526, 60, 40), QString::fromUtf8("от"), 32);
  Rule(p, 1060, 1340, 566);
  Label(p, QRect(630, 570, 360, 26), QString::fromUtf8("фамилия, инициалы"), 20,
        Qt::AlignHCenter | Qt::AlignVCenter);
  Label(p, QRect(1060, 570, 280, 26), QString::fromUtf8("дата"), 20,
        Qt::AlignHCenter | Qt::AlignVCenter);

  if (!older) {
    Label(p, QRect(85, 708, 700, 40), QString::fromUtf8("Исполнение вычислителя:"), 32);
    Rule(p, 800, 1100, 748);
  }

  // The verification block: a header row and one row of five cells.
  const int headerTop = y - 130, rowTop = y - 25, rowBottom = y + 65;
  Label(p, QRect(85, headerTop - 60, 1300, 50), QString::fromUtf8("СВЕДЕНИЯ О ПОВЕРКЕ"), 36,
        Qt::AlignLeft | Qt::AlignVCenter, true);
  p.drawRect(70, headerTop, 1340, rowBottom - headerTop);
  p.drawLine(70, rowTop, 1410, rowTop);
  const int columns[] = {70, 317, 552, 815, 1050, 1410};
  for (int i = 1; i < 5; ++i) p.drawLine(columns[i], headerTop, columns[i], rowBottom);
  const char* titles[] = {"Дата поверки", "Контрольная\nсумма", "Результат",
                          "Дата следующей\nповерки", "Поверитель"};
  for (int i = 0; i < 5; ++i)
    Label(p,
          QRect(columns[i] + 4, headerTop + 4, columns[i + 1] - columns[i] - 8,
                rowTop - headerTop - 8),
          QString::fromUtf8(titles[i]), 24, Qt::AlignCenter);

  // The right page: what the insert certifies.
  Label(p, QRect(1650, 90, 1380, 60), QString::fromUtf8("СВИДЕТЕЛЬСТВО О ПРИЁМКЕ И ПОВЕРКЕ"), 40,
        Qt::AlignHCenter | Qt::AlignVCenter, true);
  Label(p, QRect(1650, 420, 1380, 900),
        QString::fromUtf8("Тепловычислитель изготовлен и принят в соответствии с техническими "
                          "условиями и признан годным к эксплуатации.\n\n"
                          "Результаты поверки удостоверяются знаком поверки на этом вкладыше "
                          "и записью в Федеральном информационном фонде по обеспечению "
                          "единства измерений.\n\n"
                          "Вкладыш действителен только вместе с паспортом тепловычислителя."),
        32, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
  Label(p, QRect(1650, 1950, 1380, 60), QString::fromUtf8("М. П."), 32);
  p.end();
  return image;
}

QImage DrawDuplicateStamp() {
  QImage image(303, 89, QImage::Format_Grayscale8);
  image.setDotsPerMeterX(3780);
  image.setDotsPerMeterY(3780);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(QPen(QColor(96, 96, 96), 5));
  // The 5-pixel pen reaches about two pixels beyond this rectangle, which therefore starts at 4 to
  // keep the whole frame inside the image.
  p.drawRect(4, 4, 294, 80);
  p.setPen(QColor(96, 96, 96));
  Label(p, QRect(8, 8, 286, 72), QString::fromUtf8("ДУБЛИКАТ"), 48, Qt::AlignCenter, true);
  p.end();
  return image;
}

}  // namespace

QImage PassportResource(int id) {
  static std::mutex mutex;
  static std::map<int, QImage> cache;
  // Held while drawing as well, so two threads asking for the same id do not build it twice or
  // change the map under each other.
  std::lock_guard<std::mutex> lock(mutex);
  if (auto it = cache.find(id); it != cache.end()) return it->second;
  QImage image;
  if (id == kBlankDefault || id == kBlankOlderMaker)
    image = DrawBlank(id);
  else if (id == kDuplicateStamp)
    image = DrawDuplicateStamp();
  else
    return {};
  // Unknown ids have returned by now and take no cache entry. The stored and returned images share
  // pixels until one of them is modified.
  cache[id] = image;
  return image;
}

}  // namespace zr3
