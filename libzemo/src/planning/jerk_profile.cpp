#include "planning/jerk_profile.h"

#include <algorithm>
#include <cmath>

namespace zemo {
namespace planning {

double JerkProfile::totalDuration() const {
  double total = 0.0;
  for (double d : duration) total += d;
  return total;
}

MotionState JerkProfile::at(double t) const {
  // Phase ends are summed as in totalDuration(), so at(totalDuration()) runs every phase whole.
  MotionState s = start;
  if (!(t > 0.0)) return s;
  double t_begin = 0.0;
  for (int i = 0; i < kMaxPhases; ++i) {
    const double t_end = t_begin + duration[i];
    if (t < t_end) return advance(s, jerk[i], std::min(t - t_begin, duration[i]));
    s = advancePhase(s, jerk[i], duration[i]);
    t_begin = t_end;
  }
  return s;
}

double JerkProfile::peakVelocity(double t) const {
  MotionState s = start;
  double peak = at(t).v;
  double t_begin = 0.0;
  for (int i = 0; i < kMaxPhases; ++i) {
    const double t_end = t_begin + duration[i];
    if (t_end > t && duration[i] > 0.0) {
      // The part of the phase after t; its velocity peaks inside where the acceleration crosses
      // zero.
      const double from = std::max(0.0, t - t_begin);
      const MotionState first = advance(s, jerk[i], from);
      const MotionState last = advancePhase(s, jerk[i], duration[i]);
      peak = std::max(peak, last.v);
      if (first.a > 0.0 && last.a < 0.0)
        peak = std::max(peak, advance(first, jerk[i], -first.a / jerk[i]).v);
    }
    s = advancePhase(s, jerk[i], duration[i]);
    t_begin = t_end;
  }
  return peak;
}

VelocityChange velocityChange(double v, double a, double v_target, const MotionLimits& limits) {
  const double j = limits.j;
  const double a_max = limits.a;
  const double v_flat = v + a * std::fabs(a) / (2.0 * j);
  VelocityChange c;
  MotionState s{0.0, v, a};
  // A target within rounding of v_flat (states sampled from a motion carry rounding of the
  // velocities it reached, up to the limit): one ramp to zero acceleration, not a tiny wiggle
  // whose duration grows with the square root of that rounding.
  if (std::fabs(v_target - v_flat) <=
      4.0 * DBL_EPSILON * (std::fabs(v) + std::fabs(v_flat) + limits.v)) {
    c.jerk[0] = a > 0.0 ? -j : j;
    c.duration[0] = std::fabs(a) / j;
    s = advancePhase(s, c.jerk[0], c.duration[0]);
    c.time = c.duration[0];
    c.distance = s.p;
    c.v_end = s.v;
    return c;
  }
  // Mirror so that the change goes upwards: the velocity reached by taking the acceleration
  // straight to zero decides the direction.
  const double sign = v_target >= v_flat ? 1.0 : -1.0;
  const double vm = sign * v;
  const double am = sign * a;
  const double dv = sign * v_target - vm;

  const double peak_sq = j * dv + 0.5 * am * am;
  double peak = std::sqrt(std::max(peak_sq, 0.0));
  double hold = 0.0;
  if (peak > a_max) {
    peak = a_max;
    const double dv_ramps =
        (am + a_max) * std::fabs(a_max - am) / (2.0 * j) + a_max * a_max / (2.0 * j);
    hold = std::max((dv - dv_ramps) / a_max, 0.0);
  }
  c.duration = {std::fabs(peak - am) / j, hold, peak / j};
  c.jerk = {sign * (peak >= am ? j : -j), 0.0, -sign * j};
  for (int i = 0; i < 3; ++i) s = advancePhase(s, c.jerk[i], c.duration[i]);
  c.time = c.duration[0] + c.duration[1] + c.duration[2];
  c.distance = s.p;
  c.v_end = s.v;
  return c;
}

bool validLimits(const MotionLimits& l) {
  return std::isfinite(l.v) && std::isfinite(l.a) && std::isfinite(l.j) && l.v > 0.0 && l.a > 0.0 &&
         l.j > 0.0;
}

CruiseShape cruiseShape(double v, double a, double vc, double v_end, const MotionLimits& limits) {
  CruiseShape s;
  s.first = velocityChange(v, a, vc, limits);
  s.last = velocityChange(s.first.v_end, 0.0, v_end, limits);
  s.ramps_distance = s.first.distance + s.last.distance;
  s.ramps_time = s.first.time + s.last.time;
  return s;
}

double cruiseShapeTime(const CruiseShape& s, double distance) {
  const double rest = distance - s.ramps_distance;
  if (rest < 0.0) return HUGE_VAL;
  if (rest == 0.0) return s.ramps_time;
  return s.cruiseVelocity() > 0.0 ? s.ramps_time + rest / s.cruiseVelocity() : HUGE_VAL;
}

void writeCruiseShape(const CruiseShape& s, double distance, const MotionState& start, double sign,
                      JerkProfile& out) {
  out = JerkProfile{};
  out.start = start;
  for (int i = 0; i < 3; ++i) {
    out.duration[i] = s.first.duration[i];
    out.jerk[i] = sign * s.first.jerk[i];
    out.duration[4 + i] = s.last.duration[i];
    out.jerk[4 + i] = sign * s.last.jerk[i];
  }
  const double rest = distance - s.ramps_distance;
  out.duration[3] = rest > 0.0 && s.cruiseVelocity() > 0.0 ? rest / s.cruiseVelocity() : 0.0;
}

}  // namespace planning
}  // namespace zemo
