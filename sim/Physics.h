#pragma once
// Physics of the simulated calculator: the 100П resistance characteristic of
// its platinum sensors, water properties (IAPWS-IF97 region 1) and the 4-20 mA
// pressure transducer scale.
#include <cstdint>

namespace zr3::sim {

// 100П characteristic (W100 = 1.391), t >= 0 °C: R = R0 (1 + A t + B t^2).
// Not IEC Pt100: its A and B do not fit the stand's second point.
inline constexpr double kR0Ohm = 100.0;
inline constexpr double kA100P = 3.9690e-3;
inline constexpr double kB100P = -5.841e-7;

double ResistanceOf100P(double tCelsius);
// Inverse of the characteristic; NaN when no real root exists.
double TemperatureOf100P(double rOhm);

// IAPWS-IF97 region 1 (liquid water). Pressure in MPa, temperature in K.
double If97SpecificVolume(double pMPa, double tKelvin);    // m3/kg
double If97SpecificEnthalpy(double pMPa, double tKelvin);  // kJ/kg

// The calculator evaluates density and enthalpy at one fixed pressure.
inline constexpr double kWaterPressureMPa = 0.2;
double WaterDensity(double tCelsius);   // kg/m3 at kWaterPressureMPa
double WaterEnthalpy(double tCelsius);  // kJ/kg at kWaterPressureMPa

// Pressure transducer: 4 mA is 0, 20 mA is the 1.6 MPa top of the scale.
inline constexpr double kPressureTopMPa = 1.6;
double PressureFromCurrent(double mA);

}  // namespace zr3::sim
