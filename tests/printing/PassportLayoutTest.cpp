#include "printing/PassportLayout.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/CHeatMeterVestoraApp.h"

#include <QFontInfo>

#include "printing/PassportTestSupport.h"
#include "reports/Judgement.h"

namespace zr3 {
namespace {

using test::Options;
using test::PassportRecord;

// The pointer leads into l.items, so the layout must outlive it. Null means no item starts at
// exactly this corner.
const PassportItem* Find(const PassportLayout& l, int left, int top) {
  for (const PassportItem& i : l.items)
    if (i.left == left && i.top == top) return &i;
  return nullptr;
}

TEST(PassportFonts, ArialResolvesToLiberationSans) {
  for (PassportFontKind kind : {PassportFontKind::kHeavy, PassportFontKind::kLight}) {
    const QFont font = PassportFont(kind);
    EXPECT_EQ(font.family(), "Arial");  // the name stays in the data
    EXPECT_EQ(QFontInfo(font).family(), "Liberation Sans");
  }
  // Compares the weights of the resolved fonts, since two kinds that share a family could still
  // end up equally bold.
  EXPECT_GT(QFontInfo(PassportFont(PassportFontKind::kHeavy)).weight(),
            QFontInfo(PassportFont(PassportFontKind::kLight)).weight());
}

TEST(PassportLayout, BlankAndVerificationLineByMaker) {
  struct Case {
    std::string maker;
    // Only the exact text "VUD" selects blank 152; lower case and an empty maker fall back to 142.
    int blank, line;
  } cases[] = {{"VUD", 152, 1354}, {"KELVORAN", 142, 1413}, {"vud", 142, 1413}, {"", 142, 1413}};
  for (const Case& c : cases) {
    const PassportLayout l = BuildPassportLayout(PassportRecord(1, 1, c.maker), Options());
    EXPECT_EQ(l.blank, c.blank) << c.maker;
    EXPECT_EQ(l.verificationLine, c.line) << c.maker;
    // Must stop the test on null, because the next line dereferences the same lookup.
    ASSERT_NE(Find(l, 85, c.line), nullptr) << c.maker;
    EXPECT_EQ(Find(l, 85, c.line)->bottom, c.line + 40);
  }
}

TEST(PassportLayout, EditionWordOnlyForModel4OnBlank142) {
  struct Case {
    uint8_t model;
    std::string maker;
    bool edition;
  } cases[] = {
      {4, "KELVORAN", true}, {4, "VUD", false}, {1, "KELVORAN", false}, {3, "KELVORAN", false}};
  for (const Case& c : cases) {
    const PassportLayout l = BuildPassportLayout(PassportRecord(1, c.model, c.maker), Options());
    const PassportItem* e = Find(l, 800, 708);
    EXPECT_EQ(e != nullptr, c.edition) << int(c.model) << c.maker;
    if (e) {
      EXPECT_EQ(e->font, PassportFontKind::kHeavy);
      EXPECT_EQ(e->format, kFormatLeftLine);
      EXPECT_EQ(e->text, "Ордина");
      EXPECT_EQ(e->right, 1100);
      EXPECT_EQ(e->bottom, 748);
    }
  }
}

TEST(PassportLayout, Texts) {
  ResultsRecord r = PassportRecord(21005678, 1);
  const PassportLayout l = BuildPassportLayout(r, Options());
  struct Case {
    int left, top;
    std::string text;
  } cases[] = {{525, 290, "02М"},
               {894, 290, "21-005678"},
               {647, 394, "ПВ 2.05, КСПО 1A2B"},
               {630, 526, "Кузнецов А.В."},
               {1060, 526, "20.02.2021"},
               {85, 1413, "01.03.2021"},
               {325, 1413, "0F3C"},
               {560, 1413, "поверка\r\nвыполнена"},
               {825, 1413, "28.02.2025"},
               {1060, 1413, "Петров П.П."}};
  for (const Case& c : cases) {
    const PassportItem* i = Find(l, c.left, c.top);
    ASSERT_NE(i, nullptr) << c.text;
    EXPECT_EQ(i->text, c.text);
    EXPECT_EQ(i->font, PassportFontKind::kLight);
    EXPECT_TRUE(i->visible);
    EXPECT_EQ(i->measure, c.left == 560) << c.text;
    EXPECT_EQ(i->format, c.left == 560 ? kFormatCentred : kFormatCentredLine) << c.text;
  }
  EXPECT_EQ(l.items.size(), 10u);
  EXPECT_EQ(l.barcodeText, "21-005678");
  EXPECT_TRUE(l.pictures.empty());
}

// A passport made in a training process carries the training mark; one of a
// real process never does.
TEST(PassportLayout, TrainingPassportSaysSo) {
  const ResultsRecord r = PassportRecord(21005678, 1);
  for (bool training : {true, false}) {
    TheApp().SetTraining(training);
    const PassportLayout l = BuildPassportLayout(r, Options());
    TheApp().SetTraining(false);
    const bool marked = std::any_of(l.items.begin(), l.items.end(), [](const PassportItem& i) {
      return i.visible && i.text == "УЧЕБНЫЙ РЕЖИМ";
    });
    EXPECT_EQ(marked, training);
  }
}

TEST(PassportLayout, SoftwareVersionAndChecksumFormats) {
  // A high byte of 1 prints the low byte unpadded (0x0105 gives 1.5), while 2 pads it to two
  // digits (0x0205 gives 2.05). The checksum is padded with spaces to four places.
  EXPECT_EQ(SoftwareVersionText(0x0105, 0x00AB), "ПВ 1.5, КСПО   AB");
  EXPECT_EQ(SoftwareVersionText(0x0205, 0x1A2B), "ПВ 2.05, КСПО 1A2B");
  EXPECT_EQ(SoftwareVersionText(0x0200, 0), "ПВ 2.00, КСПО    0");
  EXPECT_EQ(SoftwareVersionText(0x01FF, 0xFFFF), "ПВ 1.255, КСПО FFFF");
}

TEST(PassportLayout, NextVerificationDate) {
  struct Case {
    SystemTime print, next;
  } cases[] = {{SystemTime::Make(2021, 3, 1, 10), SystemTime::Make(2025, 2, 28, 10)},
               {SystemTime::Make(2024, 3, 1, 10), SystemTime::Make(2028, 2, 29, 10)},
               {SystemTime::Make(2021, 1, 1), SystemTime::Make(2024, 12, 31)},
               {SystemTime::Make(2096, 3, 1), SystemTime::Make(2100, 2, 28)}};
  for (const Case& c : cases) {
    const SystemTime n = NextVerificationDate(c.print);
    EXPECT_EQ(n.year, c.next.year) << c.print.ToIsoText();
    EXPECT_EQ(n.month, c.next.month) << c.print.ToIsoText();
    EXPECT_EQ(n.day, c.next.day) << c.print.ToIsoText();
  }
}

TEST(PassportLayout, OptionsAndCalibrationLength) {
  PassportOptions o = Options();
  o.noNextDate = true;
  o.duplicate = true;
  const PassportLayout l = BuildPassportLayout(PassportRecord(1, 4), o);
  EXPECT_EQ(l.items.size(), 6u);  // edition and the five always-items
  // 1354 is the higher of the two verification rows, so this bound holds for either blank.
  for (const PassportItem& i : l.items) EXPECT_LT(i.top, 1354);
  ASSERT_EQ(l.pictures.size(), 1u);
  EXPECT_EQ(l.pictures[0].resource, 151);
  EXPECT_EQ(l.pictures[0].x, 2615);
  EXPECT_EQ(l.pictures[0].y, 224);

  // A device judged unfit gets no verification block: no "поверка
  // выполнена", no next date.
  const ResultsRecord unfit = test::UnfitPassportRecord(1, 4);
  // Checks the premise first: if the record were judged fit, the counts below would prove nothing.
  ASSERT_FALSE(JudgeRecords(unfit).passed);
  const PassportLayout unfitLayout = BuildPassportLayout(unfit, Options());
  EXPECT_EQ(unfitLayout.items.size(), 6u);
  for (const PassportItem& i : unfitLayout.items) EXPECT_LT(i.top, 1354);

  ResultsRecord r = PassportRecord(1);
  r.calibrationLength = 0;
  const PassportLayout withoutCalibration = BuildPassportLayout(r, Options());
  const PassportItem* crc = Find(withoutCalibration, 325, 1413);
  ASSERT_NE(crc, nullptr);
  // With no calibration data the checksum item stays in the list at its place and is only hidden.
  EXPECT_FALSE(crc->visible);
}

}  // namespace
}  // namespace zr3
