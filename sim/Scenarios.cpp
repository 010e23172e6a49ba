#include "sim/Scenarios.h"

namespace zr3::sim {

const std::vector<ScenarioInfo>& AllScenarios() {
  static const std::vector<ScenarioInfo> list = {
      {Scenario::kSound, "sound", "исправный прибор"},
      {Scenario::kDriftOnePoint, "drift-one-point",
       "канал t1 ТВ1 ушёл за допуск только в точке 1 (125.8 Ом)"},
      {Scenario::kDriftBothPoints, "drift-both-points",
       "канал t1 ТВ1 ушёл за допуск в обеих точках"},
      {Scenario::kFaultBit, "fault-bit", "в слове неисправностей установлен бит 2 (EEPROM)"},
      {Scenario::kFailPass1, "fail-pass1",
       "каналы t1, t2 ТВ1 вне допуска только в первом проходе (решение по среднему)"},
      {Scenario::kFailPass12, "fail-pass12",
       "каналы t1, t2 ТВ1 вне допуска в первом и втором проходах"},
      {Scenario::kFailPass13, "fail-pass13",
       "каналы t1, t2 ТВ1 вне допуска в первом и третьем проходах"},
      {Scenario::kArchiveMissing, "archive-missing",
       "часовые записи не закрываются: чтение архива даёт исключение 133"},
      {Scenario::kSilence, "silence", "прибор не отвечает на запросы"},
      {Scenario::kSilenceOnce, "silence-once", "первый запрос остаётся без ответа"},
      {Scenario::kBadCrc, "bad-crc", "все ответы с неверной контрольной суммой"},
      {Scenario::kBadCrcOnce, "bad-crc-once", "первый ответ с неверной контрольной суммой"},
      {Scenario::kShortAnswer, "short-answer", "все ответы на одно слово короче (CRC верна)"},
      {Scenario::kException, "exception", "на каждый запрос ответ с исключением 4"},
      {Scenario::kWrongReportId, "wrong-report-id", "отчёты ответа с чужим номером отчёта"},
      {Scenario::kSplitAnswer, "split-answer", "ответ разбит на отчёты по 16 байт"},
      {Scenario::kDelayedAnswer, "delayed-answer",
       "ответ с задержкой 1.5 с (в пределах тайм-аута)"},
      {Scenario::kLateAnswer, "late-answer", "ответ с задержкой 2.5 с (после тайм-аута)"},
      {Scenario::kDisappear, "disappear",
       "прибор пропадает с шины сразу после первой команды поверки"},
  };
  return list;
}

// Compares the whole name, so "drift" does not match "drift-one-point". A null out merely tests
// whether the name exists, and on failure *out is left untouched.
bool FindScenario(std::string_view name, Scenario* out) {
  for (const ScenarioInfo& s : AllScenarios()) {
    if (name == s.name) {
      if (out) *out = s.id;
      return true;
    }
  }
  return false;
}

const char* ScenarioName(Scenario id) {
  for (const ScenarioInfo& s : AllScenarios()) {
    if (s.id == id) return s.name;
  }
  // Reached when an id has no entry in the list, as happens if the enum grows and the table does
  // not. Callers therefore get a printable string, not null.
  return "?";
}

}  // namespace zr3::sim
