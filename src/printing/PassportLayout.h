#pragma once
// What a passport carries and where: the blank, the text items with their
// boxes, fonts, formats and conditions, the pictures, the barcode box. Pure
// data of a record and the run's options; drawing is elsewhere.
#include <string>
#include <vector>

#include <QRect>

#include "app/SystemTime.h"
#include "printing/PassportFonts.h"
#include "storage/ResultsRecord.h"

namespace zr3 {

inline constexpr int kPassportWidth = 3110;
inline constexpr int kPassportHeight = 2197;
inline constexpr int kBlankDefault = 142;     // every maker but VUD
inline constexpr int kBlankOlderMaker = 152;  // Manufacturer "VUD"
inline constexpr int kDuplicateStamp = 151;   // 303 x 89
inline constexpr int kVerificationLineDefault = 1413;
inline constexpr int kVerificationLineOlderMaker = 1354;
inline const QRect kBarcodeBox = QRect(QPoint(900, 160), QPoint(1400 - 1, 260 - 1));
inline constexpr int kDuplicateX = 2615;
inline constexpr int kDuplicateY = 224;

// DrawText formats.
inline constexpr unsigned kFormatCentredLine = 37;  // centre, vertical centre, single line
inline constexpr unsigned kFormatLeftLine = 36;     // left, vertical centre, single line
inline constexpr unsigned kFormatCentred = 1;       // centre, lines as given

struct PassportItem {
  bool visible = true;
  int left = 0, top = 0, right = 0, bottom = 0;
  std::string text;  // may hold "\r\n"
  PassportFontKind font = PassportFontKind::kLight;
  unsigned format = kFormatCentredLine;
  bool measure = false;  // centre the text's own extent in the box
  QRect Box() const { return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)); }
};

struct PassportPicture {
  bool visible = true;
  int x = 0, y = 0;
  int resource = 0;
};

// The run's values from the passport list.
struct PassportOptions {
  std::string engineerName;
  SystemTime engineerDate;
  bool duplicate = false;
  bool noNextDate = false;  // "Не печатать дату следующей поверки"
};

struct PassportLayout {
  int blank = kBlankDefault;
  int verificationLine = kVerificationLineDefault;
  std::vector<PassportItem> items;
  std::vector<PassportPicture> pictures;
  std::string barcodeText;
};

// The verification block (items 7 to 11) only without noNextDate and only
// for a record whose verdict (JudgeRecords) is a pass.
PassportLayout BuildPassportLayout(const ResultsRecord& record, const PassportOptions& options);

// DatePrint minus one day, four years on.
SystemTime NextVerificationDate(const SystemTime& printDate);

// "ПВ 2.05, КСПО 1A2B" (high.low as two digits from version 0x0200 on,
// else high.low; the checksum space-padded to four hex digits).
std::string SoftwareVersionText(uint16_t version, uint16_t checksum);

}  // namespace zr3
