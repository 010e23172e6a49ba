// The passport run on a real results file with the real converter and
// exporter programs: the files land in the month folders, the register
// keeps one row per serial, missing serials are reported one by one.
#include "verification/PassportRun.h"

#include <gtest/gtest.h>

#include <QPrinter>

#include "app/Cp1251.h"
#include "printing/PassportTestSupport.h"
#include "printing/Register.h"
#include "support/ProcessRun.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

namespace fs = std::filesystem;

class PassportRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ResultsDatabase::CreateFromTemplate((dir_ / "PDB.sqlite").string(), error_)) << error_;
    ASSERT_TRUE(db_.Open((dir_ / "PDB.sqlite").string(), false, &reporter_));
    for (ResultsRecord r : {test::PassportRecord(21005678), test::PassportRecord(21005679, 1, "VUD")}) {
      r.printDate = SystemTime::Make(2021, 12, 7, 10, 30);
      r.date = r.printDate;
      ASSERT_TRUE(db_.WriteResult(r, &reporter_, false));
    }
    pdf_ = PdfConversion::FindConverters(ZR3_BINARY_DIR);
    env_.db = &db_;
    env_.workFolder = dir_.path();
    env_.pdf = &pdf_;
    env_.drawWithoutPrinter = true;
    env_.reporter = &reporter_;
    env_.arshinParameters = &parameters_;
    env_.arshin.exportFolder = dir_ / "ARSHIN";
    env_.arshin.exporter = fs::path(ZR3_BINARY_DIR) / kArshinExporterProgram;
    request_.serials = {21005678, 404, 21005679};
    request_.options = test::Options();
    request_.passportPdf = true;
    request_.protocolPdf = true;
  }

  std::vector<std::string> Files(const PassportRunOutcome& o) {
    std::vector<std::string> out;
    for (const PassportRunFile& f : o.files)
      out.push_back(f.kind + " " + fs::relative(f.path, dir_.path()).string());
    return out;
  }

  test::TempDir dir_;
  std::string error_;
  test::RecordingReporterForPrint reporter_;
  ResultsDatabase db_;
  PdfConversion pdf_;
  ArshinParameters parameters_;
  PassportRunEnvironment env_;
  PassportRunRequest request_;
};

TEST_F(PassportRunTest, FilesOfTheRunInTheirMonthFolders) {
  const PassportRunOutcome o = RunPassports(request_, env_);
  ASSERT_TRUE(o.ran);
  EXPECT_EQ(reporter_.messages, (std::vector<std::string>{"Для прибора №404 не найдены результаты поверки!"}));
  EXPECT_EQ(Files(o), (std::vector<std::string>{
                          "passport PDF/PASSPORTS/2021_12/ЗР3-02М N21005678.bmp",
                          "passport PDF/PASSPORTS/2021_12/ЗР3-02М N21005679.bmp",
                          "protocol PDF/REPORTS/2021_12/ЗР3-02М N21005678.htm",
                          "protocol PDF/REPORTS/2021_12/ЗР3-02М N21005678.pdf",
                          "protocol PDF/REPORTS/2021_12/ЗР3-02М N21005679.htm",
                          "protocol PDF/REPORTS/2021_12/ЗР3-02М N21005679.pdf",
                          "passport PDF/PASSPORTS/2021_12/ЗР3-02М N21005678.pdf",
                          "passport PDF/PASSPORTS/2021_12/ЗР3-02М N21005679.pdf",
                          "register PDF/PASSPORTS/2021_12/register.xls"}));
  for (const PassportRunFile& f : o.files) EXPECT_TRUE(fs::is_regular_file(f.path)) << f.path;
  EXPECT_EQ(test::ReadFileBytes(dir_ / "PDF/PASSPORTS/2021_12/register.xls"),
            cp1251::FromUtf8("ЗР3-02М\t21005678\t07.12.2021\t\r\nЗР3-02М\t21005679\t07.12.2021\t\r\n"));

  // The passport PDF carries the bitmap at full size, and its barcode reads back.
  const std::string pdf = (dir_ / "PDF/PASSPORTS/2021_12/ЗР3-02М N21005678.pdf").string();
  const test::ToolResult images = test::RunTool("pdfimages", {"-list", pdf});
  EXPECT_NE(images.out.find(" 3110  2197 "), std::string::npos) << images.out;
  ASSERT_EQ(test::RunTool("pdftoppm", {"-r", "300", "-gray", "-png", pdf, (dir_ / "page").string()}).exitCode, 0);
  EXPECT_EQ(test::RunTool("zbarimg", {"--raw", "-q", "-Sdisable", "-Scode39.enable",
                                      (dir_ / "page-1.png").string()}).out,
            "21-005678\n");
  // The protocol PDF holds the device's protocol.
  const std::string text = test::RunTool("pdftotext", {(dir_ / "PDF/REPORTS/2021_12/ЗР3-02М N21005679.pdf").string(), "-"}).out;
  EXPECT_NE(text.find("21-005679"), std::string::npos) << text;
}

TEST_F(PassportRunTest, PrintingTheSameSerialAgainReplacesItsRegisterRow) {
  RunPassports(request_, env_);
  ResultsRecord again = test::PassportRecord(21005678);
  again.printDate = SystemTime::Make(2021, 12, 20, 9, 0);
  again.date = again.printDate;
  ASSERT_TRUE(db_.WriteResult(again, &reporter_, false));
  request_.serials = {21005678};
  request_.protocolPdf = false;
  RunPassports(request_, env_);
  EXPECT_EQ(ReadRegister(dir_ / "PDF/PASSPORTS/2021_12"),
            (std::vector<RegisterRow>{{"ЗР3-02М", "21005678", "20.12.2021"},
                                      {"ЗР3-02М", "21005679", "07.12.2021"}}));
}

TEST_F(PassportRunTest, NothingFoundAndNothingAsked) {
  request_.serials = {1, 2};
  PassportRunOutcome o = RunPassports(request_, env_);
  EXPECT_FALSE(o.ran);
  EXPECT_EQ(reporter_.messages, (std::vector<std::string>{
                                    "Для прибора №1 не найдены результаты поверки!",
                                    "Для прибора №2 не найдены результаты поверки!",
                                    "Не найдено ни одного прибора для печати!"}));
  // Without PDF options no folder is made and no file written.
  request_.serials = {21005678};
  request_.passportPdf = request_.protocolPdf = false;
  o = RunPassports(request_, env_);
  EXPECT_TRUE(o.ran);
  EXPECT_TRUE(o.files.empty());
  EXPECT_FALSE(fs::exists(dir_ / "PDF"));
}

TEST_F(PassportRunTest, PrinterChosenAfterTheRecordsAreFound) {
  request_.protocolPdf = false;
  env_.drawWithoutPrinter = false;
  // Cancelled print dialog: nothing drawn, so no bitmap and no passport PDF.
  int asked = 0;
  env_.choosePrinter = [&asked]() -> QPrinter* {
    ++asked;
    return nullptr;
  };
  PassportRunOutcome o = RunPassports(request_, env_);
  EXPECT_EQ(asked, 1);
  for (const PassportRunFile& f : o.files) EXPECT_EQ(f.kind, "register") << f.path;

  // No record found: no print dialog at all.
  request_.serials = {404};
  RunPassports(request_, env_);
  EXPECT_EQ(asked, 1);

  // A printer: one page per device, the bitmaps saved on the way.
  request_.serials = {21005678, 21005679};
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString((dir_ / "printed.pdf").string()));
  env_.choosePrinter = [&printer] { return &printer; };
  o = RunPassports(request_, env_);
  ASSERT_FALSE(o.files.empty());
  EXPECT_EQ(o.files[0].kind, "passport");
  EXPECT_EQ(o.files[0].path.extension(), ".bmp");
  const std::string info = test::RunTool("pdfinfo", {(dir_ / "printed.pdf").string()}).out;
  const size_t pages = info.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info;
  EXPECT_EQ(std::stoi(info.substr(pages + 6)), 2);
}

TEST_F(PassportRunTest, UnfitDeviceIsNamedInTheLog) {
  ResultsRecord unfit = test::UnfitPassportRecord(21005680);
  unfit.printDate = SystemTime::Make(2021, 12, 8, 10, 30);
  unfit.date = unfit.printDate;
  ASSERT_TRUE(db_.WriteResult(unfit, &reporter_, false));
  request_.serials = {21005678, 21005680};
  request_.passportPdf = request_.protocolPdf = false;
  reporter_.log.clear();
  const PassportRunOutcome o = RunPassports(request_, env_);
  ASSERT_TRUE(o.ran);
  EXPECT_EQ(reporter_.log, (std::vector<std::string>{
                               "Прибор №21005680 НЕ ГОДЕН (t1.1): паспорт без отметки о поверке"}));
}

TEST_F(PassportRunTest, RegistryHandOver) {
  ParseArshinParameters(
      "ORGANIZATION_WORK=[ООО Альфа] ORGANIZATION_WORK_CODE=[ВЮА]\r\n"
      "REGISTER_NUMBER_OLD=[40312-11] REGISTER_NUMBER_NEW=[61127-17]\r\n"
      "METHODIC_OLD=[МП старая] METHODIC_NEW=[МП новая] MIETA_NUMBER=[3.2.ВЮА.0012.2019]\r\n"
      "METROLOGIST_LASTNAME=[Сидоров С.С.] METROLOGIST_LASTNAME=[Орлов О.О.]\r\n",
      parameters_);
  request_.passportPdf = request_.protocolPdf = false;
  std::vector<std::string> offered;
  env_.chooseMetrologist = [&offered](const std::vector<std::string>& names, std::string& chosen) {
    offered = names;
    return false;  // Cancel: no export
  };
  env_.exporterFound = true;
  PassportRunOutcome o = RunPassports(request_, env_);
  EXPECT_EQ(offered, parameters_.metrologists);
  EXPECT_FALSE(fs::exists(dir_ / "ARSHIN"));

  // With a metrologist the export runs; the fit records carry no sticker
  // number, which this schema revision requires, so each is named.
  env_.metrologist = "Орлов О.О.";
  offered.clear();
  o = RunPassports(request_, env_);
  EXPECT_TRUE(offered.empty());
  EXPECT_TRUE(fs::is_directory(dir_ / "ARSHIN"));
  ASSERT_FALSE(o.arshin.refused.empty());
  for (const ArshinRefusal& r : o.arshin.refused)
    EXPECT_NE(r.reason.find("не указан номер наклейки"), std::string::npos) << r.reason;

  // Records with bit 1 of version byte 24 set are not exported at all.
  reporter_.log.clear();
  EXPECT_TRUE(IsExportedToArshin(test::PassportRecord(1)));
  ResultsRecord skip = test::PassportRecord(1);
  skip.version.SetU8(24, 2);
  EXPECT_FALSE(IsExportedToArshin(skip));
}

}  // namespace
}  // namespace zr3
