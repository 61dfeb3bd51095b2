#pragma once

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

namespace zemo {
namespace planning {

// Instants closer than this are one [s]: where a profile ends, a move is over.
constexpr double kTimeEpsilon = 1e-9;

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

// A jerk-limited motion: phases of constant jerk, run one after another from a start state. A
// double-S motion takes seven; a blended move adds a ramp of three at either end (look_ahead.h).
// Unused phases have zero duration. Plain data: copying it is the way to keep a plan.
struct JerkProfile {
  static constexpr int kMaxPhases = 13;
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

// advance() over a whole phase `d`; an acceleration left within rounding of zero is zero (a ramp
// to zero misses it by an ulp, which a long cruise after it would turn into drift). Profiles
// are sampled phase by phase through this.
MotionState advancePhase(const MotionState& s, double jerk, double d);

// The time-optimal change from velocity v and acceleration a to velocity v_target with zero
// acceleration, in three phases: jerk to a peak acceleration (clamped to limits.a), hold it,
// jerk back to zero. |a| above limits.a is first reduced at the full jerk. distance and
// time are those of the whole change.
struct VelocityChange {
  std::array<double, 3> duration{};  // [s]
  std::array<double, 3> jerk{};      // [unit/s^3]
  double time = 0.0;                 // [s]
  double distance = 0.0;             // [unit]
  double v_end = 0.0;                // [unit/s] as integrated (v_target up to rounding)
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

// The highest cruise velocity vc in (0, v_hi) at which time_at(vc) equals `duration`, where
// time_at(v_hi) < duration and time_at is +inf where no profile of that cruise velocity exists.
// Slower cruises mostly take longer, but not always continuously (the ramps' distance is not
// monotone below the end velocities): a geometric scan downwards finds the first bracket of
// existing profiles, lowerRoot solves it. False when there is none or the duration jumps there.
template <class F>
bool cruiseForDuration(F time_at, double v_hi, double duration, double& vc) {
  double hi = v_hi;
  double t_hi = time_at(v_hi);
  for (double v = v_hi * 0.7; v > v_hi * 1e-20; v *= 0.7) {
    const double t = time_at(v);
    if (t != HUGE_VAL && t_hi != HUGE_VAL && t >= duration) {
      const double root = lowerRoot([&](double x) { return duration - time_at(x); }, v, hi,
                                    duration - t, duration - t_hi);
      if (!(std::fabs(time_at(root) - duration) <= 1e-10 * duration)) return false;
      vc = root;
      return true;
    }
    hi = v;
    t_hi = t;
  }
  return false;
}

}  // namespace planning
}  // namespace zemo
