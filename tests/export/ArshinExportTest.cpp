#include "export/ArshinExport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/Cp1251.h"
#include "export/ExportTestSupport.h"
#include "reports/RecordBuilder.h"
#include "support/ProcessRun.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

namespace fs = std::filesystem;

constexpr int kMoscow = -180;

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

ResultsRecord Record(uint32_t serial, int year, int month, int day,
                     const std::string& maker = "KELVORAN") {
  return test::RecordBuilder(1, 0x0501).Serial(serial).PrintDate(year, month, day).Maker(maker);
}

const SystemTime kProduced = SystemTime::Make(2021, 4, 20);

TEST(ArshinItems, FieldsOfARecord) {
  const ArshinItem item =
      BuildArshinItem(Record(21005678, 2021, 5, 13), Parameters(), false, kProduced, "Сидоров С.С.");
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
  const ResultsRecord unfit = test::RecordBuilder(1, 0x0501).Serial(21005678).PrintDate(2021, 5, 13)
                                  .Set("t1.1", 1, 99.5f);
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
            "TYPE=[PERIODICAL] REASONS=[t1.1] \r\n");
}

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
  p.referenceStandards.clear();
  for (int i = 1; i <= 11; ++i) p.referenceStandards.push_back("N" + std::to_string(i));
  p.referenceStandards[0] = "A[1]\r\nB";
  p.instruments = {{"A", "B", "", ""}};
  const ArshinItem item = BuildArshinItem(Record(1, 2021, 5, 13), p, false, kProduced, "");
  ASSERT_EQ(item.referenceStandards.size(), 10u);
  EXPECT_EQ(item.referenceStandards[0], "A1B");
  EXPECT_EQ(item.referenceStandards[9], "N10");
  const std::string line = ArshinInputLine(item, kMoscow);
  EXPECT_EQ(line.find("N11"), std::string::npos);
  // One sub-token: MI and MI_TYPENUM, nothing for the empty texts.
  EXPECT_NE(line.find(" MI=[A] MI_TYPENUM=[B] TEMPERATURE="), std::string::npos) << line;
}

TEST(ArshinItems, ValuesSpanningLinesOfTheParametersFileStayOnTheRecordsLine) {
  // Only "\r\n" ends a line of arshin_params.txt, so a value may hold a lone
  // line feed; the exporter would end the record there and refuse both halves.
  struct Case {
    const char* parameters;
    const char* expected;
  } cases[] = {
      {"ORGANIZATION_WORK=[ООО\nАльфа]\r\n", " ORGANIZATION=[ООО Альфа] "},
      {"REGISTER_NUMBER_NEW=[61127-17\n]\r\n", "REGISTER_NUMBER=[61127-17 ] "},
      {"METHODIC_NEW=[\n\nМП]\r\n", " METHODIC_NAME=[  МП] "},
      {"MIETA_NUMBER=[3.2.ВЮА\n.0012]\r\n", " MIETA_NUMBER=[3.2.ВЮА .0012] "},
      {"MI=[M3] MI_TYPENUM=[T3] MI_MANUFACTURENUM=[3\n]\r\n", " MI_MANUFACTURENUM=[3 ] "},
  };
  for (const Case& c : cases) {
    ArshinParameters p;
    ParseArshinParameters(c.parameters, p);
    const std::string line =
        ArshinInputLine(BuildArshinItem(Record(1, 2021, 5, 13), p, false, kProduced, "Сидоров\nС.С."), kMoscow);
    EXPECT_EQ(line.find('\n'), line.size() - 1) << c.parameters;
    EXPECT_NE(line.find(c.expected), std::string::npos) << line;
    EXPECT_NE(line.find(" METROLOGIST_LASTNAME=[Сидоров С.С.] "), std::string::npos) << line;
  }
}

TEST(ArshinItems, GroupsOfOneDayLastFirst) {
  std::vector<ArshinItem> items;
  const int days[][4] = {{1, 2021, 5, 13}, {2, 2021, 5, 14}, {3, 2021, 5, 13},
                         {4, 2021, 6, 13}, {5, 2021, 5, 14}};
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
    return {Record(21005678, 2021, 5, 13), Record(21005679, 2021, 5, 14),
            Record(21005680, 2021, 5, 13), Record(21005681, 2020, 2, 29)};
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
  EXPECT_EQ(out.written, (std::vector<fs::path>{folder / "zr3_20200229.xml",
                                                folder / "zr3_20210513.xml",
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

TEST_F(ArshinExportRun, TheRecordsWithoutStickerNumberAreRefusedSilentlyButLogged) {
  // The records carry "Нет" as sticker number; this schema revision wants
  // eleven digits, so every group fails: no file, no success message.
  const ArshinExportOutcome out = ExportToArshin(reporter_, false, "zr3", ThreeDays(), Parameters(),
                                                 kProduced, "Сидоров С.С.", ExportSetup());
  EXPECT_EQ(out.groups, 3);
  EXPECT_TRUE(out.written.empty());
  EXPECT_TRUE(reporter_.messages.empty());
  EXPECT_NE(reporter_.AllLog().find("STICKER_NUMBER"), std::string::npos) << reporter_.AllLog();
  EXPECT_NE(reporter_.AllLog().find("21-005681"), std::string::npos) << reporter_.AllLog();
  EXPECT_TRUE(fs::is_empty(dir_ / "ARSHIN"));
}

TEST_F(ArshinExportRun, UnfitDeviceIsRegisteredAsUnfit) {
  // Needs no sticker number: the real exporter writes it, valid, as inapplicable.
  const ResultsRecord unfit = test::RecordBuilder(1, 0x0501).Serial(21005679).PrintDate(2021, 5, 14)
                                  .Set("t1.1", 1, 99.5f);
  const ArshinExportOutcome out = ExportToArshin(reporter_, false, "zr3", {unfit}, Parameters(),
                                                 kProduced, "Сидоров С.С.", ExportSetup());
  ASSERT_EQ(out.written, (std::vector<fs::path>{dir_ / "ARSHIN" / "zr3_20210514.xml"}))
      << reporter_.AllLog();
  const test::ToolResult v = test::RunTool(
      "xmllint", {"--noout", "--schema",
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
  const ArshinExportOutcome out = ExportToArshin(reporter_, true, "zr3", {Record(21005678, 2021, 5, 13)},
                                                 Parameters(), kProduced, "Сидоров С.С.", s);
  ASSERT_EQ(out.written.size(), 1u);
  const std::string bytes = test::ReadFileBytes(out.written[0]);
  EXPECT_EQ(bytes, cp1251::FromUtf8(ArshinInputLine(
                       BuildArshinItem(Record(21005678, 2021, 5, 13), Parameters(), true,
                                       kProduced, "Сидоров С.С."),
                       kMoscow)));
}

TEST_F(ArshinExportRun, FailuresOfTheRun) {
  {
    SCOPED_TRACE("no records");
    test::RecordingReporter r;
    EXPECT_EQ(ExportToArshin(r, false, "zr3", {}, Parameters(), kProduced, "", ExportSetup()).groups, 0);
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
               {"exporter hangs and is ended at the limit", "exec sleep 60", 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RecordingReporter r;
    ArshinExportSetup s = ExportSetup();
    s.exporter = c.script.empty() ? fs::path() : ScriptExporter(c.script);
    s.limitMs = c.limitMs;
    const ArshinExportOutcome out =
        ExportToArshin(r, false, "zr3", ThreeDays(), Parameters(), kProduced, "", s);
    EXPECT_EQ(out.groups, 3);
    EXPECT_TRUE(out.written.empty());
    EXPECT_TRUE(r.messages.empty());
    EXPECT_FALSE(fs::exists(dir_ / "ARSHIN" / "input.txt"));
  }
}

// The exporter never runs on an input that is not the group's own (an
// input.txt left by an earlier run would be exported again).
TEST_F(ArshinExportRun, InputFileThatCannotBeWrittenIsShownWithItsPathAndNothingRuns) {
  ArshinExportSetup s = ExportSetup();
  fs::create_directories(s.exportFolder / "input.txt");  // a folder in its place
  s.exporter = ScriptExporter("echo ran >&2; echo x > \"$2\"");
  const ArshinExportOutcome o =
      ExportToArshin(reporter_, false, "zr3", {Record(1, 2021, 5, 13)}, Parameters(), kProduced, "", s);
  ASSERT_EQ(reporter_.messages.size(), 1u);
  EXPECT_EQ(reporter_.messages[0].caption, "Ошибка");
  EXPECT_EQ(reporter_.messages[0].style, mb::kInformation);
  EXPECT_NE(reporter_.messages[0].text.find((s.exportFolder / "input.txt").string()), std::string::npos)
      << reporter_.messages[0].text;
  EXPECT_EQ(reporter_.AllLog().find("ran"), std::string::npos);
  EXPECT_TRUE(o.written.empty());
  ASSERT_EQ(o.failed.size(), 1u);
  EXPECT_EQ(o.failed[0].file, s.exportFolder / "zr3_20210513.xml");
  EXPECT_EQ(o.failed[0].serials, std::vector<std::string>{FormatSerialNumber(1)});
  EXPECT_FALSE(fs::exists(o.failed[0].file));
}

// A failing exporter leaves no XML behind, not even what it wrote before
// it failed, and the earlier file of the day stays as it was.
TEST_F(ArshinExportRun, FailedExporterLeavesNoPartOfItsFile) {
  ArshinExportSetup s = ExportSetup();
  fs::create_directories(s.exportFolder);
  test::WriteFileBytes(s.exportFolder / "zr3_20210513.xml", "earlier");
  s.exporter = ScriptExporter("echo '<half' > \"$2\"; exit 1");
  const ArshinExportOutcome o =
      ExportToArshin(reporter_, false, "zr3", {Record(1, 2021, 5, 13)}, Parameters(), kProduced, "", s);
  EXPECT_TRUE(o.written.empty());
  ASSERT_EQ(o.failed.size(), 1u);
  EXPECT_EQ(test::ReadFileBytes(s.exportFolder / "zr3_20210513.xml"), "earlier");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(s.exportFolder)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"zr3_20210513.xml"});
}

}  // namespace
}  // namespace zr3
