/*
 * Raises SIGINT in the test process itself: the first signal only sets a flag and restores the
 * default action, so a second one would end the process.
 */
#include "console/ConsoleInterrupt.h"

#include <gtest/gtest.h>

#include <csignal>

namespace zr3 {
namespace {

TEST(ConsoleInterruptTest, FirstSignalIsOnlyNotedAndTheNextGetsTheDefaultAction) {
  ConsoleInterrupt::Install();
  EXPECT_FALSE(ConsoleInterrupt::Requested());
  std::raise(SIGINT);
  EXPECT_TRUE(ConsoleInterrupt::Requested());
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  ConsoleInterrupt::Reset();
  EXPECT_FALSE(ConsoleInterrupt::Requested());
  signal(SIGTERM, SIG_DFL);
}

}  // namespace
}  // namespace zr3
