#include "sim/Physics.h"

#include <cmath>
#include <limits>

namespace zr3::sim {
namespace {

// IAPWS-IF97, region 1: exponents I, J and coefficients n of the
// dimensionless Gibbs free energy.
struct If97Term {
  int i;
  int j;
  double n;
};

constexpr If97Term kRegion1[34] = {
    {0, -2, 0.14632971213167},        {0, -1, -0.84548187169114},
    {0, 0, -0.37563603672040e1},      {0, 1, 0.33855169168385e1},
    {0, 2, -0.95791963387872},        {0, 3, 0.15772038513228},
    {0, 4, -0.16616417199501e-1},     {0, 5, 0.81214629983568e-3},
    {1, -9, 0.28319080123804e-3},     {1, -7, -0.60706301565874e-3},
    {1, -1, -0.18990068218419e-1},    {1, 0, -0.32529748770505e-1},
    {1, 1, -0.21841717175414e-1},     {1, 3, -0.52838357969930e-4},
    {2, -3, -0.47184321073267e-3},    {2, 0, -0.30001780793026e-3},
    {2, 1, 0.47661393906987e-4},      {2, 3, -0.44141845330846e-5},
    {2, 17, -0.72694996297594e-15},   {3, -4, -0.31679644845054e-4},
    {3, 0, -0.28270797985312e-5},     {3, 6, -0.85205128120103e-9},
    {4, -5, -0.22425281908000e-5},    {4, -2, -0.65171222895601e-6},
    {4, 10, -0.14341729937924e-12},   {5, -8, -0.40516996860117e-6},
    {8, -11, -0.12734301741641e-8},   {8, -6, -0.17424871230634e-9},
    {21, -29, -0.68762131295531e-18}, {23, -31, 0.14478307828521e-19},
    {29, -38, 0.26335781662795e-22},  {30, -39, -0.11947622640071e-22},
    {31, -40, 0.18228094581404e-23},  {32, -41, -0.93537087292458e-25},
};

constexpr double kGasConstant = 0.461526;  // kJ/(kg K)
constexpr double kPStar = 16.53;           // MPa
constexpr double kTStar = 1386.0;          // K

// Derivatives of the Gibbs energy by the reduced pressure and temperature.
void Region1Derivatives(double pMPa, double tKelvin, double& gPi, double& gTau) {
  const double pi = pMPa / kPStar;
  const double tau = kTStar / tKelvin;
  const double a = 7.1 - pi;
  const double b = tau - 1.222;
  gPi = 0;
  gTau = 0;
  for (const If97Term& t : kRegion1) {
    gPi += -t.n * t.i * std::pow(a, t.i - 1) * std::pow(b, t.j);
    gTau += t.n * std::pow(a, t.i) * t.j * std::pow(b, t.j - 1);
  }
}

}  // namespace

double ResistanceOf100P(double t) { return kR0Ohm * (1.0 + kA100P * t + kB100P * t * t); }

double TemperatureOf100P(double r) {
  // B t^2 + A t + (1 - r/R0) = 0; the root near the linear solution.
  const double c = 1.0 - r / kR0Ohm;
  const double disc = kA100P * kA100P - 4.0 * kB100P * c;
  if (!(disc >= 0)) return std::numeric_limits<double>::quiet_NaN();
  return (-kA100P + std::sqrt(disc)) / (2.0 * kB100P);
}

double If97SpecificVolume(double pMPa, double tKelvin) {
  double gPi, gTau;
  Region1Derivatives(pMPa, tKelvin, gPi, gTau);
  const double pi = pMPa / kPStar;
  // v = R T pi gPi / p; R in kJ/(kg K) and p in MPa give 1e-3 m3/kg units.
  return kGasConstant * tKelvin * pi * gPi / (pMPa * 1000.0);
}

double If97SpecificEnthalpy(double pMPa, double tKelvin) {
  double gPi, gTau;
  Region1Derivatives(pMPa, tKelvin, gPi, gTau);
  const double tau = kTStar / tKelvin;
  return kGasConstant * tKelvin * tau * gTau;
}

double WaterDensity(double tCelsius) {
  return 1.0 / If97SpecificVolume(kWaterPressureMPa, tCelsius + 273.15);
}

double WaterEnthalpy(double tCelsius) {
  return If97SpecificEnthalpy(kWaterPressureMPa, tCelsius + 273.15);
}

double PressureFromCurrent(double mA) { return (mA - 4.0) / 16.0 * kPressureTopMPa; }

}  // namespace zr3::sim
