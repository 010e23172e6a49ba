// The simulated calculator on the virtual clock: what a verification reads
// from it, its archive and clock, service commands, identification and faults.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

#include "app/Clock.h"
#include "links/Checksums.h"
#include "model/Modification.h"
#include "sim/Calculator.h"
#include "sim/StandState.h"
#include "tests/sim/SimHost.h"

namespace zr3::sim {
namespace {

using test::SimHost;

// A text that does not parse fails the calling test without stopping it, and the function still
// returns t as FromIsoText left it.
SystemTime At(const char* iso) {
  SystemTime t;
  EXPECT_TRUE(SystemTime::FromIsoText(iso, t)) << iso;
  return t;
}

// Cuts a time down to its full hour, so 10:10:00 becomes 10:00:00. The other helpers derive the
// verification time and the archive hour from this value.
SystemTime HourStart(const SystemTime& t) {
  SystemTime h = t;
  h.minute = h.second = h.milliseconds = 0;
  return h.AddSeconds(0);
}

constexpr double kPoint1Ohm = 125.8;
constexpr double kPoint2Ohm = 141.2;

// A calculator on a stand, driven as the verification drives it.
class Bench {
 public:
  // The default start lies ten minutes into an hour, so the full hour that Point works back from
  // is 10:00:00 and the device clock gets set to 09:59:35. There is room for several passes before
  // 11:00, which would shift the hour under test.
  explicit Bench(CalculatorOptions options, const char* start = "2026-01-15 10:10:00")
      : clock_(At(start)), use_(clock_) {
    calc_ = std::make_unique<Calculator>(options, &stand_);
    host_ = std::make_unique<SimHost>(*calc_);
  }

  VirtualClock& clock() { return clock_; }
  StandState& stand() { return stand_; }
  Calculator& calc() { return *calc_; }
  SimHost& host() { return *host_; }

  // One temperature point: resistance and a 16-pulse train, the verification
  // command with the clock 25 s before the full hour, the pulses, then the
  // hourly record of the hour that just closed.
  ArchiveRecord Point(double ohm, int16_t code) {
    // The train is loaded with running = false, so no pulse can reach the device before the
    // verification command has set its clock.
    stand_.Update([&](StandOutputs& o) {
      o.resistanceOhm = ohm;
      o.pulses[0] = PulseTrain{16, 204.8, 409.6, false, 0};
    });
    // The hour comes from the stand's virtual clock, which the command does not move. Starting at
    // 10:10:00, point 1 ends at 10:10:30 and point 2 still computes 10:00:00, so both points use
    // the same device time and the same archive hour.
    const SystemTime hour = HourStart(clock_.LocalNow());
    EXPECT_EQ(host_->Command(code, hour.AddSeconds(-25)), 0);
    // Ten seconds bring the device from 09:59:35 to 09:59:45. The pulses then start with 15 s left
    // in the hour.
    clock_.SleepMs(10000);
    stand_.Update([&](StandOutputs& o) {
      o.pulses[0].running = true;
      // The start tick is taken at the moment the train is switched on, after the sleep, so the
      // pulses are timed from here and not from when the train was loaded.
      o.pulses[0].startTickMs = clock_.TickMs();
    });
    // Twenty seconds more take the device clock to 10:00:05, past the full hour. The 09:00 record
    // exists only once that hour has closed, so a shorter sleep here would make the read below
    // fail.
    clock_.SleepMs(20000);
    ArchiveRecord r;
    // Hourly records are addressed by the start of their hour: 10:00:00 less 3600 s asks for
    // 09:00.
    EXPECT_EQ(host_->ReadArchive(RequestBlock::kHourly, hour.AddSeconds(-3600), &r), 0);
    return r;
  }

  // Both points of one pass, then the end of verification.
  std::pair<ArchiveRecord, ArchiveRecord> Pass() {
    // Both points land in the same archive hour, so the record of point 1 has to be read before
    // the command of point 2 starts that hour again. Point does this by returning its own copy.
    auto p1 = Point(kPoint1Ohm, cmd::kVerify1);
    auto p2 = Point(kPoint2Ohm, cmd::kVerify2);
    // The end command carries the present time of the virtual clock, whereas the two verification
    // commands carried a time set back to just before the hour.
    EXPECT_EQ(host_->Command(cmd::kEndVerification, clock_.LocalNow()), 0);
    return {p1, p2};
  }

 private:
  // The declaration order matters. use_ is built from clock_, the calculator gets a pointer to
  // stand_, and the host is built on the calculator. Destruction runs the other way, so nothing
  // outlives what it refers to.
  VirtualClock clock_;
  ScopedClock use_;
  StandState stand_;
  std::unique_ptr<Calculator> calc_;
  std::unique_ptr<SimHost> host_;
};

// Builds the options of a test device. The default firmware 0x0501 suits platforms from 0x0500;
// tests of the compact layouts mostly pass their own.
CalculatorOptions Options(int model, uint16_t platform, uint16_t firmware = 0x0501) {
  CalculatorOptions o;
  o.model = model;
  o.platformWord = platform;
  o.firmware = firmware;
  return o;
}

// ---------------------------------------------------------------------------
// Window centres: a sound device reproduces the model's table and lands
// inside every tolerance window of the protocol.

struct Window {
  // Both bounds belong to the window, see ExpectIn.
  double lo, hi;
};
// Expected readings of one point, followed by the tolerance window of each. t2 lies 2 below t1 and
// t3 lies 1 below it. qtvOpen is q12 + qg, for point 1: 0.2624 + 8.6230 = 8.8854.
struct PointExpect {
  double t1, t2, t3, m1, m2, m3, q12, qg, qtvOpen;
  Window wt1, wt2, wt3, wdt, wm1, wm2, wm3, wq, wqg, wqOpen;
};

const PointExpect kExpect[2] = {
    {66.638,
     64.638,
     65.638,
     31.351,
     31.386,
     31.368,
     0.2624,
     8.6230,
     8.8854,
     {66.539, 66.739},
     {64.539, 64.739},
     {65.539, 65.739},
     {1.969, 2.031},
     {31.327, 31.389},
     {31.362, 31.424},
     {31.344, 31.406},
     {0.2589, 0.2667},
     {8.5984, 8.642},
     {8.8573, 8.9087}},
    {106.441,
     104.441,
     105.441,
     30.518,
     30.565,
     30.541,
     0.2578,
     13.5033,
     13.7611,
     {106.341, 106.541},
     {104.341, 104.541},
     {105.341, 105.541},
     {1.969, 2.031},
     {30.501, 30.563},
     {30.548, 30.61},
     {30.524, 30.586},
     {0.2534, 0.2612},
     {13.4751, 13.5277},
     {13.7285, 13.7889}},
};

// A NaN fails both comparisons and is therefore reported as outside the window.
void ExpectIn(const char* what, double v, Window w) {
  EXPECT_TRUE(v >= w.lo && v <= w.hi) << what << " = " << v << " outside " << w.lo << ".." << w.hi;
}

// One model and platform pair of the suite. Where an entry lists two values for open, the third
// stays false.
struct Config {
  int model;
  uint16_t platform;
  bool open[3];  // heat inputs whose Qтв includes Qг
};

class WindowCentres : public testing::TestWithParam<Config> {};

TEST_P(WindowCentres, SoundDeviceLandsInTheMiddle) {
  const Config cfg = GetParam();
  // Platforms below 0x0500 run firmware 0x0408 and the others 0x0501. These give the longest
  // records in the RecordLengthFollowsTheFirmware table, so no field checked here is cut off by an
  // older firmware.
  Bench bench(Options(cfg.model, cfg.platform, cfg.platform < 0x0500 ? 0x0408 : 0x0501));
  const auto [r1, r2] = bench.Pass();
  // The descriptor of the same model and platform tells which channels carry which quantity, so
  // one test body serves every entry of the suite.
  const ModificationDescriptor d(static_cast<uint8_t>(cfg.model), cfg.platform);
  const ArchiveRecord* recs[2] = {&r1, &r2};
  for (int p = 0; p < 2; ++p) {
    const ArchiveRecord& r = *recs[p];
    const PointExpect& e = kExpect[p];
    SCOPED_TRACE(testing::Message() << "point " << p + 1);
    // A tolerance of zero asks for exactly 32.
    EXPECT_NEAR(r.Dp(), 32.0, 0);
    // Bit c of T marks a channel with a temperature and bit c of V one with a volume. With T =
    // 0b011, for example, channels 0 and 1 have their temperature checked and channel 2 is
    // skipped.
    const uint8_t T = d.MaskA(), V = d.MaskD();
    auto bit = [](uint8_t mask, int b) { return ((mask >> b) & 1) != 0; };
    for (int g = 0; g < d.HeatInputCount(); ++g) {
      SCOPED_TRACE(testing::Message() << "heat input " << g + 1);
      const int f = d.FirstChannel(g);
      const int m = d.ChannelCount(g);
      // Expected values are picked by the position i inside the heat input, while the record is
      // read by the absolute channel c = f + i. The arrays hold three entries, so a heat input may
      // have at most three channels.
      const double tExp[3] = {e.t1, e.t2, e.t3};
      const double mExp[3] = {e.m1, e.m2, e.m3};
      const Window tWin[3] = {e.wt1, e.wt2, e.wt3};
      const Window mWin[3] = {e.wm1, e.wm2, e.wm3};
      for (int i = 0; i < m; ++i) {
        const int c = f + i;
        if (bit(T, c)) {
          // The table is rounded to three decimals, which alone accounts for up to 5e-4 of
          // difference. The window check after it is the looser one that the protocol applies.
          EXPECT_NEAR(r.T(c), tExp[i], 6e-4) << "t" << i + 1;
          ExpectIn("t", r.T(c), tWin[i]);
        }
        if (bit(V, c)) {
          // The 16 pulses count as 2 each. The result 32 is exact in a float, so plain equality is
          // right here.
          EXPECT_EQ(r.V(c), 32.0f) << "V" << i + 1;
        }
        // Mass is derived from volume and temperature, so it is checked where a channel has both.
        // At point 1 it is 31.351 for a volume of 32, about 0.9797 per unit of volume.
        if (bit(T, c) && bit(V, c)) {
          EXPECT_NEAR(r.M(c), mExp[i], 6e-4) << "M" << i + 1;
          ExpectIn("M", r.M(c), mWin[i]);
        }
      }
      // The difference is taken between the first two channels of the heat input, 66.638 - 64.638
      // = 2.0 at point 1.
      if (bit(T, f) && bit(T, f + 1)) {
        EXPECT_NEAR(r.Dt(g), 2.0, 1e-4);
        ExpectIn("dt", r.Dt(g), e.wdt);
      }
      // Q12 is checked only where both channels of the first pair have a temperature and a volume.
      const bool heat = bit(T, f) && bit(T, f + 1) && bit(V, f) && bit(V, f + 1);
      if (heat) {
        EXPECT_NEAR(r.Q12(g), e.q12, 6e-5);
        ExpectIn("Q12", r.Q12(g), e.wq);
        // With an open heat input Qтв takes in Qг as well. Two values rounded to four decimals
        // meet in that sum, hence the tolerance of 1e-4 in place of 6e-5.
        if (cfg.open[g]) {
          EXPECT_NEAR(r.Qtv(g), e.qtvOpen, 1e-4);
          ExpectIn("Qтв (second pair)", r.Qtv(g), e.wqOpen);
        } else {
          // Without Qг the two heats are the same number, and the window of Q12 applies to both.
          EXPECT_FLOAT_EQ(r.Qtv(g), r.Q12(g));
          ExpectIn("Qтв", r.Qtv(g), e.wq);
        }
      }
      // Qг belongs to the third channel. The test on m comes first, because with two channels f +
      // 2 would already point into the next heat input.
      if (m > 2 && bit(T, f + 2) && bit(V, f + 2)) {
        EXPECT_NEAR(r.Qg(g), e.qg, 6e-5);
        ExpectIn("Qг", r.Qg(g), e.wqg);
      }
      // On platforms from 0x0500 tн is expected in the window of t3. No channel mask is consulted,
      // so this holds for each heat input of the model.
      if (cfg.platform >= 0x0500) ExpectIn("tн", r.Tn(g), e.wt3);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, WindowCentres,
    testing::Values(Config{0, 0x0500, {true, true}}, Config{1, 0x0500, {false, false}},
                    Config{2, 0x0502, {true, true}}, Config{3, 0x0500, {true, true}},
                    Config{4, 0x0500, {true, true}}, Config{5, 0x0500, {true, false, false}},
                    Config{0, 0x0200, {false, false}}, Config{1, 0x0300, {false, false}},
                    Config{2, 0x0400, {true, true}}, Config{3, 0x04FF, {true, true}},
                    Config{4, 0x0200, {false, false}}),
    [](const testing::TestParamInfo<Config>& i) {
      // GoogleTest wants unique names made of letters, digits and underscores. The platform is
      // printed in decimal, so 0x0500 shows up as model0_platform1280 and 0x0200 as
      // model0_platform512.
      return "model" + std::to_string(i.param.model) + "_platform" +
             std::to_string(i.param.platform);
    });

// Pressure channels follow the stand's current.
TEST(CalculatorCurrent, PressureFromStandCurrent) {
  Bench bench(Options(3, 0x0500));
  for (double ma : {5.0, 20.0}) {
    bench.stand().Update([&](StandOutputs& o) { o.currentMa.fill(ma); });
    CurrentValues cv;
    ASSERT_EQ(bench.host().ReadCurrent(&cv), 0);
    // The range is 4 to 20 mA for 0 to 1.6. At 5 mA this gives (5 - 4) / 16 * 1.6 = 0.1, and at 20
    // mA the full 1.6.
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(cv.P(c), (ma - 4) / 16 * 1.6, 1e-6) << c;
    // Neither the low current nor the full-scale one may raise a fault.
    EXPECT_EQ(cv.FaultWord(), 0);
  }
}

// ---------------------------------------------------------------------------
// Clock and hourly archive.

TEST(CalculatorArchive, RecordAppearsWhenTheHourCloses) {
  Bench bench(Options(2, 0x0500));
  SimHost& host = bench.host();
  ArchiveRecord r;
  // Nothing closed yet for the current hour or the one before the device started.
  EXPECT_EQ(host.ReadArchive(RequestBlock::kHourly, At("2026-01-15 09:00:00"), &r),
            exc::kNoDataForDate);
  EXPECT_EQ(host.ReadArchive(RequestBlock::kHourly, At("2026-01-15 10:00:00"), &r),
            exc::kNoDataForDate);
  // Fifty minutes after 10:10:00 it is 11:00:00, the moment at which hour 10 closes and hour 11
  // opens.
  bench.clock().SleepMs(50 * 60 * 1000);  // 11:00 passes
  EXPECT_EQ(host.ReadArchive(RequestBlock::kHourly, At("2026-01-15 10:00:00"), &r), 0);
  EXPECT_EQ(host.ReadArchive(RequestBlock::kHourly, At("2026-01-15 10:59:59"), &r), 0)
      << "minutes and seconds of the request do not matter";
  // Hour 11 has only begun, so it has no record yet.
  EXPECT_EQ(host.ReadArchive(RequestBlock::kHourly, At("2026-01-15 11:00:00"), &r),
            exc::kNoDataForDate);
  // Totals archive for the same hour, then an hour without record.
  TotalsArchiveRecord t;
  EXPECT_EQ(host.ReadTotalsArchive(At("2026-01-15 10:00:00"), &t), 0);
  EXPECT_EQ(host.ReadTotalsArchive(At("2026-01-14 10:00:00"), &t), exc::kNoDataForDate);
  // Reading the hourly region after a totals request is no error: only the
  // region the request selects can be missing.
  std::vector<uint8_t> bytes;
  EXPECT_EQ(host.Read(kArchiveFullRegion.offset, 100, bytes), 0);
}

TEST(CalculatorArchive, RecordHoldsOnlyWhatFollowedTheClockSetting) {
  Bench bench(Options(2, 0x0500));
  // Pulses in working mode before the verification command must not count.
  bench.stand().Update([&](StandOutputs& o) {
    o.resistanceOhm = kPoint1Ohm;
    // This train is already running when it is set, and 10 s pass with it. Point then replaces it
    // by a stopped train and sets the clock.
    o.pulses[0] = PulseTrain{16, 204.8, 409.6, true, bench.clock().TickMs()};
  });
  bench.clock().SleepMs(10000);
  const ArchiveRecord r = bench.Point(kPoint1Ohm, cmd::kVerify1);
  // Any pulse carried over from working mode would push the volume above the 32 that the 16 pulses
  // of Point make.
  EXPECT_EQ(r.V(0), 32.0f);
  EXPECT_EQ(r.Dp(), 32.0f);
  EXPECT_EQ(r.HeatInputWord(0, 0), 0) << "25 s of measuring time is under a minute";
}

TEST(CalculatorArchive, SecondPassOverwritesTheSameHour) {
  // Two passes within one hour set the clock to the same time twice; the record
  // read after the second pass is the second pass's.
  CalculatorOptions o = Options(2, 0x0500);
  // This scenario drifts in the first pass and is sound afterwards, which makes the records of the
  // two passes distinguishable although they belong to the same hour.
  o.scenario = "fail-pass1";
  Bench bench(o);
  const auto [a1, a2] = bench.Pass();
  const auto [b1, b2] = bench.Pass();
  // The drift adds 0.2 at point 1: 66.638 + 0.2 = 66.838, above the upper limit of 66.739.
  EXPECT_NEAR(a1.T(0), 66.838, 1e-3);
  EXPECT_NEAR(b1.T(0), 66.638, 1e-3);
  EXPECT_EQ(b1.V(0), 32.0f) << "not 64: the re-set clock starts the record afresh";
}

TEST(CalculatorArchive, VerificationAtTenPastMidnightReadsYesterday) {
  Bench bench(Options(2, 0x0500), "2026-03-01 00:10:00");
  const ArchiveRecord r = bench.Point(kPoint1Ohm, cmd::kVerify1);
  EXPECT_EQ(r.V(0), 32.0f);
  // The command set the clock to 2026-02-28 23:59:35; the record is of 23:00.
  EXPECT_EQ(r.data()[0], 28);
  // The record opens with day, month, two-digit year and hour, here 28, 2, 26 and 23.
  EXPECT_EQ(r.data()[1], 2);
  EXPECT_EQ(r.data()[2], 26);
  EXPECT_EQ(r.data()[3], 23);
  // By now the device clock reads 00:00:05 on 1 March, so the hour that began at midnight is still
  // open.
  ArchiveRecord none;
  EXPECT_EQ(bench.host().ReadArchive(RequestBlock::kHourly, At("2026-03-01 00:00:00"), &none),
            exc::kNoDataForDate);
}

TEST(CalculatorArchive, DailyRecordSumsTheHours) {
  Bench bench(Options(2, 0x0500));
  bench.Point(kPoint1Ohm, cmd::kVerify1);
  ArchiveRecord day;
  // The daily record can be read while its day is still running: the device stands at 10:00:05 on
  // the 15th. One hour has closed, so the sum equals that hour's 32.
  ASSERT_EQ(bench.host().ReadArchive(RequestBlock::kDaily, At("2026-01-15 00:00:00"), &day), 0);
  EXPECT_EQ(day.V(0), 32.0f);
  EXPECT_EQ(bench.host().ReadArchive(RequestBlock::kDaily, At("2026-01-16 00:00:00"), &day),
            exc::kNoDataForDate);
}

TEST(CalculatorArchive, BadDateInRequestIsNoData) {
  Bench bench(Options(2, 0x0200));
  SimHost& host = bench.host();
  // The block is built from raw numbers: month 13, day 40, hour 25.
  RequestBlock q = RequestBlock::Archive(0, 2026, 13, 40, 25, 0, 0);
  // Writing the impossible date succeeds. It is refused when the archive region is read, with the
  // same answer as for a valid date without a record.
  ASSERT_EQ(host.Write(kRequestRegion.offset, {q.bytes.begin(), q.bytes.end()}), 0);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(host.Read(kArchiveCompactRegion.offset, 208, bytes), exc::kNoDataForDate);
  // The flash record and other regions still read.
  EXPECT_EQ(host.Read(kFlashRecordRegion.offset, 256, bytes), 0);
}

// The calculator sends records as long as its firmware makes them: fields
// past the length stay zero, the last field inside it is filled.
TEST(CalculatorArchive, RecordLengthFollowsTheFirmware) {
  struct Case {
    uint16_t platform, firmware;
    size_t length;
    size_t marker;  // offset of a field that ends at `length` (0: none)
  };
  // The cases sit on both sides of each change of length. On platform 0x0300, firmware 0x01FF
  // sends 206 bytes and 0x0200 sends 208; 0x0203 makes it 218 and 0x0408 makes it 222. On platform
  // 0x0500 the step from 280 to 286 comes with 0x0501.
  const Case cases[] = {
      {0x0300, 0x01FF, 206, 0},   {0x0300, 0x0200, 208, 206}, {0x0300, 0x0202, 208, 206},
      {0x0300, 0x0203, 218, 214}, {0x0300, 0x0407, 218, 214}, {0x0300, 0x0408, 222, 218},
      {0x0500, 0x0500, 280, 266}, {0x0500, 0x0501, 286, 280}, {0x0502, 0x0303, 280, 266},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.platform << " fw " << c.firmware);
    // Each case gets its own device, since platform and firmware are fixed when the calculator is
    // built.
    Bench bench(Options(2, c.platform, c.firmware));
    bench.Point(kPoint1Ohm, cmd::kVerify1);
    const bool compact = c.platform < 0x0500;
    const MapRegion& region = compact ? kArchiveCompactRegion : kArchiveFullRegion;
    std::vector<uint8_t> raw;
    // The region is read raw and at full length, without ArchiveRecord in between. It relies on
    // the request that Point made last still selecting the 09:00 record.
    ASSERT_EQ(bench.host().Read(region.offset, region.length, raw), 0);
    for (size_t i = c.length; i < raw.size(); ++i) EXPECT_EQ(raw[i], 0) << "byte " << i;
    // The zero tail alone would also pass for a record that is too short. The marker shows that
    // the data really reaches the end; the 206-byte case has none and skips this.
    if (c.marker) {
      EXPECT_NE(GetLe16(&raw[c.marker]), 0) << "field at " << c.marker;
    }
  }
  // Current values: 220 bytes before firmware 0x0200, 222 from it.
  for (uint16_t fw : {uint16_t{0x01FF}, uint16_t{0x0200}}) {
    Bench bench(Options(2, 0x0300, fw));
    std::vector<uint8_t> raw;
    ASSERT_EQ(bench.host().Read(kCurrentCompactRegion.offset, kCurrentCompactSize, raw), 0);
    // The word in bytes 220 and 221 is filled exactly when the firmware is 0x0200 or newer.
    EXPECT_EQ(GetLe16(&raw[220]) != 0, fw >= 0x0200) << fw;
  }
}

// ---------------------------------------------------------------------------
// Service commands.

TEST(CalculatorCommands, AcceptedRefusedAndUnknown) {
  struct Case {
    int16_t code;
    bool withTime;
    bool unlocked;
    uint8_t exception;
  };
  const Case cases[] = {
      {cmd::kVerify1, true, false, 0},
      {cmd::kVerify2, true, false, 0},
      {cmd::kVerify3, true, false, 0},
      {cmd::kVerify4, true, false, 0},
      {cmd::kVerify1, false, false, exc::kIllegalValue},
      {cmd::kEndVerification, true, false, 0},
      {cmd::kEndVerification, false, false, 0},
      {cmd::kSetTime, true, false, 0},
      {cmd::kSetTime, false, false, exc::kIllegalValue},
      {cmd::kPrepare, false, false, 0},
      {cmd::kLockCalibration, false, false, 0},
      {cmd::kDb1, false, false, 0},
      {cmd::kDb2, false, false, 0},
      {cmd::kCalT1, false, false, exc::kAccessDenied},
      {cmd::kCalT1, false, true, 0},
      {cmd::kCalTSave, false, false, exc::kAccessDenied},
      {cmd::kCalTSave, false, true, 0},
      {cmd::kCalP1, false, true, 0},
      {cmd::kCalP2, false, true, 0},
      {cmd::kCalPSave, false, true, 0},
      {cmd::kEraseArchive, false, false, exc::kAccessDenied},
      {cmd::kEraseArchive, false, true, 0},
      {0, false, true, exc::kIllegalFunction},
      {10, false, true, exc::kIllegalFunction},
      {-102, false, true, exc::kIllegalFunction},
      {-90, false, true, exc::kIllegalFunction},
      {2, false, true, exc::kIllegalFunction},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << (c.unlocked ? " unlocked" : ""));
    CalculatorOptions o = Options(2, 0x0500);
    o.calibrationLocked = !c.unlocked;
    Bench bench(o);
    const uint8_t e = c.withTime ? bench.host().Command(c.code, At("2026-01-15 09:59:35"))
                                 : bench.host().Command(c.code);
    EXPECT_EQ(e, c.exception);
  }
}

TEST(CalculatorCommands, SetTimeMovesTheDeviceClock) {
  Bench bench(Options(2, 0x0500));
  ASSERT_EQ(bench.host().Command(cmd::kSetTime, At("2025-06-30 23:59:50")), 0);
  // 23:59:50 plus 15 s is 00:00:05 of the next day, so hour, day and month all roll over at once.
  bench.clock().SleepMs(15000);
  EXPECT_EQ(bench.calc().DeviceNow().ToIsoText(), "2025-07-01 00:00:05");
  // A null record pointer asks only whether the record exists. Ten seconds in the hour are enough
  // for one to be made when it closes.
  EXPECT_TRUE(bench.calc().HourlyRecord(At("2025-06-30 23:00:00"), nullptr));
}

TEST(CalculatorCommands, ModesPreparationAndPasses) {
  Bench bench(Options(2, 0x0300));
  SimHost& host = bench.host();
  const SystemTime t = At("2026-01-15 09:59:35");
  EXPECT_FALSE(bench.calc().Prepared());
  ASSERT_EQ(host.Command(cmd::kPrepare), 0);
  EXPECT_TRUE(bench.calc().Prepared());
  ASSERT_EQ(host.Command(cmd::kVerify1, t), 0);
  EXPECT_EQ(bench.calc().VerificationMode(), 1);
  ASSERT_EQ(host.Command(cmd::kVerify4, t), 0);
  EXPECT_EQ(bench.calc().VerificationMode(), 4);
  ASSERT_EQ(host.Command(cmd::kEndVerification, t), 0);
  EXPECT_EQ(bench.calc().VerificationMode(), 0);
  // A first verification command after the end command opens the next pass. Verify4 in between
  // changed the mode without opening one, so the count stands at 2.
  ASSERT_EQ(host.Command(cmd::kVerify1, t), 0);
  EXPECT_EQ(bench.calc().PassNumber(), 2);
  // The next run identifies the device first and starts again at pass 1.
  host.ReadVersion();
  EXPECT_EQ(bench.calc().PassNumber(), 0);
  // The second pass was never ended, as when a run breaks off. Reading the version is enough to
  // bring the count back to 0, and this command then opens pass 1.
  ASSERT_EQ(host.Command(cmd::kVerify1, t), 0);
  EXPECT_EQ(bench.calc().PassNumber(), 1);
}

// The lock command clears bit 1 of the adjustment flags, on both layouts.
TEST(CalculatorCommands, LockClearsTheAdjustmentFlag) {
  for (uint16_t platform : {uint16_t{0x0200}, uint16_t{0x0500}}) {
    SCOPED_TRACE(platform);
    CalculatorOptions o = Options(2, platform);
    o.calibrationLocked = false;
    Bench bench(o);
    // Reads the flags from the device on each call. The compact block is expanded to the full
    // layout first, so that Flags() serves both platforms.
    auto flags = [&] {
      std::vector<uint8_t> b;
      AdjustmentBlock full;
      if (platform < 0x0500) {
        EXPECT_EQ(bench.host().Read(kAdjustmentCompactRegion.offset, kAdjustmentCompactSize, b), 0);
        ExpandAdjustment(b, full);
      } else {
        EXPECT_EQ(bench.host().Read(kAdjustmentFullRegion.offset, kAdjustmentFullSize, b), 0);
        std::memcpy(full.data(), b.data(), kAdjustmentFullSize);
      }
      return full.Flags();
    };
    // The device starts unlocked with bit 1 set; otherwise the check after the lock command would
    // prove nothing.
    EXPECT_EQ(flags() & 2u, 2u);
    ASSERT_EQ(bench.host().Command(cmd::kLockCalibration), 0);
    EXPECT_EQ(flags() & 2u, 0u);
    EXPECT_NE(flags(), 0u) << "other flag bits stay";
    EXPECT_TRUE(bench.calc().CalibrationLocked());
  }
}

// ---------------------------------------------------------------------------
// Identification and calibration checksum.

TEST(CalculatorIdentity, VersionBlockCarriesTheOptions) {
  // The values differ from one another, so a field filled from the wrong option would show up.
  CalculatorOptions o = Options(4, 0x0502, 0x0500);
  o.hardware = 0x0201;
  o.serial = 21034567;
  o.deviceType = 5891;
  Bench bench(o);
  const VersionBlock v = bench.host().ReadVersion();
  EXPECT_EQ(v.DeviceType(), 5891);
  EXPECT_EQ(v.ModelCode(), 4);
  EXPECT_EQ(v.PlatformWord(), 0x0502);
  EXPECT_EQ(v.Firmware(), 0x0500);
  EXPECT_EQ(v.HardwareVersion(), 0x0201);
  EXPECT_EQ(v.SerialNumber(), 21034567u);
  EXPECT_EQ(bench.calc().SerialText(), "21034567");
}

TEST(CalculatorIdentity, StoredChecksumMatchesTheChosenSum) {
  struct Case {
    uint16_t platform;
    ChecksumCase sum;
    bool match240, match198, match294;
  };
  // What counts as a match depends on the platform: the sum over 240 bytes below 0x0500 and over
  // all 294 bytes from there on. kMatch198 stands for the sum over the first 198 bytes on both,
  // and kMismatch fits none of the three.
  const Case cases[] = {
      {0x0300, ChecksumCase::kMatch, true, false, false},
      {0x0300, ChecksumCase::kMatch198, false, true, false},
      {0x0300, ChecksumCase::kMismatch, false, false, false},
      {0x0500, ChecksumCase::kMatch, false, false, true},
      {0x0500, ChecksumCase::kMatch198, false, true, false},
      {0x0500, ChecksumCase::kMismatch, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.platform << " " << ChecksumCaseName(c.sum));
    CalculatorOptions o = Options(2, c.platform, 0x0205);
    o.checksum = c.sum;
    Bench bench(o);
    SimHost& host = bench.host();
    std::vector<uint8_t> cal, tune;
    if (c.platform < 0x0500) {
      // Compact platforms hand out the calibration data as flash record 2, which has to be
      // selected through the request block first. Newer ones have a region of their own.
      RequestBlock q = RequestBlock::FlashRecord(2);
      ASSERT_EQ(host.Write(kRequestRegion.offset, {q.bytes.begin(), q.bytes.end()}), 0);
      ASSERT_EQ(host.Read(kFlashRecordRegion.offset, kFlashRecordSize, cal), 0);
    } else {
      ASSERT_EQ(host.Read(kCalibrationRegion.offset, kCalibrationFullSize, cal), 0);
    }
    ASSERT_EQ(host.Read(kTuneRegion.offset, kTuneBlockSize, tune), 0);
    // The stored sum sits in bytes 4 and 5 of the tune block, low byte first.
    const uint16_t stored = GetLe16(&tune[4]);
    EXPECT_EQ(stored, bench.calc().StoredChecksum());
    EXPECT_EQ(stored == Crc16Modbus(cal.data(), 240), c.match240);
    EXPECT_EQ(stored == Crc16Modbus(cal.data(), 198), c.match198);
    // The size test keeps a sum over the whole flash record from passing as the 294-byte one.
    EXPECT_EQ(stored == Crc16Modbus(cal.data(), cal.size()) && cal.size() == 294, c.match294);
  }
}

TEST(CalculatorOptionsTest, Validate) {
  struct Case {
    int model;
    uint16_t platform;
    const char* scenario;
    bool ok;
  };
  const Case cases[] = {{0, 0x0200, "sound", true},    {4, 0x04FF, "sound", true},
                        {5, 0x04FF, "sound", false},   {5, 0x0500, "sound", true},
                        {6, 0x0500, "sound", false},   {-1, 0x0500, "sound", false},
                        {2, 0x0500, "no-such", false}, {2, 0x0500, "late-answer", true}};
  for (const Case& c : cases) {
    CalculatorOptions o = Options(c.model, c.platform);
    o.scenario = c.scenario;
    std::string why;
    EXPECT_EQ(o.Validate(&why), c.ok) << c.model << " " << c.platform << " " << c.scenario;
    EXPECT_EQ(why.empty(), c.ok);
  }
  ChecksumCase cc;
  EXPECT_TRUE(ParseChecksumCase("198", &cc));
  EXPECT_EQ(cc, ChecksumCase::kMatch198);
  EXPECT_FALSE(ParseChecksumCase("199", &cc));
}

// ---------------------------------------------------------------------------
// Frames.

TEST(CalculatorFrames, MalformedRequests) {
  Bench bench(Options(2, 0x0500));
  SimHost& host = bench.host();
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
    bool answered;
    uint8_t exception;
  };
  std::vector<uint8_t> badCrc = test::ReadFrame(0, 19);
  badCrc.back() ^= 1;
  // Frames that are too short or have a wrong CRC get no answer at all. Those with a good CRC but
  // a bad request get an exception. In the wrong byte count case one register, which is 2 bytes,
  // is announced as 4.
  const Case cases[] = {
      {"bad CRC", badCrc, false, 0},
      {"too short", {0, 3, 0}, false, 0},
      {"unknown function", test::WithCrc({0, 4, 0, 0, 0, 1}), true, exc::kIllegalFunction},
      {"read of 0 registers", test::ReadFrame(0, 0), true, exc::kIllegalValue},
      {"read of 126 registers", test::ReadFrame(0, 126), true, exc::kIllegalValue},
      {"read past the map", test::ReadFrame(8920, 10), true, exc::kIllegalAddress},
      {"write to the version block", test::WriteFrame(0, {1, 2}), true, exc::kIllegalAddress},
      {"write with wrong byte count", test::WithCrc({0, 16, 0, 99, 0, 1, 4, 0, 0}), true,
       exc::kIllegalValue},
      {"read of 125 registers", test::ReadFrame(0, 125), true, 0},
  };
  for (const Case& c : cases) {
    // One device takes all the frames in turn, so the good read at the end also shows that the bad
    // ones left it able to answer.
    const test::Exchange e = host.Send(c.frame);
    EXPECT_EQ(e.answered, c.answered) << c.what;
    EXPECT_EQ(e.exception, c.exception) << c.what;
  }
}

// Function 0x48: the request block written and the archive read in one frame,
// the request number echoed.
TEST(CalculatorFrames, CombinedRequest) {
  Bench bench(Options(2, 0x0500));
  bench.Point(kPoint1Ohm, cmd::kVerify1);
  RequestBlock q = RequestBlock::Archive(0, 2026, 1, 15, 9, 0, 0);
  // Read 100 registers from 0x1B88 (7048, byte offset 0x3710), write 6 registers or 12 bytes from
  // register 99, request number 0x1234. The request block follows from index 14.
  std::vector<uint8_t> f{0, 0x48, 0x1B, 0x88, 0, 100, 0, 99, 0, 6, 0, 12, 0x12, 0x34};
  // Registers travel high byte first while the block is stored low byte first, so each pair of
  // bytes is swapped.
  for (size_t i = 0; i < 12; i += 2) {
    f.push_back(q.bytes[i + 1]);
    f.push_back(q.bytes[i]);
  }
  const test::Exchange e = bench.host().Send(test::WithCrc(f));
  ASSERT_TRUE(e.answered);
  // 100 registers make 200 data bytes; six bytes stand before them and the two CRC bytes after.
  ASSERT_EQ(e.frame.size(), 2u * 100 + 8);
  EXPECT_EQ(e.frame[1], 0x48);
  EXPECT_EQ(e.frame[4], 0x12);
  EXPECT_EQ(e.frame[5], 0x34);
  // Channel 1 volume: map offset 0x3710 + 4 + 8, in words 6..7 of the answer data.
  uint8_t v[4] = {e.frame[6 + 12 + 1], e.frame[6 + 12], e.frame[6 + 14 + 1], e.frame[6 + 14]};
  // The swap is undone in v, and the lower word of the float comes first.
  EXPECT_EQ(GetLeF32(v), 32.0f);

  // An hour without record answers the 0xC8 exception with the request number.
  q = RequestBlock::Archive(0, 2025, 1, 15, 10, 0, 0);
  // Only the 12 block bytes are replaced. The header keeps its addresses and the request number.
  for (size_t i = 0; i < 12; i += 2) {
    f[14 + i] = q.bytes[i + 1];
    f[15 + i] = q.bytes[i];
  }
  const test::Exchange x = bench.host().Send(test::WithCrc(f));
  ASSERT_TRUE(x.answered);
  // An exception repeats the function code with the top bit set: 0x48 | 0x80 = 0xC8.
  EXPECT_EQ(x.frame[1], 0xC8);
  EXPECT_EQ(x.frame[2], exc::kNoDataForDate);
  EXPECT_EQ(x.frame[4], 0x12);
  EXPECT_EQ(x.frame[5], 0x34);
}

// ---------------------------------------------------------------------------
// Measurement fault scenarios.

struct DriftCase {
  const char* scenario;
  // Whether t1 of heat input 1 is out of its window at point 1 / point 2,
  // pass by pass.
  bool out[3][2];
};

TEST(CalculatorScenarios, DriftFailsWhereItShould) {
  // The rows are passes and the columns are points, so {true, false} means out at point 1 and good
  // at point 2.
  const DriftCase cases[] = {
      {"sound", {{false, false}, {false, false}, {false, false}}},
      {"drift-one-point", {{true, false}, {true, false}, {true, false}}},
      {"drift-both-points", {{true, true}, {true, true}, {true, true}}},
      {"fail-pass1", {{true, true}, {false, false}, {false, false}}},
      {"fail-pass12", {{true, true}, {true, true}, {false, false}}},
      {"fail-pass13", {{true, true}, {false, false}, {true, true}}},
  };
  for (const DriftCase& c : cases) {
    SCOPED_TRACE(c.scenario);
    CalculatorOptions o = Options(2, 0x0500);
    o.scenario = c.scenario;
    Bench bench(o);
    float meanT1[2] = {0, 0}, meanT2[2] = {0, 0}, meanDt[2] = {0, 0};
    for (int pass = 0; pass < 3; ++pass) {
      const auto [r1, r2] = bench.Pass();
      const ArchiveRecord* r[2] = {&r1, &r2};
      for (int p = 0; p < 2; ++p) {
        const Window w = kExpect[p].wt1;
        const float t1 = r[p]->T(0);
        // Written as a negated range check so that a NaN counts as out of the window.
        EXPECT_EQ(!(t1 >= w.lo && t1 <= w.hi), c.out[pass][p])
            << "pass " << pass + 1 << " point " << p + 1 << " t1 " << t1;
        meanT1[p] += t1 * 0.33333334f;
        meanT2[p] += r[p]->T(1) * 0.33333334f;
        meanDt[p] += r[p]->Dt(0) * 0.33333334f;
      }
    }
    // One drifted pass in three stays inside the window on average. At point 1, (66.838 + 66.638 +
    // 66.638) / 3 = 66.705, below 66.739. The names are compared as std::string because comparing
    // the pointers would not compare the text.
    if (std::string(c.scenario) == "fail-pass1") {
      // Judged on the mean of the three passes, which is good.
      for (int p = 0; p < 2; ++p) {
        ExpectIn("mean t1", meanT1[p], kExpect[p].wt1);
        ExpectIn("mean t2", meanT2[p], kExpect[p].wt2);
        ExpectIn("mean dt", meanDt[p], kExpect[p].wdt);
      }
    }
  }
}

TEST(CalculatorScenarios, FaultBitInCurrentValues) {
  for (uint16_t platform : {uint16_t{0x0300}, uint16_t{0x0500}}) {
    CalculatorOptions o = Options(3, platform);
    o.scenario = "fault-bit";
    Bench bench(o);
    CurrentValues cv;
    ASSERT_EQ(bench.host().ReadCurrent(&cv), 0);
    // The fault appears as bit 2 of the word, at the same place for the compact and the full
    // layout. The read by offset below confirms which word FaultWord() returns.
    EXPECT_EQ(cv.FaultWord(), 0x0004) << platform;
    EXPECT_EQ(cv.U16(kCurrentFaultWordOffset), 0x0004);
  }
}

TEST(CalculatorScenarios, ArchiveMissingAnswersNoData) {
  CalculatorOptions o = Options(2, 0x0500);
  o.scenario = "archive-missing";
  Bench bench(o);
  bench.stand().Update([](StandOutputs& out) { out.resistanceOhm = kPoint1Ohm; });
  ASSERT_EQ(bench.host().Command(cmd::kVerify1, At("2026-01-15 09:59:35")), 0);
  // The device goes from 09:59:35 to 10:00:05, so the 09:00 hour has closed and a sound device
  // would have its record.
  bench.clock().SleepMs(30000);
  ArchiveRecord r;
  EXPECT_EQ(bench.host().ReadArchive(0, At("2026-01-15 09:00:00"), &r), exc::kNoDataForDate);
}

TEST(CalculatorScenarios, CalibrationRemovesDrift) {
  CalculatorOptions o = Options(2, 0x0500);
  o.scenario = "drift-both-points";
  o.calibrationLocked = false;
  Bench bench(o);
  const uint16_t before = bench.calc().StoredChecksum();
  // The calibration step comes first and the save after it. Both need the unlocked device set up
  // above.
  ASSERT_EQ(bench.host().Command(cmd::kCalT1), 0);
  ASSERT_EQ(bench.host().Command(cmd::kCalTSave), 0);
  EXPECT_NE(bench.calc().StoredChecksum(), before) << "new coefficients, new sum";
  // Without the calibration this point would be out of its window, as the drift-both-points row of
  // DriftFailsWhereItShould shows.
  const ArchiveRecord r = bench.Point(kPoint1Ohm, cmd::kVerify1);
  EXPECT_NEAR(r.T(0), 66.638, 1e-3);
}

}  // namespace
}  // namespace zr3::sim

namespace zr3::sim {
namespace {

TEST(ScenarioList, NamesAreUniqueAndDescribed) {
  std::set<std::string> names;
  for (const ScenarioInfo& s : AllScenarios()) {
    // insert() reports false in second for a name that is already in the set.
    EXPECT_TRUE(names.insert(s.name).second) << s.name;
    EXPECT_NE(std::string(s.description), "") << s.name;
    EXPECT_EQ(std::string(s.description).find('\n'), std::string::npos) << s.name;
    Scenario found;
    // An ASSERT, because found has no value to compare when the lookup fails. Name to id and id to
    // name must agree in both directions.
    ASSERT_TRUE(FindScenario(s.name, &found));
    EXPECT_EQ(found, s.id);
    EXPECT_EQ(std::string(ScenarioName(s.id)), s.name);
  }
  // The lookup is case-sensitive, and a null result pointer is accepted.
  EXPECT_FALSE(FindScenario("Sound", nullptr));
}

}  // namespace
}  // namespace zr3::sim
