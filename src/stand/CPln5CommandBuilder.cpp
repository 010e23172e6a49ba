#include "stand/CPln5CommandBuilder.h"

#include <cstring>

namespace zr3 {
namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;

}  // namespace

void CPln5CommandBuilder::Reset(Pln5Buffers& b) {
  std::memset(b.answer, 0, sizeof b.answer);
  b.answerLength = 0;
  std::memset(b.request, 0, sizeof b.request);
  b.requestLength = 0;
}

// Appends CR and LF and counts them in the length. The request buffer must have room for the given
// bytes plus two.
void CPln5CommandBuilder::Put(Pln5Buffers& b, std::initializer_list<uint8_t> bytes) {
  uint16_t n = 0;
  for (uint8_t c : bytes) b.request[n++] = c;
  b.request[n++] = kCr;
  b.request[n++] = kLf;
  b.requestLength = n;
}

// The text stays after a later success, so it is meaningful only right after a false return.
bool CPln5CommandBuilder::Refuse(const char* text) {
  m_RefusalText = text;
  return false;
}

bool CPln5CommandBuilder::CheckOutputN(int n) {
  if (n < 0 || n >= kPln5PulseOutputs) return Refuse("Недопустимый номер меры N!");
  return true;
}

bool CPln5CommandBuilder::BuildSetR(Pln5Buffers& b, double ohm) {
  Reset(b);
  const int index = gPln5ResistanceIndex(ohm);
  if (index < 0) return Refuse("Недопустимое значение сопротивления!");
  Put(b, {'W', 'd', static_cast<uint8_t>(index)});
  return true;
}

bool CPln5CommandBuilder::BuildSetI(Pln5Buffers& b, int output, double mA) {
  Reset(b);
  const int index = gPln5CurrentIndex(mA);
  if (index < 0) return Refuse("Недопустимое значение тока!");
  if (output < 0 || output >= kPln5CurrentOutputs) return Refuse("Недопустимый номер меры тока!");
  // Outputs 0 to 3 select bytes 0x60 to 0x63, just below the 'd' (0x64) of BuildSetR. The table
  // index is sent, not the current itself.
  Put(b, {'W', static_cast<uint8_t>(0x60 + output), static_cast<uint8_t>(index)});
  return true;
}

bool CPln5CommandBuilder::BuildSelectN(Pln5Buffers& b) {
  Reset(b);
  Put(b, {'P', 1});
  return true;
}

// Touches no buffer, so SetN can call it before building anything.
bool CPln5CommandBuilder::CheckPulseCount(int n, int count) {
  if (!CheckOutputN(n)) return false;
  // The count travels as two bytes: anything outside them would be cut.
  if (count <= 0 || count > 0xFFFF) return Refuse("Недопустимое количество импульсов!");
  return true;
}

bool CPln5CommandBuilder::BuildPulseCount(Pln5Buffers& b, int n, int count, bool highByte) {
  Reset(b);
  if (!CheckPulseCount(n, count)) return false;
  // Output 0 uses 'j' for the low byte and 'k' for the high one, output 1 uses 'l' and 'm'.
  const uint8_t reg = highByte ? (n == 0 ? 'k' : 'm') : (n == 0 ? 'j' : 'l');
  const uint8_t value =
      highByte ? static_cast<uint8_t>(count >> 8) : static_cast<uint8_t>(count & 0xFF);
  Put(b, {'W', reg, value});
  return true;
}

bool CPln5CommandBuilder::CheckTiming(int n, double durationMs, double periodMs, uint16_t* code) {
  if (!CheckOutputN(n)) return false;
  const int d = gPln5DurationIndex(durationMs);
  if (d < 0) return Refuse("Недопустимая длительность импульсов!");
  const int p = gPln5PeriodIndex(periodMs);
  if (p < 0) return Refuse("Недопустимый период импульсов!");
  // d below p would make the pulse longer than half its period, for example 1638.4 ms (d = 0) in a
  // period of 1638.4 ms (p = 1).
  if (d < p) return Refuse("Недопустимое сочетание период/длительность импульсов!");
  // Callers that need just the check pass null.
  if (code) *code = gPln5TimingCode(p, d);
  return true;
}

bool CPln5CommandBuilder::BuildTiming(Pln5Buffers& b, int n, double durationMs, double periodMs,
                                      bool highByte) {
  Reset(b);
  uint16_t code = 0;
  if (!CheckTiming(n, durationMs, periodMs, &code)) return false;
  // Code 0x1C00 for output 0 sends 0x00 to 'e' and 0x1C to 'f'.
  const uint8_t reg = highByte ? (n == 0 ? 'f' : 'h') : (n == 0 ? 'e' : 'g');
  const uint8_t value =
      highByte ? static_cast<uint8_t>(code >> 8) : static_cast<uint8_t>(code & 0xFF);
  Put(b, {'W', reg, value});
  return true;
}

// Carries no count or timing, so those commands must have gone out before.
bool CPln5CommandBuilder::BuildStartPulses(Pln5Buffers& b) {
  Reset(b);
  Put(b, {'C', 1});
  return true;
}

}  // namespace zr3
