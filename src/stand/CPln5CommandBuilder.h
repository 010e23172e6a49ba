#pragma once
// The command set of the ПЛН5 stand: the byte strings of every command
// (the reference tables and timing codes are in model/Pln5Tables.h). A refused build leaves its
// reason in the refusal text and nothing in the request.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "links/CTransmitChanel.h"
#include "model/Pln5Tables.h"

namespace zr3 {

// The request and answer buffers that every build resets.
struct Pln5Buffers {
  uint8_t answer[kMaxFrame] = {};
  uint16_t answerLength = 0;
  uint8_t request[kMaxFrame] = {};
  uint16_t requestLength = 0;
};

class CPln5CommandBuilder {
 public:
  // Each returns false (refusal text set, request empty) for a value the stand
  // does not accept.
  bool BuildSetR(Pln5Buffers& b, double ohm);
  bool BuildSetI(Pln5Buffers& b, int output, double mA);
  bool BuildSelectN(Pln5Buffers& b);
  // One byte of the pulse count of output n (0 low, 1 high).
  bool BuildPulseCount(Pln5Buffers& b, int n, int count, bool highByte);
  // One byte of the timing code of output n for duration and period in ms.
  bool BuildTiming(Pln5Buffers& b, int n, double durationMs, double periodMs, bool highByte);
  bool BuildStartPulses(Pln5Buffers& b);

  // Checks of the builds above without touching any buffer.
  bool CheckPulseCount(int n, int count);
  bool CheckTiming(int n, double durationMs, double periodMs, uint16_t* code);

  const std::string& RefusalText() const { return m_RefusalText; }
  void SetRefusalText(const std::string& text) { m_RefusalText = text; }

 private:
  static void Reset(Pln5Buffers& b);
  static void Put(Pln5Buffers& b, std::initializer_list<uint8_t> bytes);
  bool Refuse(const char* text);
  bool CheckOutputN(int n);

  std::string m_RefusalText;
};

}  // namespace zr3
