#pragma once
// A value that failed its tolerance, as the judgement finds it and the
// out-of-range window, the protocol and the console show it.
#include <string>

namespace zr3 {

// A value that failed its tolerance (a row of "Параметры вне диапазона").
struct OutOfRangeEntry {
  std::string name;  // "t1.2": row name and heat input (1-based)
  std::string unit;
  float lower = 0;
  float upper = 0;
  float value = 0;

  bool operator==(const OutOfRangeEntry&) const = default;
};

}  // namespace zr3
