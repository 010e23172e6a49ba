#include "console/ConsoleInterrupt.h"

#include <csignal>

namespace zr3 {

namespace {

volatile std::sig_atomic_t g_requested = 0;

extern "C" void OnInterrupt(int) { g_requested = 1; }

}  // namespace

void ConsoleInterrupt::Install() {
  g_requested = 0;
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  // One-shot: the next signal gets the default action again.
  sa.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

bool ConsoleInterrupt::Requested() { return g_requested != 0; }

void ConsoleInterrupt::Reset() { g_requested = 0; }

}  // namespace zr3
