#include "verification/AcceptanceSheet.h"

#include <gtest/gtest.h>

#include "reports/RecordBuilder.h"

namespace zr3 {
namespace {

// A record of a sound device (every value at the centre of its window).
ResultsRecord Record(uint16_t hardware, uint8_t model = 1, uint16_t platform = 0x0500,
                     uint32_t serial = 12345678) {
  ResultsRecord r = test::RecordBuilder(model, platform).Serial(serial);
  r.version.SetDeviceType(0x1702);
  r.version.SetHardwareVersion(hardware);
  r.date.year = 2024;
  r.date.month = 3;
  r.date.day = 5;
  return r;
}

TEST(AcceptanceSheetTest, SerialTextLosesDashesAndKeepsLeadingDigits) {
  struct Case {
    const char* text;
    uint32_t serial;
  } cases[] = {
      {"12-345678", 12345678},
      {"12345678", 12345678},
      {"-1-2-3-", 123},
      {"12 345", 12},
      {"12-34x56", 1234},
      {"abc", 0},
      {"", 0},
      {"99999999999", UINT32_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSheetSerial(c.text), c.serial) << c.text;
}

TEST(AcceptanceSheetTest, HeaderNamesDeviceSerialAndDate) {
  EXPECT_EQ(BuildAcceptanceSheet(Record(0x0101)).header,
            "ЗР3-02М №12-345678        поверен 05.03.2024");
  // Compact platform: no modification letter; the edition never shows.
  EXPECT_EQ(BuildAcceptanceSheet(Record(0x0502, 4, 0x0400, 1234567)).header,
            "ЗР3-09.3 №01-234567        поверен 05.03.2024");
  EXPECT_EQ(BuildAcceptanceSheet(Record(0x0502, 1, 0x0502)).header,
            "ЗР3-02М №12-345678        поверен 05.03.2024");
}

// The sheet says what the record says: a device judged unfit is neither
// "поверен" nor has any of its checks confirmed.
TEST(AcceptanceSheetTest, VerdictOfTheRecordDecidesHeaderAndResults) {
  const ResultsRecord passed = Record(0x0101);
  ResultsRecord failed = test::RecordBuilder(1, 0x0500).Serial(12345678).Set("t1.1", 1, 150.0f);
  failed.version.SetDeviceType(0x1702);
  failed.date = passed.date;
  struct Case {
    const char* name;
    ResultsRecord record;
    const char* header;
    const char* verdict;
    const char* result;
  } cases[] = {
      {"passed", passed, "ЗР3-02М №12-345678        поверен 05.03.2024", "Заключение: ГОДЕН",
       "соответствует"},
      {"failed", failed, "ЗР3-02М №12-345678        НЕ ГОДЕН 05.03.2024", "Заключение: НЕ ГОДЕН (",
       "не подтверждено"},
  };
  for (const Case& c : cases) {
    const AcceptanceSheet s = BuildAcceptanceSheet(c.record);
    EXPECT_EQ(s.header, c.header) << c.name;
    EXPECT_EQ(s.verdict.rfind(c.verdict, 0), 0u) << c.name << " " << s.verdict;
    for (const AcceptanceSheetRow& r : s.rows) EXPECT_EQ(r.result, c.result) << c.name;
    const std::string text = AcceptanceSheetText(s);
    EXPECT_NE(text.find(std::string(c.header) + "\n" + c.verdict), std::string::npos) << text;
  }
  EXPECT_NE(BuildAcceptanceSheet(failed).verdict.find("t1"), std::string::npos)
      << BuildAcceptanceSheet(failed).verdict;
}

TEST(AcceptanceSheetTest, RowsFollowTheCheckListWithoutSdSlotFor0502) {
  struct Case {
    uint16_t hardware;
    size_t rows;
    const char* last;
  } cases[] = {
      {0x0502, 16, "Работа USB-порта"},
      {0x0501, 17, "Работа SD-слота"},
      {0x0000, 17, "Работа SD-слота"},
  };
  for (const auto& c : cases) {
    const AcceptanceSheet s = BuildAcceptanceSheet(Record(c.hardware));
    ASSERT_EQ(s.rows.size(), c.rows) << c.hardware;
    EXPECT_EQ(s.rows.back().operation, c.last);
    for (size_t i = 0; i < s.rows.size(); ++i) {
      char n[24];
      std::snprintf(n, sizeof n, "%.2zu", i + 1);
      EXPECT_EQ(s.rows[i].number, n);  // numbering stays continuous
      // Comparing by index works for 16 rows because the SD-slot entry left out is the last of the
      // list.
      EXPECT_EQ(s.rows[i].operation, AcceptanceCheckList()[i]);
      EXPECT_EQ(s.rows[i].result, "соответствует");
    }
  }
  const std::string text = AcceptanceSheetText(BuildAcceptanceSheet(Record(0x0502)));
  // rfind with position 0 finds only a match at the very start, so this means "begins with".
  EXPECT_EQ(text.rfind("ЗР3-02М №12-345678", 0), 0u);
  EXPECT_NE(text.find("16  Работа USB-порта"), std::string::npos) << text;
  EXPECT_EQ(text.find("SD"), std::string::npos);
}

TEST(AcceptanceSheetTest, ModeValueOfRecords) {
  EXPECT_EQ(ModeValue(true), 1);
  EXPECT_EQ(ModeValue(false), 0);
}

}  // namespace
}  // namespace zr3
