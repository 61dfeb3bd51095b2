#pragma once

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

namespace zemo {
namespace planning {

// Limits of one scalar motion (a path parameter or one axis); each must be > 0.
struct MotionLimits {
  double v = 0.0;  // [unit/s]
  double a = 0.0;  // [unit/s^2]
  double j = 0.0;  // [unit/s^3]
};

// State of one scalar motion.
struct MotionState {
  double p = 0.0;  // [unit]
  double v = 0.0;  // [unit/s]
  double a = 0.0;  // [unit/s^2]
};

// A jerk-limited motion: up to seven phases of constant jerk, run one after another from a start
// state. Unused phases have zero duration. Plain data: copying it is the way to keep a plan.
struct JerkProfile {
  static constexpr int kMaxPhases = 7;
  MotionState start;
  std::array<double, kMaxPhases> duration{};  // [s], each >= 0
  std::array<double, kMaxPhases> jerk{};      // [unit/s^3]

  double totalDuration() const;
  // State at time t after the start; t is clamped to [0, totalDuration()].
  MotionState at(double t) const;
  MotionState end() const { return at(totalDuration()); }
};

// The state after `t` seconds of constant `jerk` from `s` (exact cubic).
MotionState advance(const MotionState& s, double jerk, double t);

// The time-optimal change from velocity v and acceleration a to velocity v_target with zero
// acceleration, in three phases: jerk to a peak acceleration (clamped to limits.a), hold it,
// jerk back to zero. |a| above limits.a is first reduced at the full jerk. distance and
// time are those of the whole change.
struct VelocityChange {
  std::array<double, 3> duration{};  // [s]
  std::array<double, 3> jerk{};      // [unit/s^3]
  double time = 0.0;                 // [s]
  double distance = 0.0;             // [unit]
};
VelocityChange velocityChange(double v, double a, double v_target, const MotionLimits& limits);

// A root of f, continuous on [lo, hi] with f(lo) <= 0 <= f(hi) (flo, fhi given): returns the
// end of the final bracket on the f <= 0 side, the bracket being down to rounding. Regula falsi
// (Illinois) with a bisection step whenever the bracket fails to halve; at most ~200 calls.
template <class F>
double lowerRoot(F f, double lo, double hi, double flo, double fhi) {
  if (flo >= 0.0) return lo;
  if (fhi <= 0.0) return hi;
  int side = 0;
  double width = hi - lo;
  for (int it = 0; it < 200; ++it) {
    if (hi - lo <= 4.0 * DBL_EPSILON * std::max(std::fabs(lo), std::fabs(hi)) + DBL_MIN) break;
    bool bisect = false;
    if (it % 3 == 2) {
      bisect = hi - lo > 0.5 * width;
      width = hi - lo;
    }
    double x = bisect ? 0.5 * (lo + hi) : (lo * fhi - hi * flo) / (fhi - flo);
    if (!(x > lo && x < hi)) x = 0.5 * (lo + hi);
    const double fx = f(x);
    if (fx <= 0.0) {
      lo = x;
      flo = fx;
      if (side == -1) fhi *= 0.5;
      side = -1;
      if (fx == 0.0) break;
    } else {
      hi = x;
      fhi = fx;
      if (side == 1) flo *= 0.5;
      side = 1;
    }
  }
  return lo;
}

}  // namespace planning
}  // namespace zemo
