// The passport run on a real results file with the real converter and
// exporter programs: the files land in the month folders, the register
// keeps one row per serial, missing serials are reported one by one.
#include "verification/PassportRun.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <set>

#include <QImage>
#include <QPrinter>

#include "app/Clock.h"
#include "app/Cp1251.h"
#include "app/FileHelpers.h"
#include "console/ListCommand.h"
#include "printing/PassportTestSupport.h"
#include "printing/Register.h"
#include "reports/ProtocolList.h"
#include "support/ProcessRun.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

namespace fs = std::filesystem;

class PassportRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ResultsFile::CreateFromTemplate((dir_ / "PDB.sqlite").string(), error_)) << error_;
    ASSERT_TRUE(db_.File().Open((dir_ / "PDB.sqlite").string(), false, &reporter_));
    for (ResultsRecord r :
         {test::PassportRecord(21005678), test::PassportRecord(21005679, 1, "VUD")}) {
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
    // Keeps the order of the outcome, so comparing the list also checks the order in which files
    // were written.
    for (const PassportRunFile& f : o.files)
      out.push_back(f.kind + " " + fs::relative(f.path, dir_.path()).string());
    return out;
  }

  test::TempDir dir_;
  std::string error_;
  test::RecordingReporterForPrint reporter_;
  ResultsStore db_;
  PdfConversion pdf_;
  ArshinParameters parameters_;
  PassportRunEnvironment env_;
  PassportRunRequest request_;
};

TEST_F(PassportRunTest, FilesOfTheRunInTheirMonthFolders) {
  const PassportRunOutcome o = RunPassports(request_, env_);
  ASSERT_TRUE(o.ran);
  EXPECT_EQ(reporter_.messages,
            (std::vector<std::string>{"Для прибора №404 не найдены результаты поверки!"}));
  EXPECT_EQ(Files(o),
            (std::vector<std::string>{"passport PDF/PASSPORTS/2021_12/ЗР3-02М N21005678.bmp",
                                      "passport PDF/PASSPORTS/2021_12/ЗР3-02М N21005679.bmp",
                                      "protocol PDF/REPORTS/2021_12/ЗР3-02М N21005678.htm",
                                      "protocol PDF/REPORTS/2021_12/ЗР3-02М N21005679.htm",
                                      "protocol PDF/REPORTS/2021_12/ЗР3-02М N21005678.pdf",
                                      "protocol PDF/REPORTS/2021_12/ЗР3-02М N21005679.pdf",
                                      "passport PDF/PASSPORTS/2021_12/ЗР3-02М N21005678.pdf",
                                      "passport PDF/PASSPORTS/2021_12/ЗР3-02М N21005679.pdf",
                                      "register PDF/PASSPORTS/2021_12/register.xls"}));
  for (const PassportRunFile& f : o.files) EXPECT_TRUE(fs::is_regular_file(f.path)) << f.path;
  // Only the serial without results failed.
  ASSERT_EQ(o.failures.size(), 1u);
  EXPECT_EQ(PassportRunFailureText(o.failures[0]), "прибор №404: не найдены результаты поверки");
  EXPECT_FALSE(o.Complete());
  EXPECT_EQ(test::ReadFileBytes(dir_ / "PDF/PASSPORTS/2021_12/register.xls"),
            cp1251::FromUtf8(
                "ЗР3-02М\t21005678\t07.12.2021\t\r\nЗР3-02М\t21005679\t07.12.2021\t\r\n"));

  // Each passport PDF carries its bitmap at full size pixel for pixel, and
  // the barcode of the printed page reads back.
  for (const char* serial : {"21005678", "21005679"}) {
    SCOPED_TRACE(serial);
    const fs::path base = dir_ / "PDF/PASSPORTS/2021_12" / (std::string("ЗР3-02М N") + serial);
    const std::string pdf = base.string() + ".pdf";
    const test::ToolResult images = test::RunTool("pdfimages", {"-list", pdf});
    EXPECT_NE(images.out.find(" 3110  2197  gray    1   8 "), std::string::npos) << images.out;
    ASSERT_EQ(test::RunTool("pdfimages", {"-png", pdf, (dir_ / serial).string()}).exitCode, 0);
    const QImage bitmap(QString::fromStdString(base.string() + ".bmp"));
    const QImage embedded(QString::fromStdString((dir_ / serial).string() + "-000.png"));
    ASSERT_EQ(embedded.size(), bitmap.size());
    int differing = 0;
    for (int y = 0; y < bitmap.height(); ++y)
      for (int x = 0; x < bitmap.width(); ++x)
        differing += qGray(embedded.pixel(x, y)) != qGray(bitmap.pixel(x, y));
    EXPECT_EQ(differing, 0);
    const std::string page = (dir_ / serial).string() + "-page";
    ASSERT_EQ(test::RunTool("pdftoppm", {"-r", "300", "-gray", "-png", pdf, page}).exitCode, 0);
    EXPECT_EQ(test::RunTool("zbarimg",
                            {"--raw", "-q", "-Sdisable", "-Scode39.enable", page + "-1.png"})
                  .out,
              std::string(serial).insert(2, "-") + "\n");
  }
  // The protocol PDF holds the device's protocol.
  const std::string text =
      test::RunTool("pdftotext",
                    {(dir_ / "PDF/REPORTS/2021_12/ЗР3-02М N21005679.pdf").string(), "-"})
          .out;
  EXPECT_NE(text.find("21-005679"), std::string::npos) << text;
}

// Every output asked for and not made is a failure naming the device and
// the file; what was made is still listed, and a device gets its register
// row only with its passport PDF.
TEST_F(PassportRunTest, OutputsNotMadeAreFailures) {
  const fs::path passports = dir_ / "PDF/PASSPORTS/2021_12";
  const fs::path reports = dir_ / "PDF/REPORTS/2021_12";
  const fs::path failing = dir_ / "fails.sh";
  test::WriteFileBytes(failing, "#!/bin/sh\nexit 1\n");
  ::chmod(failing.c_str(), 0755);
  const PdfConversion real = PdfConversion::FindConverters(ZR3_BINARY_DIR);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> failures;
    bool registerRow79;  // 21005679 in the register
  };
  const std::string p78 = (passports / "ЗР3-02М N21005678").string();
  const std::string p79 = (passports / "ЗР3-02М N21005679").string();
  const std::string r78 = (reports / "ЗР3-02М N21005678").string();
  const Case cases[] = {
      {"passport converter fails",
       [&] { pdf_ = PdfConversion(real.HtmlConverter(), failing); },
       {"прибор №21005678: PDF паспорта не записан: " + p78 + ".pdf (fails.sh: код завершения 1)",
        "прибор №21005679: PDF паспорта не записан: " + p79 + ".pdf (fails.sh: код завершения 1)"},
       false},
      {"protocol converter fails",
       [&] { pdf_ = PdfConversion(failing, real.ImageConverter()); },
       {"прибор №21005678: PDF протокола не записан: " + r78 + ".pdf (fails.sh: код завершения 1)",
        "прибор №21005679: PDF протокола не записан: " + (reports / "ЗР3-02М N21005679").string() +
            ".pdf (fails.sh: код завершения 1)"},
       true},
      {"protocol page cannot be written",
       [&] { fs::create_directories(r78 + ".htm"); },
       {"прибор №21005678: протокол не записан: " + r78 + ".htm (" + SystemErrorText(EISDIR) + ")",
        "прибор №21005678: PDF протокола не записан: " + r78 + ".pdf"},
       true},
      {"bitmap cannot be written",
       [&] { fs::create_directories(p78 + ".bmp"); },
       {"прибор №21005678: рисунок паспорта не записан: " + p78 + ".bmp",
        "прибор №21005678: PDF паспорта не записан: " + p78 + ".pdf"},
       true},
      {"register is a folder",
       [&] { fs::create_directories(passports / "register.xls"); },
       {"прибор №21005678: строка реестра не записана: " + (passports / "register.xls").string() +
            " (" + SystemErrorText(EISDIR) + ": " + (passports / "register.xls").string() + ")",
        "прибор №21005679: строка реестра не записана: " + (passports / "register.xls").string() +
            " (" + SystemErrorText(EISDIR) + ": " + (passports / "register.xls").string() + ")"},
       false},
      {"export asked for without an exporter",
       [&] {
         env_.metrologist = "Орлов О.О.";
         env_.exportRequired = true;
         env_.exporterFound = false;
       },
       {"прибор №21005678: программа выгрузки для ARSHIN не найдена: " +
            (dir_ / kArshinExporterProgram).string(),
        "прибор №21005679: программа выгрузки для ARSHIN не найдена: " +
            (dir_ / kArshinExporterProgram).string()},
       true},
      {"exporter fails",
       [&] {
         env_.metrologist = "Орлов О.О.";
         env_.exporterFound = true;
         env_.arshin.exporter = failing;
         // With their sticker numbers, so that the exporter is run at all.
         ASSERT_TRUE(db_.SetStickerNumber(StickerInfoOf(db_, 21005678, nullptr).index,
                                          "12345678901", nullptr));
         ASSERT_TRUE(db_.SetStickerNumber(StickerInfoOf(db_, 21005679, nullptr).index,
                                          "12345678902", nullptr));
       },
       {"прибор №21005678: выгрузка для ARSHIN не записана: " +
            (dir_ / "ARSHIN/zr3_20211207.xml").string() +
            " (программа выгрузки завершилась с кодом 1)",
        "прибор №21005679: выгрузка для ARSHIN не записана: " +
            (dir_ / "ARSHIN/zr3_20211207.xml").string() +
            " (программа выгрузки завершилась с кодом 1)"},
       true},
      {"fit devices without sticker numbers",
       [&] {
         env_.metrologist = "Орлов О.О.";
         env_.exporterFound = true;
         db_.SetStickerNumber(StickerInfoOf(db_, 21005678, nullptr).index, "", nullptr);
         db_.SetStickerNumber(StickerInfoOf(db_, 21005679, nullptr).index, "", nullptr);
       },
       {"прибор №21005678: выгрузка для ARSHIN не записана: " +
            (dir_ / "ARSHIN/zr3_20211207.xml").string() +
            " (Для прибора №21-005678 не указан номер наклейки)",
        "прибор №21005679: выгрузка для ARSHIN не записана: " +
            (dir_ / "ARSHIN/zr3_20211207.xml").string() +
            " (Для прибора №21-005679 не указан номер наклейки)"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "PDF");
    fs::remove_all(dir_ / "ARSHIN");
    pdf_ = real;
    env_.metrologist.clear();
    env_.exportRequired = env_.exporterFound = false;
    env_.arshin.exporter = fs::path(ZR3_BINARY_DIR) / kArshinExporterProgram;
    request_.serials = {21005678, 21005679};
    fs::create_directories(passports);
    fs::create_directories(reports);
    c.arrange();
    const PassportRunOutcome o = RunPassports(request_, env_);
    std::vector<std::string> failures;
    for (const PassportRunFailure& f : o.failures) failures.push_back(PassportRunFailureText(f));
    EXPECT_EQ(failures, c.failures);
    EXPECT_FALSE(o.Complete());
    // What is listed exists; nothing half-made is left under a listed name.
    for (const PassportRunFile& f : o.files) EXPECT_TRUE(fs::is_regular_file(f.path)) << f.path;
    for (const PassportRunFailure& f : o.failures)
      if (f.file.extension() == ".pdf" || f.file.extension() == ".xml")
        EXPECT_FALSE(fs::exists(f.file)) << f.file;
    std::set<std::string> rows;
    for (const RegisterRow& r : ReadRegister(passports)) rows.insert(r.serial);
    EXPECT_EQ(rows.count("21005679"), c.registerRow79 ? 1u : 0u);
    EXPECT_EQ(rows.count("21005678") != 0,
              c.registerRow79 && std::string(c.name) != "bitmap cannot be written");
  }
}

// The largest serial is shown as the number it is, never as a negative one.
TEST_F(PassportRunTest, LargestSerialIsShownUnsigned) {
  ResultsRecord r = test::PassportRecord(4294967295u);
  r.printDate = r.date = SystemTime::Make(2021, 12, 7, 10, 30);
  ASSERT_TRUE(db_.WriteResult(r, &reporter_, false));
  request_.serials = {4294967295u, 4294967294u};
  request_.protocolPdf = false;
  const PassportRunOutcome o = RunPassports(request_, env_);
  EXPECT_EQ(reporter_.messages,
            (std::vector<std::string>{"Для прибора №4294967294 не найдены результаты поверки!"}));
  ASSERT_EQ(o.failures.size(), 1u);
  EXPECT_EQ(PassportRunFailureText(o.failures[0]),
            "прибор №4294967294: не найдены результаты поверки");
  EXPECT_TRUE(fs::is_regular_file(dir_ / "PDF/PASSPORTS/2021_12/ЗР3-02М N4294967295.pdf"));
  ASSERT_EQ(ReadRegister(dir_ / "PDF/PASSPORTS/2021_12").size(), 1u);
  EXPECT_EQ(ReadRegister(dir_ / "PDF/PASSPORTS/2021_12")[0].serial, "4294967295");

  reporter_.messages.clear();
  NewestResults(db_, {4294967294u}, &reporter_);
  EXPECT_EQ(reporter_.messages,
            (std::vector<std::string>{"Для прибора №4294967294 не найдены результаты поверки!"}));
  EXPECT_EQ(NoRecordMessage(db_, 0, 4294967294u, &reporter_),
            "Для прибора №4294967294 не найдены результаты поверки!");
}

// A register that is no register is kept under another name, and the
// operator is told both names.
TEST_F(PassportRunTest, DamagedRegisterIsMovedAsideAndNamed) {
  const fs::path folder = dir_ / "PDF/PASSPORTS/2021_12";
  fs::create_directories(folder);
  const std::string worksheet("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0", 10);
  test::WriteFileBytes(folder / "register.xls", worksheet);
  VirtualClock clock(SystemTime::Make(2021, 12, 9, 8, 0, 1));
  ScopedClock scoped(clock);
  request_.serials = {21005678};
  request_.protocolPdf = false;
  const PassportRunOutcome o = RunPassports(request_, env_);
  EXPECT_TRUE(o.Complete());
  const fs::path aside = folder / "register.xls.damaged-20211209-080001";
  EXPECT_EQ(test::ReadFileBytes(aside), worksheet);
  const std::string text = "Файл реестра " + (folder / "register.xls").string() +
                           " не читается как реестр; он переименован в " + aside.string() +
                           ", реестр начат заново";
  EXPECT_EQ(reporter_.messages, std::vector<std::string>{text});
  EXPECT_EQ(ReadRegister(folder).size(), 1u);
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
            (std::vector<RegisterRow>{{"ЗР3-02М", "21005678", "20.12.2021", {}},
                                      {"ЗР3-02М", "21005679", "07.12.2021", {}}}));
}

TEST_F(PassportRunTest, NothingFoundAndNothingAsked) {
  request_.serials = {1, 2};
  PassportRunOutcome o = RunPassports(request_, env_);
  EXPECT_FALSE(o.ran);
  EXPECT_EQ(reporter_.messages,
            (std::vector<std::string>{"Для прибора №1 не найдены результаты поверки!",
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
  // A null printer stands for Cancel, and the counter shows how often the dialog would have
  // opened.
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
  // Still 1 after the second run, because the choice comes only after a record was found.
  EXPECT_EQ(asked, 1);

  // A printer: one page per device, the bitmaps saved on the way.
  request_.serials = {21005678, 21005679};
  // Writing to a PDF file lets the pages be counted without a real device. The printer is lent by
  // pointer, so it must stay alive until RunPassports returns.
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString((dir_ / "printed.pdf").string()));
  env_.choosePrinter = [&printer] { return &printer; };
  o = RunPassports(request_, env_);
  // Guards the access to files[0] that follows.
  ASSERT_FALSE(o.files.empty());
  EXPECT_EQ(o.files[0].kind, "passport");
  EXPECT_EQ(o.files[0].path.extension(), ".bmp");
  const std::string info = test::RunTool("pdfinfo", {(dir_ / "printed.pdf").string()}).out;
  const size_t pages = info.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info;
  // "Pages:" is six characters long, and std::stoi skips the blanks between it and the number.
  EXPECT_EQ(std::stoi(info.substr(pages + 6)), 2);
}

TEST_F(PassportRunTest, UnfitDeviceIsNamedInTheLog) {
  ResultsRecord unfit = test::UnfitPassportRecord(21005680);
  unfit.printDate = SystemTime::Make(2021, 12, 8, 10, 30);
  unfit.date = unfit.printDate;
  ASSERT_TRUE(db_.WriteResult(unfit, &reporter_, false));
  request_.serials = {21005678, 21005680};
  request_.passportPdf = request_.protocolPdf = false;
  // The reporter was also handed to the database writes above, so the log is emptied to leave only
  // the lines of the run.
  reporter_.log.clear();
  const PassportRunOutcome o = RunPassports(request_, env_);
  ASSERT_TRUE(o.ran);
  // An exact match: the fit device 21005678 must not add a line of its own.
  EXPECT_EQ(reporter_.log, (std::vector<std::string>{
                               "Прибор №21005680 НЕ ГОДЕН (t1.1): паспорт без отметки о поверке"}));
}

TEST_F(PassportRunTest, TextOfTheFileWindows1251CannotHoldIsLoggedOnce) {
  ResultsRecord r = test::PassportRecord(21005681);
  r.printDate = r.date = SystemTime::Make(2021, 12, 8, 10, 30);
  r.verifier = "Müller 😀";
  ASSERT_TRUE(db_.WriteResult(r, &reporter_, false));
  request_.serials = {21005681};
  request_.passportPdf = request_.protocolPdf = false;
  reporter_.log.clear();
  RunPassports(request_, env_);
  EXPECT_EQ(reporter_.log,
            (std::vector<std::string>{
                "Прибор №21005681: поле «Поверитель»: символ «ü» (U+00FC) нельзя "
                "записать в кодировке Windows-1251; в документах он будет заменён на «?»"}));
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
