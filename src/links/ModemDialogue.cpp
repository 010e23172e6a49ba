#include "links/ModemDialogue.h"

#include <string_view>

#include "app/Clock.h"
#include "app/StringFormat.h"
#include "links/CCommPortClass.h"
#include "links/LinkMessages.h"

namespace zr3 {
namespace {

constexpr uint32_t kFindAnswerMs = 1000;
// Counted per send. SendAndWait sends up to twice, so a command that gets no answer takes about 3
// s.
constexpr uint32_t kCommandAnswerMs = 1500;
constexpr uint32_t kUserCommandAnswerMs = 2500;
constexpr uint32_t kGuardMs = 1000;  // silence around "+++"

// An empty `what` has to count as no match: find would report it at position 0, and a step without
// an alternative answer would then accept whatever the modem said.
bool Contains(std::string_view text, std::string_view what) {
  return !what.empty() && text.find(what) != std::string_view::npos;
}

}  // namespace

std::string WithoutLineEnds(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

ModemDialogue::ModemDialogue(LinkSettings& settings, ILinkOwner& owner, CCommPortClass& port)
    : settings_(settings), owner_(owner), port_(port) {}

const std::vector<int>& ModemDialogue::SpeedList() {
  static const std::vector<int> kSpeeds = {9600,  115200, 19200, 2400,  1200,
                                           38400, 4800,   14400, 56000, 57600};
  return kSpeeds;
}

int ModemDialogue::ReadAnswer(const std::string& command, const std::string& expected,
                              const std::string& alternative, uint32_t timeoutMs,
                              std::string* answer) {
  uint8_t buf[kMaxFrame];
  uint16_t len = 0;
  const uint64_t start = Clock().TickMs();
  for (;;) {
    if (owner_.IsAbortRequested()) return modem::kAborted;
    const uint64_t elapsed = Clock().TickMs() - start;
    if (elapsed > timeoutMs) return modem::kNoAnswer;
    // A line full of noise without an answer in it: start collecting afresh.
    if (len >= sizeof buf) len = 0;
    const uint16_t room = static_cast<uint16_t>(sizeof buf - len);
    const uint32_t left = static_cast<uint32_t>(timeoutMs - elapsed) + 1;
    // A read that times out or fails (the port has said why) just goes round.
    if (port_.ReadData(buf + len, room, &len, left) != 0) continue;
    const std::string_view all(reinterpret_cast<const char*>(buf), len);
    std::string_view tail = all;
    const size_t echo = all.find(command);
    if (!command.empty() && echo != std::string_view::npos)
      tail = all.substr(echo + command.size());
    const bool verbose =
        tail.size() > 2 && tail.substr(0, 2) == "\r\n" && tail.substr(tail.size() - 2) == "\r\n";
    const bool numeric = tail.size() > 1 && tail.back() == '\r';
    if (!verbose && !numeric) continue;
    if (answer) answer->assign(tail);
    if (Contains(tail, expected) || Contains(tail, alternative)) return modem::kAnswered;
    if (Contains(tail, "\r\nERROR\r\n") || Contains(tail, "4\r")) return modem::kModemError;
    return modem::kOtherAnswer;
  }
}

int ModemDialogue::SendCommand(const std::string& text, uint32_t pauseMs) {
  owner_.Log(gFormat("Посылка команды: \"%s\"", WithoutLineEnds(text).c_str()));
  int r = port_.Purge(serial::kPurgeTxClear | serial::kPurgeRxClear);
  if (r != 0) {
    ReportFailure(owner_, LinkError::kModem,
                  gFormat("Ошибка при очистке буферов СОМ порта (код %d)\r\n", r));
    return r;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  if (pauseMs > 0) {
    for (size_t i = 0; i < text.size() && r == 0; ++i) {
      r = port_.WriteData(bytes + i, 1);
      if (r == 0) Clock().SleepMs(pauseMs);
    }
  } else {
    r = port_.WriteData(bytes, static_cast<uint16_t>(text.size()));
  }
  if (r != 0) {
    ReportFailure(owner_, LinkError::kModem,
                  gFormat("Ошибка при передаче команды (код %d)\r\n", r));
    return r;
  }
  return 0;
}

int ModemDialogue::WaitAnswer(const std::string& command, const std::string& expected,
                              const std::string& alternative, uint32_t timeoutMs,
                              std::string* answer, int* dialResult) {
  std::string text;
  const int r = ReadAnswer(command, expected, alternative, timeoutMs, &text);
  if (answer) *answer = text;
  const std::string shown = WithoutLineEnds(text);
  switch (r) {
    case modem::kAnswered:
      owner_.Log(shown.empty() ? std::string("Ответ получен")
                               : gFormat("Ответ получен: \"%s\"", shown.c_str()));
      break;
    case modem::kNoAnswer: owner_.Log("Ответ не получен"); break;
    case modem::kAborted: owner_.Log("Процесс ожидания прерван пользователем"); break;
    case modem::kOtherAnswer: {
      owner_.Log(gFormat("Ответ получен: \"%s\"", shown.c_str()));
      int code = modem::kDialOther;
      const char* why = "При выполнении возникла ошибка";
      if (Contains(text, "BUSY")) {
        code = modem::kDialBusy;
        why = "Линия занята!";
      } else if (Contains(text, "NO DIALTONE")) {
        code = modem::kDialNoDialTone;
        why = "Нет гудка в линии!";
      } else if (Contains(text, "NO CARRIER")) {
        code = modem::kDialNoCarrier;
        why = "Нет несущей!";
      }
      if (dialResult) *dialResult = code;
      ReportFailure(owner_, LinkError::kModem, why);
      break;
    }
    case modem::kModemError:
      owner_.Log(gFormat("Модем выдал сообщение об ошибке: \"%s\"", shown.c_str()));
      ReportFailure(owner_, LinkError::kModem,
                    gFormat("При выполнении команды \"%s\" возникла ошибка! Модем выдал "
                            "сообщение \"%s\".\r\nОперация будет прекращена!",
                            WithoutLineEnds(command).c_str(), shown.c_str()));
      break;
  }
  return r;
}

// Only silence is worth a second send. A port error, an abort or an unwanted answer returns at
// once, so a busy line is not dialled again from here.
int ModemDialogue::SendAndWait(const std::string& logText, uint32_t timeoutMs,
                               const std::string& command, const std::string& expected,
                               const std::string& alternative, uint32_t pauseMs, int* dialResult) {
  if (!logText.empty()) owner_.Log(logText);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int e = SendCommand(command, pauseMs);
    if (e != 0) return e;
    const int r = WaitAnswer(command, expected, alternative, timeoutMs, nullptr, dialResult);
    if (r == modem::kNoAnswer) continue;
    return r;
  }
  return modem::kNoAnswer;
}

int ModemDialogue::FindModem() {
  std::vector<int> speeds{settings_.m_BaudRate};
  for (int s : SpeedList())
    if (s != speeds.back()) speeds.push_back(s);
  for (size_t i = 0; i < speeds.size(); ++i) {
    if (i > 0) {
      const int e = port_.SetLine(speeds[i], 8, 0, 0);
      if (e != 0) {
        ReportFailure(owner_, LinkError::kModem,
                      gFormat("Ошибка при установке параметров СОМ порта (код %d)", e));
        return e;
      }
    }
    owner_.Log(gFormat("Поиск модема на скорости %d бит/сек.", speeds[i]));
    for (int attempt = 0; attempt < 2; ++attempt) {
      const int e = SendCommand("AT\r", 0);
      if (e != 0) return e;
      const int r =
          WaitAnswer("AT\r", modem::kOk, modem::kOkNumeric, kFindAnswerMs, nullptr, nullptr);
      if (r == modem::kAnswered) return 0;
      if (r != modem::kNoAnswer) return r;
    }
  }
  ReportFailure(owner_, LinkError::kModem,
                "Модем не отвечает! Проверьте правильность подключения модема и номер "
                "указанного СОМ-порта!");
  return 1;
}

int ModemDialogue::RunSteps(const std::vector<ModemStep>& steps) {
  int result = 0;
  for (const ModemStep& step : steps) {
    switch (step.kind) {
      case ModemStep::kFindModem: result = FindModem(); break;
      case ModemStep::kSetSpeed:
        owner_.Log(gFormat("Установка скорости СОМ-порта %d бит/сек.", step.speed));
        result = port_.SetLine(step.speed, 8, 0, 0);
        break;
      case ModemStep::kCommand: {
        const std::string shown = WithoutLineEnds(step.command);
        result = modem::kNoAnswer;
        for (int t = 0; t < step.tries && result == modem::kNoAnswer; ++t) {
          owner_.Log(gFormat("Команда %s", shown.c_str()));
          result = SendAndWait("", step.timeoutMs, step.command, step.expected, step.alternative, 0,
                               nullptr);
        }
        if (result == modem::kNoAnswer)
          ReportFailure(owner_, LinkError::kModem,
                        gFormat("От модема не был получен ответ на команду \"%s\".\r\n"
                                "Операция будет прекращена!",
                                shown.c_str()));
        break;
      }
      default: result = 4; break;
    }
    if (result != 0) break;
  }
  owner_.Log(result == 0 ? "Операция завершена успешно!" : "Операция завершена НЕ успешно!");
  return result;
}

int ModemDialogue::Initialise() {
  using modem::kOk;
  using modem::kOkNumeric;
  switch (settings_.m_ModemType) {
    case modem::kGsm: {
      owner_.Log("Инициализация модема (GSM модем)");
      std::vector<ModemStep> steps(4);
      steps[0].kind = ModemStep::kFindModem;
      steps[1] = {ModemStep::kCommand, "ATZ\r", kOk, kOkNumeric, kCommandAnswerMs, 3, 0};
      steps[2] = {ModemStep::kCommand, "ATE0\r", kOk, kOkNumeric, kCommandAnswerMs, 2, 0};
      steps[3] = {ModemStep::kCommand, "ATV1\r", kOk, "", kCommandAnswerMs, 2, 0};
      return RunSteps(steps);
    }
    case modem::kWired: owner_.Log("Инициализация модема (проводной модем)"); return RunSteps({});
    case modem::kUserDefined: {
      const std::string command = WithoutLineEnds(settings_.m_ModemInitCommand);
      owner_.Log(gFormat("Инициализация модема командой %s (пользовательский тип модема)",
                         command.c_str()));
      int r = FindModem();
      if (r == 0)
        r = SendAndWait("", kUserCommandAnswerMs, command + "\r", kOk, kOkNumeric, 0, nullptr);
      if (r == 0) r = SendAndWait("", kCommandAnswerMs, "AT\r", kOk, kOkNumeric, 0, nullptr);
      if (r == 0) r = SendAndWait("", kCommandAnswerMs, "ATE0\r", kOk, "", 0, nullptr);
      if (r == 0) r = SendAndWait("", kCommandAnswerMs, "ATV1\r", kOk, "", 0, nullptr);
      if (r != 0) {
        ReportFailure(owner_, LinkError::kModem, "Операция завершена не успешно!");
        return r;
      }
      owner_.Log("Операция успешно завершена!");
      return 0;
    }
    default:
      ReportFailure(owner_, LinkError::kModem,
                    "Ошибка выполнения при инициализации модема (неизвестный тип модема)");
      return 4;
  }
}

int ModemDialogue::Dial(int* dialResult) {
  owner_.Log(gFormat("Набор номера: %s", settings_.m_PhoneNumber.c_str()));
  const std::string command =
      std::string(settings_.m_ToneDialling ? "ATDT" : "ATDP") + settings_.m_PhoneNumber + "\r";
  const uint32_t wait =
      static_cast<uint32_t>(settings_.m_ConnectWait > 0 ? settings_.m_ConnectWait : 0) * 1000u;
  const int r = SendAndWait("", wait, command, "CONNECT", "", 0, dialResult);
  if (r != 0) {
    ReportFailure(owner_, LinkError::kModem, "Операция завершена не успешно!");
    return r;
  }
  return 0;
}

// The modem takes +++ as an escape only with silence around it; otherwise it would pass to the far
// side as data. It goes without a CR because it is not a command line. If a second send is needed,
// the 1500 ms wait before it already covers the guard time. The result is dropped, so HangUp
// follows either way.
void ModemDialogue::ToCommandMode() {
  Clock().SleepMs(kGuardMs);
  SendAndWait("Перевод модема в командный режим\r\n", kCommandAnswerMs, "+++", modem::kOk,
              modem::kOkNumeric, 0, nullptr);
  Clock().SleepMs(kGuardMs);
}

void ModemDialogue::HangUp() {
  SendAndWait("Команда повесить трубку\r\n", kCommandAnswerMs, "ATH\r", modem::kOk,
              modem::kOkNumeric, 0, nullptr);
}

}  // namespace zr3
