#pragma once
// The command set of the ПЛН5 stand: reference tables, pulse timing codes and
// the byte strings of every command. A refused build leaves its reason in the
// refusal text and nothing in the request.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "links/CTransmitChanel.h"

namespace zr3 {

// The stand accepts only these reference values; matching is exact equality.
inline constexpr int kPln5ReferenceCount = 8;
inline constexpr double kPln5Resistances[kPln5ReferenceCount] = {51.0,  79.7,  95.1,  110.4,
                                                                 125.8, 141.2, 232.0, 673.3};
inline constexpr double kPln5Currents[kPln5ReferenceCount] = {0.025, 1.0,  2.5,  4.0,
                                                              5.0,   10.0, 15.0, 20.0};
inline constexpr int kPln5CurrentOutputs = 4;
inline constexpr int kPln5PulseOutputs = 2;
inline constexpr int kPln5TimingSteps = 16;

// Index in the table or -1.
int gPln5ResistanceIndex(double ohm);
int gPln5CurrentIndex(double mA);
// Duration index d (1638.4 / 2^d ms) or period index p (3276.8 / 2^p ms), or -1.
int gPln5DurationIndex(double ms);
int gPln5PeriodIndex(double ms);
double gPln5Duration(int d);
double gPln5Period(int p);
// Timing code for period index p and duration index d (d >= p): bits 15 - p
// down to 15 - d set. 0 when the pair is not allowed.
uint16_t gPln5TimingCode(int p, int d);
// Splits a timing code back into its indices; false unless it is a code
// gPln5TimingCode makes.
bool gPln5DecodeTiming(uint16_t code, int* p, int* d);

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
