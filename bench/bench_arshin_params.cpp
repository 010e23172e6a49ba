// Time to read arshin_params.txt, which the station reads at every start:
// 65,536 tokens, one file with one token a line and one with all of them on
// a single line (the shape that once made the parse quadratic). Each figure
// is printed beside a reference from the same run: decoding the same bytes
// from Windows-1251, a pass any reader makes, and the goal of one second.
#include <chrono>
#include <cstdio>
#include <string>

#include "app/Cp1251.h"
#include "export/ArshinParameters.h"

namespace {

using namespace zr3;
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

constexpr int kTokens = 65536;

std::string Tokens(const char* separator) {
  static const char* const kKeys[] = {"METROLOGIST_LASTNAME", "MIETA_NUMBER",
                                      "ORGANIZATION_WORK",    "MI",
                                      "MI_TYPENUM",           "MI_MANUFACTURENUM",
                                      "UNKNOWN_KEY"};
  std::string text;
  for (int i = 0; i < kTokens; ++i) {
    text += kKeys[i % 7];
    text += "=[Значение " + std::to_string(i) + "]";
    text += separator;
  }
  return cp1251::FromUtf8(text);
}

void Measure(const char* name, const std::string& bytes) {
  const auto t0 = Clock::now();
  const std::string utf8 = cp1251::ToUtf8(bytes);
  const auto t1 = Clock::now();
  ArshinParameters p;
  const auto problems = ReadArshinParameters(bytes, p);
  const auto t2 = Clock::now();
  std::printf(
      "%-34s %8.1f KB  parse %8.2f ms  (reference: decode %6.2f ms, goal 1000 ms)  "
      "%zu metrologists, %zu instruments, %zu problems\n",
      name, static_cast<double>(bytes.size()) / 1024.0, Ms(t1, t2), Ms(t0, t1),
      p.metrologists.size(), p.instruments.size(), problems.size());
}

}  // namespace

int main() {
  Measure("65536 tokens, one a line (CRLF)", Tokens("\r\n"));
  Measure("65536 tokens, one a line (LF)", Tokens("\n"));
  Measure("65536 tokens on one line", Tokens(" "));
  return 0;
}
