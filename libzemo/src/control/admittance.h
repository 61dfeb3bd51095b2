// Admittance of one direction: a virtual mass M, damping D and spring K driven by a force,
// M dv/dt + D v + K x = f, stepped implicitly (backward Euler), which stays stable for any
// positive M, D, K and step dt.
#pragma once

namespace zemo {

// Without a spring: exact for the discrete first-order lag.
inline double admittanceStep(double v, double f, double M, double D, double dt) {
  return (M * v + dt * f) / (M + dt * D);
}

// With a spring pulling x back to 0: v_new from M (v_new - v) / dt + D v_new + K (x + dt v_new)
// = f; the caller then moves x by dt v_new.
inline double admittanceStep(double x, double v, double f, double M, double D, double K,
                             double dt) {
  return (M * v + dt * (f - K * x)) / (M + dt * D + dt * dt * K);
}

}  // namespace zemo
