// The program itself, started as a process with an argument vector.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/Cp1251.h"
#include "storage/ResultsQuery.h"
#include "storage/ResultsStore.h"
#include "support/TestSupport.h"

// POSIX leaves the declaration of environ to the program; Start hands it on so that the child
// inherits the environment.
extern char** environ;

namespace zr3 {
namespace {

namespace fs = std::filesystem;

// The path comes from a build definition, so the tests start the binary of their own build tree
// and need no search path.
const fs::path kProgram = fs::path(ZR3_BINARY_DIR) / "zr3-vestora";

// The code stays -1 when the process could not be started, a value that no test expects.
struct Outcome {
  int code = -1;
  std::string out, err;
};

// Runs the program to its end and returns its exit code and both output streams. The output goes
// to files and not to pipes, because a full pipe would block the child while the parent sits in
// waitpid. The streams are kept apart since the tests check which of the two a message went to.
Outcome Start(const std::vector<std::string>& args) {
  test::TempDir io;
  const std::string outPath = (io / "out").string(), errPath = (io / "err").string();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Standard input is empty, so a program that tried to read an answer would get end of file
  // instead of waiting at a terminal.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> all{kProgram.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into the strings of `all`, so it must be complete by now and outlive the
  // spawn; adding to it later could move the strings.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  Outcome r;
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code. SIGSEGV, 11 on Linux, comes out as 139, so a
    // crash cannot be taken for the expected 0, 1 or 2.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&fa);
  // Both files are read before `io` goes out of scope.
  r.out = test::ReadFileBytes(outPath);
  r.err = test::ReadFileBytes(errPath);
  return r;
}

class FrontEndProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kProgram)) << "build the target zr3-vestora first: " << kProgram;
  }
  // One stored result of a 0x0502 device in the results file of `home`.
  static void StoreResult(const fs::path& home, uint32_t serial, int mode, uint16_t day = 5) {
    ResultsStore db;
    ASSERT_TRUE(db.File().OpenAtStartup(home, nullptr));
    ResultsRecord r;
    r.mode = mode;
    r.version.SetDeviceType(0x1702);
    r.version.SetHardwareVersion(0x0502);
    r.version.SetModelCode(1);
    r.version.SetPlatformWord(0x0502);
    r.version.SetSerialNumber(serial);
    r.date = {2024, 3, 2, day, 10, 0, 0, 0};
    r.printDate = r.date;
    r.verifier = "Иванов И.И.";
    ASSERT_TRUE(db.WriteResult(r, nullptr, false));
  }
};

TEST_F(FrontEndProcessTest, UsageErrorsExitTwo) {
  test::TempDir home;
  const std::string h = home.path().string();
  const std::vector<std::vector<std::string>> cases = {
      {"sheet", "1"},      // no --headless: the window's arguments
      {"/OTK", "--fast"},  // --fast needs --simulate
      {"--home"},
      {"--headless"},  // no command
      {"--headless", "frobnicate"},
      {"--headless", "--bogus", "sheet", "1"},
      {"--headless", "sheet"},
      {"--headless", "sheet", "1", "2"},
      {"--headless", "import"},
      {"--headless", "protocol", "1", "--out"},
      {"--headless", "protocol", "1", "--bogus"},
      {"--headless", "verify", "extra"},
      {"--headless", "verify", "--simulate="},
      {"--headless", "--home"},
      {"--headless", "--verifier", "", "verify"},
      {"--headless", "--home", h + "/missing", "sheet", "1"},
      {"--headless", "--home", h, "list", "--from", "2024-03-07", "--to", "2024-03-06"},
      {"--headless", "--home", h, "--yes", "--verifier", "В", "verify", "--simulate=no-such"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    const Outcome r = Start(args);
    EXPECT_EQ(r.code, 2) << joined << "\n" << r.out << r.err;
    // One way of saying it: an "error:" line, never the program's name first.
    EXPECT_EQ(r.err.find("error: "), 0u) << joined << "\n" << r.err;
    EXPECT_EQ(r.err.find("zr3-vestora: "), std::string::npos) << joined;
    EXPECT_EQ(r.out.find("error: "), std::string::npos) << joined << r.out;
  }
  const Outcome help = Start({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("sheet НОМЕР"), std::string::npos);
  // "/OTK" as the window takes it, and "--" before the command or a file.
  for (const std::vector<std::string>& ok :
       {std::vector<std::string>{"--headless", "--home", h, "/OTK", "list"},
        {"--headless", "--home", h, "--", "list"},
        {"--headless", "--home", h, "import", "--", (home / "--x.sqlite").string()}}) {
    const Outcome r = Start(ok);
    EXPECT_EQ(r.code, 1) << ok[3] << "\n" << r.err;  // parsed; nothing there
    EXPECT_EQ(r.err.find("error: "), 0u) << r.err;
  }
}

TEST_F(FrontEndProcessTest, HomeFolderHoldsTheResultsFileTheCommandsUse) {
  test::TempDir home, other;
  StoreResult(home.path(), 12345678, 1);

  // The sheet reads any mode; the serial as printed, with its dash.
  Outcome r = Start({"--headless", "--home", home.path().string(), "sheet", "12-345678"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // The stored record is НЕ ГОДЕН, and the sheet says so.
  EXPECT_EQ(r.out.rfind("ЗР3-02М №12-345678        НЕ ГОДЕН 05.03.2024\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("16  Работа USB-порта"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("SD-слота"), std::string::npos);

  // The other folder has no such result (its results file is made on the way).
  r = Start({"--headless", "--home", other.path().string(), "sheet", "12-345678"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Не удалось получить данные о приборе!"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(other / "PDB.sqlite"));

  // The protocol selects the records of the current mode.
  const fs::path page = home / "p.htm";
  r = Start({"--headless", "--home", home.path().string(), "protocol", "12345678", "--out",
             page.string()});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_FALSE(fs::exists(page));
  r = Start({"--headless", "--home", home.path().string(), "--otk", "protocol", "12345678", "--out",
             page.string()});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("verdict: НЕ ГОДЕН\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("report: " + page.string() + "\n"), std::string::npos) << r.out;
  const std::string bytes = test::ReadFileBytes(page);
  EXPECT_NE(bytes.find(cp1251::FromUtf8("Иванов И.И.")), std::string::npos);  // Windows-1251
  EXPECT_EQ(bytes.find("Иванов"), std::string::npos);
  // Without --out the page is the work folder's Report.htm.
  r = Start({"--headless", "--home", home.path().string(), "--otk", "protocol", "12-345678"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(home / "Report.htm"));
}

// The protocol carries the equipment lines of the report-header file when
// the header is used; a missing file is reported and the page has none.
TEST_F(FrontEndProcessTest, ProtocolPrintsTheEquipmentOfTheReportHeaderFile) {
  test::TempDir home;
  StoreResult(home.path(), 12345678, 0);
  const fs::path page = home / "p.htm";
  const fs::path file = fs::path(ZR3_SOURCE_DIR) / "tests/fixtures/report-header/set2.ini";
  const std::string equipment = cp1251::FromUtf8("Секундомер СОСпр-2б № 0071");
  struct Case {
    const char* name;
    fs::path headerFile;
    bool equipmentShown;
  };
  for (const Case& c :
       {Case{"file present", file, true}, Case{"file missing", home / "absent.ini", false}}) {
    test::WriteFileBytes(home / "settings.ini",
                         cp1251::FromUtf8("[Settings\\Settings]\r\nUseRostestHeader=1\r\n"
                                          "PathVestoraConditions=" +
                                          c.headerFile.string() + "\r\n"));
    const Outcome r = Start({"--headless", "--home", home.path().string(), "protocol", "12345678",
                             "--out", page.string()});
    ASSERT_EQ(r.code, 0) << c.name << r.out << r.err;
    EXPECT_EQ(test::ReadFileBytes(page).find(equipment) != std::string::npos, c.equipmentShown)
        << c.name;
    // Messages go to stderr.
    EXPECT_EQ(r.err.find("Файл описания заголовка отчета не найден (" + c.headerFile.string() +
                         ")!") != std::string::npos,
              !c.equipmentShown)
        << c.name << r.err;
  }
}

TEST_F(FrontEndProcessTest, SheetShowsTheNewestResultOfEitherMode) {
  test::TempDir home;
  StoreResult(home.path(), 12345678, 0, 5);
  StoreResult(home.path(), 12345678, 1, 6);
  StoreResult(home.path(), 12345679, 0, 7);
  for (const char* otk : {"", "--otk"}) {
    std::vector<std::string> args{"--headless", "--home", home.path().string()};
    if (*otk) args.push_back(otk);
    args.insert(args.end(), {"sheet", "12-345678"});
    const Outcome r = Start(args);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("ЗР3-02М №12-345678        НЕ ГОДЕН 06.03.2024\n", 0), 0u) << r.out;
  }
}

TEST_F(FrontEndProcessTest, VerifierComesFromTheHomeSettingsOrTheOption) {
  test::TempDir home;
  const std::string h = home.path().string();
  // A fresh home: no verifier, and the program says what to do, also --quiet.
  for (const char* level : {"--verbose", "--quiet"}) {
    Outcome r = Start({"--headless", "--home", h, level, "verify"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "error: не выбран поверитель: укажите --verifier ИМЯ\n") << level;
  }
  Outcome r = Start({"--headless", "--home", h, "verify"});

  test::WriteFileBytes(home / "settings.ini",
                       cp1251::FromUtf8("[Settings\\Common]\r\nPoveritelFamily=Петров П.П.\r\n"
                                        "[Settings\\ExternalConditions]\r\nTemperature=20.5\r\n"));
  r = Start({"--headless", "--home", h, "verify"});
  EXPECT_EQ(r.err.find("не выбран поверитель"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Условия поверки: 20.50 гр.С, 101.99 кПа, 51.20 %"), std::string::npos)
      << r.out;
}

TEST_F(FrontEndProcessTest, VerifyExitsZeroOnlyWhenTheVerdictIsInTheResultsFile) {
  enum Home { kFresh, kFolderMissing, kFileUnusable };
  struct Case {
    const char* name;
    Home home;
    const char* message;
    bool messageOnErr;  // a message box (stderr) rather than a status line
    int code;
    bool verdict;
  } cases[] = {
      {"fresh home", kFresh, "Операция успешно завершена!", false, 0, true},
      // The run itself checks the file and ends, as after the window's start-up.
      {"folder missing", kFolderMissing, " не найден или отсутствует соединение!", true, 1, false},
      // A file that cannot take the record ends the run before any device is touched.
      {"file unusable", kFileUnusable, " поврежден или не является базой данных результатов!", true,
       1, false},
  };
  for (const Case& c : cases) {
    test::TempDir home;
    const fs::path folder = c.home == kFolderMissing ? home / "missing" : home.path();
    if (c.home == kFolderMissing) {
      test::WriteFileBytes(home / "settings.ini",
                           "[Settings\\Settings]\r\nUseWorkFolderDb=0\r\nWorkFolderPathDb=" +
                               folder.string() + "\r\n");
    } else if (c.home == kFileUnusable) {
      // A simulated run works on the training file.
      test::WriteFileBytes(home / "PDB-training.sqlite", std::string(4096, 'x'));
    }
    const Outcome r = Start({"--headless", "--home", home.path().string(), "--yes", "--verifier",
                             "Петров П.П.", "verify", "--simulate"});
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.out << r.err;
    const std::string& shown = c.messageOnErr ? r.err : r.out;
    EXPECT_NE(shown.find(c.message), std::string::npos) << c.name << "\n" << shown;
    if (c.home == kFolderMissing) {
      EXPECT_NE(r.err.find("Файл базы данных " + (folder / "PDB-training.sqlite").string()),
                std::string::npos)
          << r.err;
    }
    // Nothing stored: the last lines say so, and why.
    EXPECT_EQ(r.err.find("error: ") != std::string::npos, c.code != 0) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out.find("verdict: ") != std::string::npos, c.verdict) << c.name << "\n" << r.out;
  }
}

TEST_F(FrontEndProcessTest, YesLogsEveryPromptToTheLogFile) {
  test::TempDir home;
  const fs::path log = home / "run.log";
  const Outcome r = Start({"--headless", "--home", home.path().string(), "--yes", "--log",
                           log.string(), "import", (home / "nothing.sqlite").string()});
  EXPECT_EQ(r.code, 1);
  const std::string file = "Файл " + (home / "nothing.sqlite").string() + " не найден!";
  // The terminal: the failure as an "error:" line, nothing else.
  EXPECT_EQ(r.err, "error: " + file + "\n");
  // The log: the message as the program gave it, then the failure, each
  // line with its date and time ("dd.mm.yyyy hh:mm:ss ").
  const std::string logged = test::ReadFileBytes(log);
  const std::string first = cp1251::FromUtf8("Информация: " + file + " -> OK\r\n");
  const std::string second = cp1251::FromUtf8("error: " + file + "\r\n");
  ASSERT_EQ(logged.size(), 40 + first.size() + second.size()) << logged;
  EXPECT_EQ(logged.substr(20, first.size()), first);
  EXPECT_EQ(logged.substr(40 + first.size()), second);
  EXPECT_EQ(logged[2], '.');
  EXPECT_EQ(logged[13], ':');
}

TEST_F(FrontEndProcessTest, ImportMergesAnotherResultsFile) {
  test::TempDir home, source;
  StoreResult(source.path(), 7654321, 0);
  const Outcome r = Start(
      {"--headless", "--home", home.path().string(), "import", (source / "PDB.sqlite").string()});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("Импорт завершен."), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("read: 1\nadded: 1\npresent: 0\n"), std::string::npos) << r.out;
  const Outcome sheet = Start({"--headless", "--home", home.path().string(), "sheet", "07-654321"});
  EXPECT_EQ(sheet.code, 0) << sheet.out;

  // The same file again, and the results file into itself: nothing more is added.
  for (const fs::path& file : {source / "PDB.sqlite", home / "PDB.sqlite"}) {
    const Outcome again =
        Start({"--headless", "--home", home.path().string(), "import", file.string()});
    EXPECT_EQ(again.code, 0) << file << "\n" << again.out << again.err;
    EXPECT_NE(again.err.find("Импорт завершен."), std::string::npos) << again.err;
    EXPECT_NE(again.out.find("read: 1\nadded: 0\npresent: 1\n"), std::string::npos) << again.out;
  }
  ResultsStore db;
  ASSERT_TRUE(db.File().OpenAtStartup(home.path(), nullptr));
  std::vector<ResultsRecord> all;
  ASSERT_TRUE(db.ReadResults(ResultsQuery::All(), all, nullptr));
  EXPECT_EQ(all.size(), 1u);
}

}  // namespace
}  // namespace zr3
