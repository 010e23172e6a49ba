// The PDF converters as the station runs them: two paths, exit code 0 and
// the PDF written when the process ends; or "--limit S" and many pairs,
// answered line by line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QColor>
#include <QImage>

#include "app/FileHelpers.h"
#include "reports/PdfConversion.h"
#include "reports/Protocol.h"
#include "reports/RecordBuilder.h"
#include "support/LoopbackListener.h"
#include "support/ProcessRun.h"
#include "support/TestSupport.h"
#include "tools/ToolsTestSupport.h"

namespace zr3 {
namespace {

using test::BuiltProgram;
using test::RunTool;

// Returns -1 when pdfinfo fails or prints no page count, so a broken PDF fails the comparison with
// the expected number instead of throwing. The 6 skips "Pages:", and stoi passes over the padding
// spaces that follow.
int PdfPages(const std::string& pdf) {
  const test::ToolResult r = RunTool("pdfinfo", {pdf});
  const size_t at = r.out.find("Pages:");
  if (r.exitCode != 0 || at == std::string::npos) return -1;
  return std::stoi(r.out.substr(at + 6));
}

// The "-" sends the text to standard output, and -layout keeps the columns of the page. A failed
// run gives whatever was printed, usually nothing, so the searches for expected text then fail.
std::string PdfText(const std::string& pdf) {
  return RunTool("pdftotext", {"-layout", pdf, "-"}).out;
}

TEST(HtmlToPdfConverter, ProtocolOfTwoRecordsGivesTwoPagesWithTheirText) {
  test::TempDir dir;
  const ResultsRecord passed = test::RecordBuilder(1, 0x0501).Serial(21005678);
  // One value is replaced so that this record fails, which puts both verdicts into one document.
  // The 99.5 set here is looked for again in the text of the PDF.
  const ResultsRecord failed =
      test::RecordBuilder(1, 0x0501).Serial(21005679).Set("t1.1", 1, 99.5f);
  const std::string page = BuildProtocolDocument({passed, failed}, EquipmentList{}, false);
  const auto htm = dir / "protocol.htm";
  ASSERT_EQ(gWriteTxtFile(htm, page), 1);  // Windows-1251, as every stored page
  const auto pdf = dir / "protocol.pdf";

  const test::ToolResult r =
      RunTool(BuiltProgram(test::kHtmlConverter).string(), {htm.string(), pdf.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(PdfPages(pdf.string()), 2);
  const std::string text = PdfText(pdf.string());
  for (const char* expected : {"21-005678", "21-005679", "ГОДЕН", "НЕ ГОДЕН", "99.5", "66.638"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  // The break falls between the two protocols: each page holds one serial.
  const size_t formFeed = text.find('\f');
  // pdftotext ends each page with a form feed, so the text before the first one is page one. It
  // must hold the first serial and not the second.
  ASSERT_NE(formFeed, std::string::npos);
  EXPECT_NE(text.substr(0, formFeed).find("21-005678"), std::string::npos);
  EXPECT_EQ(text.substr(0, formFeed).find("21-005679"), std::string::npos);
}

TEST(HtmlToPdfConverter, ContractFailures) {
  test::TempDir dir;
  const std::string program = BuiltProgram(test::kHtmlConverter).string();
  EXPECT_EQ(RunTool(program, {}).exitCode, 2);
  EXPECT_EQ(RunTool(program, {(dir / "missing.htm").string(), (dir / "out.pdf").string()}).exitCode,
            1);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

TEST(HtmlToPdfConverter, HostilePageReachesNothingOutsideItsFolder) {
  test::TempDir root;
  std::filesystem::create_directories(root / "doc");
  test::WriteFileBytes(root / "outside.txt", "SECRET-OUTSIDE\n");
  test::LoopbackListener listener;
  const auto htm = root / "doc/page.htm";
  test::WriteFileBytes(htm, test::HostilePage(listener.Base(), (root / "outside.txt").string()));
  const auto pdf = root / "doc/page.pdf";

  const test::ToolResult r =
      RunTool(BuiltProgram(test::kHtmlConverter).string(), {htm.string(), pdf.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string text = PdfText(pdf.string());
  EXPECT_NE(text.find("VISIBLE-TEXT"), std::string::npos) << text;
  for (const char* leaked : {"root:", "SECRET-OUTSIDE", "SCRIPT-RAN"})
    EXPECT_EQ(text.find(leaked), std::string::npos) << leaked << "\n" << text;
  EXPECT_TRUE(listener.Requests().empty()) << listener.Requests().front();
}

TEST(HtmlToPdfConverter, BatchAnswersForEveryPairAndGoesOnAfterAFailure) {
  test::TempDir dir;
  const std::string page = BuildProtocolDocument({test::RecordBuilder(1, 0x0501).Serial(21005678)},
                                                 EquipmentList{}, false);
  ASSERT_EQ(gWriteTxtFile(dir / "a.htm", page), 1);
  ASSERT_EQ(gWriteTxtFile(dir / "d.htm", page), 1);
  ASSERT_EQ(::mkfifo((dir / "c.htm").c_str(), 0600), 0);  // the engine would wait on it forever
  const std::string program = BuiltProgram(test::kHtmlConverter).string();
  const test::ToolResult r =
      RunTool(program,
              {"--limit", "60", (dir / "a.htm").string(), (dir / "a.pdf").string(),
               (dir / "missing.htm").string(), (dir / "b.pdf").string(), (dir / "c.htm").string(),
               (dir / "c.pdf").string(), (dir / "d.htm").string(), (dir / "d.pdf").string()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out.substr(0, 5), "ok 1\n") << r.out;
  EXPECT_NE(r.out.find("\nerror 2: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nerror 3: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nok 4\n"), std::string::npos) << r.out;
  for (const char* written : {"a.pdf", "d.pdf"}) {
    EXPECT_EQ(PdfPages((dir / written).string()), 1) << written;
    int pages = 0;
    EXPECT_TRUE(IsCompletePdfFile(dir / written, &pages));
    EXPECT_EQ(pages, 1);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "b.pdf"));
  EXPECT_FALSE(std::filesystem::exists(dir / "c.pdf"));
  EXPECT_NE(PdfText((dir / "d.pdf").string()).find("21-005678"), std::string::npos);
}

TEST(ImageToPdfConverter, EmbedsTheBitmapLosslesslyAtFullSize) {
  test::TempDir dir;
  // An 8-bit bitmap with a grey colour table, as passports are saved.
  QImage image(3110, 2197, QImage::Format_Indexed8);
  QList<QRgb> table;
  for (int i = 0; i < 256; ++i) table << qRgb(i, i, i);
  image.setColorTable(table);
  // Neighbouring pixels differ by 7 across and 13 down, modulo 256: (0,0) is 0, (1,0) is 7, (0,1)
  // is 13. Such a busy pattern would not survive lossy compression or rescaling unchanged.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, (x * 7 + y * 13) % 256);
  const auto bmp = dir / "passport.bmp";
  ASSERT_TRUE(image.save(QString::fromStdString(bmp.string()), "BMP"));
  const auto pdf = dir / "passport.pdf";

  const test::ToolResult r =
      RunTool(BuiltProgram(test::kImageConverter).string(), {bmp.string(), pdf.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(PdfPages(pdf.string()), 1);
  const test::ToolResult list = RunTool("pdfimages", {"-list", pdf.string()});
  // The list prints width and height as adjacent columns, so the match depends on their spacing.
  // Finding 3110 by 2197 shows the image was not resampled, and the absence of "jpeg" that it was
  // not stored lossily.
  EXPECT_NE(list.out.find(" 3110  2197 "), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("jpeg"), std::string::npos) << list.out;

  // Every pixel comes back out of the PDF unchanged.
  ASSERT_EQ(RunTool("pdfimages", {"-png", pdf.string(), (dir / "out").string()}).exitCode, 0);
  // pdfimages numbers the files it extracts from 000, so the only image of the PDF lands in
  // out-000.png.
  const QImage back(QString::fromStdString((dir / "out-000.png").string()));
  ASSERT_EQ(back.size(), image.size());
  // Differences are counted and checked once, so a bad image gives one failure and not thousands.
  // Every third pixel each way is compared, 1037 by 733 samples. A step of 3 changes the grey by
  // 21 across, which is odd, so all 256 levels are still visited.
  int differing = 0;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3)
      if (qGray(back.pixel(x, y)) != qGray(image.pixel(x, y))) ++differing;
  EXPECT_EQ(differing, 0);
}

// Every pixel of `image` and of the first image of the PDF are the same.
void ExpectSamePixels(const QImage& image, const std::string& pdf, const std::string& prefix) {
  ASSERT_EQ(RunTool("pdfimages", {"-png", pdf, prefix}).exitCode, 0);
  const QImage back(QString::fromStdString(prefix + "-000.png"));
  ASSERT_EQ(back.size(), image.size());
  int differing = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((back.pixel(x, y) & 0xFFFFFF) != (image.pixel(x, y) & 0xFFFFFF)) ++differing;
  EXPECT_EQ(differing, 0);
}

TEST(ImageToPdfConverter, EachFormKeepsItsPixelsInOneBatch) {
  test::TempDir dir;
  const int w = 301, h = 157;  // rows not a multiple of four bytes
  QImage grey(w, h, QImage::Format_Indexed8), inverted(w, h, QImage::Format_Indexed8),
      indexed(w, h, QImage::Format_Indexed8), rgb(w, h, QImage::Format_RGB32);
  QList<QRgb> greys, inverse, colours;
  for (int i = 0; i < 256; ++i) {
    greys << qRgb(i, i, i);
    inverse << qRgb(255 - i, 255 - i, 255 - i);
    colours << qRgb(i, (i * 7) % 256, 255 - i);
  }
  grey.setColorTable(greys);
  inverted.setColorTable(inverse);
  indexed.setColorTable(colours);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Long runs and noise side by side, as on a passport.
      const int v = x < w / 2 ? (y / 10) * 16 % 256 : (x * 31 + y * 17) % 256;
      grey.setPixel(x, y, v);
      inverted.setPixel(x, y, v);
      indexed.setPixel(x, y, v);
      rgb.setPixel(x, y, qRgb(v, 255 - v, (v * 3) % 256));
    }
  const struct {
    const char* name;
    const QImage& image;
    const char* format;
    const char* colour;  // as pdfimages lists it
  } cases[] = {
      {"grey.bmp", grey, "BMP", "gray"},
      {"inverted.bmp", inverted, "BMP", "gray"},
      {"indexed.bmp", indexed, "BMP", "index"},
      {"rgb.png", rgb, "PNG", "rgb"},
  };
  std::vector<std::string> args{"--limit", "60"};
  for (const auto& c : cases) {
    ASSERT_TRUE(c.image.save(QString::fromStdString((dir / c.name).string()), c.format));
    args.push_back((dir / c.name).string());
    args.push_back((dir / (std::string(c.name) + ".pdf")).string());
  }
  const test::ToolResult r = RunTool(BuiltProgram(test::kImageConverter).string(), args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "ok 1\nok 2\nok 3\nok 4\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = (dir / (std::string(c.name) + ".pdf")).string();
    EXPECT_TRUE(IsCompletePdfFile(pdf));
    const test::ToolResult list = RunTool("pdfimages", {"-list", pdf});
    EXPECT_NE(list.out.find(std::string(" ") + c.colour + " "), std::string::npos) << list.out;
    ExpectSamePixels(c.image, pdf, (dir / c.name).string() + "-back");
  }
}

// A disk that fills up while the PDF is written: no PDF, nothing half
// written beside it, and the failure said.
TEST(ImageToPdfConverter, FullDiskLeavesNothingBehind) {
  test::TempDir dir;
  QImage noise(600, 600, QImage::Format_Grayscale8);
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x)
      noise.scanLine(y)[x] = static_cast<uchar>((x * 7919 + y * 104729 + (x * y) % 251) % 256);
  ASSERT_TRUE(noise.save(QString::fromStdString((dir / "noise.bmp").string()), "BMP"));
  // Files of this process and its children end at 100 KiB.
  const std::string command = "ulimit -f 200; exec \"$0\" \"$1\" \"$2\"";
  const test::ToolResult r =
      RunTool("/bin/sh", {"-c", command, BuiltProgram(test::kImageConverter).string(),
                          (dir / "noise.bmp").string(), (dir / "out.pdf").string()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out.rfind("error 1: ", 0), 0u) << r.out;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename(), "noise.bmp") << e.path();
}

TEST(ImageToPdfConverter, ContractFailures) {
  test::TempDir dir;
  const std::string program = BuiltProgram(test::kImageConverter).string();
  EXPECT_EQ(RunTool(program, {"only-one"}).exitCode, 2);
  test::WriteFileBytes(dir / "not-an-image.bmp", "BM this is no bitmap");
  EXPECT_EQ(
      RunTool(program, {(dir / "not-an-image.bmp").string(), (dir / "out.pdf").string()}).exitCode,
      1);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
  // A pipe is refused at once instead of blocking the converter forever.
  ASSERT_EQ(::mkfifo((dir / "fifo.bmp").c_str(), 0600), 0);
  const test::ToolResult fifo =
      RunTool(program, {(dir / "fifo.bmp").string(), (dir / "out.pdf").string()}, 20000);
  EXPECT_EQ(fifo.exitCode, 1);
  EXPECT_EQ(fifo.out.rfind("error 1: ", 0), 0u) << fifo.out;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
  EXPECT_EQ(RunTool(program, {"--limit", "60", "a.bmp", "a.pdf", "b.bmp"}).exitCode, 2);
}

}  // namespace
}  // namespace zr3
