#include "stand/CPln5.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "app/Cp1251.h"
#include "app/StringFormat.h"
#include "links/CCommPortClass.h"

namespace zr3 {
namespace {

constexpr int kCommandTries = 3;

}  // namespace

const char* gStepText(int code) {
  switch (code) {
    case step::kBegin: return "Начало поверки";
    case step::k5mA: return "5 мА";
    case step::k20mA: return "20 мА";
    case step::k125_8Ohm: return "125.8 Ом";
    case step::k141_2Ohm: return "141.2 Ом";
    case step::kPulses16: return "16 импульсов";
    case step::kEnd: return "Окончание поверки";
    default: return "ERROR";
  }
}

// Written by PostStep in place of the call when no step hook is set.
std::string gStepLogLine(int code) {
  return std::string("Посылка сообщения WM_VESTORA_MESSAGE: ") + gStepText(code);
}

CPln5::CPln5() : CDevice(true) {
  m_TransmitChanel.m_LinkKind = link::kSerial;
  m_TransmitChanel.m_PeerName = "стенд";
  m_TransmitChanel.m_Protocol = framing::kRaw;
}

// Sets the parameters without opening the port; Search connects afterwards. m_StopBits 0 is the
// code for one stop bit, not for none.
void CPln5::SetupLink(int comPort) {
  CTransmitChanel& ch = m_TransmitChanel;
  ch.m_LinkKind = link::kSerial;
  ch.m_Protocol = framing::kRaw;
  ch.m_SerialPortNumber = comPort;
  ch.m_BaudRate = 2400;
  ch.m_ByteSize = 8;
  ch.m_Parity = 0;
  ch.m_StopBits = 0;
  ch.m_RawGapEnable = 1;
  ch.m_RawGap = 500;
  ch.m_AnswerTimeout = 2;
  ch.m_Attempts = 5;
}

// --- status reporting ---------------------------------------------------------

void CPln5::Report(const std::string& text, const std::string& operation) {
  Log(text);
  if (m_StatusFlag && m_OwnerWindow) {
    m_OwnerWindow->OnStatus(text + "...");
    m_OwnerWindow->OnOperation(operation);
  }
}

void CPln5::ShowError(const std::string& text) {
  Log(text);
  Message(text, kCaptionError, mb::kError);
}

void CPln5::Progress(const std::string& text) {
  if (m_StatusFlag && m_OwnerWindow) m_OwnerWindow->OnProgress(text);
}

void CPln5::PostStep(int code) {
  if (m_StepHook)
    m_StepHook(code);
  else
    Log(gStepLogLine(code));
}

// Returns false in every case, so a caller can log the builder's reason and leave in one
// statement.
bool CPln5::Refused() {
  Log(m_Builder.RefusalText());
  return false;
}

bool CPln5::AnsweredOnThisPort() {
  if (m_TransmitChanel.m_LinkKind != link::kSerial) return false;
  const CCommPortClass& port = m_TransmitChanel.SerialPort();
  return m_AnsweredOpening != 0 && port.IsOpen() && port.Openings() == m_AnsweredOpening;
}

void CPln5::NoteAnswer() {
  if (m_TransmitChanel.m_LinkKind != link::kSerial) return;
  const CCommPortClass& port = m_TransmitChanel.SerialPort();
  if (port.IsOpen()) m_AnsweredOpening = port.Openings();
}

// --- operations ----------------------------------------------------------------

bool CPln5::Search() {
  const char* op = "Соединение с ПЛН5";
  Report("Попытка соединения с ПЛН5", op);
  // Closes a connection that may still be open, so that Connect starts afresh with the current
  // link settings.
  m_TransmitChanel.Disconnect();
  if (!m_TransmitChanel.Connect()) return false;
  // An open port does not prove that a stand is attached, but an acknowledged command does. 51.0
  // is neither of the two values that post a step, so the probe announces nothing to the
  // verification run.
  if (!SetR(51.0)) return false;
  Report("ПЛН5 найден", op);
  return true;
}

bool CPln5::SetR(double ohm) {
  if (ohm == 125.8) PostStep(step::k125_8Ohm);
  if (ohm == 141.2) PostStep(step::k141_2Ohm);
  if (gPln5ResistanceIndex(ohm) < 0) {
    ShowError(gFormat("Выбрано недопустимое значение сопротивления при установке меры R (%.3f Ом)!",
                      ohm));
    return false;
  }
  Report(gFormat("Установка меры R в значение %.3f Ом!", ohm), "Установка парам. меры R");
  if (!m_Builder.BuildSetR(m_Buffers, ohm)) return Refused();
  return ExecuteCommand();
}

bool CPln5::SetI(double mA) {
  if (mA == 5.0) PostStep(step::k5mA);
  if (mA == 20.0) PostStep(step::k20mA);
  if (gPln5CurrentIndex(mA) < 0) {
    ShowError(gFormat("Выбрано недопустимое значение тока при установке меры I (%.3f мА)!", mA));
    return false;
  }
  // Each output takes its own command. If output 2 fails, outputs 0 and 1 already carry the new
  // current.
  for (int k = 0; k < kPln5CurrentOutputs; ++k) {
    Report(gFormat("Установка меры I%d в значение %.3f мА!", k, mA), "Установка парам. меры I");
    if (!m_Builder.BuildSetI(m_Buffers, k, mA)) return Refused();
    if (!ExecuteCommand()) return false;
  }
  return true;
}

bool CPln5::SetN(int n, int count, double durationMs, double periodMs) {
  m_LastPulseCount = static_cast<uint16_t>(count);
  if (n >= kPln5PulseOutputs) {
    ShowError(gFormat("Выбрано недопустимое значение номера меры N (%d)!", n));
    return false;
  }
  // Every value is checked before the first byte goes out, so a refused
  // train never leaves the stand half reprogrammed.
  if (!m_Builder.CheckPulseCount(n, count) ||
      !m_Builder.CheckTiming(n, durationMs, periodMs, nullptr))
    return Refused();
  const char* op = "Установка парам. меры N";
  Report("Выбор меры N!", op);
  if (!m_Builder.BuildSelectN(m_Buffers)) return Refused();
  if (!ExecuteCommand()) return false;
  for (int high = 0; high < 2; ++high) {
    Report(gFormat("Установка %d импульсов для меры N%d", count, n) +
               (high ? " (старший байт)!" : " (младший байт)!"),
           op);
    if (!m_Builder.BuildPulseCount(m_Buffers, n, count, high != 0)) return Refused();
    if (!ExecuteCommand()) return false;
  }
  for (int high = 0; high < 2; ++high) {
    Report(gFormat("Установка периода %.1f мс и длительности %.1f мс для меры N%d", periodMs,
                   durationMs, n) +
               (high ? " (старший байт)!" : " (младший байт)!"),
           op);
    if (!m_Builder.BuildTiming(m_Buffers, n, durationMs, periodMs, high != 0)) return Refused();
    if (!ExecuteCommand()) return false;
  }
  return true;
}

// Starts what SetN programmed earlier. The posted step is fixed and does not depend on the count.
bool CPln5::StartPulses() {
  PostStep(step::kPulses16);
  Report("Пуск импульсов!", "Пуск импульсов");
  if (!m_Builder.BuildStartPulses(m_Buffers)) return Refused();
  return ExecuteCommand();
}

bool CPln5::ExecuteCommand() {
  // These tries cover answers without "Ok". Silence ends the command at once, because SendQueryTo
  // has already repeated it; with five attempts of 2 s that takes about 10 s.
  for (int attempt = 1; attempt <= kCommandTries; ++attempt) {
    if (SendQueryTo(m_TransmitChanel.m_Attempts, m_TransmitChanel.m_AnswerTimeout) <= 0)
      return false;
    // The stand echoes the command before its "Ok"; a line without echo is
    // read from the start.
    const uint8_t* a = m_Buffers.answer;
    const size_t len = m_Buffers.answerLength;
    const size_t req = m_Buffers.requestLength;
    size_t at = 0;
    // A SetR request is five bytes long ('W', 'd', index, CR, LF), so behind a full echo "Ok" is
    // expected at offset 5 and the answer needs at least seven bytes.
    if (req > 0 && len >= req && std::equal(a, a + req, m_Buffers.request)) at = req;
    if (len >= at + 2 && a[at] == 'O' && a[at + 1] == 'k') return true;
    m_Builder.SetRefusalText("Команда не выполнена!");
    const char* text = "Команда управления ПЛН5 не выполнена!";
    // Earlier failures are just logged, so the operator sees one message per command and not
    // three.
    if (attempt < kCommandTries) {
      Log(text);
    } else {
      ShowError(text);
    }
  }
  return false;
}

int CPln5::SendQueryTo(int retries, int timeoutSec) {
  int silent = 0;
  int badSum = 0;
  for (int k = 0; k < retries; ++k) {
    if (m_Buffers.requestLength != 0 &&
        !m_TransmitChanel.WriteData(m_Buffers.request, m_Buffers.requestLength))
      return -1;
    const uint32_t timeoutMs = timeoutSec > 0 ? static_cast<uint32_t>(timeoutSec) * 1000u : 0u;
    const int r = m_TransmitChanel.ReadData(m_Buffers.answer, sizeof m_Buffers.answer,
                                            &m_Buffers.answerLength, timeoutMs);
    switch (r) {
      case rd::kFrame: NoteAnswer(); return 1;
      case rd::kTimeout:
        if (k < retries - 1) {
          const std::string text = gFormat("Повтор %d", k + 1);
          Progress(text);
          Log(text);
        }
        ++silent;
        break;
      case rd::kBad:
        Log("Не совпала контрольная сумма!");
        ++badSum;
        break;
      case rd::kAborted: Log("Выполнение прервано пользователем!"); return -1;
      case rd::kFailure: Log("Ошибка выполнения при вызове m_TransmitChanel::ReadData!"); return -1;
      default:
        ShowError(gFormat("Ошибка выполнения CHeatMeter::SendQueryTo (код %d)!", r));
        return -1;
    }
  }
  if (silent == retries && m_Buffers.requestLength != 0 && AnsweredOnThisPort()) {
    // It was there a moment ago: the operator is told which line went quiet.
    const std::string text = gFormat(
        "Стенд ПЛН5 перестал отвечать (%s): нет ответа на команду после %d попыток. Проверьте "
        "питание стенда и кабель.",
        m_TransmitChanel.SerialPort().Path().c_str(), retries);
    Log(text);
    if (m_MessageFlag) Message(text, kCaptionError, mb::kExclamation);
    return 0;
  }
  if (m_MessageFlag) {
    std::string text;
    if (silent == retries && m_Buffers.requestLength != 0) {
      text =
          "Стенд ПЛН5 не найден. Убедитесь в том, что он правильно подключен к компьютеру и в "
          "настройках программы выбран соответствующий СОМ-порт!";
    } else if (badSum == retries) {
      text = gFormat(
          "Несовпадение контрольной суммы ответа недопустимое число раз. Выполнено %d "
          "попыток!",
          retries);
    } else {
      text =
          gFormat("Ошибка выполнения при попытке обращения к ПЛН5. Выполнено %d попыток!", retries);
    }
    Message(text, kCaptionError, mb::kExclamation);
  }
  return 0;
}

}  // namespace zr3
