// The console program as a lab operator and a script use it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Cp1251.h"
#include "app/ProfileStore.h"
#include "app/Settings.h"
#include "console/ConsoleProcess.h"
#include "storage/ResultsQuery.h"
#include "storage/ResultsStore.h"
#include "storage/SqliteDb.h"

namespace zr3 {
namespace {

namespace fs = std::filesystem;
using test::ProcessInput;
using test::RunConsole;

class ConsoleProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(test::kConsoleProgram)) << "build zr3-vestora first";
  }
  std::vector<std::string> Args(std::initializer_list<std::string> rest) const {
    std::vector<std::string> a{"--headless", "--home", home.path().string()};
    a.insert(a.end(), rest);
    return a;
  }
  // One stored record of a 0x0502 device.
  void Store(uint32_t serial, int mode, uint16_t day, uint16_t hour, const char* verifier) {
    ResultsStore db;
    ASSERT_TRUE(db.File().OpenAtStartup(home.path(), nullptr));
    ResultsRecord r;
    r.mode = mode;
    r.version.SetDeviceType(0x1702);
    r.version.SetHardwareVersion(0x0502);
    r.version.SetModelCode(1);
    r.version.SetPlatformWord(0x0502);
    r.version.SetSerialNumber(serial);
    r.date = SystemTime::Make(2024, 3, day, hour, 0, 0);
    r.printDate = r.date;
    r.verifier = verifier;
    ASSERT_TRUE(db.WriteResult(r, nullptr, false));
  }
  std::vector<ResultsRecord> AllRecords() const {
    ResultsStore db;
    std::vector<ResultsRecord> all;
    EXPECT_TRUE(db.File().OpenAtStartup(home.path(), nullptr));
    EXPECT_TRUE(db.ReadResults(ResultsQuery::All(), all, nullptr));
    return all;
  }
  // The records of the training file (none when there is no such file).
  std::vector<ResultsRecord> TrainingRecords() const {
    ResultsStore db;
    std::vector<ResultsRecord> all;
    if (!fs::exists(home / results::kTrainingFileName)) return all;
    EXPECT_TRUE(db.File().Open((home / results::kTrainingFileName).string(), false, nullptr));
    EXPECT_TRUE(db.ReadResults(ResultsQuery::All(), all, nullptr));
    return all;
  }
  test::TempDir home;
};

// The reading commands never walk the results file, also when another
// program wrote it since its last walk (a walk would mark it), and never
// write into it; the next run walks it and marks it.
TEST_F(ConsoleProcessTest, ReadingCommandsLeaveTheFileUntouchedAndOnlyARunWalksIt) {
  Store(12345678, 0, 5, 10, "Иванов И.И.");
  const fs::path file = home / "PDB.sqlite";
  {
    SqliteDb raw;
    ASSERT_TRUE(raw.Open(file.string(), false));
    ASSERT_TRUE(raw.Execute("UPDATE Results SET Poveritel = 'Петров П.П.'"));
  }
  const std::string before = test::ReadFileBytes(file);
  const auto modified = fs::last_write_time(file);
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"list"},
        {"list", "--serial", "12-345678"},
        {"protocol", "12-345678", "--out", (home / "p.htm").string()},
        {"sheet", "12-345678"}}) {
    std::vector<std::string> a = Args({});
    a.insert(a.end(), command.begin(), command.end());
    const test::ProcessOutcome r = RunConsole(a);
    EXPECT_EQ(r.code, 0) << command[0] << ": " << r.err;
    EXPECT_EQ(test::ReadFileBytes(file), before) << command[0];
    EXPECT_EQ(fs::last_write_time(file), modified) << command[0];
  }
  // The run walks the file it stores into (a simulated run: the training
  // file; the real one stays as it was) and leaves it marked as walked: the
  // mark names the change counter the header shows (bytes 24..27).
  EXPECT_EQ(RunConsole(Args({"--yes", "--verifier", "Иванов И.И.", "verify", "--simulate"})).code,
            0);
  EXPECT_EQ(test::ReadFileBytes(file), before);
  const fs::path training = home / results::kTrainingFileName;
  const std::string after = test::ReadFileBytes(training);
  ASSERT_GT(after.size(), 28u);
  const auto* h = reinterpret_cast<const unsigned char*>(after.data()) + 24;
  const uint32_t counter = uint32_t{h[0]} << 24 | uint32_t{h[1]} << 16 | uint32_t{h[2]} << 8 | h[3];
  SqliteDb raw;
  ASSERT_TRUE(raw.Open(training.string(), false));
  SqliteStatement st = raw.Prepare("SELECT ChangeCounter FROM IntegrityMark WHERE Id=1");
  ASSERT_TRUE(st.Valid());
  ASSERT_EQ(st.Step(), 100);
  EXPECT_EQ(st.Int(0), counter);
}

// Three simulated pairs at once: every line of a station starts with its
// name, its questions name it, one summary line each at the end, one exit
// code for all, and all records in the one training file.
TEST_F(ConsoleProcessTest, SeveralSimulatedStationsAtOnce) {
  struct Case {
    const char* name;
    const char* simulate;
    int code;
    const char* verdict;  // of every station; nullptr: nothing stored
    size_t stored;        // records in the training file afterwards
  } cases[] = {
      {"all passed", "--simulate", 0, "ГОДЕН", 3},
      {"all rejected", "--simulate=drift-both-points", 3, "НЕ ГОДЕН", 6},
      {"stands fall silent", "--simulate=stand-falls-silent", 1, nullptr, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ProcessOutcome r = RunConsole(
        Args({"--yes", "--verifier", "Иванов И.И.", "verify", c.simulate, "--stations", "3"}));
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    std::vector<std::string> summaries;
    size_t line = 0;
    for (size_t from = 0; from < r.out.size(); ++line) {
      const size_t nl = r.out.find('\n', from);
      const std::string l = r.out.substr(from, nl - from);
      from = nl == std::string::npos ? r.out.size() : nl + 1;
      if (l.find(": summary: ") != std::string::npos) {
        summaries.push_back(l);
        continue;
      }
      // Every line of a run belongs to a station, and the summaries come last.
      EXPECT_TRUE(summaries.empty()) << l;
      EXPECT_TRUE(l.rfind("Станция 1: ", 0) == 0 || l.rfind("Станция 2: ", 0) == 0 ||
                  l.rfind("Станция 3: ", 0) == 0 || l.rfind("ЗР3 Поверка", 0) == 0 ||
                  l.rfind("Условия поверки", 0) == 0)
          << l;
    }
    ASSERT_EQ(summaries.size(), 3u) << r.out;
    for (int n = 1; n <= 3; ++n) {
      const std::string name = "Станция " + std::to_string(n);
      const std::string serial = "10-00000" + std::to_string(n);
      EXPECT_EQ(summaries[static_cast<size_t>(n - 1)].rfind(name + ": summary: " + serial, 0), 0u)
          << summaries[static_cast<size_t>(n - 1)];
      EXPECT_NE(r.out.find(name + ": serial: " + serial + "\n"), std::string::npos);
      if (c.verdict) {
        EXPECT_EQ(summaries[static_cast<size_t>(n - 1)],
                  name + ": summary: " + serial + " " + c.verdict + ", сохранено");
        EXPECT_NE(r.out.find(name + ": verdict: " + c.verdict + "\n"), std::string::npos);
      } else {
        EXPECT_NE(summaries[static_cast<size_t>(n - 1)].find(" не сохранено: Стенд ПЛН5 перестал "
                                                             "отвечать"),
                  std::string::npos);
        EXPECT_NE(r.err.find(name + ": error: Поверка не завершена, ничего не сохранено.\n"),
                  std::string::npos)
            << r.err;
      }
      // The question of each station names it, once.
      EXPECT_NE(r.err.find(name + ": Подтверждение выполнения: Подключен вычислитель"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(r.err.find(name + ": " + name), std::string::npos);
    }
    EXPECT_EQ(r.out.find("error: "), std::string::npos);
    EXPECT_EQ(TrainingRecords().size(), c.stored);
  }
  // A station of the real hardware that settings.ini does not describe.
  const test::ProcessOutcome real =
      RunConsole(Args({"--yes", "--verifier", "Иванов И.И.", "verify", "--stations", "1,2"}));
  EXPECT_EQ(real.code, 1);
  EXPECT_NE(real.err.find("error: Станция 2 не настроена"), std::string::npos) << real.err;
  // Stations of settings.ini that share a stand: each clash an error line,
  // and no station starts.
  test::WriteFileBytes(home / "settings.ini",
                       cp1251::FromUtf8("[Settings\\Common]\r\nComPln5=3\r\n"
                                        "[Station1]\r\nHidPath=1-1.2\r\n"
                                        "[Station2]\r\nName=У окна\r\nComPln5=3\r\n"
                                        "HidPath=1-1.3\r\n"));
  for (const char* which : {"--all-stations", "--stations"}) {
    std::vector<std::string> args = Args({"--yes", "--verifier", "Иванов И.И.", "verify", which});
    if (std::string(which) == "--stations") args.push_back("1,2");
    const test::ProcessOutcome clash = RunConsole(args);
    EXPECT_EQ(clash.code, 1) << which;
    EXPECT_NE(clash.err.find("error: Станции «Станция 1» и «У окна» настроены на один COM-порт "
                             "стенда (COM3)."),
              std::string::npos)
        << clash.err;
    EXPECT_EQ(clash.out.find("summary:"), std::string::npos) << clash.out;
  }
  fs::remove(home / "settings.ini");
  // Wrong lists are wrong command lines.
  for (const char* list : {"0", "1,1", "1,,2", "x", "17"}) {
    const test::ProcessOutcome bad = RunConsole(Args({"verify", "--simulate", "--stations", list}));
    EXPECT_EQ(bad.code, 2) << list;
    EXPECT_NE(bad.err.find("--stations: "), std::string::npos) << list << bad.err;
  }
  EXPECT_EQ(RunConsole(Args({"verify", "--stations", "1", "--all-stations"})).code, 2);
  EXPECT_TRUE(AllRecords().empty());
}

// Every exit code with its last lines: results on stdout, why on stderr.
TEST_F(ConsoleProcessTest, ExitCodesAndTheLastLinesOfARun) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* outHas;  // on stdout
    const char* errHas;  // on stderr
  } cases[] = {
      {"passed",
       {"--yes", "--verifier", "Иванов И.И.", "verify", "--simulate"},
       0,
       "verdict: ГОДЕН\n",
       nullptr},
      {"rejected",
       {"--yes", "--verifier", "Иванов И.И.", "verify", "--simulate=drift-both-points"},
       3,
       "verdict: НЕ ГОДЕН\n",
       nullptr},
      {"start refused",
       {"--no", "--verifier", "Иванов И.И.", "verify", "--simulate"},
       1,
       "serial: 10-000001\n",
       "error: Поверка не завершена, ничего не сохранено.\nerror: Причина: ...Отказ от поверки...\n"},
      {"no verifier",
       {"verify", "--simulate"},
       1,
       nullptr,
       "error: не выбран поверитель: укажите --verifier ИМЯ\n"},
      {"blank verifier",
       {"--verifier", "  ", "verify", "--simulate"},
       2,
       nullptr,
       "имя поверителя (--verifier) не может быть пустым"},
      {"verifier Windows-1251 cannot hold",
       {"--verifier", "Müller", "verify", "--simulate"},
       2,
       nullptr,
       "--verifier: символ «ü» (U+00FC) нельзя записать в кодировке Windows-1251"},
      {"temperature refused",
       {"--yes", "--verifier", "Иванов И.И.", "verify", "--simulate", "--temperature", "28,01"},
       2,
       nullptr,
       "Температура должна быть задана в пределах 18.00...28.00!"},
      {"humidity refused",
       {"--yes", "--verifier", "Иванов И.И.", "verify", "--simulate", "--humidity", "81"},
       2,
       nullptr,
       "Влажность должна быть задана в пределах 50.00...80.00!"},
      {"no number", {"verify", "--pressure", "1o1"}, 2, nullptr, "--pressure: не число: 1o1"},
      {"unknown command", {"frobnicate"}, 2, nullptr, "неизвестная команда frobnicate"},
      {"no record",
       {"protocol", "12-345678"},
       1,
       nullptr,
       "error: Для прибора №12345678 не найдены результаты поверки!\n"},
      {"nothing listed", {"list"}, 1, nullptr, "error: Не найдено ни одной записи!\n"},
      {"stand gone",
       {"--yes", "--verifier", "Иванов И.И.", "verify", "--simulate=stand-vanish"},
       1,
       nullptr,
       "error: Причина: стенд закрыл соединение (sim:pln5)\n"},
      {"stand falls silent",
       {"--yes", "--verifier", "Иванов И.И.", "verify", "--simulate=stand-falls-silent"},
       1,
       nullptr,
       "error: Причина: Стенд ПЛН5 перестал отвечать (sim:pln5): нет ответа на команду после 5 "
       "попыток. Проверьте питание стенда и кабель.\n"},
      {"unknown scenario",
       {"--yes", "--verifier", "Иванов И.И.", "verify", "--simulate=no-such"},
       2,
       nullptr,
       "error: Неизвестный сценарий имитатора: no-such\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> a = Args({});
    a.insert(a.end(), c.args.begin(), c.args.end());
    const test::ProcessOutcome r = RunConsole(a);
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.out << r.err;
    if (c.outHas) EXPECT_NE(r.out.find(c.outHas), std::string::npos) << c.name << "\n" << r.out;
    if (c.errHas) EXPECT_NE(r.err.find(c.errHas), std::string::npos) << c.name << "\n" << r.err;
    // Results never on stderr, errors never on stdout.
    EXPECT_EQ(r.err.find("verdict: "), std::string::npos) << c.name;
    EXPECT_EQ(r.out.find("error: "), std::string::npos) << c.name;
    EXPECT_EQ(r.out.find("Подтверждение выполнения: "), std::string::npos) << c.name;
    // A command's failure is said one way: "error:" lines, never
    // "Информация: ... -> OK" (a run's own messages keep their boxes).
    const bool run = std::find(c.args.begin(), c.args.end(), "verify") != c.args.end();
    if (!run && (c.code == 1 || c.code == 2))
      EXPECT_EQ(r.err.find("Информация: "), std::string::npos) << c.name << r.err;
  }
  // Only the two completed runs are stored, in the training file: the
  // simulators never reach the real one.
  EXPECT_EQ(TrainingRecords().size(), 2u);
  EXPECT_TRUE(AllRecords().empty());
  const test::ProcessOutcome help = RunConsole({"--help"});
  EXPECT_EQ(help.code, 0);
  for (const char* line : {"  0  ГОДЕН, запись сохранена", "  3  НЕ ГОДЕН, запись сохранена",
                           "  1  поверка или команда не выполнена, ничего не сохранено",
                           "  2  ошибка в командной строке"})
    EXPECT_NE(help.out.find(line), std::string::npos) << line;
}

// The README's usage section is what --help prints, to the byte.
TEST_F(ConsoleProcessTest, ReadmeShowsTheUsageAsHelpPrintsIt) {
  const test::ProcessOutcome help = RunConsole({"--help"});
  ASSERT_EQ(help.code, 0);
  const std::string readme = test::ReadFileBytes(fs::path(ZR3_SOURCE_DIR) / "README.md");
  // The opening fence is part of the searched text, so begin lies on the first byte of the usage
  // and end on the closing fence. The last line end therefore counts in the comparison.
  const std::string intro = "`build/zr3-vestora --help` prints this:\n\n```\n";
  const size_t from = readme.find(intro);
  ASSERT_NE(from, std::string::npos);
  const size_t begin = from + intro.size();
  const size_t end = readme.find("```", begin);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(readme.substr(begin, end - begin), help.out);
}

TEST_F(ConsoleProcessTest, ListAndProtocolFindEveryStoredRecord) {
  Store(12345678, 0, 5, 10, "Иванов И.И.");    // index 1
  Store(12345678, 0, 7, 9, "Петров П.П.");     // index 2
  Store(12345678, 0, 7, 15, "Сидоров С.С.");   // index 3: newest of the serial
  Store(12345678, 1, 8, 11, "Кузнецов А.В.");  // index 4: acceptance control
  Store(22222222, 1, 6, 12, "Кузнецов А.В.");  // index 5: acceptance records only
  Store(33333333, 0, 6, 8, "Иванов И.И.");     // index 6

  test::ProcessOutcome r = RunConsole(Args({"list"}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(
      r.out,
      "Индекс  Серийный номер  Дата поверки         Режим    Поверитель    Заключение  Номер наклейки\n"
      "     3  12-345678       07.03.2024 15:00:00  поверка  Сидоров С.С.  НЕ ГОДЕН\n"
      "     2  12-345678       07.03.2024 09:00:00  поверка  Петров П.П.   НЕ ГОДЕН\n"
      "     6  33-333333       06.03.2024 08:00:00  поверка  Иванов И.И.   НЕ ГОДЕН\n"
      "     1  12-345678       05.03.2024 10:00:00  поверка  Иванов И.И.   НЕ ГОДЕН\n");
  r = RunConsole(Args({"list", "--otk", "--format", "tsv"}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Индекс\tСерийный номер\tДата поверки\tРежим\tПоверитель\tЗаключение\tНомер наклейки\n"
            "4\t12-345678\t08.03.2024 11:00:00\tтехконтроль\tКузнецов А.В.\tНЕ ГОДЕН\t\n"
            "5\t22-222222\t06.03.2024 12:00:00\tтехконтроль\tКузнецов А.В.\tНЕ ГОДЕН\t\n");
  struct Filter {
    std::vector<std::string> args;
    std::vector<std::string> indexes;  // in output order
  } filters[] = {
      {{"--serial", "12-345678"}, {"3", "2", "1"}},
      {{"--serial", "12345678", "--limit", "1"}, {"3"}},
      {{"--from", "2024-03-06", "--to", "2024-03-07"}, {"3", "2", "6"}},
      {{"--from", "2024-03-07"}, {"3", "2"}},
      {{"--to", "2024-03-05"}, {"1"}},
  };
  for (const Filter& f : filters) {
    std::vector<std::string> a = Args({"list", "--format=tsv"});
    a.insert(a.end(), f.args.begin(), f.args.end());
    r = RunConsole(a);
    ASSERT_EQ(r.code, 0) << f.args[0] << r.err;
    std::vector<std::string> got;
    for (size_t at = r.out.find('\n') + 1; at < r.out.size(); at = r.out.find('\n', at) + 1)
      got.push_back(r.out.substr(at, r.out.find('\t', at) - at));
    EXPECT_EQ(got, f.indexes) << f.args[0] << " " << f.args[1];
  }
  // A serial that has only acceptance records says so and names --otk.
  r = RunConsole(Args({"list", "--serial", "22-222222"}));
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_NE(r.err.find("Для прибора №22222222 есть только записи техконтроля: добавьте --otk."),
            std::string::npos)
      << r.err;
  r = RunConsole(Args({"protocol", "22-222222"}));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("есть только записи техконтроля: добавьте --otk"), std::string::npos);
  r = RunConsole(Args({"list", "--serial", "44-444444"}));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Для прибора №44444444 не найдены результаты поверки!"), std::string::npos);

  // The protocol of an older record, by day (the newest of that day) or by index.
  struct Pick {
    std::vector<std::string> args;
    int code;
    const char* verifier;  // in the page; nullptr: refused
    const char* message;
  } picks[] = {
      {{}, 0, "Сидоров С.С.", nullptr},
      {{"--date", "2024-03-05"}, 0, "Иванов И.И.", nullptr},
      {{"--date", "2024-03-07"}, 0, "Сидоров С.С.", nullptr},
      {{"--index", "2"}, 0, "Петров П.П.", nullptr},
      {{"--date", "2024-03-06"},
       1,
       nullptr,
       "Для прибора №12345678 не найдены результаты поверки за 06.03.2024!"},
      {{"--index", "6"}, 1, nullptr, "Для прибора №12345678 нет записи с индексом 6"},
      {{"--index", "4"},
       1,
       nullptr,
       "Запись 4 прибора №12345678 - запись техконтроля: добавьте --otk."},
  };
  for (const Pick& p : picks) {
    const fs::path page = home / "page.htm";
    fs::remove(page);
    std::vector<std::string> a = Args({"protocol", "12-345678", "--out", page.string()});
    a.insert(a.end(), p.args.begin(), p.args.end());
    r = RunConsole(a);
    const std::string what = p.args.empty() ? "newest" : p.args[0] + " " + p.args[1];
    EXPECT_EQ(r.code, p.code) << what << "\n" << r.err;
    if (p.verifier) {
      EXPECT_NE(test::ReadFileBytes(page).find(cp1251::FromUtf8(p.verifier)), std::string::npos)
          << what;
      EXPECT_NE(r.out.find("report: " + page.string() + "\n"), std::string::npos) << r.out;
    } else {
      EXPECT_FALSE(fs::exists(page)) << what;
      EXPECT_NE(r.err.find(p.message), std::string::npos) << what << "\n" << r.err;
    }
  }
  r = RunConsole(Args(
      {"--otk", "protocol", "12-345678", "--index", "4", "--out", (home / "otk.htm").string()}));
  EXPECT_EQ(r.code, 0) << r.err;
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"protocol", "1", "--date", "2024-02-30"},
        {"protocol", "1", "--date", "2024-03-05", "--index", "1"},
        {"list", "--limit", "0"},
        {"list", "--format", "csv"},
        {"list", "--serial", "12x"}}) {
    std::vector<std::string> a = Args({});
    a.insert(a.end(), bad.begin(), bad.end());
    EXPECT_EQ(RunConsole(a).code, 2) << bad[0] << " " << bad[bad.size() - 1];
  }
}

TEST_F(ConsoleProcessTest, StatsPrintsTheFiguresOfAPeriod) {
  Store(11111111, 0, 5, 10, "Иванов И.И.");
  Store(12345678, 0, 6, 9, "Петров П.П.");
  Store(12345678, 0, 7, 15, "Петров П.П.");
  Store(22222222, 1, 6, 12, "Кузнецов А.В.");
  // The rows of one quantity: name, point, heat input, devices ... (these
  // records hold zero readings: t1 is far below its range, all outside).
  auto t1Row = [](const std::string& out) {
    const size_t at = out.find("\nt1\t1\t1\t");
    return at == std::string::npos ? std::string()
                                   : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
  };
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* t1;  // start of the t1 row, tsv
    const char* errHas;
  } cases[] = {
      {{"--from", "2024-03-06", "--to", "2024-03-07", "--format", "tsv"},
       0,
       "t1\t1\t1\t2\t-666.4",
       nullptr},
      {{"--format=tsv"}, 0, "t1\t1\t1\t3\t", nullptr},
      {{"--otk", "--format", "tsv"}, 0, "t1\t1\t1\t1\t", nullptr},
      {{"--from", "2024-04-01"}, 1, nullptr, "Не найдено ни одной записи!"},
      {{"--format", "xml"}, 2, nullptr, "--format: text, tsv или csv: xml"},
      {{"--from", "2024-03-07", "--to", "2024-03-06"}, 2, nullptr, "--from позже --to"},
      {{"--to", "07.03.2024"}, 2, nullptr, "дата в виде ГГГГ-ММ-ДД: 07.03.2024"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> a = Args({"stats"});
    a.insert(a.end(), c.args.begin(), c.args.end());
    const test::ProcessOutcome r = RunConsole(a);
    EXPECT_EQ(r.code, c.code) << c.args[0] << "\n" << r.out << r.err;
    if (c.t1) {
      EXPECT_EQ(r.out.rfind("Величина\tТочка\tТВ\tПриборов\tСреднее\tСКО\tВне допуска, %\t", 0), 0u)
          << r.out;
      EXPECT_EQ(t1Row(r.out).rfind(c.t1, 0), 0u) << c.args[0] << "\n" << t1Row(r.out);
    }
    if (c.errHas) EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
  }
  const test::ProcessOutcome text = RunConsole(Args({"stats"}));
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.out.rfind("Приборов: 3, годных: 0, не годных: 3\n", 0), 0u) << text.out;
  const test::ProcessOutcome csv = RunConsole(Args({"stats", "--format", "csv"}));
  ASSERT_EQ(csv.code, 0) << csv.err;
  EXPECT_EQ(csv.out.rfind("Величина,Точка,ТВ,Приборов,Среднее,СКО,\"Вне допуска, %\",", 0), 0u);
  EXPECT_NE(csv.out.find("\r\nt1,1,1,3,"), std::string::npos) << csv.out;
}

TEST_F(ConsoleProcessTest, HistoryShowsEveryChangeOfTheStoredRecords) {
  Store(12345678, 0, 5, 10, "Иванов И.И.");
  Store(22222222, 0, 6, 10, "Иванов И.И.");
  test::ProcessOutcome r = RunConsole(Args({"history", "12-345678"}));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_NE(r.err.find("Сохранённые записи прибора №12345678 не изменялись."), std::string::npos)
      << r.err;
  {
    ResultsStore db;
    ASSERT_TRUE(db.File().OpenAtStartup(home.path(), nullptr));
    ResultsRecord changed = AllRecords()[0];
    changed.verifier = "Сидоров С.С.";
    changed.printDate = SystemTime::Make(2024, 3, 9, 14, 30, 0);
    ASSERT_TRUE(db.UpdatePrintData(changed, nullptr));
  }
  r = RunConsole(Args({"history", "12345678"}));
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> lines;
  for (size_t at = 0; at < r.out.size(); at = r.out.find('\n', at) + 1)
    lines.push_back(r.out.substr(at, r.out.find('\n', at) - at));
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0].rfind("Изменено", 0), 0u) << lines[0];
  for (const char* column : {"Кто", "Запись", "Поле", "Было", "Стало"})
    EXPECT_NE(lines[0].find(column), std::string::npos) << column;
  // Oldest first: the print date, then the verifier; by the system user.
  EXPECT_NE(lines[1].find("Дата поверки  05.03.2024 10:00:00  09.03.2024 14:30:00"),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find("Поверитель    Иванов И.И.          Сидоров С.С."), std::string::npos)
      << lines[2];
  EXPECT_NE(lines[1].find("  " + SystemUserName() + "  "), std::string::npos) << lines[1];
  r = RunConsole(Args({"history"}));
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("команде history нужен серийный номер"), std::string::npos) << r.err;
}

TEST_F(ConsoleProcessTest, QuestionsOnATerminalWaitForTheOperatorsAnswer) {
  struct Case {
    const char* name;
    const char* typed;
    int code;
    bool listed;  // the verifier was added to the list
  } cases[] = {
      // Add the verifier: д; start: д; the connector messages wait for Enter.
      {"yes", "д\nда\n\n\n", 0, true},
      // Not added (н); a wrong answer is asked again; start refused: Н.
      {"no", "н\nможет быть\nН\n", 1, false},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    ProcessInput in;
    in.terminal = true;
    in.typed = c.typed;
    const test::ProcessOutcome r =
        RunConsole({"--headless", "--home", dir.path().string(), "--verifier", "Новиков Н.Н.",
                    "verify", "--simulate"},
                   in);
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find("Поверителя «Новиков Н.Н.» нет в списке поверителей. Добавить его в "
                         "список?\nОтвет (д/н): "),
              std::string::npos)
        << c.name << "\n"
        << r.err;
    EXPECT_NE(r.err.find("Начать выполнение поверки?\nОтвет (д/н): "), std::string::npos)
        << c.name << "\n"
        << r.err;
    if (c.code == 0) {
      EXPECT_NE(r.err.find("(Enter - продолжить)"), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.err.find("Введите «д» (да) или «н» (нет)."), std::string::npos) << r.err;
      EXPECT_NE(r.out.find("...Отказ от поверки..."), std::string::npos) << r.out;
    }
    // A simulated run is training: its list of verifiers is the training file's.
    ResultsStore db;
    ASSERT_TRUE(db.File().Open((dir / results::kTrainingFileName).string(), false, nullptr));
    std::vector<std::string> names;
    ASSERT_TRUE(db.ReadVerifierNames(names, 0));
    EXPECT_EQ(names == std::vector<std::string>{"Новиков Н.Н."}, c.listed) << c.name;
  }
}

TEST_F(ConsoleProcessTest, OutputLevelsAndTheDatedLogFile) {
  const fs::path log = home / "run.log";
  auto run = [&](const char* level) {
    std::vector<std::string> a =
        Args({"--yes", "--verifier", "Иванов И.И.", "--log", log.string()});
    if (*level) a.push_back(level);
    a.insert(a.end(), {"verify", "--simulate=drift-both-points"});
    return RunConsole(a);
  };
  const test::ProcessOutcome normal = run("");
  ASSERT_EQ(normal.code, 3) << normal.err;
  for (const char* has : {"Проход 1 из 3\n", "Проход 2 из 3: первый проход - НЕ ГОДЕН",
                          "progress: Проход 2 из 3: Осталось",
                          "Параметры вне диапазона (проход 1):", "Чтение версии\n"})
    EXPECT_NE(normal.out.find(has), std::string::npos) << has;
  for (const char* hasNot : {"Прибор(", "ПЛН5(", "WM_VESTORA_MESSAGE", "operation: "})
    EXPECT_EQ(normal.out.find(hasNot), std::string::npos) << hasNot;

  const test::ProcessOutcome verbose = run("--verbose");
  EXPECT_EQ(verbose.code, 3);
  for (const char* has : {"Прибор(", "ПЛН5(", "operation: "})
    EXPECT_NE(verbose.out.find(has), std::string::npos) << has;

  const test::ProcessOutcome quiet = run("--quiet");
  EXPECT_EQ(quiet.code, 3);
  EXPECT_EQ(quiet.out, "serial: 10-000001\nverdict: НЕ ГОДЕН\nreport: " +
                           (home / "Report.htm").string() + "\n");
  EXPECT_TRUE(quiet.err.empty()) << quiet.err;

  // The log file: a separator per run, every line dated, the exchange lines
  // and the final lines included.
  const std::string text = cp1251::ToUtf8(test::ReadFileBytes(log));
  size_t separators = 0, lines = 0;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    const std::string line = text.substr(at, text.find('\n', at) - at);
    ++lines;
    ASSERT_GE(line.size(), 20u) << line;
    EXPECT_TRUE(line[2] == '.' && line[5] == '.' && line[10] == ' ' && line[13] == ':' &&
                line[16] == ':' && line[19] == ' ')
        << line;
    if (line.find("==== ЗР3 Поверка — УЧЕБНЫЙ РЕЖИМ ====") != std::string::npos) ++separators;
  }
  EXPECT_EQ(separators, 3u);
  EXPECT_GT(lines, 300u);
  for (const char* has : {"Прибор(", "WM_VESTORA_MESSAGE", " verdict: НЕ ГОДЕН\r",
                          " serial: 10-000001\r", " report: "})
    EXPECT_NE(text.find(has), std::string::npos) << has;
}

TEST_F(ConsoleProcessTest, ConditionsTakeADecimalComma) {
  const test::ProcessOutcome r =
      RunConsole(Args({"--yes", "--verifier", "Иванов И.И.", "verify", "--simulate",
                       "--temperature", "22,5", "--pressure", "99.75", "--humidity", "60,25"}));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Условия поверки: 22.50 гр.С, 99.75 кПа, 60.25 %"), std::string::npos)
      << r.out;
  const std::vector<ResultsRecord> all = TrainingRecords();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].extTemperature, 22.5f);
  EXPECT_EQ(all[0].extPressure, 99.75f);
  EXPECT_EQ(all[0].extHumidity, 60.25f);
  // Accepted values are kept for the next run, as the dialog keeps them.
  CProfileStore store(home / "settings.ini");
  EXPECT_EQ(ReadSetting(store, settings::kExtTemperature), "22.500000");
  EXPECT_EQ(ReadSetting(store, settings::kExtHumidity), "60.250000");
}

// A simulated calculator carries the serial of a real one: its record goes to
// the training file only, every command sees it only with --training, every
// page made from it says so, and the production database is never asked.
TEST_F(ConsoleProcessTest, TrainingWorksOnItsOwnFileAndSaysSoOnEveryPage) {
  Store(10000001, 0, 5, 10, "Иванов И.И.");  // a real record of the same serial
  // A production database that would answer nobody: training never tries it.
  test::WriteFileBytes(home / "Parameters.txt",
                       "DATA_BASE_IP=127.0.0.1\r\nDATA_BASE_PORT=1\r\nDATA_BASE_ENABLE=1\r\n");
  test::ProcessOutcome r =
      RunConsole(Args({"--yes", "--verifier", "Петров П.П.", "verify", "--simulate"}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("MySQL"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("базе данных"), std::string::npos) << r.err;
  ASSERT_EQ(TrainingRecords().size(), 1u);
  EXPECT_EQ(TrainingRecords()[0].verifier, "Петров П.П.");
  ASSERT_EQ(AllRecords().size(), 1u);
  EXPECT_EQ(AllRecords()[0].verifier, "Иванов И.И.");

  // list: the real file without --training, the training file with it.
  r = RunConsole(Args({"list", "--format", "tsv"}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Иванов И.И."), std::string::npos);
  EXPECT_EQ(r.out.find("Петров П.П."), std::string::npos);
  r = RunConsole(Args({"--training", "list", "--format", "tsv"}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Петров П.П."), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Иванов И.И."), std::string::npos) << r.out;

  // Pages: the training protocol and sheet carry the mark, the real ones never.
  const std::string mark = "УЧЕБНЫЙ РЕЖИМ";
  struct Page {
    bool training;
    bool marked;
  } pages[] = {{true, true}, {false, false}};
  for (const Page& p : pages) {
    const fs::path page = home / "page.htm";
    std::vector<std::string> a = Args({});
    if (p.training) a.push_back("--training");
    for (const char* w : {"protocol", "10-000001", "--out"}) a.push_back(w);
    a.push_back(page.string());
    r = RunConsole(a);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(test::ReadFileBytes(page).find(cp1251::FromUtf8(mark)) != std::string::npos, p.marked)
        << p.training;
    a = Args({});
    if (p.training) a.push_back("--training");
    a.push_back("sheet");
    a.push_back("10-000001");
    r = RunConsole(a);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind(mark + "\n", 0) == 0, p.marked) << r.out;
  }

  // The passport of the training record, made without a runtime folder in
  // the environment: Qt's complaint about it never reaches the operator.
  ProcessInput noRuntime;
  noRuntime.env = {{"XDG_RUNTIME_DIR", ""}, {"QT_QPA_PLATFORM", "offscreen"}};
  r = RunConsole(Args({"--training", "passports", "10-000001", "--passport-pdf"}), noRuntime);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("XDG_RUNTIME_DIR"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("QStandardPaths"), std::string::npos) << r.err;

  // The training file is never merged into the real one.
  r = RunConsole(Args({"import", (home / results::kTrainingFileName).string()}));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("файл учебного режима"), std::string::npos) << r.err;
  EXPECT_EQ(AllRecords().size(), 1u);
}

TEST_F(ConsoleProcessTest, FirstStartUsesTheUserDataFolderAndWritesEverySetting) {
  test::TempDir user;
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    fs::path folder;
  } cases[] = {
      {"HOME",
       {{"HOME", user.path().string()}, {"XDG_DATA_HOME", ""}},
       user / ".local/share/zr3-vestora"},
      {"XDG_DATA_HOME",
       {{"HOME", user.path().string()}, {"XDG_DATA_HOME", (user / "data").string()}},
       user / "data/zr3-vestora"},
  };
  for (const Case& c : cases) {
    ProcessInput in;
    in.env = c.env;
    const test::ProcessOutcome r = RunConsole({"--headless", "list"}, in);
    EXPECT_EQ(r.code, 1) << c.name << r.err;  // nothing stored yet
    EXPECT_NE(r.err.find("Не найдено ни одной записи!"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(c.folder / "PDB.sqlite")) << c.name;
    const fs::path ini = c.folder / "settings.ini";
    ASSERT_TRUE(fs::exists(ini)) << c.name;
    const std::string bytes = test::ReadFileBytes(ini);
    // Windows-1251, with comments.
    EXPECT_NE(bytes.find(cp1251::FromUtf8("; номер COM-порта стенда ПЛН5")), std::string::npos);
    // Read back, every key gives what a missing file gives.
    CProfileStore written(ini), none(user / "missing.ini");
    using namespace settings;
    for (const IntSetting* s : {&kUseWorkFolder,
                                &kUseWorkFolderDb,
                                &kUseRostestHeader,
                                &kCheckKalibrEnable,
                                &kManufacturer,
                                &kUseBarCodeScanner,
                                &kComPln5,
                                &kIoMonitorShow,
                                &kReportPropertiesManufacturer,
                                &kReportPropertiesShow,
                                &kArchSerial,
                                &kArchUseSerial,
                                &kArchUseDates,
                                &kArchD1Day,
                                &kArchD1Mon,
                                &kArchD1Year,
                                &kArchD2Day,
                                &kArchD2Mon,
                                &kArchD2Year,
                                &kVestoraIsDublicate,
                                &kVestoraCreatePassportsPdf,
                                &kVestoraCreateReportsPdf,
                                &kVestoraDay,
                                &kVestoraMonth,
                                &kVestoraYear,
                                &kEngineerDay,
                                &kEngineerMonth,
                                &kEngineerYear,
                                &kReportsDay,
                                &kReportsMonth,
                                &kReportsYear,
                                &kReportsChangeData,
                                &kReportsFamilyInd,
                                &kReportsManufacturer,
                                &kReportsPeriodical}) {
      EXPECT_TRUE(written.Find(s->section, s->key)) << s->section << " " << s->key;
      EXPECT_EQ(ReadSetting(written, *s), ReadSetting(none, *s)) << s->section << " " << s->key;
    }
    for (const StringSetting* s :
         {&kWorkFolderPath, &kWorkFolderPathDb, &kPathVestoraConditions, &kDefaultEngineer,
          &kPoveritelFamily, &kExtTemperature, &kExtPressure, &kExtHumidity, &kVestoraFamily,
          &kEngineerFamily, &kSaveReportPath}) {
      EXPECT_TRUE(written.Find(s->section, s->key)) << s->section << " " << s->key;
      EXPECT_EQ(ReadSetting(written, *s), ReadSetting(none, *s)) << s->section << " " << s->key;
    }
    // A second start leaves the file as the operator edited it.
    test::WriteFileBytes(ini, "[Settings\\Common]\r\nComPln5=3\r\n");
    RunConsole({"--headless", "list"}, in);
    EXPECT_EQ(test::ReadFileBytes(ini), "[Settings\\Common]\r\nComPln5=3\r\n");
  }
}

}  // namespace
}  // namespace zr3
