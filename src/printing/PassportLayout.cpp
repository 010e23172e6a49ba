#include "printing/PassportLayout.h"

#include "app/CHeatMeterVestoraApp.h"
#include "app/Identity.h"
#include "app/StringFormat.h"
#include "reports/Judgement.h"

namespace zr3 {

namespace {

std::string DateText(const SystemTime& t) {
  return gFormat("%.2d.%.2d.%.2d", t.day, t.month, t.year);
}

// Right and bottom are exclusive edges, as in a Windows RECT; Box() subtracts 1 from each to suit
// QRect. The defaults fit the common case of a light, centred single line.
PassportItem Item(int left, int top, int right, int bottom, std::string text,
                  PassportFontKind font = PassportFontKind::kLight,
                  unsigned format = kFormatCentredLine) {
  PassportItem i;
  i.left = left;
  i.top = top;
  i.right = right;
  i.bottom = bottom;
  i.text = std::move(text);
  i.font = font;
  i.format = format;
  return i;
}

}  // namespace

// The day is taken off before the years are added, so the result is the last day of the four-year
// period: 15 May 2024 gives 14 May 2028, and 1 March 2024 gives 29 February 2028 by way of 29
// February 2024.
SystemTime NextVerificationDate(const SystemTime& printDate) {
  const SystemTime dayBefore = printDate.AddSeconds(-86400);
  // 29 February four years on exists except in a century year; there the
  // last day of February stands in.
  const int year = dayBefore.year + 4;
  // Printed on 1 March 2096, the day before is 29 February; 2100 has only 28 days in that month,
  // so 28 February 2100 results.
  int day = dayBefore.day;
  if (day > DaysInMonth(year, dayBefore.month)) day = DaysInMonth(year, dayBefore.month);
  return SystemTime::Make(year, dayBefore.month, day, dayBefore.hour, dayBefore.minute,
                          dayBefore.second);
}

std::string SoftwareVersionText(uint16_t version, uint16_t checksum) {
  // Both bytes are printed as decimal numbers: 0x0205 gives 2.05 and 0x0210 gives 2.16, while
  // 0x0105, below the limit, gives 1.5 without padding.
  const int high = version >> 8, low = version & 0xFF;
  return version >= 0x0200 ? gFormat("ПВ %d.%.2d, КСПО %4X", high, low, checksum)
                           : gFormat("ПВ %d.%d, КСПО %4X", high, low, checksum);
}

PassportLayout BuildPassportLayout(const ResultsRecord& record, const PassportOptions& options) {
  PassportLayout layout;
  const bool older = record.manufacturer == "VUD";
  layout.blank = older ? kBlankOlderMaker : kBlankDefault;
  layout.verificationLine = older ? kVerificationLineOlderMaker : kVerificationLineDefault;
  const int y = layout.verificationLine;
  const VersionBlock& v = record.version;

  if (layout.blank == kBlankDefault && record.ModelCode() == 4)
    layout.items.push_back(
        Item(800, 708, 1100, 748, EditionText(v.bytes), PassportFontKind::kHeavy, kFormatLeftLine));
  layout.items.push_back(
      Item(525, 290, 725, 330, ModelText(record.ModelCode(), record.PlatformWord(), false)));
  layout.items.push_back(Item(894, 290, 1366, 330, FormatSerialNumber(record.Serial())));
  layout.items.push_back(
      Item(647, 394, 967, 434, SoftwareVersionText(v.SoftwareVersion(), v.SoftwareChecksum())));
  layout.items.push_back(Item(630, 526, 990, 566, options.engineerName));
  layout.items.push_back(Item(1060, 526, 1340, 566, DateText(options.engineerDate)));
  // The block states that the verification was passed and when the next one
  // is due: a device judged unfit gets none.
  if (!options.noNextDate && JudgeRecords(record).passed) {
    layout.items.push_back(Item(85, y, 310, y + 40, DateText(record.printDate)));
    PassportItem crc = Item(325, y, 545, y + 40, gFormat("%.4X", record.calibrationCrc));
    crc.visible = record.calibrationLength != 0;
    layout.items.push_back(crc);
    PassportItem done =
        Item(560, y, 805, y + 40, "поверка\r\nвыполнена", PassportFontKind::kLight, kFormatCentred);
    done.measure = true;
    layout.items.push_back(done);
    layout.items.push_back(
        Item(825, y, 1041, y + 40, DateText(NextVerificationDate(record.printDate))));
    layout.items.push_back(Item(1060, y, 1395, y + 40, record.verifier));
  }
  // A training passport says so across its head.
  if (TheApp().IsTraining())
    layout.items.push_back(Item(85, 150, 1395, 230, kTrainingMark, PassportFontKind::kHeavy));
  if (options.duplicate)
    layout.pictures.push_back({true, kDuplicateX, kDuplicateY, kDuplicateStamp});
  layout.barcodeText = FormatSerialNumber(record.Serial());
  return layout;
}

}  // namespace zr3
