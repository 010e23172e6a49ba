#include "reports/Protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "GoldenPage.h"
#include "RecordBuilder.h"
#include "reports/Judgement.h"
#include "reports/ReportPage.h"

namespace zr3 {
namespace {

using test::kNaNf;
using test::RecordBuilder;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) {
    ++n;
  }
  return n;
}

std::string Names(const std::vector<OutOfRangeEntry>& list) {
  std::string s;
  for (const OutOfRangeEntry& e : list) s += (s.empty() ? "" : " ") + e.name;
  return s;
}

// The equipment list of the report header: the second entry is empty, so
// only the first two are printed and the filled third is not.
EquipmentList HeaderEquipment() {
  return {
      {"Установка поверочная ПЛН5, зав. № 0042",
       "R: 50...200 Ом, ±0,01 %\r\nI: 4...20 мА, ±0,05 %"},
      {"", ""},
      {"Термогигрометр ИВА-6, зав. № 1187", "±2 %\n±0,3 °С"},
      {"", ""},
  };
}

// ---------------------------------------------------------------------------
// Golden pages: whole documents for one record each, as the page is written.

struct GoldenCase {
  const char* file;
  ResultsRecord record;
  bool useHeader;
  int verdict;
};

TEST(ProtocolGoldenTest, Pages) {
  const GoldenCase cases[] = {
      // Two heat inputs, no tн row, no pressure tables, calibration sum shown.
      {"protocol_model0_compact.htm",
       RecordBuilder(0, 0x0300).Serial(1234567).Calibration(198, 0x1A2B), false, 1},
      // Pressure tables and the methodology header with a gap in the equipment.
      {"protocol_model3_full_header.htm",
       RecordBuilder(3, 0x0500).Serial(23000417).Verifier("Сидорова А.В.").Calibration(294, 0x00F1),
       true, 1},
      // Three heat inputs, both Qтв rows; one mass out at point 2; a blank verifier.
      {"protocol_model5_full.htm",
       RecordBuilder(5, 0x0502).Serial(23000501).Verifier("   ").Set("M2.3", 2, 30.612f), false, 0},
      // The older maker's form and name.
      {"protocol_older_maker.htm",
       RecordBuilder(1, 0x0400).Serial(9876543).Maker("VUD").PrintDate(2015, 3, 7), true, 1},
      // Acceptance control with failed values and a fault bit: "не норма".
      {"protocol_acceptance_failures.htm",
       RecordBuilder(4, 0x0500)
           .Mode(1)
           .Serial(23000123)
           .Verifier("Кузнецов Д.С.")
           .Calibration(294, 0xBEEF)
           .Set("t2.1", 1, kNaNf)
           .Set("P1.1", 2, 1.6021f)
           .Fault(1, 0x0004),
       false, 0},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.file);
    int verdict = -1;
    const std::string page =
        BuildProtocolDocument({c.record}, HeaderEquipment(), c.useHeader, &verdict);
    EXPECT_EQ(verdict, c.verdict);
    test::ExpectGoldenPage(c.file, page);
  }
}

// ---------------------------------------------------------------------------
// The judgement: records -> (verdict, failed-parameter text).

struct JudgementCase {
  const char* what;
  ResultsRecord record;
  int verdict;
  const char* failedText;
};

TEST(ProtocolJudgementTest, VerdictAndFailedText) {
  const float t1Upper = 66.739f;
  const float t1Lower = 66.539f;
  const JudgementCase cases[] = {
      {"sound full model 0", RecordBuilder(0, 0x0500), 1, ""},
      {"sound compact model 3", RecordBuilder(3, 0x0300), 1, ""},
      {"sound full model 5", RecordBuilder(5, 0x0502), 1, ""},
      {"on the upper limit", RecordBuilder(1, 0x0500).Set("t1.1", 1, t1Upper), 1, ""},
      {"on the lower limit", RecordBuilder(1, 0x0500).Set("t1.1", 1, t1Lower), 1, ""},
      {"just above", RecordBuilder(1, 0x0500).Set("t1.1", 1, std::nextafter(t1Upper, 1e9f)), 0,
       "t1.1"},
      {"just below", RecordBuilder(1, 0x0500).Set("t1.1", 1, std::nextafter(t1Lower, 0.0f)), 0,
       "t1.1"},
      {"volume not exactly 32", RecordBuilder(2, 0x0500).Set("V2.2", 2, 32.001f), 0, "V2.2"},
      {"NaN fails", RecordBuilder(3, 0x0500).Set("M2.1", 1, kNaNf), 0, "M2.1"},
      {"pressure out", RecordBuilder(3, 0x0500).Set("P3.2", 2, 1.5983f), 0, "P3.2"},
      // A value in a cell the protocol does not show is not judged.
      {"tн of a compact device", RecordBuilder(1, 0x0300).Set("tн.1", 1, kNaNf), 1, ""},
      {"t3 of model 0 heat input 2", RecordBuilder(0, 0x0500).Set("t3.2", 1, kNaNf), 1, ""},
      {"fault bit only", RecordBuilder(0, 0x0500).Fault(1, 0x0004), 0, "EEPROM"},
      {"fault bits at both points", RecordBuilder(3, 0x0500).Fault(1, 0x0001).Fault(2, 0x0010), 0,
       "АЦП1   Пит.дат"},
      {"fault bit after values", RecordBuilder(3, 0x0500).Set("dt.2", 1, 2.05f).Fault(2, 0x0008), 0,
       "dt.2   EEPROMw"},
      // Bits 5 and 6 have the empty name, higher bits are not looked at.
      {"nameless and high fault bits", RecordBuilder(0, 0x0500).Fault(1, 0x0060).Fault(2, 0xFF80),
       1, ""},
      {"same parameter at both points", RecordBuilder(0, 0x0500).SetBoth("t1.1", 70.0f, 110.0f), 0,
       "t1.1"},
      {"point-1 failures come first",
       RecordBuilder(3, 0x0500).Set("V1.1", 2, 0.0f).Set("t2.2", 1, 0.0f).Set("P1.1", 1, 0.0f), 0,
       "t2.2 V1.1 P1.1"},
      {"twelve failures",
       RecordBuilder(3, 0x0500)
           .Set("t1.1", 1, 0)
           .Set("t1.2", 1, 0)
           .Set("t2.1", 1, 0)
           .Set("t2.2", 1, 0)
           .Set("t3.1", 1, 0)
           .Set("t3.2", 1, 0)
           .Set("V1.1", 1, 0)
           .Set("V1.2", 1, 0)
           .Set("V2.1", 1, 0)
           .Set("V2.2", 1, 0)
           .Set("V3.1", 1, 0)
           .Set("V3.2", 1, 0),
       0, "t1.1 t1.2 t2.1 t2.2 t3.1 t3.2 V1.1 V1.2 V2.1 V2.2 V3.1 и т.д."},
      // " Qтв.1" brings the text to exactly 55 characters (57 bytes): it stays.
      {"limit counts characters",
       RecordBuilder(3, 0x0500)
           .Set("t1.1", 1, 0)
           .Set("t1.2", 1, 0)
           .Set("t2.1", 1, 0)
           .Set("t2.2", 1, 0)
           .Set("t3.1", 1, 0)
           .Set("t3.2", 1, 0)
           .Set("V1.1", 1, 0)
           .Set("V1.2", 1, 0)
           .Set("V2.1", 1, 0)
           .Set("V2.2", 1, 0)
           .Set("Qтв.1", 1, 0)
           .Set("Q12.1", 1, 0),
       0, "t1.1 t1.2 t2.1 t2.2 t3.1 t3.2 V1.1 V1.2 V2.1 V2.2 Qтв.1 и т.д."},
      {"cut text still gets fault names",
       RecordBuilder(3, 0x0500)
           .Set("t1.1", 1, 0)
           .Set("t1.2", 1, 0)
           .Set("t2.1", 1, 0)
           .Set("t2.2", 1, 0)
           .Set("t3.1", 1, 0)
           .Set("t3.2", 1, 0)
           .Set("V1.1", 1, 0)
           .Set("V1.2", 1, 0)
           .Set("V2.1", 1, 0)
           .Set("V2.2", 1, 0)
           .Set("V3.1", 1, 0)
           .Set("V3.2", 1, 0)
           .Fault(1, 0x0002),
       0, "t1.1 t1.2 t2.1 t2.2 t3.1 t3.2 V1.1 V1.2 V2.1 V2.2 V3.1 и т.д.   АЦП2"},
  };
  for (const JudgementCase& c : cases) {
    SCOPED_TRACE(c.what);
    int verdict = -1;
    const std::string body = BuildProtocolBody(c.record, {}, false, &verdict);
    EXPECT_EQ(verdict, c.verdict);
    EXPECT_EQ(FailedParameterText(c.record), c.failedText);
    // The judgement as a value says the same as the page.
    const Verdict judged = JudgeRecords(c.record);
    EXPECT_EQ(judged.passed, c.verdict == 1);
    EXPECT_EQ(judged.failedText, c.failedText);
    EXPECT_STREQ(judged.Text(), c.verdict == 1 ? "ГОДЕН" : "НЕ ГОДЕН");
    if (c.verdict == 1) {
      EXPECT_NE(body.find("Заключение по результатам поверки: ГОДЕН\r\n"), std::string::npos);
      EXPECT_NE(body.find("Причина непригодности <U>&nbsp;нет&nbsp;</U>"), std::string::npos);
    } else {
      EXPECT_NE(body.find("Заключение по результатам поверки: НЕ ГОДЕН\r\n"), std::string::npos);
      EXPECT_NE(body.find(std::string("Причина непригодности <U>&nbsp;") + c.failedText +
                          "&nbsp;</U>"),
                std::string::npos);
    }
  }
}

// ---------------------------------------------------------------------------
// Which cells every model and platform shows. With every reading missing,
// every shown value fails, so the out-of-range entries name exactly the
// shown cells, in row order and heat-input order.

struct ApplicabilityCase {
  uint8_t model;
  uint16_t platform;
  const char* main;
  const char* pressure;
  bool secondQtvLimits;
};

constexpr const char* kAllTwoInputsCompact =
    "t1.1 t1.2 t2.1 t2.2 t3.1 t3.2 dt.1 dt.2 V1.1 V1.2 V2.1 V2.2 V3.1 V3.2 ДП.1 ДП.2 "
    "M1.1 M1.2 M2.1 M2.2 M3.1 M3.2 Qтв.1 Qтв.2 Q12.1 Q12.2 Qг.1 Qг.2";
constexpr const char* kAllTwoInputsFull =
    "t1.1 t1.2 t2.1 t2.2 t3.1 t3.2 dt.1 dt.2 tн.1 tн.2 V1.1 V1.2 V2.1 V2.2 V3.1 V3.2 ДП.1 ДП.2 "
    "M1.1 M1.2 M2.1 M2.2 M3.1 M3.2 Qтв.1 Qтв.2 Q12.1 Q12.2 Qг.1 Qг.2";
constexpr const char* kOneInputCompact =
    "t1.1 t2.1 dt.1 V1.1 V1.2 V2.1 V3.1 ДП.1 ДП.2 M1.1 M2.1 Qтв.1 Q12.1";
constexpr const char* kOneInputFull =
    "t1.1 t2.1 t3.1 dt.1 tн.1 V1.1 V1.2 V2.1 V3.1 ДП.1 ДП.2 M1.1 M2.1 M3.1 Qтв.1 Q12.1 Qг.1";

TEST(ProtocolApplicabilityTest, ShownCellsPerModelAndPlatform) {
  const ApplicabilityCase cases[] = {
      {0, 0x0200, kOneInputCompact, "", false},
      {1, 0x0300,
       "t1.1 t1.2 t2.1 t2.2 dt.1 dt.2 V1.1 V1.2 V2.1 V2.2 V3.1 V3.2 ДП.1 ДП.2 "
       "M1.1 M1.2 M2.1 M2.2 Qтв.1 Qтв.2 Q12.1 Q12.2",
       "", false},
      {2, 0x0400, kAllTwoInputsCompact, "", true},
      {3, 0x04FF, kAllTwoInputsCompact, "P1.1 P1.2 P2.1 P2.2 P3.1", true},
      {4, 0x0300, kOneInputCompact, "P1.1 P2.1 P3.1", false},
      // A compact model 5 has no descriptor row: only ДП remains.
      {5, 0x0300, "ДП.1 ДП.2", "", false},
      {0, 0x0500, kOneInputFull, "", true},
      {1, 0x0500, kAllTwoInputsFull, "", false},
      {2, 0x0502, kAllTwoInputsFull, "", true},
      {3, 0x0500, kAllTwoInputsFull, "P1.1 P1.2 P2.1 P2.2 P3.1 P3.2", true},
      {4, 0x0502, kOneInputFull, "P1.1 P2.1 P3.1", true},
      {5, 0x0500,
       "t1.1 t1.2 t1.3 t2.1 t2.2 t2.3 t3.1 dt.1 dt.2 dt.3 tн.1 V1.1 V1.2 V1.3 V2.1 V2.2 V2.3 "
       "V3.1 ДП.1 ДП.2 ДП.3 M1.1 M1.2 M1.3 M2.1 M2.2 M2.3 M3.1 Qтв.1 Qтв.2 Qтв.3 Q12.1 Q12.2 "
       "Q12.3 Qг.1",
       "P1.1 P1.2 P1.3 P2.1 P2.2 P2.3 P3.1", true},
      // An unknown model code: no descriptor row either.
      {6, 0x0500, "ДП.1 ДП.2", "", false},
  };
  const auto& main = MainToleranceTable();
  for (const ApplicabilityCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "model " << int(c.model) << " platform 0x" << std::hex << c.platform);
    const ResultsRecord r = test::NoValueRecord(c.model, c.platform);
    for (int point = 1; point <= 2; ++point) {
      std::vector<OutOfRangeEntry> list;
      CollectOutOfRange(point - 1, r, list);
      EXPECT_EQ(Names(list), c.main) << "point " << point;
      list.clear();
      CollectOutOfRange(point + 1, r, list);
      EXPECT_EQ(Names(list), c.pressure) << "point " << point;
    }
    // The row-12 limits; row 13 ("Qтв.2" of model 5) keeps the table's own.
    std::vector<OutOfRangeEntry> list;
    CollectOutOfRange(1, r, list);
    for (const OutOfRangeEntry& e : list) {
      if (e.name == "Qтв.1" || (e.name == "Qтв.2" && c.model != 5)) {
        EXPECT_EQ(e.lower, c.secondQtvLimits ? kQtvSecondLower[1] : main[12].lower[1]) << e.name;
        EXPECT_EQ(e.upper, c.secondQtvLimits ? kQtvSecondUpper[1] : main[12].upper[1]) << e.name;
      } else if (e.name == "Qтв.2" || e.name == "Qтв.3") {
        EXPECT_EQ(e.lower, main[13].lower[1]) << e.name;
      }
    }
    // The value tables of the page: two per pass, pressure pass for 3, 4, 5.
    const std::string body = BuildProtocolBody(r, {}, false);
    const size_t tables = Count(body,
                                "<TABLE style=\"margin-left:50px; margin-bottom:3px;\" "
                                "width=600 border=1");
    EXPECT_EQ(tables, (c.model >= 3 && c.model <= 5) ? 4u : 2u);
    const bool three = c.model == 5 && c.platform >= 0x0500;
    EXPECT_EQ(Count(body, three ? "<TH rowspan=2 width=113>ТВ" : "<TH rowspan=2 width=170>ТВ"),
              tables * (three ? 3 : 2));
  }
}

// ---------------------------------------------------------------------------

TEST(CollectOutOfRangeTest, EntriesCarryLimitsAndValue) {
  const ResultsRecord r = RecordBuilder(3, 0x0500)
                              .Set("t1.2", 2, 106.6f)
                              .Set("Qтв.1", 2, 0.2578f)  // first limits would pass it
                              .Set("P2.1", 2, kNaNf)
                              .Set("t1.1", 1, 0.0f);       // another point: not in table 1
  std::vector<OutOfRangeEntry> list{{"x", "y", 1, 2, 3}};  // appended to, not cleared
  CollectOutOfRange(1, r, list);
  CollectOutOfRange(3, r, list);
  CollectOutOfRange(1, r, list);  // duplicates are not removed
  CollectOutOfRange(4, r, list);  // no such table
  CollectOutOfRange(-1, r, list);
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[1], (OutOfRangeEntry{"t1.2", "°С", 106.341f, 106.541f, 106.6f}));
  EXPECT_EQ(list[2], (OutOfRangeEntry{"Qтв.1", "ГДж", 13.7285f, 13.7889f, 0.2578f}));
  EXPECT_EQ(list[3].name, "P2.1");
  EXPECT_EQ(list[3].unit, "МПа");
  EXPECT_EQ(list[3].lower, 1.5984f);
  EXPECT_EQ(list[3].upper, 1.6016f);
  EXPECT_TRUE(std::isnan(list[3].value));
  EXPECT_EQ(list[4], list[1]);
  EXPECT_EQ(list[5], list[2]);
}

// The out-of-range rows of the judgement are the run's rows per table; the
// verdict of a document is one value per record.
TEST(JudgementTest, OutOfRangeRowsPerTableAndOneVerdictPerRecord) {
  const ResultsRecord bad =
      RecordBuilder(3, 0x0500).Set("t1.1", 1, 0.0f).Set("t1.2", 2, 106.6f).Set("P2.1", 2, kNaNf);
  const Verdict v = JudgeRecords(bad);
  EXPECT_FALSE(v.passed);
  EXPECT_EQ(v.failedText, "t1.1 t1.2 P2.1");
  for (int t = kMainTablePoint1; t <= kPressureTablePoint2; ++t) {
    SCOPED_TRACE(t);
    std::vector<OutOfRangeEntry> rows;
    CollectOutOfRange(t, bad, rows);
    const auto& judged = v.outOfRange[static_cast<size_t>(t)];
    ASSERT_EQ(judged.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {  // (field by field: a NaN value is never equal)
      EXPECT_EQ(judged[i].name, rows[i].name);
      EXPECT_EQ(judged[i].unit, rows[i].unit);
      EXPECT_EQ(judged[i].lower, rows[i].lower);
      EXPECT_EQ(judged[i].upper, rows[i].upper);
      EXPECT_EQ(std::isnan(judged[i].value), std::isnan(rows[i].value));
      if (!std::isnan(rows[i].value)) EXPECT_EQ(judged[i].value, rows[i].value);
    }
  }
  ASSERT_EQ(v.AllOutOfRange().size(), 3u);
  EXPECT_EQ(v.AllOutOfRange()[0].name, "t1.1");
  EXPECT_EQ(v.AllOutOfRange()[1].name, "t1.2");
  EXPECT_EQ(v.AllOutOfRange()[2].name, "P2.1");

  // A fault bit fails the device without any row out of range.
  const Verdict faulty = JudgeRecords(RecordBuilder(0, 0x0500).Fault(1, 0x0004));
  EXPECT_FALSE(faulty.passed);
  EXPECT_TRUE(faulty.AllOutOfRange().empty());

  const ResultsRecord good = RecordBuilder(0, 0x0500);
  const std::vector<Verdict> all = JudgeRecords(std::vector<ResultsRecord>{good, bad, good});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(all[0].passed);
  EXPECT_FALSE(all[1].passed);
  EXPECT_TRUE(all[2].passed);
  EXPECT_TRUE(all[0].AllOutOfRange().empty());
}

TEST(ProtocolBodyTest, OnlyExactlyVudSelectsTheOlderMaker) {
  struct Case {
    const char* maker;
    bool older;
  };
  const Case cases[] = {
      {"VUD", true}, {"KELVORAN", false}, {"", false}, {"vud", false}, {"VUD ", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maker);
    const std::string body =
        BuildProtocolBody(RecordBuilder(1, 0x0500).Maker(c.maker), HeaderEquipment(), true);
    EXPECT_EQ(body.find("Форма №435-3-72") != std::string::npos, c.older);
    EXPECT_EQ(body.find("изготовитель ООО \"ВУД\"") != std::string::npos, c.older);
    EXPECT_EQ(body.find("Форма №207-1") != std::string::npos, !c.older);
    EXPECT_EQ(body.find("изготовитель ООО \"Кельворан\"") != std::string::npos, !c.older);
  }
}

TEST(ProtocolBodyTest, EquipmentRowsFollowTheCountOfFilledEntries) {
  auto rows = [](const EquipmentList& list) {
    return Count(BuildProtocolBody(RecordBuilder(1, 0x0500), list, true),
                 "</TD>\r\n  <TD class=\"smallalignleft\">");
  };
  EXPECT_EQ(rows({}), 0u);
  EXPECT_EQ(rows({{"", ""}, {"", ""}}), 0u);
  EXPECT_EQ(rows(HeaderEquipment()), 2u);  // the first two of four, the empty one included
  EXPECT_EQ(rows({{"", "x"}, {"a", ""}, {"b", "c"}}), 3u);

  const std::string body = BuildProtocolBody(RecordBuilder(1, 0x0500), HeaderEquipment(), true);
  EXPECT_NE(body.find("<TD class=\"smallalignleft\">R: 50...200 Ом, ±0,01 %<BR>I: 4...20 мА"),
            std::string::npos);
  EXPECT_NE(body.find("<TR>\r\n  <TD class=\"smallalignleft\">&nbsp;</TD>\r\n  "
                      "<TD class=\"smallalignleft\">&nbsp;</TD>\r\n</TR>\r\n"),
            std::string::npos);
  EXPECT_EQ(body.find("Термогигрометр"), std::string::npos);
}

// Texts from a file, the database or the operator show as typed, never as
// markup: the verifier (both modes) and the equipment lines of the header.
TEST(ProtocolBodyTest, TextsFromOutsideAreEscaped) {
  const std::string name = "<script>alert(1)</script> Иванов & Ко";
  const std::string shown = "&lt;script&gt;alert(1)&lt;/script&gt; Иванов &amp; Ко";
  const EquipmentList equipment{{"<i>ПЛН5</i>", "R < 200 Ом\r\nI > 4 мА"}};
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    const std::string page =
        BuildProtocolDocument({RecordBuilder(1, 0x0500).Mode(mode).Verifier(name)}, equipment,
                              true);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("<i>"), std::string::npos);
    EXPECT_NE(page.find(shown), std::string::npos);
    EXPECT_NE(page.find("&lt;i&gt;ПЛН5&lt;/i&gt;"), std::string::npos);
    EXPECT_NE(page.find("R &lt; 200 Ом<BR>I &gt; 4 мА"), std::string::npos);  // breaks stay
  }
}

TEST(ProtocolDocumentTest, BreaksBetweenProtocolsAndVerdictOfTheLast) {
  const ResultsRecord good = RecordBuilder(0, 0x0500);
  const ResultsRecord bad = RecordBuilder(0, 0x0500).Set("t1.1", 1, 0.0f);
  int verdict = -1;
  std::string page = BuildProtocolDocument({good, bad, good}, {}, false, &verdict);
  EXPECT_EQ(verdict, 1);
  EXPECT_EQ(Count(page, PageBreak), 2u);
  EXPECT_EQ(Count(page, "ПОВЕРКИ ТЕПЛОВЫЧИСЛИТЕЛЯ ЗР3-01М зав. № 01-234567"), 3u);
  page = BuildProtocolDocument({good, bad}, {}, false, &verdict);
  EXPECT_EQ(verdict, 0);
  // The body of one record sits whole inside the page frame.
  const std::string body = BuildProtocolBody(good, {}, false);
  page = BuildProtocolDocument({good}, {}, false);
  PageParams params;
  params.styleLines = BuildStyleSheet(ReportStyle());
  EXPECT_EQ(page, AssemblePage(body, params));
  // No records: the frame alone, and the verdict is left as it was.
  verdict = 7;
  EXPECT_EQ(BuildProtocolDocument({}, {}, false, &verdict), AssemblePage("", params));
  EXPECT_EQ(verdict, 7);
}

}  // namespace
}  // namespace zr3
