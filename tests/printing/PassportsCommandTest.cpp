// The console command as a script uses it: zr3-vestora --headless --home DIR
// passports SERIAL... prints one line per file written.
#include "console/ExportCommand.h"
#include "console/PassportsCommand.h"

#include <gtest/gtest.h>

#include <map>

#include "app/Cp1251.h"
#include "printing/PassportTestSupport.h"
#include "storage/ResultsStore.h"
#include "support/ProcessRun.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

namespace fs = std::filesystem;

TEST(PassportsCommandArgs, Grammar) {
  const std::vector<std::string> args = {"passports",      "21-005678",      "21005679",
                                         "21005678",       "--engineer",     "Кузнецов А.В.",
                                         "--date",         "2021-02-20",     "--duplicate",
                                         "--no-next-date", "--passport-pdf", "--protocol-pdf",
                                         "--metrologist",  "Орлов О.О.",     "--print"};
  PassportsCommandOptions o;
  std::string error;
  ASSERT_TRUE(ParsePassportsArgs(args, 1, o, &error)) << error;
  // The largest serial is a serial like any other.
  ASSERT_TRUE(ParsePassportsArgs({"passports", "4294967295", "--print"}, 1, o, &error)) << error;
  EXPECT_EQ(o.serials, std::vector<uint32_t>{4294967295u});
  ASSERT_TRUE(ParsePassportsArgs(args, 1, o, &error)) << error;
  EXPECT_EQ(o.serials, (std::vector<uint32_t>{21005678, 21005679}));
  EXPECT_EQ(o.engineer.value_or(""), "Кузнецов А.В.");
  ASSERT_TRUE(o.date.has_value());
  EXPECT_EQ(o.date->ToIsoText(), "2021-02-20 00:00:00");
  EXPECT_TRUE(o.duplicate && o.noNextDate && o.passportPdf && o.protocolPdf && o.print);
  EXPECT_EQ(o.metrologist, "Орлов О.О.");

  ASSERT_TRUE(ParsePassportsArgs(
      {"passports", "21-005678=123-4567-8901", "7", "--stickers", "00000000001"}, 1, o, &error))
      << error;
  EXPECT_EQ(o.serials, (std::vector<uint32_t>{21005678, 7}));
  EXPECT_EQ(o.stickers, (std::map<uint32_t, std::string>{{21005678, "12345678901"}}));
  EXPECT_EQ(o.firstSticker, "00000000001");

  const std::vector<std::vector<std::string>> bad = {
      {"passports"},
      {"passports", "--duplicate"},
      {"passports", "1", "--date", "2021-02-30"},
      {"passports", "1", "--date"},
      {"passports", "1", "--colour"},
      {"passports", "abc"},
      {"passports", "99999999999"},
      {"passports", "1", "--duplicate"},                // no output asked for
      {"passports", "1=1234567890"},                    // a sticker number has 11 digits
      {"passports", "1=12345678901", "2=12345678901"},  // one number, two devices
      {"passports", "1", "--stickers", "12345"},
      {"passports", "1", "--metrologist", "Орлов] SIGN_CIPHER=[Я"},
      {"passports", "1", "--metrologist", "Орлов\nО.О."},
  };
  for (const auto& b : bad) EXPECT_FALSE(ParsePassportsArgs(b, 1, o, &error)) << b.back();
  // Names that Windows-1251 cannot hold are refused, naming the character.
  for (const char* option : {"--engineer", "--metrologist"}) {
    EXPECT_FALSE(ParsePassportsArgs({"passports", "1", "--print", option, "Müller"}, 1, o, &error));
    EXPECT_EQ(error, std::string(option) +
                         ": символ «ü» (U+00FC) нельзя записать в кодировке Windows-1251");
  }
}

// Exit status: 0 only when every output asked for was written for every
// device; every failure an error: line naming the device and the file.
TEST(PassportsCommand, BuiltProgramWritesAndListsTheFiles) {
  test::TempDir home;
  std::string error;
  {
    ASSERT_TRUE(ResultsFile::CreateFromTemplate((home / "PDB.sqlite").string(), error)) << error;
    ResultsStore db;
    test::RecordingReporterForPrint reporter;
    ASSERT_TRUE(db.File().Open((home / "PDB.sqlite").string(), false, &reporter));
    ResultsRecord r = test::PassportRecord(21005678);
    r.printDate = r.date = SystemTime::Make(2021, 12, 7, 10, 30);
    ASSERT_TRUE(db.WriteResult(r, &reporter, false));
  }
  // Protocols with the report header, as the window makes them.
  const fs::path headerFile = fs::path(ZR3_SOURCE_DIR) / "tests/fixtures/report-header/set2.ini";
  test::WriteFileBytes(home / "settings.ini",
                       cp1251::FromUtf8("[Settings\\Settings]\r\nUseRostestHeader=1\r\n"
                                        "PathVestoraConditions=" +
                                        headerFile.string() + "\r\n"));
  const std::string program = std::string(ZR3_BINARY_DIR) + "/zr3-vestora";
  const fs::path passports = home / "PDF/PASSPORTS/2021_12";
  const fs::path reports = home / "PDF/REPORTS/2021_12";
  const test::ToolResult r =
      test::RunTool(program, {"--headless", "--home", home.path().string(), "passports", "21005678",
                              "--engineer", "Кузнецов А.В.", "--date", "2021-12-08",
                              "--passport-pdf", "--protocol-pdf"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string expected = "passport: " + (passports / "ЗР3-02М N21005678.bmp").string() +
                               "\n" + "protocol: " + (reports / "ЗР3-02М N21005678.htm").string() +
                               "\n" + "protocol: " + (reports / "ЗР3-02М N21005678.pdf").string() +
                               "\n" +
                               "passport: " + (passports / "ЗР3-02М N21005678.pdf").string() +
                               "\n" + "register: " + (passports / "register.xls").string() + "\n";
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("error:"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_regular_file(passports / "ЗР3-02М N21005678.pdf"));
  EXPECT_EQ(test::ReadFileBytes(passports / "register.xls"),
            cp1251::FromUtf8("ЗР3-02М\t21005678\t07.12.2021\t\r\n"));
  EXPECT_NE(test::ReadFileBytes(reports / "ЗР3-02М N21005678.htm")
                .find(cp1251::FromUtf8("Секундомер СОСпр-2б № 0071")),
            std::string::npos);

  // A serial without results and a register that cannot be written: both
  // are error: lines, the device found is still done and its files listed.
  fs::remove(passports / "register.xls");
  fs::create_directory(passports / "register.xls");
  const test::ToolResult failed =
      test::RunTool(program, {"--headless", "--home", home.path().string(), "passports", "777",
                              "21005678", "--passport-pdf"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.out.find("passport: " + (passports / "ЗР3-02М N21005678.pdf").string() + "\n"),
            std::string::npos)
      << failed.out;
  EXPECT_NE(failed.err.find("Для прибора №777 не найдены результаты поверки!"), std::string::npos)
      << failed.err;
  EXPECT_NE(failed.err.find("error: прибор №777: не найдены результаты поверки\n"),
            std::string::npos)
      << failed.err;
  EXPECT_NE(failed.err.find("error: прибор №21005678: строка реестра не записана: " +
                            (passports / "register.xls").string()),
            std::string::npos)
      << failed.err;

  // Nothing found: a failure.
  const test::ToolResult none = test::RunTool(
      program, {"--headless", "--home", home.path().string(), "passports", "5", "--passport-pdf"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("Не найдено ни одного прибора для печати!"), std::string::npos)
      << none.err;

  // Nothing asked for: a usage error that names the options.
  const test::ToolResult nothing =
      test::RunTool(program,
                    {"--headless", "--home", home.path().string(), "passports", "21005678"});
  EXPECT_EQ(nothing.exitCode, 2);
  EXPECT_NE(nothing.err.find("--passport-pdf, --protocol-pdf, --print или --metrologist"),
            std::string::npos)
      << nothing.err;
}

// A full disk (here the file size limit of the process and its converters):
// what is listed is whole, nothing else is left, every gap is an error: line.
TEST(PassportsCommand, FullDiskLeavesNoHalfWrittenFile) {
  test::TempDir home;
  std::string error;
  {
    ASSERT_TRUE(ResultsFile::CreateFromTemplate((home / "PDB.sqlite").string(), error)) << error;
    ResultsStore db;
    test::RecordingReporterForPrint reporter;
    ASSERT_TRUE(db.File().Open((home / "PDB.sqlite").string(), false, &reporter));
    ResultsRecord r = test::PassportRecord(21005678);
    r.printDate = r.date = SystemTime::Make(2021, 12, 7, 10, 30);
    ASSERT_TRUE(db.WriteResult(r, &reporter, false));
  }
  const fs::path passports = home / "PDF/PASSPORTS/2021_12";
  const fs::path reports = home / "PDF/REPORTS/2021_12";
  fs::create_directories(passports);
  const std::string rows = cp1251::FromUtf8("ЗР3-04\t21000001\t01.12.2021\t\r\n");
  test::WriteFileBytes(passports / "register.xls", rows);
  const std::string program = std::string(ZR3_BINARY_DIR) + "/zr3-vestora";
  struct Case {
    const char* name;
    long limit;                        // bytes a file may reach
    std::vector<std::string> missing;  // error: lines expected (file name)
  };
  const Case cases[] = {
      {"room for the small files", 2 << 20, {"ЗР3-02М N21005678.bmp", "ЗР3-02М N21005678.pdf"}},
      {"room for nothing",
       1024,
       {"ЗР3-02М N21005678.bmp", "ЗР3-02М N21005678.htm", "ЗР3-02М N21005678.pdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(reports);
    const test::ToolResult r =
        test::RunTool("/bin/sh",
                      {"-c",
                       "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(c.limit) + " \"$@\"",
                       "sh", program, "--headless", "--home", home.path().string(), "passports",
                       "21005678", "--passport-pdf", "--protocol-pdf"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    for (const std::string& name : c.missing)
      EXPECT_NE(r.err.find(name), std::string::npos) << name << "\n" << r.err;
    // The earlier register rows are all there; no row without its passport.
    EXPECT_EQ(test::ReadFileBytes(passports / "register.xls"), rows);
    // Every file left is one the run listed, and a listed PDF opens.
    for (const fs::path& folder : {passports, reports}) {
      if (!fs::exists(folder)) continue;
      for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name == "register.xls" || name == "register.xls.lock") continue;
        EXPECT_NE(r.out.find(e.path().string() + "\n"), std::string::npos) << "left: " << name;
        if (e.path().extension() == ".pdf")
          EXPECT_EQ(test::RunTool("pdfinfo", {e.path().string()}).exitCode, 0) << name;
      }
    }
  }
}

// With --training the passports come from the training file and every file
// lands in the training folders; the protocol page says it is training.
TEST(PassportsCommand, TrainingWritesIntoTheTrainingFoldersOnly) {
  test::TempDir home;
  std::string error;
  const fs::path file = home / results::kTrainingFileName;
  {
    ASSERT_TRUE(ResultsFile::CreateFromTemplate(file, error)) << error;
    ResultsStore db;
    test::RecordingReporterForPrint reporter;
    ASSERT_TRUE(db.File().Open(file.string(), false, &reporter));
    ResultsRecord r = test::PassportRecord(21005678);
    r.printDate = r.date = SystemTime::Make(2021, 12, 7, 10, 30);
    ASSERT_TRUE(db.WriteResult(r, &reporter, false));
  }
  const std::string program = std::string(ZR3_BINARY_DIR) + "/zr3-vestora";
  const test::ToolResult r =
      test::RunTool(program, {"--headless", "--home", home.path().string(), "--training",
                              "passports", "21005678", "--engineer", "Кузнецов А.В.", "--date",
                              "2021-12-08", "--passport-pdf", "--protocol-pdf"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const fs::path passports = home / "PDF/УЧЕБНЫЙ/PASSPORTS/2021_12";
  const fs::path reports = home / "PDF/УЧЕБНЫЙ/REPORTS/2021_12";
  EXPECT_NE(r.out.find("passport: " + (passports / "ЗР3-02М N21005678.bmp").string() + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("register: " + (passports / "register.xls").string() + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(home / "PDF/PASSPORTS"));
  EXPECT_FALSE(fs::exists(home / "PDF/REPORTS"));
  EXPECT_NE(test::ReadFileBytes(reports / "ЗР3-02М N21005678.htm")
                .find(cp1251::FromUtf8("УЧЕБНЫЙ РЕЖИМ")),
            std::string::npos);
}

// A training registry export reads the training file and stays in the
// training folder; the real folder gets nothing.
TEST(PassportsCommand, TrainingExportStaysInTheTrainingFolder) {
  test::TempDir home;
  std::string error;
  const fs::path file = home / results::kTrainingFileName;
  {
    ASSERT_TRUE(ResultsFile::CreateFromTemplate(file, error)) << error;
    ResultsStore db;
    test::RecordingReporterForPrint reporter;
    ASSERT_TRUE(db.File().Open(file.string(), false, &reporter));
    ResultsRecord r = test::PassportRecord(21005678);
    r.printDate = r.date = SystemTime::Make(2021, 12, 7, 10, 30);
    ASSERT_TRUE(db.WriteResult(r, &reporter, false));
    ASSERT_TRUE(db.SetStickerNumber(1, "12345678901", &reporter));
  }
  fs::create_directories(home / "ARSHIN");
  test::WriteFileBytes(home / "ARSHIN/arshin_params.txt",
                       cp1251::FromUtf8(
                           "ORGANIZATION_WORK=[ООО Альфа]\nORGANIZATION_WORK_CODE=[ВЮА]\n"
                           "REGISTER_NUMBER_NEW=[61127-17]\nMETHODIC_NEW=[МП новая]\n"
                           "MIETA_NUMBER=[3.2.ВЮА.0012.2019]\n"));
  const std::string program = std::string(ZR3_BINARY_DIR) + "/zr3-vestora";
  const test::ToolResult r =
      test::RunTool(program, {"--headless", "--home", home.path().string(), "--training", "export",
                              "--from", "2021-12-07", "--to", "2021-12-07", "--metrologist",
                              "Орлов О.О.", "--type", "primary"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const fs::path xml = home / "ARSHIN/УЧЕБНЫЙ/zr3_20211207.xml";
  EXPECT_EQ(r.out, "arshin: " + xml.string() + "\n") << r.err;
  EXPECT_TRUE(fs::is_regular_file(xml));
  EXPECT_FALSE(fs::exists(home / "ARSHIN/zr3_20211207.xml"));
  EXPECT_FALSE(fs::exists(home / "PDB.sqlite"));
}

// Sticker numbers given on the command line are stored with the records,
// listed, and carried by every later export; a fit device without one is
// named and the others of its day are exported all the same.
TEST(PassportsCommand, StickerNumbersAndTheRegistryExport) {
  test::TempDir home;
  std::string error;
  {
    ASSERT_TRUE(ResultsFile::CreateFromTemplate((home / "PDB.sqlite").string(), error)) << error;
    ResultsStore db;
    test::RecordingReporterForPrint reporter;
    ASSERT_TRUE(db.File().Open((home / "PDB.sqlite").string(), false, &reporter));
    for (ResultsRecord r : {test::PassportRecord(21005678), test::PassportRecord(21005679),
                            test::UnfitPassportRecord(21005680)}) {
      r.printDate = r.date = SystemTime::Make(2021, 12, 7, 10, 30);
      ASSERT_TRUE(db.WriteResult(r, &reporter, false));
    }
  }
  fs::create_directories(home / "ARSHIN");
  test::WriteFileBytes(home / "ARSHIN/arshin_params.txt",
                       cp1251::FromUtf8(
                           "ORGANIZATION_WORK=[ООО Альфа] ORGANIZATION_WORK_CODE=[ВЮА]\r\n"
                           "REGISTER_NUMBER_NEW=[61127-17] METHODIC_NEW=[МП новая]\r\n"
                           "MIETA_NUMBER=[3.2.ВЮА.0012.2019]\r\n"));
  const std::string program = std::string(ZR3_BINARY_DIR) + "/zr3-vestora";
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--headless", "--home", home.path().string()});
    return test::RunTool(program, args);
  };
  const fs::path xml = home / "ARSHIN/zr3_20211207.xml";
  auto validates = [&] {
    const test::ToolResult v = test::RunTool(
        "xmllint", {"--noout", "--schema",
                    std::string(ZR3_SOURCE_DIR) + "/tests/fixtures/arshin/verification-import.xsd",
                    xml.string()});
    EXPECT_EQ(v.exitCode, 0) << v.err;
  };

  test::ToolResult r = run(
      {"passports", "21005678=12345678901", "21005679", "21005680", "--metrologist", "Орлов О.О."});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.out.find("arshin: " + xml.string() + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("error: прибор №21005679: выгрузка для ARSHIN не записана: " + xml.string() +
                       " (Для прибора №21-005679 не указан номер наклейки)\n"),
            std::string::npos)
      << r.err;
  validates();
  std::string text = test::ReadFileBytes(xml);
  EXPECT_NE(text.find("<gost:stickerNum>12345678901</gost:stickerNum>"), std::string::npos) << text;
  EXPECT_NE(text.find("21-005680"), std::string::npos);  // the unfit one needs no number
  EXPECT_EQ(text.find("21-005679"), std::string::npos);

  // The roll: the next numbers to the fit devices without one; the stored
  // number of the first stays.
  r = run({"passports", "21005678", "21005679", "21005680", "--stickers", "12345678905",
           "--metrologist", "Орлов О.О."});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("error:"), std::string::npos) << r.err;
  validates();
  text = test::ReadFileBytes(xml);
  EXPECT_NE(text.find("<gost:stickerNum>12345678901</gost:stickerNum>"), std::string::npos) << text;
  EXPECT_NE(text.find("<gost:stickerNum>12345678905</gost:stickerNum>"), std::string::npos) << text;

  r = run({"list", "--format", "tsv"});
  EXPECT_NE(r.out.find("\t21-005679\t07.12.2021 10:30:00\tповерка\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tГОДЕН\t12345678905\n"), std::string::npos) << r.out;

  // A number already given to another record is refused, naming it; an
  // unfit device takes none.
  struct Refused {
    const char* arg;
    std::string error;
  } refused[] = {
      {"21005679=12345678901",
       "error: прибор №21005679: номер наклейки не сохранён (Номер наклейки 12345678901 уже указан "
       "для прибора №21-005678 (запись 1))\n"},
      {"21005680=12345678999",
       "error: прибор №21005680: номер наклейки не сохранён (Прибор №21-005680 не годен: номер "
       "наклейки ему не нужен)\n"},
  };
  for (const Refused& c : refused) {
    r = run({"passports", c.arg});
    EXPECT_EQ(r.exitCode, 1) << c.arg;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
  r = run({"list", "--format", "tsv"});
  EXPECT_EQ(r.out.find("12345678999"), std::string::npos) << r.out;
}

// The daily upload: every stored verification of the range, a file per day,
// with the stored sticker numbers.
TEST(ExportCommand, ARangeOfThreeDaysGivesThreeFiles) {
  test::TempDir home;
  std::string error;
  {
    ASSERT_TRUE(ResultsFile::CreateFromTemplate((home / "PDB.sqlite").string(), error)) << error;
    ResultsStore db;
    test::RecordingReporterForPrint reporter;
    ASSERT_TRUE(db.File().Open((home / "PDB.sqlite").string(), false, &reporter));
    const int days[] = {6, 7, 7, 8, 9};  // the 9th is outside the range
    for (int i = 0; i < 5; ++i) {
      ResultsRecord r = test::PassportRecord(21005670 + static_cast<uint32_t>(i));
      r.printDate = r.date = SystemTime::Make(2021, 12, days[i], 10, 30);
      ASSERT_TRUE(db.WriteResult(r, &reporter, false));
      if (i != 2)
        ASSERT_TRUE(db.SetStickerNumber(i + 1, "1234567890" + std::to_string(i), &reporter));
    }
  }
  fs::create_directories(home / "ARSHIN");
  test::WriteFileBytes(home / "ARSHIN/arshin_params.txt",
                       cp1251::FromUtf8(
                           "ORGANIZATION_WORK=[ООО Альфа]\nORGANIZATION_WORK_CODE=[ВЮА]\n"
                           "REGISTER_NUMBER_NEW=[61127-17]\nMETHODIC_NEW=[МП новая]\n"
                           "MIETA_NUMBER=[3.2.ВЮА.0012.2019]\n"));
  const std::string program = std::string(ZR3_BINARY_DIR) + "/zr3-vestora";
  const test::ToolResult r =
      test::RunTool(program,
                    {"--headless", "--home", home.path().string(), "export", "--from", "2021-12-06",
                     "--to", "2021-12-08", "--metrologist", "Орлов О.О.", "--type", "primary"});
  EXPECT_EQ(r.exitCode, 1) << r.err;  // one record has no sticker number
  const fs::path folder = home / "ARSHIN";
  EXPECT_EQ(r.out, "arshin: " + (folder / "zr3_20211206.xml").string() + "\n" +
                       "arshin: " + (folder / "zr3_20211207.xml").string() + "\n" +
                       "arshin: " + (folder / "zr3_20211208.xml").string() + "\n")
      << r.err;
  EXPECT_NE(r.err.find("error: Для прибора №21-005672 не указан номер наклейки\n"),
            std::string::npos)
      << r.err;
  for (const char* day : {"zr3_20211206.xml", "zr3_20211207.xml", "zr3_20211208.xml"}) {
    const test::ToolResult v = test::RunTool(
        "xmllint", {"--noout", "--schema",
                    std::string(ZR3_SOURCE_DIR) + "/tests/fixtures/arshin/verification-import.xsd",
                    (folder / day).string()});
    EXPECT_EQ(v.exitCode, 0) << day << v.err;
  }
  const std::string seventh = test::ReadFileBytes(folder / "zr3_20211207.xml");
  EXPECT_NE(seventh.find("<gost:stickerNum>12345678901</gost:stickerNum>"), std::string::npos)
      << seventh;
  EXPECT_NE(seventh.find("<gost:type>1</gost:type>"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder / "zr3_20211209.xml"));

  std::string why;
  ExportCommandOptions o;
  EXPECT_FALSE(ParseExportArgs({"export", "--from", "2021-12-06"}, 1, o, nullptr, &why));
  EXPECT_FALSE(ParseExportArgs({"export", "--from", "2021-12-08", "--to", "2021-12-06"}, 1, o,
                               nullptr, &why));
  EXPECT_FALSE(
      ParseExportArgs({"export", "--from", "2021-12-06", "--to", "2021-12-08", "--type", "x"}, 1, o,
                      nullptr, &why));
  bool otk = false;
  ASSERT_TRUE(ParseExportArgs({"export", "--otk", "--from", "2021-12-06", "--to", "2021-12-06"}, 1,
                              o, &otk, &why))
      << why;
  EXPECT_TRUE(otk);
}

}  // namespace
}  // namespace zr3
