// The PDF converters as the station runs them: two paths, exit code 0 and
// the PDF written when the process ends.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "app/FileHelpers.h"
#include "reports/Protocol.h"
#include "reports/RecordBuilder.h"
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
  // Exit code 2 stands for a wrong number of arguments, 1 for a conversion that could not be done.
  // The second case must also leave no PDF behind.
  EXPECT_EQ(RunTool(program, {}).exitCode, 2);
  EXPECT_EQ(RunTool(program, {(dir / "missing.htm").string(), (dir / "out.pdf").string()}).exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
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

TEST(ImageToPdfConverter, ContractFailures) {
  test::TempDir dir;
  const std::string program = BuiltProgram(test::kImageConverter).string();
  EXPECT_EQ(RunTool(program, {"only-one"}).exitCode, 2);
  // The text starts with the BMP signature "BM" but no valid header follows, so the converter has
  // to fail while decoding the image.
  test::WriteFileBytes(dir / "not-an-image.bmp", "BM this is no bitmap");
  EXPECT_EQ(RunTool(program, {(dir / "not-an-image.bmp").string(), (dir / "out.pdf").string()}).exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

}  // namespace
}  // namespace zr3
