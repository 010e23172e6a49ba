#include "printing/Code39.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "support/ProcessRun.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

QImage SurfaceAtDpi(int dpi, int w = 10, int h = 10) {
  QImage image(w, h, QImage::Format_Grayscale8);
  image.setDotsPerMeterX(static_cast<int>(dpi / 0.0254 + 0.5));
  image.setDotsPerMeterY(static_cast<int>(dpi / 0.0254 + 0.5));
  image.fill(Qt::white);
  return image;
}

Code39Barcode Make(const std::string& text, const QPaintDevice* device) {
  return Code39Barcode(text, Code39Barcode::kNarrowInch, Code39Barcode::kHeightInch,
                       Code39Barcode::kRatio, device);
}

// The bars of one row as a run-length string of widths, e.g. "1b1w3b...".
std::vector<std::pair<bool, int>> Runs(const QImage& image, int row) {
  std::vector<std::pair<bool, int>> runs;
  for (int x = 0; x < image.width(); ++x) {
    const bool black = qGray(image.pixel(x, row)) < 128;
    if (runs.empty() || runs.back().first != black) runs.push_back({black, 0});
    ++runs.back().second;
  }
  return runs;
}

TEST(Code39, SizesFollowTheResolution) {
  struct Case {
    int dpi, narrow, wide, height;
  } cases[] = {{96, 1, 3, 24}, {300, 2, 6, 75}, {600, 5, 15, 150}, {72, 1, 3, 18}};
  for (const Case& c : cases) {
    const QImage surface = SurfaceAtDpi(c.dpi);
    const Code39Barcode b = Make("21-005678", &surface);
    EXPECT_EQ(b.Narrow(), c.narrow) << c.dpi;
    EXPECT_EQ(b.Wide(), c.wide) << c.dpi;
    EXPECT_EQ(b.Height(), c.height) << c.dpi;
    EXPECT_EQ(b.TotalWidth(), 11 * (3 * c.wide + 7 * c.narrow)) << c.dpi;
  }
  // Without a target: the screen-compatible surface.
  const Code39Barcode screen = Make("21-005678", nullptr);
  EXPECT_EQ(screen.Size(), QSize(176, 24));
}

TEST(Code39, PatternsOfTheStandardTable) {
  EXPECT_EQ(Code39Pattern('0'), "nnnwwnwnnn");
  EXPECT_EQ(Code39Pattern('*'), "nwnnwnwnnn");
  const std::string all = " $%*+-./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (char c : all) {
    const std::string_view p = Code39Pattern(c);
    ASSERT_EQ(p.size(), 10u) << c;
    EXPECT_EQ(std::count(p.begin(), p.end(), 'w'), 3) << c;
    EXPECT_EQ(p.back(), 'n') << c;
  }
  for (char c : std::string("az#_@")) EXPECT_TRUE(Code39Pattern(c).empty()) << c;
}

TEST(Code39, DrawsStartStopAndNothingForUnknownCharacters) {
  struct Case {
    std::string text;
    int width;       // total width at 96 dpi
    int drawnWidth;  // width of the part that carries patterns
  } cases[] = {
      {"", 32, 32},
      {"abc", 80, 32},  // lower case: no bars, the width still counts them
      {"1a", 64, 48},
      {"21-005678", 176, 176},
  };
  for (const Case& c : cases) {
    const Code39Barcode b = Make(c.text, nullptr);
    EXPECT_EQ(b.TotalWidth(), c.width) << c.text;
    QImage image(b.Size(), QImage::Format_Grayscale8);
    image.fill(Qt::gray);
    b.Draw(image);
    const auto runs = Runs(image, 0);
    int x = 0;
    for (const auto& run : runs) x += run.second;
    EXPECT_EQ(x, c.width);
    // Patterned columns are black or white; the rest stays untouched (gray).
    int patterned = 0;
    for (int col = 0; col < image.width(); ++col) {
      const int g = qGray(image.pixel(col, 0));
      if (g == 0 || g == 255) ++patterned;
    }
    EXPECT_EQ(patterned, c.drawnWidth) << c.text;
    // Every row is the same.
    EXPECT_EQ(Runs(image, image.height() - 1), Runs(image, 0));
  }
  // The empty text: start "*" then stop "*", bar widths as their patterns say.
  const Code39Barcode empty = Make("", nullptr);
  QImage image(empty.Size(), QImage::Format_Grayscale8);
  empty.Draw(image);
  std::string seen;
  for (const auto& [black, w] : Runs(image, 0))
    seen += std::string(1, black ? 'B' : 'W') + std::to_string(w);
  EXPECT_EQ(seen, "B1W3B1W1B3W1B3W1B1W1B1W3B1W1B3W1B3W1B1W1");
}

TEST(Code39, DrawBarcodeStretchesIntoTheBox) {
  QImage target = SurfaceAtDpi(96, 600, 200);
  {
    QPainter p(&target);
    DrawBarcode(p, "21-005678", 100, 50, 452, 98);  // 176 x 24 doubled
  }
  // Outside the box nothing is drawn.
  for (int x = 0; x < 600; ++x) {
    EXPECT_EQ(qGray(target.pixel(x, 49)), 255);
    EXPECT_EQ(qGray(target.pixel(x, 98)), 255);
  }
  // Inside, the first bar is two pixels wide (narrow x 2), then six white.
  EXPECT_LT(qGray(target.pixel(100, 60)), 128);
  EXPECT_LT(qGray(target.pixel(101, 60)), 128);
  for (int x = 102; x < 108; ++x) EXPECT_EQ(qGray(target.pixel(x, 60)), 255) << x;
  EXPECT_LT(qGray(target.pixel(108, 97)), 128);
}

// The symbol read back by an independent decoder.
TEST(Code39, ZbarReadsTheSerialBack) {
  test::TempDir dir;
  for (const std::string text : {"21-005678", "00-000001", "12-3456789", "99-999999"}) {
    QImage target = SurfaceAtDpi(96, 700, 160);
    {
      QPainter p(&target);
      DrawBarcode(p, text, 100, 30, 600, 130);  // the passport's box size
    }
    const std::string file = (dir / "code.png").string();
    ASSERT_TRUE(target.save(QString::fromStdString(file)));
    const test::ToolResult r =
        test::RunTool("zbarimg", {"--raw", "-q", "-Sdisable", "-Scode39.enable", file});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, text + "\n");
  }
}

}  // namespace
}  // namespace zr3
