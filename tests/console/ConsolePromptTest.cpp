// Questions of the core on a real terminal: a "Стоп" withdraws the one that
// waits for the operator, and a question withdrawn before it was shown is
// answered at once, whatever --yes says.
#include "console/ConsolePrompt.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "console/ConsoleObserver.h"

namespace zr3 {
namespace {

struct Terminal {
  Terminal() { ok = openpty(&master, &slave, nullptr, nullptr, nullptr) == 0; }
  ~Terminal() {
    if (ok) {
      ::close(master);
      ::close(slave);
    }
  }
  bool ok = false;
  int master = -1, slave = -1;
};

TEST(ConsolePrompt, AWithdrawnQuestionStopsWaitingOnTheTerminal) {
  struct Case {
    const char* name;
    unsigned style;
    int answer;
  } cases[] = {
      {"yes/no", mb::kQuestion, mb::kIdNo},
      {"ok/cancel", 0x1 | mb::kIconQuestion, mb::kIdCancel},
      {"message waiting for Enter", mb::kInformation, mb::kIdCancel},
  };
  for (const Case& c : cases) {
    Terminal t;
    ASSERT_TRUE(t.ok);
    std::ostringstream err;
    ConsolePrompt prompt(AnswerPolicy::kAsk, t.slave, err);
    ASSERT_TRUE(prompt.Interactive());
    prompt.SetWaitForEnter(true);
    CancellationSource stop;
    // Nothing is typed: only the withdrawal can end the wait.
    std::thread stopper([&] { stop.Cancel(); });
    const ConsolePrompt::Answer a =
        prompt.Ask("Начать выполнение поверки?", "Подтверждение выполнения", c.style, stop.Token());
    stopper.join();
    EXPECT_EQ(a.id, c.answer) << c.name;
    EXPECT_TRUE(a.asked) << c.name;
    EXPECT_NE(err.str().find("Начать выполнение поверки?"), std::string::npos) << c.name;
  }
}

TEST(ConsoleObserver, AQuestionWithdrawnBeforeItIsShownIsNotAsked) {
  Terminal t;
  ASSERT_TRUE(t.ok);
  std::ostringstream out, err;
  ConsoleObserver observer(out, true);
  ConsolePrompt prompt(AnswerPolicy::kAsk, t.slave, err);
  observer.SetErrorStream(&err);
  observer.SetPrompt(&prompt);
  CancellationSource stop;
  stop.Cancel();
  EXPECT_EQ(observer.Ask({"Начать выполнение поверки?", "Подтверждение выполнения", mb::kQuestion,
                          stop.Token()}),
            mb::kIdNo);
  EXPECT_EQ(err.str(), "Подтверждение выполнения: Начать выполнение поверки? -> Нет\n");
  // Not withdrawn: the terminal is asked and the typed answer counts.
  const std::string typed = "д\n";
  ASSERT_EQ(::write(t.master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  CancellationSource later;
  EXPECT_EQ(observer.Ask({"Начать выполнение поверки?", "Подтверждение выполнения", mb::kQuestion,
                          later.Token()}),
            mb::kIdYes);
  EXPECT_NE(err.str().find("Ответ (д/н): -> Да\n"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace zr3
