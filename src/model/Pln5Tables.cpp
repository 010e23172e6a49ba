#include "model/Pln5Tables.h"

namespace zr3 {
namespace {

constexpr double kLongestDuration = 1638.4;
constexpr double kLongestPeriod = 3276.8;

int IndexIn(const double* table, int n, double v) {
  for (int i = 0; i < n; ++i)
    if (table[i] == v) return i;
  return -1;
}

}  // namespace

int gPln5ResistanceIndex(double ohm) { return IndexIn(kPln5Resistances, kPln5ReferenceCount, ohm); }

int gPln5CurrentIndex(double mA) { return IndexIn(kPln5Currents, kPln5ReferenceCount, mA); }

// Halving by a power of two is exact, so the table values equal the decimal
// literals callers write (204.8, 409.6, 0.05 ...).
double gPln5Duration(int d) { return kLongestDuration / static_cast<double>(1u << d); }
double gPln5Period(int p) { return kLongestPeriod / static_cast<double>(1u << p); }

int gPln5DurationIndex(double ms) {
  for (int d = 0; d < kPln5TimingSteps; ++d)
    if (gPln5Duration(d) == ms) return d;
  return -1;
}

int gPln5PeriodIndex(double ms) {
  for (int p = 0; p < kPln5TimingSteps; ++p)
    if (gPln5Period(p) == ms) return p;
  return -1;
}

uint16_t gPln5TimingCode(int p, int d) {
  if (p < 0 || d < p || d >= kPln5TimingSteps) return 0;
  uint16_t code = 0;
  for (int bit = 15 - d; bit <= 15 - p; ++bit) code = static_cast<uint16_t>(code | (1u << bit));
  return code;
}

bool gPln5DecodeTiming(uint16_t code, int* p, int* d) {
  if (code == 0) return false;
  int high = 15;
  while (!(code & (1u << high))) --high;
  int low = 0;
  while (!(code & (1u << low))) ++low;
  const int pi = 15 - high;
  const int di = 15 - low;
  if (gPln5TimingCode(pi, di) != code) return false;  // holes in the run of bits
  if (p) *p = pi;
  if (d) *d = di;
  return true;
}

}  // namespace zr3
