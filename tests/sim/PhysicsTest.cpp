// Water properties and sensor characteristic of the simulated calculator.
#include <gtest/gtest.h>

#include "sim/Physics.h"

namespace zr3::sim {
namespace {

struct If97Check {
  double tKelvin;
  double pMPa;
  double v;  // m3/kg
  double h;  // kJ/kg
};

// The published check values of IAPWS-IF97 for region 1.
TEST(If97Region1, PublishedCheckValues) {
  const If97Check cases[] = {
      {300, 3, 0.100215168e-2, 0.115331273e3},
      {300, 80, 0.971180894e-3, 0.184142828e3},
      {500, 3, 0.120241800e-2, 0.975542239e3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tKelvin << " K, " << c.pMPa << " MPa");
    EXPECT_NEAR(If97SpecificVolume(c.pMPa, c.tKelvin) / c.v, 1.0, 1e-8);
    EXPECT_NEAR(If97SpecificEnthalpy(c.pMPa, c.tKelvin) / c.h, 1.0, 1e-8);
  }
}

struct SensorPoint {
  double rOhm;
  double tCelsius;
};

// The stand's resistances and what the 100П characteristic makes of them:
// the reference (channel 3) and the +1 K / -1 K offsets of channels 1 and 2.
TEST(Sensor100P, StandPoints) {
  const SensorPoint points[] = {
      {125.8, 65.638},     {141.2, 105.441},    {126.1892, 66.638}, {125.4107, 64.638},
      {141.5845, 106.441}, {140.8154, 104.441}, {100.0, 0.0},
  };
  for (const auto& p : points) {
    SCOPED_TRACE(p.rOhm);
    EXPECT_NEAR(TemperatureOf100P(p.rOhm), p.tCelsius, 5e-4);
    EXPECT_NEAR(ResistanceOf100P(p.tCelsius), p.rOhm, 2e-4);
  }
  // The inversion is exact, not a linear approximation.
  for (double t : {0.0, 20.0, 65.638, 105.441, 150.0}) {
    EXPECT_NEAR(TemperatureOf100P(ResistanceOf100P(t)), t, 1e-9);
  }
}

TEST(PressureScale, CurrentToPressure) {
  EXPECT_NEAR(PressureFromCurrent(5.0), 0.1, 1e-12);
  EXPECT_NEAR(PressureFromCurrent(20.0), 1.6, 1e-12);
  EXPECT_NEAR(PressureFromCurrent(4.0), 0.0, 1e-12);
}

}  // namespace
}  // namespace zr3::sim
