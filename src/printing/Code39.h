#pragma once
// Code 39 barcode of a passport's serial number: start and stop character
// "*", no check character, wide-to-narrow ratio 3. The symbol is drawn one
// device pixel per narrow module into a small image and then stretched into
// its box, so its look depends only on the resolution of the surface it is
// measured on.
#include <string>
#include <string_view>

#include <QSize>

class QImage;
class QPaintDevice;
class QPainter;

namespace zr3 {

// Ten letters "n"/"w" per character: bar, space, ... bar, then the narrow
// gap between characters. Characters outside the table (lower-case letters
// among them) have the empty pattern and contribute no bars.
std::string_view Code39Pattern(char c);

// Resolution of a screen-compatible surface, used when no target is given.
inline constexpr int kScreenDpi = 96;

class Code39Barcode {
 public:
  static constexpr double kNarrowInch = 0.008;
  static constexpr double kHeightInch = 0.25;
  static constexpr double kRatio = 3.0;

  // text is UTF-8 and used as it is (no case folding). device gives the
  // resolution; nullptr means a screen-compatible surface.
  Code39Barcode(std::string text, double narrowInch, double heightInch, double ratio,
                const QPaintDevice* device, int x = 0, int y = 0);

  int Narrow() const { return narrow_; }
  int Wide() const { return wide_; }
  int Height() const { return height_; }
  // (characters + 2) x (3 wide + 7 narrow): every character of the text
  // counts, also one without a pattern.
  int TotalWidth() const { return totalWidth_; }
  QSize Size() const { return {totalWidth_, height_}; }

  // Patterns of "*", of every character, and of "*", joined.
  std::string Encoding() const;

  // Sets the pixels of the symbol at (x, y): bars black, spaces and gaps
  // white. Pixels outside the image are skipped.
  void Draw(QImage& image) const;

 private:
  std::string text_;
  int narrow_ = 0;
  int wide_ = 0;
  int height_ = 0;
  int x_ = 0;
  int y_ = 0;
  int totalWidth_ = 0;
};

// Measures the symbol at the resolution of the painter's device, draws it
// into an image of that size (white where no bar is) and stretches that
// image, pixel for pixel without smoothing, into the box.
void DrawBarcode(QPainter& painter, const std::string& text, int left, int top, int right,
                 int bottom);

}  // namespace zr3
