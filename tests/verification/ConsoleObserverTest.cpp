#include "console/ConsoleObserver.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/Clock.h"
#include "app/Cp1251.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

TEST(ConsoleObserverTest, QuestionsAreAnsweredNoUnlessToldYesAndEveryBoxIsLogged) {
  struct Case {
    bool yes;
    unsigned style;
    int answer;
    const char* shown;
  } cases[] = {
      {false, mb::kQuestion, mb::kIdNo, "-> Нет"},
      {true, mb::kQuestion, mb::kIdYes, "-> Да"},
      {false, mb::kInformation, mb::kIdOk, "-> OK"},
      {true, mb::kError, mb::kIdOk, "-> OK"},
      {true, 0x5 | mb::kIconExclamation, mb::kIdCancel, "-> Отмена"},  // never retry unattended
  };
  // Every log-file line carries the date and time.
  VirtualClock clock(SystemTime::Make(2024, 3, 5, 10, 0, 0));
  ScopedClock scoped(clock);
  for (const auto& c : cases) {
    test::TempDir dir;
    std::ostringstream term;
    ConsoleObserver o(term, c.yes);
    ASSERT_TRUE(o.OpenLogFile(dir / "log.txt", nullptr));
    EXPECT_EQ(o.OnMessageBox("Начать поверку?\r\nПрибор №12-345678", "Подтверждение выполнения",
                             c.style),
              c.answer);
    const std::string expected = std::string(
                                     "Подтверждение выполнения: Начать поверку?\n"
                                     "Прибор №12-345678 ") +
                                 c.shown;
    EXPECT_EQ(term.str(), expected + "\n");
    // On disk: Windows-1251 with Windows line ends.
    std::string disk = "05.03.2024 10:00:00 " + expected;
    disk.replace(disk.find('\n'), 1, "\r\n05.03.2024 10:00:00 ");
    EXPECT_EQ(test::ReadFileBytes(dir / "log.txt"), cp1251::FromUtf8(disk + "\r\n"));
  }
}

TEST(ConsoleObserverTest, LogLinesGoToBothStatusTextsOnlyToTheTerminal) {
  VirtualClock clock(SystemTime::Make(2024, 3, 5, 23, 59, 58));
  ScopedClock scoped(clock);
  test::TempDir dir;
  // The file has content before it is opened, which shows that new lines are appended and earlier
  // runs are kept.
  test::WriteFileBytes(dir / "log.txt", "earlier\r\n");
  std::ostringstream term;
  ConsoleObserver o(term, false);
  ASSERT_TRUE(o.OpenLogFile(dir / "log.txt", nullptr));
  o.OnLog("Прибор: TX 01 03 00 00\r\n");
  o.OnStatus("Чтение версии...");
  o.OnStatus("Чтение версии...");  // unchanged texts are not repeated
  o.OnOperation("Чтение версии");
  o.OnProgress("Повтор 1");
  EXPECT_EQ(term.str(),
            "Прибор: TX 01 03 00 00\nstatus: Чтение версии...\noperation: Чтение версии\n"
            "progress: Повтор 1\n");
  EXPECT_EQ(test::ReadFileBytes(dir / "log.txt"),
            "earlier\r\n" + cp1251::FromUtf8("05.03.2024 23:59:58 Прибор: TX 01 03 00 00\r\n"));
  std::string error;
  // The folder does not exist, so the open fails and the reason comes back in the string.
  EXPECT_FALSE(o.OpenLogFile(dir / "missing" / "log.txt", &error));
  EXPECT_FALSE(error.empty());
}

TEST(ConsoleObserverTest, CountdownsAreThinnedOnTheClock) {
  VirtualClock clock;
  ScopedClock scoped(clock);
  std::ostringstream term;
  ConsoleObserver o(term, false);
  char text[64];
  for (int tenth = 600; tenth > 0; --tenth) {  // a 60 s wait counted down every 0.1 s
    std::snprintf(text, sizeof text, "Осталось %.1f сек.", tenth / 10.0);
    o.OnProgress(text);
    // Sleeping moves the virtual clock on, so the 600 texts span 60 s without the test waiting.
    Clock().SleepMs(100);
  }
  o.OnProgress("Повтор 2");
  const std::string s = term.str();
  size_t lines = 0;
  for (char c : s) lines += c == '\n';
  // The lines at 60.0, 55.0 and so on down to 5.0 make 12, and "Повтор 2" is the 13th.
  EXPECT_EQ(lines, 13u) << s;  // one per 5 s, then the next text at once
  EXPECT_EQ(s.rfind("progress: Осталось 60.0 сек.\n", 0), 0u);
  EXPECT_NE(s.find("progress: Повтор 2\n"), std::string::npos);
}

}  // namespace
}  // namespace zr3
