#include "console/RunReport.h"

#include <gtest/gtest.h>

#include "console/ConsolePrompt.h"

namespace zr3 {
namespace {

TEST(RunReport, OperatorTextsNameNoInternalFunction) {
  struct Case {
    const char* given;
    const char* shown;
  } cases[] = {
      {"Ошибка выполнения CTransmitChanel::Connect!", "Ошибка обмена данными с прибором!"},
      {"Ошибка выполнения ReadVersionInfo!", "Ошибка обмена данными с прибором!"},
      {"Ошибка выполнения CHeatMeter::SendQueryTo (код 4)!",
       "Ошибка обмена данными с прибором (код 4)!"},
      {"Ошибка выполнения CPln5::MyOnCharsTransmitted!", "Ошибка обмена данными с ПЛН5!"},
      // The port's calls do not tell which device was behind the port.
      {"Ошибка выполнения WriteFile (код 5)!", "Ошибка обмена данными через COM-порт (код 5)!"},
      {"Ошибка выполнения ReadFile (код 9)!", "Ошибка обмена данными через COM-порт (код 9)!"},
      {"Переполнение буфера в CCommPortClass::ReadData!", "Переполнение буфера!"},
      {"Нет доступа (gWriteTxtFile (1) - /tmp/Report.htm)", "Нет доступа (/tmp/Report.htm)"},
      // Texts without internal names stay as they are.
      {"Не найдено ни одного прибора, подключенного по интерфейсу USB!",
       "Не найдено ни одного прибора, подключенного по интерфейсу USB!"},
      {"Ошибка при работе с базой данных MySQL: timeout",
       "Ошибка при работе с базой данных MySQL: timeout"},
      {"Попытка открытия СОМ1!", "Попытка открытия СОМ1!"},
      // Folder and file names are no internal names, whatever their letters.
      {"Файл /tmp/zr3test-JQQpZq/PDB.sqlite не найден!",
       "Файл /tmp/zr3test-JQQpZq/PDB.sqlite не найден!"},
      {"Нет доступа (gWriteTxtFile (1) - /tmp/AbCdEf/Report.htm)",
       "Нет доступа (/tmp/AbCdEf/Report.htm)"},
      // A helper program's name leading its message is what the operator sees in the log.
      {"ARSHINFormatExporter: нет результата за 30 с",
       "ARSHINFormatExporter: нет результата за 30 с"},
      {"Ошибка выполнения при попытке обращения к ПЛН5. Выполнено 5 попыток!",
       "Ошибка выполнения при попытке обращения к ПЛН5. Выполнено 5 попыток!"},
  };
  for (const Case& c : cases) EXPECT_EQ(OperatorText(c.given), c.shown) << c.given;
}

// The two exchange lines differ in device, port and direction, yet must land in the same kind.
// "Прибор не отвечает" also begins with the device's word but is a step, so that word alone must
// not make a line an exchange.
TEST(RunReport, LogLinesAreSortedByWhatTheyShow) {
  EXPECT_EQ(ClassifyLogLine("Прибор(0064) USB Out ->: 23 мин. :12 с. :953 мс==>>  3F 09"),
            LogLineKind::kExchange);
  EXPECT_EQ(ClassifyLogLine("ПЛН5(0005) COM1 In  ->: 23 мин. :12 с. :978 мс==>>  57"),
            LogLineKind::kExchange);
  EXPECT_EQ(ClassifyLogLine("Посылка сообщения WM_VESTORA_MESSAGE: 125.8 Ом"),
            LogLineKind::kInternal);
  EXPECT_EQ(ClassifyLogLine("ПЛН5 найден"), LogLineKind::kStep);
  EXPECT_EQ(ClassifyLogLine("Прибор не отвечает"), LogLineKind::kStep);
}

// An outcome as the console reports it.
RunOutcome Outcome(bool completed, bool stored, std::string serial, std::string verdict,
                   std::string lastError, std::string finalStatus, std::filesystem::path report) {
  RunOutcome o;
  o.completed = completed;
  o.stored = stored;
  o.serialText = std::move(serial);
  o.verdict = std::move(verdict);
  o.lastError = std::move(lastError);
  o.finalStatus = std::move(finalStatus);
  o.reportPath = std::move(report);
  return o;
}

TEST(RunReport, FinalLinesAndExitCodes) {
  struct Case {
    RunOutcome s;
    int code;
    std::vector<std::string> out, err;
  } cases[] = {
      {Outcome(true, true, "10-000001", "ГОДЕН", "", "", "/h/Report.htm"),
       0,
       {"serial: 10-000001", "verdict: ГОДЕН", "report: /h/Report.htm"},
       {}},
      {Outcome(true, true, "10-000001", "НЕ ГОДЕН", "", "", "/h/Report.htm"),
       3,
       {"serial: 10-000001", "verdict: НЕ ГОДЕН", "report: /h/Report.htm"},
       {}},
      {Outcome(true, false, "10-000001", "ГОДЕН",
               "Не удалось выполнить запись в базу данных Access!", "", "/h/Report.htm"),
       1,
       {"serial: 10-000001", "verdict: ГОДЕН", "report: /h/Report.htm"},
       {"error: Результат поверки не сохранён в файле результатов.",
        "error: Причина: Не удалось выполнить запись в базу данных Access!"}},
      {Outcome(false, false, "", "", "Ошибка выполнения CTransmitChanel::Connect!",
               "Операция завершена НЕ успешно!", ""),
       1,
       {},
       {"error: Поверка не завершена, ничего не сохранено.",
        "error: Причина: Ошибка обмена данными с прибором!"}},
      {Outcome(false, false, "", "", "", "Операция завершена НЕ успешно!", ""),
       1,
       {},
       {"error: Поверка не завершена, ничего не сохранено.",
        "error: Причина: Операция завершена НЕ успешно!"}},
  };
  for (const Case& c : cases) {
    const FinalLines f = RunFinalLines(c.s);
    EXPECT_EQ(f.out, c.out);
    EXPECT_EQ(f.err, c.err);
    EXPECT_EQ(RunExitCode(c.s), c.code);
  }
}

// The summary of a run comes from the station's outcome; the reason it names
// is the last problem the console saw, else the outcome's last message when
// that is no instruction to the operator.
TEST(RunReport, SummaryOfTheRunsOutcome) {
  RunOutcome stored;
  stored.completed = true;
  stored.stored = true;
  stored.serialText = "10-000001";
  stored.verdict = "НЕ ГОДЕН";
  stored.storedIndex = 4;
  stored.reportPath = "/h/Report.htm";
  stored.lastError = "Выполните подключение соединителей С1 к разъёмам Х7,Х8,Х9,Х12!";
  stored.finalStatus = "Операция успешно завершена!";
  RunOutcome refused;
  refused.serialText = "10-000001";
  refused.lastError = "Не найдено ни одного прибора, подключенного по интерфейсу USB!";
  refused.finalStatus = "Операция завершена НЕ успешно!";
  struct Case {
    const char* name;
    const RunOutcome& outcome;
    std::string consoleProblem;
    std::string lastError;
  } cases[] = {
      {"an instruction is no reason", stored, "", ""},
      {"the outcome's message", refused, "", refused.lastError},
      {"the console's problem first", refused, "...Отказ от поверки...", "...Отказ от поверки..."},
  };
  for (const Case& c : cases) {
    const RunOutcome s = SummaryOfRun(c.outcome, c.consoleProblem);
    EXPECT_EQ(s.completed, c.outcome.completed) << c.name;
    EXPECT_EQ(s.stored, c.outcome.stored) << c.name;
    EXPECT_EQ(s.serialText, c.outcome.serialText) << c.name;
    EXPECT_EQ(s.verdict, c.outcome.verdict) << c.name;
    EXPECT_EQ(s.storedIndex, c.outcome.storedIndex) << c.name;
    EXPECT_EQ(s.reportPath, c.outcome.reportPath) << c.name;
    EXPECT_EQ(s.finalStatus, c.outcome.finalStatus) << c.name;
    EXPECT_EQ(s.lastError, c.lastError) << c.name;
  }
  EXPECT_EQ(RunExitCode(SummaryOfRun(stored, "")), 3);
  EXPECT_EQ(RunFinalLines(SummaryOfRun(refused, "")).err.back(),
            "error: Причина: Не найдено ни одного прибора, подключенного по интерфейсу USB!");
}

// Several stations: one exit code for all, and one summary line each.
TEST(RunReport, StationsExitCodeAndSummaryLines) {
  const RunOutcome passed =
      Outcome(true, true, "10-000001", "ГОДЕН", "", "Операция успешно завершена!", {});
  const RunOutcome rejected = Outcome(true, true, "10-000002", "НЕ ГОДЕН", "", "", {});
  const RunOutcome notStored =
      Outcome(true, false, "10-000003", "ГОДЕН", "Не удалось выполнить запись", "", {});
  const RunOutcome stopped =
      Outcome(false, false, "10-000004", "", "Выполнение прервано пользователем!", "", {});
  struct Case {
    const char* name;
    std::vector<RunOutcome> runs;
    int code;
  } cases[] = {
      {"all passed", {passed, passed, passed}, 0},
      {"one rejected", {passed, rejected, passed}, 3},
      {"all rejected", {rejected, rejected}, 3},
      {"one stopped", {passed, stopped, rejected}, 1},
      {"a verdict not stored", {passed, notStored}, 1},
      {"none", {}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(StationsExitCode(c.runs), c.code) << c.name;

  EXPECT_EQ(StationSummaryLine("Станция 1", passed),
            "Станция 1: summary: 10-000001 ГОДЕН, сохранено");
  EXPECT_EQ(StationSummaryLine("Станция 2", rejected),
            "Станция 2: summary: 10-000002 НЕ ГОДЕН, сохранено");
  EXPECT_EQ(StationSummaryLine("Станция 3", notStored),
            "Станция 3: summary: 10-000003 ГОДЕН не сохранено: Не удалось выполнить запись");
  EXPECT_EQ(StationSummaryLine("Станция 4", stopped),
            "Станция 4: summary: 10-000004 не сохранено: Выполнение прервано пользователем!");
  EXPECT_EQ(StationSummaryLine("Станция 5", RunOutcome{}),
            "Станция 5: summary: прибор не определён не сохранено: поверка не была завершена");
}

TEST(RunReport, OnlyProblemsCountAsTheReasonARunEnded) {
  EXPECT_TRUE(
      IsRunProblemText("Не найдено ни одного прибора, подключенного по интерфейсу USB!", true));
  EXPECT_FALSE(
      IsRunProblemText("Выполните подключение соединителей С1 к разъёмам Х7,Х8,Х9,Х12!", true));
  EXPECT_FALSE(IsRunProblemText("Отключите соединители С1 и С2 от разъемов прибора!", true));
  EXPECT_TRUE(IsRunProblemText("Выполнение прервано пользователем!", false));
  EXPECT_TRUE(IsRunProblemText("...Отказ от поверки...", false));
  EXPECT_TRUE(IsRunProblemText("Ошибка выполнения ReadVersionInfo!", false));
  EXPECT_FALSE(IsRunProblemText("Чтение версии", false));
}

TEST(ConsolePrompt, AnswersInRussianOrLatin) {
  struct Case {
    const char* line;
    bool valid, yes;
  } cases[] = {{"д", true, true},    {"Да", true, true},  {" ДА \r", true, true},
               {"y", true, true},    {"Yes", true, true}, {"н", true, false},
               {"НЕТ", true, false}, {"n", true, false},  {"", false, false},
               {"дн", false, false}, {"ok", false, false}};
  for (const Case& c : cases) {
    bool yes = !c.yes;
    EXPECT_EQ(ConsolePrompt::ParseYesNo(c.line, &yes), c.valid) << c.line;
    if (c.valid) EXPECT_EQ(yes, c.yes) << c.line;
  }
}

}  // namespace
}  // namespace zr3
