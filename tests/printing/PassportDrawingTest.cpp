// What a drawn passport shows: ink in the box of every item that is drawn,
// the untouched blank in every box that is not, the barcode read back by a
// decoder, and the bitmap file as specified.
#include "printing/PassportDrawing.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPrinter>

#include "printing/BitmapFile.h"
#include "printing/PassportBlanks.h"
#include "printing/PassportPrinting.h"
#include "printing/PassportTestSupport.h"
#include "support/ProcessRun.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

using test::Differing;
using test::Options;
using test::PassportRecord;

struct Box {
  const char* name;
  QRect rect;
};

// Takes edges with right and bottom exclusive, whereas QRect built from two points includes both
// corners, hence the minus one. R(525, 290, 725, 330) is 200 pixels wide and 40 high.
QRect R(int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); }

// The five boxes share one line whose top is y: 1413 on blank 142 and 1354 on blank 152.
std::vector<Box> VerificationBoxes(int y) {
  return {{"print date", R(85, y, 310, y + 40)},
          {"calibration checksum", R(325, y, 545, y + 40)},
          {"verified", R(560, y, 805, y + 40)},
          {"next date", R(825, y, 1041, y + 40)},
          {"verifier", R(1060, y, 1395, y + 40)}};
}

const std::vector<Box> kAlways = {
    {"model", R(525, 290, 725, 330)},           {"serial", R(894, 290, 1366, 330)},
    {"software", R(647, 394, 967, 434)},        {"engineer", R(630, 526, 990, 566)},
    {"engineer date", R(1060, 526, 1340, 566)}, {"barcode", R(900, 160, 1400, 260)}};
const QRect kEditionBox = R(800, 708, 1100, 748);
const QRect kStampBox = R(2615, 224, 2615 + 303, 224 + 89);

// The drawing tests take any change inside a box as a drawn item, which holds only while the
// blanks themselves carry no ink there.
TEST(PassportBlanks, FieldBoxesAreBlankOnBothBlanks) {
  for (int id : {142, 152}) {
    const QImage blank = PassportResource(id);
    ASSERT_EQ(blank.size(), QSize(3110, 2197));
    EXPECT_EQ(blank.depth(), 8);
    std::vector<Box> boxes = kAlways;
    for (const Box& b : VerificationBoxes(id == 152 ? 1354 : 1413)) boxes.push_back(b);
    boxes.push_back({"edition", kEditionBox});
    boxes.push_back({"stamp", kStampBox});
    for (const Box& b : boxes) EXPECT_EQ(test::InkIn(blank, b.rect), 0) << id << " " << b.name;
    EXPECT_GT(test::InkIn(blank, blank.rect()), 10000) << id;  // it is a blank, not a white page
  }
  EXPECT_EQ(PassportResource(151).size(), QSize(303, 89));
  EXPECT_NE(PassportResource(142), PassportResource(152));
  EXPECT_TRUE(PassportResource(999).isNull());
}

TEST(PassportDrawing, ItemsAreInkedInTheirBoxesPerCondition) {
  struct Case {
    const char* name;
    uint8_t model;
    std::string maker;
    bool noNextDate, duplicate;
    int32_t calibrationLength;
    bool unfit;
  } cases[] = {
      {"model 4 on blank 142", 4, "KELVORAN", false, false, 256, false},
      {"model 4 of the older maker", 4, "VUD", false, false, 256, false},
      {"no next date, duplicate", 1, "KELVORAN", true, true, 256, false},
      {"no calibration data", 1, "VUD", false, false, 0, false},
      {"judged unfit", 1, "KELVORAN", false, false, 256, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResultsRecord r = c.unfit ? test::UnfitPassportRecord(21005678, c.model, c.maker)
                              : PassportRecord(21005678, c.model, c.maker);
    r.calibrationLength = c.calibrationLength;
    PassportOptions o = Options();
    o.noNextDate = c.noNextDate;
    o.duplicate = c.duplicate;
    const QImage page = RenderPassport(r, o);
    const bool older = c.maker == "VUD";
    const QImage blank = PassportResource(older ? 152 : 142);
    ASSERT_EQ(page.size(), blank.size());

    for (const Box& b : kAlways) EXPECT_GT(Differing(page, blank, b.rect), 50) << b.name;
    const bool edition = c.model == 4 && !older;
    EXPECT_EQ(Differing(page, blank, kEditionBox) > 50, edition);
    EXPECT_EQ(Differing(page, blank, kStampBox) > 50, c.duplicate);
    // The verification block at the maker's line, and nothing at the other one.
    for (const Box& b : VerificationBoxes(older ? 1354 : 1413)) {
      const bool drawn =
          !c.noNextDate && !c.unfit &&
          (std::string(b.name) != "calibration checksum" || c.calibrationLength != 0);
      EXPECT_EQ(Differing(page, blank, b.rect) > 50, drawn) << b.name;
    }
    for (const Box& b : VerificationBoxes(older ? 1413 : 1354))
      EXPECT_EQ(Differing(page, blank, b.rect.adjusted(0, 13, 0, 13)), 0)
          << "other line " << b.name;
  }
}

TEST(PassportDrawing, TextsMatchTheirOwnRendering) {
  // The serial box holds exactly the serial in the light font, centred.
  const QImage page = RenderPassport(PassportRecord(21005678), Options());
  const QRect box = R(894, 290, 1366, 330);
  // The text goes onto a copy of the blank's own pixels, because smoothed glyph edges blend with
  // the background and the final comparison is exact.
  QImage expected = PassportResource(142).copy(box);
  {
    QPainter p(&expected);
    p.setFont(PassportFont(PassportFontKind::kLight));
    // The copy has its own origin, so the box is placed at 0,0 instead of its position on the
    // page.
    p.drawText(QRect(QPoint(0, 0), box.size()), Qt::AlignCenter | Qt::TextSingleLine,
               QStringLiteral("21-005678"));
  }
  EXPECT_EQ(page.copy(box), expected);
}

TEST(PassportDrawing, BitmapFileHeaderColourTableAndRows) {
  test::TempDir dir;
  PassportJob job;
  job.passportFolder = dir.path();
  job.bitmapName = "p.bmp";
  job.saveBitmap = true;
  QImage target(3110 / 2, 2197 / 2, QImage::Format_RGB32);
  QPainter p(&target);
  const auto written = DrawPassport(p, target.rect(), PassportRecord(21005678), job, Options());
  p.end();
  ASSERT_EQ(written, dir / "p.bmp");
  const std::string f = test::ReadFileBytes(written);
  auto u32 = [&f](size_t at) {
    return uint32_t(uint8_t(f[at])) | uint32_t(uint8_t(f[at + 1])) << 8 |
           uint32_t(uint8_t(f[at + 2])) << 16 | uint32_t(uint8_t(f[at + 3])) << 24;
  };
  auto u16 = [&f](size_t at) {
    return uint32_t(uint8_t(f[at])) | uint32_t(uint8_t(f[at + 1])) << 8;
  };
  ASSERT_GT(f.size(), 1078u);
  EXPECT_EQ(f.substr(0, 2), "BM");
  EXPECT_EQ(u32(2), f.size());
  EXPECT_EQ(u32(10), 14u + 40u + 1024u);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), 3110u);
  EXPECT_EQ(u32(22), 2197u);
  EXPECT_EQ(u16(26), 1u);
  EXPECT_EQ(u16(28), 8u);
  EXPECT_EQ(u32(30), 0u);
  EXPECT_EQ(f.size(), 1078u + 3112u * 2197u);  // rows padded to four bytes
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(uint8_t(f[54 + 4 * i]), i);
    EXPECT_EQ(uint8_t(f[54 + 4 * i + 1]), i);
    EXPECT_EQ(uint8_t(f[54 + 4 * i + 2]), i);
    EXPECT_EQ(uint8_t(f[54 + 4 * i + 3]), 0);
  }
  // Bottom-up rows: the last row of the file is the top of the page.
  const QImage page = RenderPassport(PassportRecord(21005678), Options());
  for (int y : {0, 300, 1413, 2196})
    for (int x : {0, 900, 1000, 3109})
      EXPECT_EQ(uint8_t(f[1078 + size_t(2196 - y) * 3112 + x]), qGray(page.pixel(x, y)))
          << x << "," << y;
  // The target got the whole blank, stretched.
  EXPECT_GT(test::InkIn(target, target.rect()), 1000);
  // Another reader takes the file as what it is.
  const QImage back(QString::fromStdString(written.string()));
  EXPECT_EQ(back.size(), QSize(3110, 2197));
  EXPECT_EQ(back.format(), QImage::Format_Indexed8);
}

TEST(PassportDrawing, ZbarReadsTheSerialFromTheSavedBitmap) {
  test::TempDir dir;
  for (uint32_t serial : {21005678u, 1u, 123456789u, 99000001u}) {
    PassportJob job;
    job.passportFolder = dir.path();
    job.bitmapName = "p.bmp";
    job.saveBitmap = true;
    const auto files = SavePassportBitmaps({PassportRecord(serial)}, {job}, Options());
    ASSERT_EQ(files.size(), 1u);
    const test::ToolResult r = test::RunTool("zbarimg", {"--raw", "-q", "-Sdisable",
                                                         "-Scode39.enable", files[0].string()});
    EXPECT_EQ(r.out, FormatSerialNumber(serial) + "\n") << r.err;
  }
}

TEST(PassportPrinting, OnePagePerDeviceNamedAndReadable) {
  test::TempDir dir;
  const auto pdf = dir / "print.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf.string()));
  printer.setPageOrientation(QPageLayout::Landscape);
  test::RecordingReporterForPrint reporter;
  PrintPassports(printer, {PassportRecord(21005678), PassportRecord(21005679, 1, "VUD")}, {},
                 Options(), reporter);
  EXPECT_TRUE(reporter.messages.empty());
  const test::ToolResult info = test::RunTool("pdfinfo", {pdf.string()});
  const size_t pages = info.out.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info.out;
  EXPECT_EQ(std::stoi(info.out.substr(pages + 6)), 2) << info.out;
  EXPECT_NE(info.out.find("ЗР3 паспорт"), std::string::npos) << info.out;
  ASSERT_EQ(test::RunTool("pdftoppm",
                          {"-r", "300", "-gray", "-png", pdf.string(), (dir / "page").string()})
                .exitCode,
            0);
  for (const auto& [page, serial] :
       {std::pair{"page-1.png", "21-005678"}, std::pair{"page-2.png", "21-005679"}}) {
    const test::ToolResult r = test::RunTool("zbarimg", {"--raw", "-q", "-Sdisable",
                                                         "-Scode39.enable", (dir / page).string()});
    EXPECT_EQ(r.out, std::string(serial) + "\n") << page << r.err;
  }
}

}  // namespace
}  // namespace zr3
