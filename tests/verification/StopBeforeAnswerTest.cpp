// "Стоп" while the calculator's answer to a register write is on its way: the
// wait is abandoned, the answer comes after it, and the clean-up that takes the
// calculator out of its verification mode must not take that answer for its own.
#include <gtest/gtest.h>

#include "RunRig.h"

namespace zr3::test {
namespace {

struct LateStop {
  const char* name;
  const char* scenario;
  const char* armStatus;  // the step; Stop once its first request is out
  int armOccurrence;
  // The late answer echoes other registers than the clean-up's request, so the
  // channel can tell it is not the clean-up's (else it cannot, and need not).
  bool told;
};

void PrintTo(const LateStop& c, std::ostream* os) { *os << c.name; }

class StopBeforeAnswer : public ::testing::TestWithParam<LateStop> {};

TEST_P(StopBeforeAnswer, CleanUpGetsItsOwnAnswerAndNoFormatBox) {
  const LateStop& c = GetParam();
  RigOptions o;
  o.calc.model = 2;
  o.calc.scenario = c.scenario;
  RunRig rig(o);
  rig.StopAt("log", "Прибор(", 1, "status", c.armStatus, c.armOccurrence);

  rig.Run();

  EXPECT_TRUE(rig.observer.Has("log", "Выполнение прервано пользователем!"));
  EXPECT_TRUE(rig.observer.Has("log", "Запись служебной команды (окончание поверки)"));
  EXPECT_EQ(rig.calc.VerificationMode(), 0);
  // The answer of the abandoned write was seen and not taken for another's.
  if (c.told) {
    EXPECT_TRUE(rig.observer.Has("log", "Отброшены данные, оставшиеся от прерванного обмена") ||
                rig.observer.Has("log", "Ответ не относится к запросу, ожидание продолжается"));
  }
  for (const std::string& box : rig.observer.Of("box")) {
    EXPECT_EQ(box.find("Неправильный формат ответа"), std::string::npos) << box;
    EXPECT_EQ(box.find("Неправильный код функции"), std::string::npos) << box;
    EXPECT_EQ(box.find("Принято неверное количество"), std::string::npos) << box;
  }
  EXPECT_FALSE(rig.calcOpenAtEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Verification, StopBeforeAnswer,
    ::testing::Values(
        // The archive request is a register write into the request area; the
        // clean-up writes the service command, elsewhere in the map.
        LateStop{"archive_request_answered_at_once", "sound", "Чтение часового архива", 2, true},
        LateStop{"archive_request_answered_late", "delayed-answer", "Чтение часового архива", 2,
                 true},
        // The same registers as the clean-up's: its answer is as good as the clean-up's own.
        LateStop{"verify_command_answered_late", "delayed-answer",
                 "Запись служебной команды (поверка 1)", 1, false}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zr3::test
