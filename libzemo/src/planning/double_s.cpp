#include "planning/double_s.h"

#include <algorithm>
#include <cmath>

namespace zemo {
namespace planning {
namespace {

// The family of profiles searched: change v0 -> vc, cruise at vc, change vc -> v1 (each change
// time-optimal and ending with zero acceleration).
struct Shape {
  VelocityChange first, last;
  double ramps_distance = 0.0;  // distance of both changes
  double ramps_time = 0.0;
};

Shape shapeAt(double v0, double vc, double v1, const MotionLimits& limits) {
  Shape s;
  s.first = velocityChange(v0, 0.0, vc, limits);
  s.last = velocityChange(vc, 0.0, v1, limits);
  s.ramps_distance = s.first.distance + s.last.distance;
  s.ramps_time = s.first.time + s.last.time;
  return s;
}

// Duration of the shape covering `length`, +inf when the ramps alone are longer.
double shapeTime(const Shape& s, double length, double vc) {
  const double rest = length - s.ramps_distance;
  if (rest < 0.0) return HUGE_VAL;
  if (rest == 0.0) return s.ramps_time;
  return vc > 0.0 ? s.ramps_time + rest / vc : HUGE_VAL;
}

void writeShape(const Shape& s, double length, double v0, double vc, JerkProfile& out) {
  out = JerkProfile{};
  out.start = MotionState{0.0, v0, 0.0};
  for (int i = 0; i < 3; ++i) {
    out.duration[i] = s.first.duration[i];
    out.jerk[i] = s.first.jerk[i];
    out.duration[4 + i] = s.last.duration[i];
    out.jerk[4 + i] = s.last.jerk[i];
  }
  const double rest = length - s.ramps_distance;
  out.duration[3] = rest > 0.0 && vc > 0.0 ? rest / vc : 0.0;
}

bool validLimits(const MotionLimits& l) {
  return std::isfinite(l.v) && std::isfinite(l.a) && std::isfinite(l.j) && l.v > 0.0 && l.a > 0.0 &&
         l.j > 0.0;
}

// End velocities a hair above the limit (rounding at the caller) are accepted as they are.
bool validSpeed(double v, const MotionLimits& l) {
  return v >= 0.0 && v <= l.v * (1.0 + 1e-12);
}

// The peak velocity of the minimum-time profile, negative when v1 is out of reach.
double fastestPeak(double length, double v0, double v1, const MotionLimits& limits) {
  const double v_cap = std::max({limits.v, v0, v1});
  const double v_low = std::max(v0, v1);
  const double d_low = shapeAt(v0, v_low, v1, limits).ramps_distance;
  if (d_low > length * (1.0 + 1e-12)) return -1.0;
  if (d_low >= length) return v_low;
  const double d_cap = shapeAt(v0, v_cap, v1, limits).ramps_distance;
  if (d_cap <= length) return v_cap;
  // The ramps' distance grows with the peak velocity.
  return lowerRoot([&](double vc) { return shapeAt(v0, vc, v1, limits).ramps_distance - length; },
                   v_low, v_cap, d_low - length, d_cap - length);
}

}  // namespace

bool planDoubleS(double length, double v0, double v1, const MotionLimits& limits,
                 JerkProfile& out) {
  if (!validLimits(limits) || !(length >= 0.0) || !std::isfinite(length) ||
      !validSpeed(v0, limits) || !validSpeed(v1, limits))
    return false;
  const double vc = fastestPeak(length, v0, v1, limits);
  if (vc < 0.0) return false;
  writeShape(shapeAt(v0, vc, v1, limits), length, v0, vc, out);
  return true;
}

bool planDoubleSInDuration(double length, double v0, double v1, const MotionLimits& limits,
                           double duration, JerkProfile& out) {
  if (!validLimits(limits) || !(length >= 0.0) || !std::isfinite(length) ||
      !validSpeed(v0, limits) || !validSpeed(v1, limits) || std::isnan(duration))
    return false;
  const double v_fast = fastestPeak(length, v0, v1, limits);
  if (v_fast < 0.0) return false;
  const Shape fast = shapeAt(v0, v_fast, v1, limits);
  const double t_min = shapeTime(fast, length, v_fast);
  if (duration <= t_min * (1.0 + 1e-14)) {
    writeShape(fast, length, v0, v_fast, out);
    return true;
  }
  if (!std::isfinite(duration)) return false;
  if (length == 0.0 && v0 == 0.0 && v1 == 0.0) {
    out = JerkProfile{};
    out.duration[3] = duration;
    return true;
  }

  auto time_at = [&](double vc) { return shapeTime(shapeAt(v0, vc, v1, limits), length, vc); };
  double vc = 0.0;
  if (!cruiseForDuration(time_at, v_fast, duration, vc)) return false;
  writeShape(shapeAt(v0, vc, v1, limits), length, v0, vc, out);
  return true;
}

double reachableVelocity(double length, double v0, const MotionLimits& limits) {
  if (!validLimits(limits) || !(length >= 0.0)) return v0;
  const double v_cap = std::max(limits.v, v0);
  const double d_cap = velocityChange(v0, 0.0, v_cap, limits).distance;
  if (d_cap <= length) return v_cap;
  return lowerRoot([&](double v1) { return velocityChange(v0, 0.0, v1, limits).distance - length; },
                   v0, v_cap, -length, d_cap - length);
}

}  // namespace planning
}  // namespace zemo
