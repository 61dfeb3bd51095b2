#include "planning/jerk_profile.h"

#include <algorithm>
#include <cmath>

namespace zemo {
namespace planning {

MotionState advance(const MotionState& s, double jerk, double t) {
  MotionState r;
  r.p = s.p + t * (s.v + t * (0.5 * s.a + t * (jerk / 6.0)));
  r.v = s.v + t * (s.a + t * (0.5 * jerk));
  r.a = s.a + t * jerk;
  return r;
}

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
    s = advance(s, jerk[i], duration[i]);
    t_begin = t_end;
  }
  return s;
}

VelocityChange velocityChange(double v, double a, double v_target, const MotionLimits& limits) {
  const double j = limits.j;
  const double a_max = limits.a;
  // Mirror so that the change goes upwards: the velocity reached by taking the acceleration
  // straight to zero decides the direction.
  const double v_flat = v + a * std::fabs(a) / (2.0 * j);
  const double sign = v_target >= v_flat ? 1.0 : -1.0;
  const double vm = sign * v;
  const double am = sign * a;
  const double dv = sign * v_target - vm;

  VelocityChange c;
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
  MotionState s{0.0, v, a};
  for (int i = 0; i < 3; ++i) {
    s = advance(s, c.jerk[i], c.duration[i]);
    c.time += c.duration[i];
  }
  c.distance = s.p;
  return c;
}

}  // namespace planning
}  // namespace zemo
