#pragma once
// The reference tables and pulse timing codes of the ПЛН5 stand: what the
// stand accepts, shared by its command builder and its simulator.
#include <cstdint>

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

}  // namespace zr3
