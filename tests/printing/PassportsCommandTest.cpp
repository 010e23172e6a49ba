// The console command as a script uses it: zr3-vestora --headless --home DIR
// passports SERIAL... prints one line per file written.
#include "console/PassportsCommand.h"

#include <gtest/gtest.h>

#include "app/Cp1251.h"
#include "printing/PassportTestSupport.h"
#include "storage/ResultsDatabase.h"
#include "support/ProcessRun.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

namespace fs = std::filesystem;

TEST(PassportsCommandArgs, Grammar) {
  const std::vector<std::string> args = {"passports", "21-005678", "21005679", "21005678",
                                         "--engineer", "Кузнецов А.В.", "--date", "2021-02-20",
                                         "--duplicate", "--no-next-date", "--passport-pdf",
                                         "--protocol-pdf", "--metrologist", "Орлов О.О.", "--print"};
  PassportsCommandOptions o;
  std::string error;
  ASSERT_TRUE(ParsePassportsArgs(args, 1, o, &error)) << error;
  EXPECT_EQ(o.serials, (std::vector<uint32_t>{21005678, 21005679}));
  EXPECT_EQ(o.engineer.value_or(""), "Кузнецов А.В.");
  ASSERT_TRUE(o.date.has_value());
  EXPECT_EQ(o.date->ToIsoText(), "2021-02-20 00:00:00");
  EXPECT_TRUE(o.duplicate && o.noNextDate && o.passportPdf && o.protocolPdf && o.print);
  EXPECT_EQ(o.metrologist, "Орлов О.О.");

  const std::vector<std::vector<std::string>> bad = {
      {"passports"},
      {"passports", "--duplicate"},
      {"passports", "1", "--date", "2021-02-30"},
      {"passports", "1", "--date"},
      {"passports", "1", "--colour"},
      {"passports", "abc"},
      {"passports", "99999999999"},
  };
  for (const auto& b : bad) EXPECT_FALSE(ParsePassportsArgs(b, 1, o, &error)) << b.back();
}

TEST(PassportsCommand, BuiltProgramWritesAndListsTheFiles) {
  test::TempDir home;
  std::string error;
  {
    ASSERT_TRUE(ResultsDatabase::CreateFromTemplate((home / "PDB.sqlite").string(), error)) << error;
    ResultsDatabase db;
    test::RecordingReporterForPrint reporter;
    ASSERT_TRUE(db.Open((home / "PDB.sqlite").string(), false, &reporter));
    ResultsRecord r = test::PassportRecord(21005678);
    r.printDate = r.date = SystemTime::Make(2021, 12, 7, 10, 30);
    ASSERT_TRUE(db.WriteResult(r, &reporter, false));
  }
  const std::string program = std::string(ZR3_BINARY_DIR) + "/zr3-vestora";
  const test::ToolResult r = test::RunTool(
      program, {"--headless", "--home", home.path().string(), "passports", "21005678", "777",
                "--engineer", "Кузнецов А.В.", "--date", "2021-12-08", "--passport-pdf",
                "--protocol-pdf", "--metrologist", "Орлов О.О."});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const fs::path passports = home / "PDF/PASSPORTS/2021_12";
  const fs::path reports = home / "PDF/REPORTS/2021_12";
  const std::string expected =
      "passport: " + (passports / "ЗР3-02М N21005678.bmp").string() + "\n" +
      "protocol: " + (reports / "ЗР3-02М N21005678.htm").string() + "\n" +
      "protocol: " + (reports / "ЗР3-02М N21005678.pdf").string() + "\n" +
      "passport: " + (passports / "ЗР3-02М N21005678.pdf").string() + "\n" +
      "register: " + (passports / "register.xls").string() + "\n";
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  // Messages go to stderr, the files written to stdout.
  EXPECT_NE(r.err.find("Для прибора №777 не найдены результаты поверки!"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_regular_file(passports / "ЗР3-02М N21005678.pdf"));
  EXPECT_EQ(test::ReadFileBytes(passports / "register.xls"),
            cp1251::FromUtf8("ЗР3-02М\t21005678\t07.12.2021\t\r\n"));

  // Nothing found: a failure.
  const test::ToolResult none =
      test::RunTool(program, {"--headless", "--home", home.path().string(), "passports", "5"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("Не найдено ни одного прибора для печати!"), std::string::npos) << none.err;
}

// With --training the passports come from the training file and every file
// lands in the training folders; the protocol page says it is training.
TEST(PassportsCommand, TrainingWritesIntoTheTrainingFoldersOnly) {
  test::TempDir home;
  std::string error;
  const fs::path file = home / results::kTrainingFileName;
  {
    ASSERT_TRUE(ResultsDatabase::CreateFromTemplate(file, error)) << error;
    ResultsDatabase db;
    test::RecordingReporterForPrint reporter;
    ASSERT_TRUE(db.Open(file.string(), false, &reporter));
    ResultsRecord r = test::PassportRecord(21005678);
    r.printDate = r.date = SystemTime::Make(2021, 12, 7, 10, 30);
    ASSERT_TRUE(db.WriteResult(r, &reporter, false));
  }
  const std::string program = std::string(ZR3_BINARY_DIR) + "/zr3-vestora";
  const test::ToolResult r = test::RunTool(
      program, {"--headless", "--home", home.path().string(), "--training", "passports",
                "21005678", "--engineer", "Кузнецов А.В.", "--date", "2021-12-08",
                "--passport-pdf", "--protocol-pdf"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const fs::path passports = home / "PDF/УЧЕБНЫЙ/PASSPORTS/2021_12";
  const fs::path reports = home / "PDF/УЧЕБНЫЙ/REPORTS/2021_12";
  EXPECT_NE(r.out.find("passport: " + (passports / "ЗР3-02М N21005678.bmp").string() + "\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("register: " + (passports / "register.xls").string() + "\n"),
            std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(home / "PDF/PASSPORTS"));
  EXPECT_FALSE(fs::exists(home / "PDF/REPORTS"));
  EXPECT_NE(test::ReadFileBytes(reports / "ЗР3-02М N21005678.htm").find(cp1251::FromUtf8("УЧЕБНЫЙ РЕЖИМ")),
            std::string::npos);
}

}  // namespace
}  // namespace zr3
