/*
 * Checks that sleeping moves the virtual clock without waiting, that date arithmetic carries over
 * month and year ends, and that the real clock returns when a ScopedClock ends.
 */
#include <gtest/gtest.h>

#include "app/Clock.h"

using namespace zr3;

TEST(VirtualClock, SleepsMoveTimeAtOnceWithCarry) {
  SystemTime start;
  ASSERT_TRUE(SystemTime::FromIsoText("2025-12-31 23:59:30", start));
  VirtualClock vc(start);
  ScopedClock scope(vc);
  Clock().SleepMs(45'000);
  EXPECT_EQ(Clock().TickMs(), 45'000u);
  EXPECT_EQ(Clock().LocalNow().ToIsoText(), "2026-01-01 00:00:15");
  // Days count from Sunday = 0.
  EXPECT_EQ(Clock().LocalNow().dayOfWeek, 4);  // Thursday
  EXPECT_EQ(vc.SleptMs(), 45'000u);
}

TEST(SystemTime, ArithmeticCarriesAcrossMonthAndLeapDay) {
  SystemTime t;
  ASSERT_TRUE(SystemTime::FromIsoText("2024-03-01 00:10:00", t));
  // Ten minutes back reach midnight, 25 seconds more reach 29 February, as 2024 is a leap year.
  EXPECT_EQ(t.AddSeconds(-25 - 10 * 60).ToIsoText(), "2024-02-29 23:59:35");
  EXPECT_FALSE(SystemTime::FromIsoText("2023-02-29", t));
  EXPECT_FALSE(SystemTime::FromIsoText("garbage", t));
}

TEST(ScopedClock, RestoresTheRealClock) {
  {
    VirtualClock vc;
    ScopedClock scope(vc);
    EXPECT_TRUE(Clock().IsVirtual());
  }
  EXPECT_FALSE(Clock().IsVirtual());
}
