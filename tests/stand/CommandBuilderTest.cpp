// The stand's command bytes, reference tables and timing codes.
#include <gtest/gtest.h>

#include "StandTestSupport.h"
#include "stand/CPln5CommandBuilder.h"

namespace zr3 {
namespace {

using test::Bytes;
using test::Cmd;

// Copies just the valid part of the buffer, so the length is compared along with the content.
Bytes Request(const Pln5Buffers& b) { return Bytes(b.request, b.request + b.requestLength); }

TEST(Pln5Timing, CodesForPeriodAndDuration) {
  // A code is an unbroken run of ones from bit 15-p down to bit 15-d. Period 2 with duration 3
  // sets bits 13 and 12, giving 0x3000. Period 3 with duration 2 would be an empty run, and -1 or
  // 16 lies outside the tables, so these give 0, the mark of an invalid pair.
  struct Case {
    int p, d;
    uint16_t code;
  } cases[] = {{0, 0, 0x8000}, {3, 3, 0x1000}, {1, 15, 0x7FFF}, {15, 15, 0x0001}, {0, 15, 0xFFFF},
               {2, 3, 0x3000}, {3, 2, 0},      {-1, 3, 0},      {3, 16, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(gPln5TimingCode(c.p, c.d), c.code) << c.p << "/" << c.d;
    int p = -1, d = -1;
    // Decoding must succeed exactly for the nonzero codes; the outputs are compared just in that
    // case.
    EXPECT_EQ(gPln5DecodeTiming(c.code, &p, &d), c.code != 0);
    if (c.code) {
      EXPECT_EQ(p, c.p);
      EXPECT_EQ(d, c.d);
    }
  }
  // Bits with a hole, or none, are no code of the stand.
  EXPECT_FALSE(gPln5DecodeTiming(0x9000, nullptr, nullptr));
  EXPECT_FALSE(gPln5DecodeTiming(0, nullptr, nullptr));
}

TEST(Pln5Timing, DecimalValuesMatchTheTables) {
  // Written as operators and callers write them, matched by exact equality.
  EXPECT_EQ(gPln5DurationIndex(1638.4), 0);
  // The values checked here fit a table that halves at each step: 1638.4 / 2^3 = 204.8 and 1638.4
  // / 2^14 = 0.1. Periods start at 3276.8, so at equal indices the duration is half the period.
  EXPECT_EQ(gPln5DurationIndex(204.8), 3);
  EXPECT_EQ(gPln5DurationIndex(0.1), 14);
  EXPECT_EQ(gPln5DurationIndex(0.05), 15);
  // A valid period, yet too long for a duration: the two tables are offset by one step.
  EXPECT_EQ(gPln5DurationIndex(3276.8), -1);
  EXPECT_EQ(gPln5DurationIndex(200.0), -1);
  EXPECT_EQ(gPln5PeriodIndex(3276.8), 0);
  EXPECT_EQ(gPln5PeriodIndex(409.6), 3);
  EXPECT_EQ(gPln5PeriodIndex(0.1), 15);
  EXPECT_EQ(gPln5PeriodIndex(0.05), -1);
  for (int i = 0; i < kPln5ReferenceCount; ++i) {
    // Going from index to value and back also fails if a table ever holds the same value twice,
    // provided the lookup returns one fixed match.
    EXPECT_EQ(gPln5ResistanceIndex(kPln5Resistances[i]), i);
    EXPECT_EQ(gPln5CurrentIndex(kPln5Currents[i]), i);
  }
  EXPECT_EQ(gPln5ResistanceIndex(125.8), 4);
  EXPECT_EQ(gPln5ResistanceIndex(141.2), 5);
  // A value close to an entry is refused, not rounded to 125.8.
  EXPECT_EQ(gPln5ResistanceIndex(125.80001), -1);
  EXPECT_EQ(gPln5CurrentIndex(5.0), 4);
  EXPECT_EQ(gPln5CurrentIndex(20.0), 7);
  EXPECT_EQ(gPln5CurrentIndex(0.0), -1);
}

TEST(Pln5Builder, CommandBytes) {
  CPln5CommandBuilder b;
  Pln5Buffers buf;
  ASSERT_TRUE(b.BuildSetR(buf, 51.0));
  EXPECT_EQ(Request(buf), Cmd({'W', 'd', 0}));
  ASSERT_TRUE(b.BuildSetR(buf, 673.3));
  EXPECT_EQ(Request(buf), Cmd({'W', 'd', 7}));
  ASSERT_TRUE(b.BuildSetI(buf, 3, 0.025));
  // The second byte is 0x60 plus the output number, here 3; the last byte is the index of 0.025 in
  // the current table.
  EXPECT_EQ(Request(buf), Cmd({'W', 0x63, 0}));
  ASSERT_TRUE(b.BuildSelectN(buf));
  EXPECT_EQ(Request(buf), Cmd({'P', 1}));
  ASSERT_TRUE(b.BuildStartPulses(buf));
  EXPECT_EQ(Request(buf), Cmd({'C', 1}));
  // N1 registers, and a count that needs its high byte.
  ASSERT_TRUE(b.BuildPulseCount(buf, 1, 0x1234, false));
  // The last argument picks the byte of the count: false sends the low one (0x34) under 'l', true
  // the high one (0x12) under 'm'.
  EXPECT_EQ(Request(buf), Cmd({'W', 'l', 0x34}));
  ASSERT_TRUE(b.BuildPulseCount(buf, 1, 0x1234, true));
  EXPECT_EQ(Request(buf), Cmd({'W', 'm', 0x12}));
  // Duration comes before period in the arguments, the opposite of gPln5TimingCode.
  ASSERT_TRUE(b.BuildTiming(buf, 1, 0.05, 1638.4, false));  // p 1, d 15: 0x7FFF
  EXPECT_EQ(Request(buf), Cmd({'W', 'g', 0xFF}));
  ASSERT_TRUE(b.BuildTiming(buf, 1, 0.05, 1638.4, true));
  EXPECT_EQ(Request(buf), Cmd({'W', 'h', 0x7F}));
  // Three command bytes plus the two that Cmd adds to its list.
  EXPECT_EQ(buf.requestLength, 5);
}

TEST(Pln5Builder, RefusalsLeaveAnEmptyRequest) {
  struct Case {
    const char* what;
    bool (*build)(CPln5CommandBuilder&, Pln5Buffers&);
    const char* text;
  } cases[] = {
      {"R 100", [](CPln5CommandBuilder& b, Pln5Buffers& f) { return b.BuildSetR(f, 100.0); },
       "Недопустимое значение сопротивления!"},
      {"I 3", [](CPln5CommandBuilder& b, Pln5Buffers& f) { return b.BuildSetI(f, 0, 3.0); },
       "Недопустимое значение тока!"},
      {"I4", [](CPln5CommandBuilder& b, Pln5Buffers& f) { return b.BuildSetI(f, 4, 5.0); },
       "Недопустимый номер меры тока!"},
      {"I-1", [](CPln5CommandBuilder& b, Pln5Buffers& f) { return b.BuildSetI(f, -1, 5.0); },
       "Недопустимый номер меры тока!"},
      {"N2",
       [](CPln5CommandBuilder& b, Pln5Buffers& f) { return b.BuildPulseCount(f, 2, 16, false); },
       "Недопустимый номер меры N!"},
      {"count 0",
       [](CPln5CommandBuilder& b, Pln5Buffers& f) { return b.BuildPulseCount(f, 0, 0, false); },
       "Недопустимое количество импульсов!"},
      {"count 65536",
       [](CPln5CommandBuilder& b, Pln5Buffers& f) { return b.BuildPulseCount(f, 0, 65536, true); },
       "Недопустимое количество импульсов!"},
      {"duration",
       [](CPln5CommandBuilder& b, Pln5Buffers& f) {
         // 409.6 is a valid period, so the duration alone causes the refusal.
         return b.BuildTiming(f, 0, 200.0, 409.6, false);
       },
       "Недопустимая длительность импульсов!"},
      {"period",
       [](CPln5CommandBuilder& b, Pln5Buffers& f) {
         return b.BuildTiming(f, 0, 204.8, 400.0, false);
       },
       "Недопустимый период импульсов!"},
      {"d < p",
       [](CPln5CommandBuilder& b, Pln5Buffers& f) {
         // Both values are in their tables, at duration index 2 and period index 4, but the pulse
         // would be longer than its period. This reaches the check of the combination.
         return b.BuildTiming(f, 0, 409.6, 204.8, false);
       },
       "Недопустимое сочетание период/длительность импульсов!"},
  };
  for (const Case& c : cases) {
    // A fresh builder for each case, so a refusal text cannot be left over from the case before.
    CPln5CommandBuilder b;
    Pln5Buffers buf;
    // Left-overs of an earlier exchange must not survive a refused build.
    buf.request[0] = 'W';
    buf.requestLength = 5;
    buf.answer[0] = 'O';
    buf.answerLength = 4;
    EXPECT_FALSE(c.build(b, buf)) << c.what;
    EXPECT_EQ(b.RefusalText(), c.text) << c.what;
    EXPECT_EQ(buf.requestLength, 0) << c.what;
    EXPECT_EQ(buf.request[0], 0) << c.what;
    EXPECT_EQ(buf.answerLength, 0) << c.what;
    EXPECT_EQ(buf.answer[0], 0) << c.what;
  }
}

}  // namespace
}  // namespace zr3
