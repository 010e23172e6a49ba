#include "links/ProtocolEngine.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/StringFormat.h"
#include "app/UserInterface.h"
#include "links/Checksums.h"
#include "links/Framing.h"
#include "links/ProtocolCodes.h"

namespace zr3 {

namespace {

constexpr uint8_t kFnRead = fn::kRead;
constexpr uint8_t kFnReadInput = fn::kReadInput;
constexpr uint8_t kFnWrite = fn::kWrite;
constexpr uint8_t kFnFileRead = fn::kFileRead;
constexpr uint8_t kFnCombined = fn::kCombined;
// The calculator's protocol address (never changed).
constexpr uint8_t kDeviceAddress = 0;
// Register numbers are 16 bits wide. At two bytes per register the space covers map bytes 0 to
// 131,071.
constexpr uint32_t kRegisterSpace = 0x10000;

void PutBe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
uint16_t GetBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

// Code 0 gives an empty text; a code without a text of its own is shown by its number.
std::string CProtocolEngine::ExceptionText(int code) {
  switch (code) {
    case 0: return "";
    case 1: return "Недопустимая функция ModBus!";
    case 2: return "Недопустимый адрес в запросе!";
    case 3: return "Недопустимые значения в поле данных запроса!";
    case 4: return "Устройство не может выполнить операцию!";
    case 5:
      return "Устройство уведомило о том, что запрос обработан, но выполнение займет длительное "
             "время!";
    case 6: return "Запрос не может быть обработан сейчас, повторите запрос позднее!";
    case 7: return "Устройство не может выполнить операцию (2)!";
    case 8: return "Обнаружена ошибка четности при чтении памяти!";
    case 9: return "Устройство не готово!";
    case 10: return "При чтении запрошено больше регистров чем допустимо!";
    case 11: return "Сделана попытка записи большего количества регистров, чем допустимо!";
    case 12: return "Недопустимый начальный адрес!";
    case 13: return "Недопустимый конечный адрес!";
    case 14: return "Адрес доступен только для чтения!";
    case 15: return "Доступ запрещен!";
    case 16: return "ошибка при обработке запроса!";
    case 128: return "Список внешних устройств не сконфигурирован!";
    case 129: return "Операция не выполнена из-за истечения тайм-аута!";
    case 130: return "Ошибка выполнения!";
    case 131: return "Настройки физических каналов ИМ не являются актуальными!";
    case 132: return "Указанная дата вне диапазона архива прибора!";
    case 133: return "Нет данных за указанную дату!";
    case 134: return "Ошибка чтения из флэши!";
    case 135: return "Ошибка записи во флэш память!";
    case 136: return "Дать следующий фрагмент данных!";
    case 137: return "Повторить переданный фрагмент данных!";
    case 138: return "Остановить процесс передачи!";
    default: return gFormat("Устройство вернуло необрабатываемый код ошибки (код %d)!", code);
  }
}

void CProtocolEngine::Log(const std::string& text) {
  if (m_Owner) m_Owner->Log(text);
}

void CProtocolEngine::Report(LinkError code, const std::string& text) {
  if (!m_Owner) return;
  m_Owner->Log(text);
  m_Owner->OnLinkFailure({code, text});
}

// Widens a byte range to whole registers, two map bytes each. Start 5 with n 4 gives odd 1, first
// register 2 and count 3: registers 2 to 4 hold bytes 4 to 9, which include the wanted 5 to 8.
CProtocolEngine::Range CProtocolEngine::RegisterRange(uint32_t start, uint32_t n) {
  Range r;
  r.odd = start & 1u;
  r.firstRegister = (start - r.odd) / 2;
  r.count = (n + r.odd + 1) / 2;
  return r;
}

bool CProtocolEngine::RangeFits(const Range& r) {
  // Register numbers travel as 16-bit words; a range past the register space
  // would wrap onto other registers.
  if (r.firstRegister + r.count <= kRegisterSpace) return true;
  Log("Недопустимый диапазон регистров в запросе!");
  return false;
}

// `length` is the frame without its CRC. Setting m_RequestLength comes last, after the builders
// have held it at 0, the value CombinedRequest uses to listen without sending.
void CProtocolEngine::FinishFrame(uint16_t length) {
  PutCrcLowFirst(m_Request + length, Crc16Modbus(m_Request, length));
  m_RequestLength = static_cast<uint16_t>(length + 2);
}

void CProtocolEngine::BuildRead(uint32_t firstRegister, uint32_t count) {
  m_RequestLength = 0;
  m_Request[0] = kDeviceAddress;
  m_Request[1] = kFnRead;
  PutBe16(m_Request + 2, firstRegister);
  PutBe16(m_Request + 4, count);
  FinishFrame(6);
}

// Data bytes of the map go out as big-endian words; an odd byte count is
// padded with a zero byte.
static uint32_t PutWords(uint8_t* out, const uint8_t* src, uint32_t bytes) {
  // Rounds up to an even count, 3 to 4. The source bytes 11 22 33 then go out as 22 11 00 33, the
  // padding being the high half of the last word.
  const uint32_t rounded = (bytes + 1) & ~1u;
  for (uint32_t i = 0; i < rounded; i += 2) {
    const uint8_t lo = src[i];
    const uint8_t hi = i + 1 < bytes ? src[i + 1] : 0;
    out[i] = hi;
    out[i + 1] = lo;
  }
  return rounded;
}

void CProtocolEngine::BuildWrite(uint32_t firstRegister, uint32_t count, const uint8_t* src,
                                 uint32_t bytes) {
  m_RequestLength = 0;
  m_Request[0] = kDeviceAddress;
  m_Request[1] = kFnWrite;
  PutBe16(m_Request + 2, firstRegister);
  PutBe16(m_Request + 4, count);
  // The count has one byte in the frame, so a portion must not exceed 255 bytes.
  m_Request[6] = static_cast<uint8_t>(bytes);
  const uint32_t rounded = PutWords(m_Request + 7, src, bytes);
  FinishFrame(static_cast<uint16_t>(7 + rounded));
}

// The header takes 14 bytes, with the request number at 12. With `bytes` 0 the source is not
// touched and may be null.
void CProtocolEngine::BuildCombined(uint32_t readFirst, uint32_t readCount, uint32_t writeFirst,
                                    uint32_t writeCount, const uint8_t* src, uint32_t bytes) {
  m_RequestLength = 0;
  m_Request[0] = kDeviceAddress;
  m_Request[1] = kFnCombined;
  PutBe16(m_Request + 2, readFirst);
  PutBe16(m_Request + 4, readCount);
  PutBe16(m_Request + 6, writeFirst);
  PutBe16(m_Request + 8, writeCount);
  PutBe16(m_Request + 10, bytes);
  // AnalyzeAnswer compares against this copy in the frame, because the counter has already moved
  // on by the time the answer comes.
  PutBe16(m_Request + 12, m_RequestNumber);
  ++m_RequestNumber;  // every build carries a new number
  const uint32_t rounded = bytes ? PutWords(m_Request + 14, src, bytes) : 0;
  FinishFrame(static_cast<uint16_t>(14 + rounded));
}

// `attempts` is handed to the owner for each send, so it multiplies with the resends made here for
// a wrong length. No answer, a failed send or a reported error gives false.
bool CProtocolEngine::Exchange(int attempts, int timeoutSec) {
  if (!m_Owner) return false;
  for (int send = 1; send <= kWrongLengthSends; ++send) {
    if (m_Owner->SendQueryTo(attempts, timeoutSec) <= 0) return false;
    const int a = AnalyzeAnswer();
    if (a == kAnswerError) return false;
    if (a != kAnswerWrongLength) return true;
    // Wrong length: send the same request again; after the last send the
    // data is taken as received.
  }
  return true;
}

// Picks out of whole registers only the bytes the caller asked for. For start 5 and n 4, register
// 2 gives byte 5 to dest[0] and its byte 4 is dropped; register 4 gives byte 8 to dest[3] and byte
// 9 is dropped.
void CProtocolEngine::CopyAnswer(size_t answerOffset, uint32_t firstRegister, uint32_t count,
                                 uint32_t start, uint32_t n, uint8_t* dest) const {
  for (uint32_t j = 0; j < count; ++j) {
    const size_t w = answerOffset + 2 * static_cast<size_t>(j);
    // The count comes from the request and not from the received length, so the index has to be
    // held within the frame size.
    if (w + 1 >= kMaxFrame) break;
    const uint32_t mapLo = 2 * (firstRegister + j);
    const uint8_t lo = m_Answer[w + 1];
    const uint8_t hi = m_Answer[w];
    if (mapLo >= start && mapLo < start + n) dest[mapLo - start] = lo;
    if (mapLo + 1 >= start && mapLo + 1 < start + n) dest[mapLo + 1 - start] = hi;
  }
}

// dest gets exactly the bytes from start to start + n - 1, with dest[0] for start. When a later
// portion fails, those already read stay in dest.
bool CProtocolEngine::ReadRegisters(uint32_t start, uint32_t n, uint8_t* dest, int attempts,
                                    int timeoutSec) {
  const Range r = RegisterRange(start, n);
  if (!RangeFits(r)) return false;
  uint32_t done = 0;
  do {
    const uint32_t portion = std::min(r.count - done, kReadPortion);
    BuildRead(r.firstRegister + done, portion);
    if (!Exchange(attempts, timeoutSec)) return false;
    // The data follows three bytes: address, function and byte count.
    CopyAnswer(3, r.firstRegister + done, portion, start, n, dest);
    done += portion;
  } while (done < r.count);
  return true;
}

bool CProtocolEngine::WriteRegisters(const uint8_t* image, uint32_t start, uint32_t n, int attempts,
                                     int timeoutSec) {
  const Range r = RegisterRange(start, n);
  if (!RangeFits(r)) return false;
  // Words are taken from the register-aligned start, so an odd start keeps
  // the first register's other byte as the image holds it.
  const uint32_t aligned = start - r.odd;
  uint32_t remaining = n + r.odd;
  uint32_t done = 0;
  do {
    const uint32_t portion = std::min(r.count - done, kWritePortion);
    const uint32_t bytes = std::min(2 * portion, remaining);
    BuildWrite(r.firstRegister + done, portion, image + aligned + 2 * done, bytes);
    if (!Exchange(attempts, timeoutSec)) return false;
    remaining -= bytes;
    done += portion;
  } while (done < r.count);
  return true;
}

bool CProtocolEngine::CombinedRequest(const uint8_t* writeImage, uint32_t wStart, uint32_t wN,
                                      uint32_t rStart, uint32_t rN, uint8_t* rDest, int attempts,
                                      int timeoutSec) {
  if (!m_Owner) return false;
  const Range w = RegisterRange(wStart, wN);
  const Range r = RegisterRange(rStart, rN);
  if (!RangeFits(w) || !RangeFits(r)) return false;
  const uint32_t wAligned = wStart - w.odd;
  uint32_t wRemaining = wN ? wN + w.odd : 0;
  uint32_t wdone = 0, rdone = 0;
  do {
    const uint32_t wportion = std::min(w.count - wdone, kCombinedWritePortion);
    const uint32_t wbytes = std::min(2 * wportion, wRemaining);
    const uint32_t rportion = std::min(r.count - rdone, kCombinedReadPortion);
    bool accepted = false;
    for (int attempt = 1; attempt <= attempts && !accepted; ++attempt) {
      BuildCombined(r.firstRegister + rdone, rportion, w.firstRegister + wdone, wportion,
                    writeImage ? writeImage + wAligned + 2 * wdone : nullptr,
                    writeImage ? wbytes : 0);
      const int sent = m_Owner->SendQueryTo(1, timeoutSec);
      if (sent < 0) return false;
      if (sent == 0) {
        Log(gFormat("Повтор %d", attempt));
        continue;
      }
      int a = AnalyzeAnswer();
      if (a == kAnswerError) return false;
      if (a == kAnswerAccepted) {
        accepted = true;
        break;
      }
      if (a == kAnswerWrongLength) continue;
      // An answer to an older request: listen once more without resending.
      Log("Получен ответ с номером, не совпадающим с номером запроса\r\n");
      const uint16_t keep = m_RequestLength;
      m_RequestLength = 0;
      const int again = m_Owner->SendQueryTo(1, std::max(timeoutSec, 10));
      m_RequestLength = keep;
      if (again < 0) return false;
      if (again == 0) continue;
      a = AnalyzeAnswer();
      if (a == kAnswerError) return false;
      if (a == kAnswerAccepted) accepted = true;
    }
    if (!accepted) {
      // Shown, not logged: the attempts are in the monitor already.
      m_Owner->OnLinkFailure(
          {LinkError::kNoAnswer,
           gFormat("Прибор не отвечает на запросы. Выполнено %d попыток!", attempts)});
      return false;
    }
    wdone += wportion;
    wRemaining -= wbytes;
    if (rdone < r.count) CopyAnswer(6, r.firstRegister + rdone, rportion, rStart, rN, rDest);
    rdone += rportion;
  } while (wdone < w.count || rdone < r.count);
  return true;
}

int CProtocolEngine::AnalyzeAnswer() {
  const uint8_t f = m_Answer[1];
  const uint8_t base = f & 0x7F;
  if (base == kFnCombined && std::memcmp(m_Answer + 4, m_Request + 12, 2) != 0) {
    return kAnswerNumberMismatch;
  }
  if (f & 0x80) {
    int code = m_Answer[2];
    if (base == kFnCombined && code == 0) code = m_Answer[3];
    Report(LinkError::kDeviceException, ExceptionText(code));
    return kAnswerError;
  }
  const uint8_t reqFn = m_Request[1];
  long expected = 0;
  switch (reqFn) {
    case kFnRead:
    case kFnReadInput: expected = 2L * GetBe16(m_Request + 4) + 5; break;
    case kFnWrite:
      if (std::memcmp(m_Answer + 2, m_Request + 2, 4) != 0) {
        Report(LinkError::kBadAnswer, "Неправильный формат ответа для функции 0x10!");
        return kAnswerError;
      }
      expected = 8;
      break;
    case kFnFileRead: {
      expected = 5;
      const int subs = m_RequestLength >= 5 ? (m_RequestLength - 5) / 7 : 0;
      for (int i = 0; i < subs; ++i) {
        const size_t at = 3 + 7 * static_cast<size_t>(i);
        if (at + 7 > kMaxFrame) break;
        expected += 2L * GetBe16(m_Request + at + 5) + 2;
      }
      break;
    }
    case kFnCombined: expected = 2L * GetBe16(m_Request + 4) + 8; break;
    default:
      Report(LinkError::kBadAnswer, "Необрабатываемый код функции при анализе ответа!");
      return kAnswerError;
  }
  if (f != reqFn) {
    Report(LinkError::kBadAnswer, "Неправильный код функции в ответе!");
    return kAnswerError;
  }
  const int protocol = m_Owner ? m_Owner->GetProtocol() : framing::kRtu;
  if (protocol == framing::kAscii) expected -= 1;
  if (protocol == framing::kTcpHeader) expected -= 2;
  if (m_AnswerLength == expected) return kAnswerAccepted;
  if (reqFn == kFnFileRead && (m_AnswerLength == 5 || m_AnswerLength == 6)) {
    Log(
        gFormat("Принято неверное количество байт данных (принято %d, ожидалось %d) "
                "(исключение для функции 0x14)!",
                static_cast<int>(m_AnswerLength), static_cast<int>(expected)));
    return kAnswerAccepted;
  }
  Report(LinkError::kBadAnswer,
         gFormat("Принято неверное количество байт данных (принято %d, ожидалось %d)!",
                 static_cast<int>(m_AnswerLength), static_cast<int>(expected)));
  return kAnswerWrongLength;
}

}  // namespace zr3
