#include "export/ArshinExport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "app/Cp1251.h"
#include "arshin/ArshinInput.h"
#include "export/ExportTestSupport.h"
#include "reports/RecordBuilder.h"
#include "support/ProcessRun.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

namespace fs = std::filesystem;

// Minutes to add to local time to reach UTC, hence negative east of Greenwich: -180 is printed as
// +03:00.
constexpr int kMoscow = -180;

// Old and new register numbers and methods are both given and differ, so a test can see which pair
// an item took. No metrologist is listed, because the name is handed to BuildArshinItem
// separately.
ArshinParameters Parameters() {
  ArshinParameters p;
  ParseArshinParameters(
      "ORGANIZATION_WORK=[ООО Альфа] ORGANIZATION_WORK_CODE=[ВЮА]\r\n"
      "REGISTER_NUMBER_OLD=[40312-11] REGISTER_NUMBER_NEW=[61127-17]\r\n"
      "METHODIC_OLD=[МП старая] METHODIC_NEW=[МП новая]\r\n"
      "CERTIFICATE_NUMBER_WORK=[RA.RU.311234]\r\n"
      "MIETA_NUMBER=[3.2.ВЮА.0012.2019]\r\n"
      "MI=[Калибратор] MI_TYPENUM=[12345-06] MI_MANUFACTURENUM=[001]\r\n",
      p);
  return p;
}

// Serials are printed as two digits, a dash and six digits: 21005678 becomes 21-005678 and 1
// becomes 00-000001.
ResultsRecord Record(uint32_t serial, int year, int month, int day,
                     const std::string& maker = "KELVORAN") {
  return test::RecordBuilder(1, 0x0501).Serial(serial).PrintDate(year, month, day).Maker(maker);
}

const SystemTime kProduced = SystemTime::Make(2021, 4, 20);

TEST(ArshinItems, FieldsOfARecord) {
  const ArshinItem item = BuildArshinItem(Record(21005678, 2021, 5, 13), Parameters(), false,
                                          kProduced, "Сидоров С.С.");
  EXPECT_EQ(ArshinInputLine(item, kMoscow),
            "REGISTER_NUMBER=[61127-17] SERIAL_NUMBER=[21-005678] DEVICE_NAME=[ЗР3-02М] "
            "SIGN_CIPHER=[ВЮА] ORGANIZATION=[ООО Альфа] VRF_DATE=[2021-05-13+03:00] "
            "VALID_DATE=[2025-05-12+03:00] CERT_NUMBER=[RA.RU.311234] SIGN_PASS=[1] SIGN_DEV=[1] "
            "METHODIC_NAME=[МП новая] STICKER_NUMBER=[Нет] PRODUCTION_YEAR=[2021] "
            "METROLOGIST_LASTNAME=[Сидоров С.С.] MIETA_NUMBER=[3.2.ВЮА.0012.2019] "
            "MI=[Калибратор] MI_TYPENUM=[12345-06] MI_MANUFACTURENUM=[001] "
            "TEMPERATURE=[22.500 °C] PRESSURE=[101.320 кПа] HUMIDITY=[45.300 %] "
            "TYPE=[PERIODICAL] \r\n");
  EXPECT_EQ(BuildArshinItem(Record(1, 2021, 5, 13), Parameters(), true, kProduced, "").type,
            "PRIMARY");
}

TEST(ArshinItems, UnfitRecordGoesWithoutValidityAndMarksButWithItsReasons) {
  // t1.1 of the first point far outside its window: judged unfit.
  const ResultsRecord unfit =
      test::RecordBuilder(1, 0x0501).Serial(21005678).PrintDate(2021, 5, 13).Set("t1.1", 1, 99.5f);
  const ArshinItem item = BuildArshinItem(unfit, Parameters(), false, kProduced, "Сидоров С.С.");
  EXPECT_FALSE(item.fit);
  EXPECT_EQ(ArshinInputLine(item, kMoscow),
            "REGISTER_NUMBER=[61127-17] SERIAL_NUMBER=[21-005678] DEVICE_NAME=[ЗР3-02М] "
            "SIGN_CIPHER=[ВЮА] ORGANIZATION=[ООО Альфа] VRF_DATE=[2021-05-13+03:00] "
            "CERT_NUMBER=[RA.RU.311234] SIGN_PASS=[0] SIGN_DEV=[0] "
            "METHODIC_NAME=[МП новая] STICKER_NUMBER=[Нет] PRODUCTION_YEAR=[2021] "
            "METROLOGIST_LASTNAME=[Сидоров С.С.] MIETA_NUMBER=[3.2.ВЮА.0012.2019] "
            "MI=[Калибратор] MI_TYPENUM=[12345-06] MI_MANUFACTURENUM=[001] "
            "TEMPERATURE=[22.500 °C] PRESSURE=[101.320 кПа] HUMIDITY=[45.300 %] "
            "TYPE=[PERIODICAL] REASONS=[t1, точка 1: 99,500 °С при допуске 66,539–66,739] \r\n");
}

TEST(ArshinItems, ReasonsReadAsTextAndCutAtAWholeEntry) {
  Verdict v;
  v.outOfRange[0] = {{"t1.1", "°С", 64.539f, 66.739f, 66.838f}, {"Qтв.2", "ГДж", 1.0f, 2.0f, 0.5f}};
  v.outOfRange[3] = {{"P1.1", "МПа", 0.5f, 0.7f, 0.75f}};
  v.failedText = "t1.1 Qтв.2 P1.1   Обрыв датчика   Нет питания";
  EXPECT_EQ(ArshinUnfitReasons(v),
            "t1, точка 1: 66,838 °С при допуске 64,539–66,739; "
            "Qтв (ввод 2), точка 1: 0,500 ГДж при допуске 1,000–2,000; "
            "P1, точка 2: 0,750 МПа при допуске 0,500–0,700; Обрыв датчика; Нет питания");

  // Only fault names: the verdict's text as it is.
  Verdict faults;
  faults.failedText = "Обрыв датчика";
  EXPECT_EQ(ArshinUnfitReasons(faults), "Обрыв датчика");

  Verdict many;
  for (int i = 0; i < 40; ++i)
    many.outOfRange[0].push_back({"t1.1", "°С", 64.539f, 66.739f, 70.0f + i});
  const std::string cut = ArshinUnfitReasons(many);
  EXPECT_LE(cp1251::CharCount(cut), kArshinReasonsMaxChars);
  EXPECT_GT(cp1251::CharCount(cut), kArshinReasonsMaxChars - 60);
  EXPECT_EQ(cut.substr(cut.size() - std::string("–66,739").size()), "–66,739");  // a whole entry
}

// The comparison is exact: other case or a trailing space is enough to miss it, and whatever
// misses gets the new register number and method.
TEST(ArshinItems, OnlyExactlyVudIsTheOlderMaker) {
  struct Case {
    std::string maker, registerNumber, methodic;
  } cases[] = {{"VUD", "40312-11", "МП старая"},
               {"vud", "61127-17", "МП новая"},
               {"Vud", "61127-17", "МП новая"},
               {"VUD ", "61127-17", "МП новая"},
               {"KELVORAN", "61127-17", "МП новая"}};
  for (const Case& c : cases) {
    const ArshinItem item =
        BuildArshinItem(Record(1, 2021, 5, 13, c.maker), Parameters(), false, kProduced, "");
    EXPECT_EQ(item.registerNumber, c.registerNumber) << c.maker;
    EXPECT_EQ(item.methodicName, c.methodic) << c.maker;
  }
}

// Four years are added and then one day taken off, so 2021-03-01 goes to 2025-03-01 and back to
// 2025-02-28, and 2024-01-01 ends on 2027-12-31. The offset has the sign opposite to the bias: 330
// is 5 h 30 min and prints -05:30, -345 prints +05:45. A zero bias prints -00:00, as only a
// negative one gets the plus.
TEST(ArshinItems, DatesAndTheirOffset) {
  struct Case {
    int y, m, d, bias;
    std::string vrf, valid;
  } cases[] = {
      {2020, 2, 29, kMoscow, "VRF_DATE=[2020-02-29+03:00]", "VALID_DATE=[2024-02-28+03:00]"},
      {2021, 3, 1, kMoscow, "VRF_DATE=[2021-03-01+03:00]", "VALID_DATE=[2025-02-28+03:00]"},
      {2024, 1, 1, 0, "VRF_DATE=[2024-01-01-00:00]", "VALID_DATE=[2027-12-31-00:00]"},
      {2021, 5, 13, 330, "VRF_DATE=[2021-05-13-05:30]", "VALID_DATE=[2025-05-12-05:30]"},
      {2021, 5, 13, -345, "VRF_DATE=[2021-05-13+05:45]", "VALID_DATE=[2025-05-12+05:45]"},
  };
  for (const Case& c : cases) {
    ResultsRecord r = Record(1, c.y, c.m, c.d);
    r.printDate.hour = 17;  // the time of day is dropped
    const std::string line =
        ArshinInputLine(BuildArshinItem(r, Parameters(), false, kProduced, ""), c.bias);
    EXPECT_NE(line.find(c.vrf + " "), std::string::npos) << line;
    EXPECT_NE(line.find(c.valid + " "), std::string::npos) << line;
  }
}

TEST(ArshinItems, ListsAreCutAtTenAndCleaned) {
  ArshinParameters p = Parameters();
  // Drops the number that Parameters() brought in, so that N1 to N11 sit at indexes 0 to 10.
  p.referenceStandards.clear();
  for (int i = 1; i <= 11; ++i) p.referenceStandards.push_back("N" + std::to_string(i));
  // Square brackets would end or open a token in the input line, and a line end would split the
  // record; all four characters must be gone from the built item.
  p.referenceStandards[0] = "A[1]\r\nB";
  p.instruments = {{"A", "B", "", ""}};
  const ArshinItem item = BuildArshinItem(Record(1, 2021, 5, 13), p, false, kProduced, "");
  ASSERT_EQ(item.referenceStandards.size(), 10u);
  EXPECT_EQ(item.referenceStandards[0], "A1B");
  // The first ten are kept in order and the eleventh is dropped without an error.
  EXPECT_EQ(item.referenceStandards[9], "N10");
  const std::string line = ArshinInputLine(item, kMoscow);
  EXPECT_EQ(line.find("N11"), std::string::npos);
  // One sub-token: MI and MI_TYPENUM, nothing for the empty texts.
  EXPECT_NE(line.find(" MI=[A] MI_TYPENUM=[B] TEMPERATURE="), std::string::npos) << line;
}

// Whatever a value holds, input.txt carries one record per line and one
// token per value: read back by the exporter's reader, every field is the
// value as given, only brackets and line ends taken out.
TEST(ArshinItems, HostileValuesRoundTripThroughTheExportersReader) {
  struct Case {
    std::string given, read;
  } cases[] = {
      {"ООО \"Поверка & К\" <филиал>", "ООО \"Поверка & К\" <филиал>"},
      {"a SIGN_CIPHER=x TYPE=PRIMARY", "a SIGN_CIPHER=x TYPE=PRIMARY"},
      {"  пробелы  по краям ", "  пробелы  по краям "},
      {"Иванов] SIGN_CIPHER=[ЯЯЯ", "Иванов SIGN_CIPHER=ЯЯЯ"},
      {"Петров]\r\nREGISTER_NUMBER=[1", "ПетровREGISTER_NUMBER=1"},
      {"ООО\nАльфа", "ООО Альфа"},
      {"a\rb", "a b"},
      {"[[]]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    ArshinParameters p = Parameters();
    p.organizationWork = p.methodicNew = p.certificateNumberWork = c.given;
    p.referenceStandards = {c.given};
    p.instruments = {{c.given, c.given, c.given, ""}};
    const ArshinItem item =
        BuildArshinItem(Record(21005678, 2021, 5, 13), p, false, kProduced, c.given);
    const std::string line = ArshinInputLine(item, kMoscow);
    // The exporter reads the file as Windows-1251.
    const auto records = arshin::ReadInput(cp1251::ToUtf8(cp1251::FromUtf8(line)));
    ASSERT_EQ(records.size(), 1u) << line;
    const arshin::InputRecord& r = records[0];
    for (const char* key :
         {"ORGANIZATION", "METHODIC_NAME", "CERT_NUMBER", "METROLOGIST_LASTNAME"}) {
      ASSERT_NE(r.Find(key), nullptr) << key;
      EXPECT_EQ(*r.Find(key), c.read) << key;
    }
    EXPECT_EQ(r.referenceStandards, (std::vector<std::string>{c.read}));
    ASSERT_EQ(r.instruments.size(), 1u);
    EXPECT_EQ(r.instruments[0].name, c.read);
    EXPECT_EQ(r.instruments[0].typeNumber, c.read);
    // The fields nobody typed keep their values.
    EXPECT_EQ(*r.Find("SIGN_CIPHER"), "ВЮА");
    EXPECT_EQ(*r.Find("REGISTER_NUMBER"), "61127-17");
    EXPECT_EQ(*r.Find("SERIAL_NUMBER"), "21-005678");
    EXPECT_EQ(*r.Find("TYPE"), "PERIODICAL");
    EXPECT_EQ(r.values.size(), 18u) << line;  // no token more, none less
  }
  EXPECT_TRUE(IsArshinInputSafe("Иванов И.И."));
  for (const char* bad : {"a]", "[a", "a\nb", "a\rb"}) EXPECT_FALSE(IsArshinInputSafe(bad)) << bad;
}

TEST(ArshinItems, GroupsOfOneDayLastFirst) {
  std::vector<ArshinItem> items;
  const int days[][4] = {
      {1, 2021, 5, 13}, {2, 2021, 5, 14}, {3, 2021, 5, 13}, {4, 2021, 6, 13}, {5, 2021, 5, 14}};
  for (const auto& d : days)
    items.push_back(BuildArshinItem(Record(static_cast<uint32_t>(d[0]), d[1], d[2], d[3]),
                                    Parameters(), false, kProduced, ""));
  const auto groups = GroupByVerificationDay(items);
  std::vector<std::vector<std::string>> serials;
  for (const auto& g : groups) {
    serials.push_back({});
    for (const auto& i : g) serials.back().push_back(i.serialNumber);
  }
  EXPECT_EQ(serials, (std::vector<std::vector<std::string>>{
                         {"00-000005", "00-000002"}, {"00-000004"}, {"00-000003", "00-000001"}}));
}

class ArshinExportRun : public ::testing::Test {
 protected:
  ArshinExportSetup ExportSetup() {
    ArshinExportSetup s;
    s.exportFolder = dir_ / "ARSHIN";
    s.exporter = fs::path(ZR3_BINARY_DIR) / kArshinExporterProgram;
    s.biasMinutes = kMoscow;
    return s;
  }
  std::vector<ResultsRecord> ThreeDays() {
    std::vector<ResultsRecord> r{Record(21005678, 2021, 5, 13), Record(21005679, 2021, 5, 14),
                                 Record(21005680, 2021, 5, 13), Record(21005681, 2020, 2, 29)};
    for (size_t i = 0; i < r.size(); ++i) r[i].index = static_cast<int32_t>(i + 1);
    return r;
  }
  // A sticker number for each of ThreeDays().
  static std::map<int32_t, std::string> WithStickers() {
    return {{1, "10000000001"}, {2, "10000000002"}, {3, "10000000003"}, {4, "10000000004"}};
  }
  fs::path ScriptExporter(const std::string& body) {
    const fs::path p = dir_ / "exporter.sh";
    test::WriteFileBytes(p, "#!/bin/sh\n" + body + "\n");
    ::chmod(p.c_str(), 0755);
    return p;
  }
  test::TempDir dir_;
  test::RecordingReporter reporter_;
};

TEST_F(ArshinExportRun, ThreePrintDatesGiveThreeValidFilesNamedByDay) {
  std::vector<ArshinItem> items;
  int sticker = 0;
  for (const ResultsRecord& r : ThreeDays()) {
    items.push_back(BuildArshinItem(r, Parameters(), false, kProduced, "Сидоров С.С."));
    items.back().stickerNumber = "1000000000" + std::to_string(sticker++);
  }
  const ArshinExportOutcome out = ExportArshinItems(reporter_, "zr3", items, ExportSetup());
  EXPECT_EQ(out.groups, 3);
  const fs::path folder = dir_ / "ARSHIN";
  EXPECT_EQ(out.written,
            (std::vector<fs::path>{folder / "zr3_20200229.xml", folder / "zr3_20210513.xml",
                                   folder / "zr3_20210514.xml"}));
  for (const fs::path& xml : out.written) {
    const test::ToolResult v = test::RunTool(
        "xmllint", {"--noout", "--schema",
                    std::string(ZR3_SOURCE_DIR) + "/tests/fixtures/arshin/verification-import.xsd",
                    xml.string()});
    EXPECT_EQ(v.exitCode, 0) << xml << v.err;
  }
  const std::string leap = test::ReadFileBytes(folder / "zr3_20200229.xml");
  EXPECT_NE(leap.find("<gost:validDate>2024-02-28+03:00</gost:validDate>"), std::string::npos);
  const std::string may13 = test::ReadFileBytes(folder / "zr3_20210513.xml");
  EXPECT_NE(may13.find("21-005678"), std::string::npos);
  EXPECT_NE(may13.find("21-005680"), std::string::npos);
  EXPECT_EQ(may13.find("21-005679"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder / "input.txt"));
  ASSERT_EQ(reporter_.messages.size(), 1u);
  EXPECT_EQ(reporter_.messages[0].text, "Экспорт успешно завершен!");
  EXPECT_EQ(reporter_.messages[0].caption, "Информация");
  EXPECT_EQ(reporter_.messages[0].style, mb::kInformation);
}

TEST_F(ArshinExportRun, FitDevicesWithoutStickerNumberAreNamedAndTheOthersExported) {
  // Only the first record has its number: the other fit ones are refused
  // before the exporter runs, and the box names them.
  std::vector<ResultsRecord> records = ThreeDays();
  for (size_t i = 0; i < records.size(); ++i) records[i].index = static_cast<int32_t>(i + 1);
  const ArshinExportOutcome out =
      ExportToArshin(reporter_, false, "zr3", records, Parameters(), kProduced, "Сидоров С.С.",
                     ExportSetup(), {{1, "12345678901"}});
  EXPECT_EQ(out.written, (std::vector<fs::path>{dir_ / "ARSHIN" / "zr3_20210513.xml"}));
  EXPECT_EQ(out.exported, (std::vector<std::string>{"21-005678"}));
  EXPECT_EQ(out.refused, (std::vector<ArshinRefusal>{
                             {"21-005679", "Для прибора №21-005679 не указан номер наклейки"},
                             {"21-005680", "Для прибора №21-005680 не указан номер наклейки"},
                             {"21-005681", "Для прибора №21-005681 не указан номер наклейки"}}));
  ASSERT_EQ(reporter_.messages.size(), 1u);
  const std::string& box = reporter_.messages[0].text;
  EXPECT_NE(box.find("zr3_20210513.xml"), std::string::npos) << box;
  EXPECT_NE(box.find("Выгружены приборы:\r\n№21-005678"), std::string::npos) << box;
  EXPECT_NE(box.find("Для прибора №21-005681 не указан номер наклейки"), std::string::npos) << box;
  EXPECT_EQ(reporter_.messages[0].style, mb::kExclamation);
}

TEST_F(ArshinExportRun, FitAndUnfitDeviceOfOneDayInOneValidFile) {
  ResultsRecord fit = Record(21005678, 2021, 5, 14);
  fit.index = 7;
  ResultsRecord unfit =
      test::RecordBuilder(1, 0x0501).Serial(21005679).PrintDate(2021, 5, 14).Set("t1.1", 1, 99.5f);
  unfit.index = 8;
  const ArshinExportOutcome out =
      ExportToArshin(reporter_, false, "zr3", {fit, unfit}, Parameters(), kProduced, "Сидоров С.С.",
                     ExportSetup(), {{7, "00012345678"}});
  ASSERT_EQ(out.written, (std::vector<fs::path>{dir_ / "ARSHIN" / "zr3_20210514.xml"}))
      << reporter_.AllLog();
  EXPECT_TRUE(out.refused.empty());
  const test::ToolResult v =
      test::RunTool("xmllint",
                    {"--noout", "--schema",
                     std::string(ZR3_SOURCE_DIR) + "/tests/fixtures/arshin/verification-import.xsd",
                     out.written[0].string()});
  EXPECT_EQ(v.exitCode, 0) << v.err;
  const std::string xml = test::ReadFileBytes(out.written[0]);
  EXPECT_NE(xml.find("<gost:stickerNum>00012345678</gost:stickerNum>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<gost:reasons>"), std::string::npos) << xml;
  ASSERT_EQ(reporter_.messages.size(), 1u);
  EXPECT_EQ(reporter_.messages[0].text, "Экспорт успешно завершен!");
}

TEST_F(ArshinExportRun, ARefusedRecordNeverSinksTheOthersOfItsDay) {
  // The second record's serial is too long for the schema: the exporter
  // writes the other two and names it.
  ArshinExportSetup s = ExportSetup();
  std::vector<ArshinItem> items;
  for (uint32_t serial : {21005678u, 21005679u, 21005680u}) {
    items.push_back(BuildArshinItem(Record(serial, 2021, 5, 13), Parameters(), false, kProduced,
                                    "Сидоров С.С.", "1000000000" + std::to_string(serial % 10)));
  }
  items[1].deviceName = std::string(129, 'x');
  const ArshinExportOutcome out = ExportArshinItems(reporter_, "zr3", items, s);
  ASSERT_EQ(out.written.size(), 1u) << reporter_.AllLog();
  const std::string xml = test::ReadFileBytes(out.written[0]);
  EXPECT_NE(xml.find("21-005678"), std::string::npos);
  EXPECT_NE(xml.find("21-005680"), std::string::npos);
  EXPECT_EQ(xml.find("21-005679"), std::string::npos);
  ASSERT_EQ(out.refused.size(), 1u);
  EXPECT_EQ(out.refused[0].serial, "21-005679");
  EXPECT_NE(out.refused[0].reason.find("поле DEVICE_NAME"), std::string::npos)
      << out.refused[0].reason;
  EXPECT_EQ(out.ErrorLines().size(), 1u);

  // A later export of the day that fails leaves that file and says so.
  const std::string before = xml;
  s.exporter = ScriptExporter("echo broken >&2; exit 1");
  test::RecordingReporter again;
  const ArshinExportOutcome failed = ExportArshinItems(again, "zr3", items, s);
  EXPECT_TRUE(failed.written.empty());
  EXPECT_EQ(failed.refused.size(), 3u);
  EXPECT_EQ(test::ReadFileBytes(out.written[0]), before);
  ASSERT_EQ(failed.notes.size(), 1u);
  EXPECT_NE(failed.notes[0].find("zr3_20210513.xml"), std::string::npos);
  ASSERT_EQ(again.messages.size(), 1u);
  EXPECT_EQ(again.messages[0].caption, "Ошибка");
}

TEST_F(ArshinExportRun, WithAttachProtocolEachResultCarriesItsPdf) {
  ArshinParameters p;
  ParseArshinParameters("ATTACH_PROTOCOL=[1]\r\n", p);
  EXPECT_EQ(p.attachProtocol, "1");
  const fs::path pdf = dir_ / "protocol.pdf";
  test::WriteFileBytes(pdf, "%PDF-1.4\n%%EOF\n");
  ArshinExportSetup s = ExportSetup();
  s.protocolFiles = {{1, pdf}};
  std::vector<ResultsRecord> records = ThreeDays();
  records.resize(1);
  const ArshinExportOutcome out = ExportToArshin(reporter_, false, "zr3", records, Parameters(),
                                                 kProduced, "Сидоров С.С.", s, WithStickers());
  ASSERT_EQ(out.written.size(), 1u) << reporter_.AllLog();
  const test::ToolResult v =
      test::RunTool("xmllint",
                    {"--noout", "--schema",
                     std::string(ZR3_SOURCE_DIR) + "/tests/fixtures/arshin/verification-import.xsd",
                     out.written[0].string()});
  EXPECT_EQ(v.exitCode, 0) << v.err;
  EXPECT_NE(test::ReadFileBytes(out.written[0]).find("gost:filename=\"protocol.pdf\""),
            std::string::npos);
}

TEST_F(ArshinExportRun, UnfitDeviceIsRegisteredAsUnfit) {
  // Needs no sticker number: the real exporter writes it, valid, as inapplicable.
  const ResultsRecord unfit =
      test::RecordBuilder(1, 0x0501).Serial(21005679).PrintDate(2021, 5, 14).Set("t1.1", 1, 99.5f);
  const ArshinExportOutcome out = ExportToArshin(reporter_, false, "zr3", {unfit}, Parameters(),
                                                 kProduced, "Сидоров С.С.", ExportSetup());
  ASSERT_EQ(out.written, (std::vector<fs::path>{dir_ / "ARSHIN" / "zr3_20210514.xml"}))
      << reporter_.AllLog();
  const test::ToolResult v =
      test::RunTool("xmllint",
                    {"--noout", "--schema",
                     std::string(ZR3_SOURCE_DIR) + "/tests/fixtures/arshin/verification-import.xsd",
                     out.written[0].string()});
  EXPECT_EQ(v.exitCode, 0) << v.err;
  const std::string xml = test::ReadFileBytes(out.written[0]);
  EXPECT_NE(xml.find("<gost:reasons>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("<gost:applicable>"), std::string::npos);
  EXPECT_EQ(xml.find("<gost:validDate>"), std::string::npos);
  ASSERT_EQ(reporter_.messages.size(), 1u);
  EXPECT_EQ(reporter_.messages[0].text, "Экспорт успешно завершен!");
}

TEST_F(ArshinExportRun, InputFileAsTheExporterSeesIt) {
  // A stand-in exporter keeps a copy of input.txt and succeeds.
  ArshinExportSetup s = ExportSetup();
  s.exporter = ScriptExporter("cp \"$1\" \"$2\"");
  ResultsRecord record = Record(21005678, 2021, 5, 13);
  record.index = 5;
  const ArshinExportOutcome out =
      ExportToArshin(reporter_, true, "zr3", {record}, Parameters(), kProduced, "Сидоров С.С.", s,
                     {{5, "12345678901"}});
  ASSERT_EQ(out.written.size(), 1u);
  const std::string bytes = test::ReadFileBytes(out.written[0]);
  EXPECT_EQ(bytes,
            cp1251::FromUtf8(ArshinInputLine(BuildArshinItem(record, Parameters(), true, kProduced,
                                                             "Сидоров С.С.", "12345678901"),
                                             kMoscow)));
  EXPECT_NE(bytes.find("STICKER_NUMBER=[12345678901] "), std::string::npos);
}

TEST_F(ArshinExportRun, FailuresOfTheRun) {
  {
    SCOPED_TRACE("no records");
    test::RecordingReporter r;
    EXPECT_EQ(
        ExportToArshin(r, false, "zr3", {}, Parameters(), kProduced, "", ExportSetup()).groups, 0);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text, "Нет данных для экспорта!");
    EXPECT_TRUE(fs::is_directory(dir_ / "ARSHIN"));
  }
  struct Case {
    const char* name;
    std::string script;  // empty: no exporter found at start-up
    uint32_t limitMs;
  } cases[] = {{"no exporter", "", kArshinExporterLimitMs},
               {"exporter fails", "exit 3", kArshinExporterLimitMs},
               {"exporter hangs and is ended at the limit",
                "echo '<half' > \"$2.part\"; exec sleep 60", 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RecordingReporter r;
    ArshinExportSetup s = ExportSetup();
    s.exporter = c.script.empty() ? fs::path() : ScriptExporter(c.script);
    s.limitMs = c.limitMs;
    const ArshinExportOutcome out = ExportToArshin(r, false, "zr3", ThreeDays(), Parameters(),
                                                   kProduced, "", s, WithStickers());
    EXPECT_EQ(out.groups, 3);
    EXPECT_TRUE(out.written.empty());
    EXPECT_EQ(out.refused.size(), 4u);
    // Said so, never a silent end.
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_NE(r.messages[0].text.find("не выполнена"), std::string::npos) << r.messages[0].text;
    EXPECT_FALSE(fs::exists(dir_ / "ARSHIN" / "input.txt"));
    EXPECT_TRUE(fs::is_empty(dir_ / "ARSHIN")) << "an exporter ended at its limit leaves no XML";
  }
}

// The exporter never runs on an input that is not the group's own (an
// input.txt left by an earlier run would be exported again).
TEST_F(ArshinExportRun, InputFileThatCannotBeWrittenIsShownWithItsPathAndNothingRuns) {
  ArshinExportSetup s = ExportSetup();
  fs::create_directories(s.exportFolder / "input.txt");  // a folder in its place
  s.exporter = ScriptExporter("echo ran >&2; echo x > \"$2\"");
  ResultsRecord record = Record(1, 2021, 5, 13);
  record.index = 1;
  const ArshinExportOutcome o = ExportToArshin(reporter_, false, "zr3", {record}, Parameters(),
                                               kProduced, "", s, {{1, "12345678901"}});
  ASSERT_EQ(reporter_.messages.size(), 2u);  // the file, then the export's box
  EXPECT_EQ(reporter_.messages[0].caption, "Ошибка");
  EXPECT_EQ(reporter_.messages[0].style, mb::kInformation);
  EXPECT_NE(reporter_.messages[0].text.find((s.exportFolder / "input.txt").string()),
            std::string::npos)
      << reporter_.messages[0].text;
  EXPECT_EQ(reporter_.AllLog().find("ran"), std::string::npos);
  EXPECT_TRUE(o.written.empty());
  ASSERT_EQ(o.refused.size(), 1u);
  EXPECT_EQ(o.refused[0].serial, FormatSerialNumber(1));
  EXPECT_NE(o.refused[0].reason.find((s.exportFolder / "input.txt").string()), std::string::npos);
  EXPECT_FALSE(fs::exists(s.exportFolder / "zr3_20210513.xml"));
}

// A failing exporter leaves no XML behind, not even what it wrote before
// it failed, and the earlier file of the day stays as it was.
TEST_F(ArshinExportRun, FailedExporterLeavesNoPartOfItsFile) {
  ArshinExportSetup s = ExportSetup();
  fs::create_directories(s.exportFolder);
  test::WriteFileBytes(s.exportFolder / "zr3_20210513.xml", "earlier");
  s.exporter = ScriptExporter("echo '<half' > \"$2\"; exit 1");
  ResultsRecord record = Record(1, 2021, 5, 13);
  record.index = 1;
  const ArshinExportOutcome o = ExportToArshin(reporter_, false, "zr3", {record}, Parameters(),
                                               kProduced, "", s, {{1, "12345678901"}});
  EXPECT_TRUE(o.written.empty());
  ASSERT_EQ(o.refused.size(), 1u);
  ASSERT_EQ(o.notes.size(), 1u);  // the earlier file kept, and said so
  EXPECT_EQ(test::ReadFileBytes(s.exportFolder / "zr3_20210513.xml"), "earlier");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(s.exportFolder))
    left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"zr3_20210513.xml"});
}

}  // namespace
}  // namespace zr3
