#include "printing/Code39.h"

#include <cmath>
#include <utility>

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include "app/Cp1251.h"

namespace zr3 {

namespace {

struct PatternEntry {
  char c;
  const char* pattern;
};

// The table of ISO/IEC 16388.
constexpr PatternEntry kPatterns[] = {
    {' ', "nwwnnnwnnn"}, {'$', "nwnwnwnnnn"}, {'%', "nnnwnwnwnn"}, {'*', "nwnnwnwnnn"},
    {'+', "nwnnnwnwnn"}, {'-', "nwnnnnwnwn"}, {'.', "wwnnnnwnnn"}, {'/', "nwnwnnnwnn"},
    {'0', "nnnwwnwnnn"}, {'1', "wnnwnnnnwn"}, {'2', "nnwwnnnnwn"}, {'3', "wnwwnnnnnn"},
    {'4', "nnnwwnnnwn"}, {'5', "wnnwwnnnnn"}, {'6', "nnwwwnnnnn"}, {'7', "nnnwnnwnwn"},
    {'8', "wnnwnnwnnn"}, {'9', "nnwwnnwnnn"}, {'A', "wnnnnwnnwn"}, {'B', "nnwnnwnnwn"},
    {'C', "wnwnnwnnnn"}, {'D', "nnnnwwnnwn"}, {'E', "wnnnwwnnnn"}, {'F', "nnwnwwnnnn"},
    {'G', "nnnnnwwnwn"}, {'H', "wnnnnwwnnn"}, {'I', "nnwnnwwnnn"}, {'J', "nnnnwwwnnn"},
    {'K', "wnnnnnnwwn"}, {'L', "nnwnnnnwwn"}, {'M', "wnwnnnnwnn"}, {'N', "nnnnwnnwwn"},
    {'O', "wnnnwnnwnn"}, {'P', "nnwnwnnwnn"}, {'Q', "nnnnnnwwwn"}, {'R', "wnnnnnwwnn"},
    {'S', "nnwnnnwwnn"}, {'T', "nnnnwnwwnn"}, {'U', "wwnnnnnnwn"}, {'V', "nwwnnnnnwn"},
    {'W', "wwwnnnnnnn"}, {'X', "nwnnwnnnwn"}, {'Y', "wwnnwnnnnn"}, {'Z', "nwwnwnnnnn"},
};

int DpiX(const QPaintDevice* device) { return device ? device->logicalDpiX() : kScreenDpi; }
int DpiY(const QPaintDevice* device) { return device ? device->logicalDpiY() : kScreenDpi; }

}  // namespace

// The view points at string literals and so stays valid for the whole run.
std::string_view Code39Pattern(char c) {
  for (const PatternEntry& e : kPatterns)
    if (e.c == c) return e.pattern;
  return {};
}

Code39Barcode::Code39Barcode(std::string text, double narrowInch, double heightInch, double ratio,
                             const QPaintDevice* device, int x, int y)
    : text_(std::move(text)), x_(x), y_(y) {
  narrow_ = static_cast<int>(std::lround(DpiX(device) * narrowInch));
  height_ = static_cast<int>(std::lround(DpiY(device) * heightInch));
  wide_ = static_cast<int>(narrow_ * ratio);
  const int chars = static_cast<int>(cp1251::CharCount(text_));
  totalWidth_ = (chars + 2) * (3 * wide_ + 7 * narrow_);
}

std::string Code39Barcode::Encoding() const {
  std::string s(Code39Pattern('*'));
  for (char c : text_) s += Code39Pattern(c);
  s += Code39Pattern('*');
  return s;
}

void Code39Barcode::Draw(QImage& image) const {
  const std::string encoding = Encoding();
  int x = x_;
  // The gap after a character is element 9, an odd one, so it comes out white without a case of
  // its own.
  for (size_t k = 0; k < encoding.size(); ++k) {
    const int width = encoding[k] == 'w' ? wide_ : narrow_;
    // Each pattern has ten elements; even ones are bars.
    const bool bar = (k % 10) % 2 == 0;
    // Clipping comes first because setPixelColor must not be given coordinates outside the image.
    const QRect r = QRect(x, y_, width, height_).intersected(image.rect());
    if (!r.isEmpty()) {
      const QColor colour = bar ? Qt::black : Qt::white;
      for (int row = r.top(); row <= r.bottom(); ++row)
        for (int col = r.left(); col <= r.right(); ++col) image.setPixelColor(col, row, colour);
    }
    // Moves on for clipped elements too, so the visible rest keeps its place.
    x += width;
  }
}

void DrawBarcode(QPainter& painter, const std::string& text, int left, int top, int right,
                 int bottom) {
  const Code39Barcode measured(text, Code39Barcode::kNarrowInch, Code39Barcode::kHeightInch,
                               Code39Barcode::kRatio, painter.device());
  // A resolution too low for one narrow pixel gives width 0, for which no image can be made;
  // nothing is drawn then.
  if (measured.TotalWidth() <= 0 || measured.Height() <= 0) return;
  QImage symbol(measured.Size(), QImage::Format_Grayscale8);
  symbol.fill(Qt::white);
  measured.Draw(symbol);
  painter.save();
  // Smoothing would blend bar edges into grey. The save and restore around it keep the caller's
  // own setting.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(QRect(left, top, right - left, bottom - top), symbol);
  painter.restore();
}

}  // namespace zr3
