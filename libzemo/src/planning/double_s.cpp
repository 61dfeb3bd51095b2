/*
 * Plans double-S profiles by searching one family of cruise shapes by their peak velocity.
 * fastestPeak finds the highest peak whose two velocity changes fit within the length.
 * planDoubleSInDuration then lowers that peak until the shape takes the requested time. Both
 * planners check their input before computing anything and write the profile only on success,
 * through writeShape, which starts at position 0 with zero acceleration. reachableVelocity covers
 * the case fastestPeak rejects by solving for the end velocity of one change from v0.
 */
#include "planning/double_s.h"

#include <algorithm>
#include <cmath>

namespace zemo {
namespace planning {
namespace {

// The family of profiles searched: change v0 -> vc, cruise, change to v1 (each change
// time-optimal and ending with zero acceleration).
CruiseShape shapeAt(double v0, double vc, double v1, const MotionLimits& limits) {
  return cruiseShape(v0, 0.0, vc, v1, limits);
}

void writeShape(const CruiseShape& s, double length, double v0, JerkProfile& out) {
  writeCruiseShape(s, length, MotionState{0.0, v0, 0.0}, 1.0, out);
}

// End velocities a hair above the limit (rounding at the caller) are accepted as they are.
bool validSpeed(double v, const MotionLimits& l) {
  return v >= 0.0 && v <= l.v * (1.0 + 1e-12);
}

// The peak velocity of the minimum-time profile, negative when v1 is out of reach.
double fastestPeak(double length, double v0, double v1, const MotionLimits& limits) {
  // v_low is the least peak the shape can have, going from v0 to v1 with no overshoot; v_cap lets
  // an end velocity that is a hair above limits.v stand as the peak.
  const double v_cap = std::max({limits.v, v0, v1});
  const double v_low = std::max(v0, v1);
  const double d_low = shapeAt(v0, v_low, v1, limits).ramps_distance;
  // Ramps longer than the length by more than relative rounding mean v1 is out of reach; within
  // that margin v_low is taken with no cruise.
  if (d_low > length * (1.0 + 1e-12)) return -1.0;
  if (d_low >= length) return v_low;
  const double d_cap = shapeAt(v0, v_cap, v1, limits).ramps_distance;
  // When even the capped peak fits, the rest of the length is cruised at v_cap.
  if (d_cap <= length) return v_cap;
  // The ramps' distance grows with the peak velocity.
  return lowerRoot([&](double vc) { return shapeAt(v0, vc, v1, limits).ramps_distance - length; },
                   v_low, v_cap, d_low - length, d_cap - length);
}

}  // namespace

ProfileResult planDoubleS(double length, double v0, double v1, const MotionLimits& limits,
                          JerkProfile& out) {
  if (!validLimits(limits) || !(length >= 0.0) || !std::isfinite(length) ||
      !validSpeed(v0, limits) || !validSpeed(v1, limits))
    return ProfileStatus::InvalidInput;
  const double vc = fastestPeak(length, v0, v1, limits);
  if (vc < 0.0) return ProfileStatus::NoProfile;
  writeShape(shapeAt(v0, vc, v1, limits), length, v0, out);
  return ProfileStatus::Ok;
}

ProfileResult planDoubleSInDuration(double length, double v0, double v1, const MotionLimits& limits,
                                    double duration, JerkProfile& out) {
  if (!validLimits(limits) || !(length >= 0.0) || !std::isfinite(length) ||
      !validSpeed(v0, limits) || !validSpeed(v1, limits) || std::isnan(duration))
    return ProfileStatus::InvalidInput;
  const double v_fast = fastestPeak(length, v0, v1, limits);
  if (v_fast < 0.0) return ProfileStatus::NoProfile;
  const CruiseShape fast = shapeAt(v0, v_fast, v1, limits);
  const double t_min = cruiseShapeTime(fast, length);
  // Any duration up to the minimum, including a negative or minus-infinite one, gives the
  // minimum-time profile, so the infinity check comes only after this.
  if (duration <= t_min * (1.0 + 1e-14)) {
    writeShape(fast, length, v0, out);
    return ProfileStatus::Ok;
  }
  if (!std::isfinite(duration)) return ProfileStatus::InvalidInput;
  // With nothing to travel, fastestPeak gives zero and the downward scan has no speeds to try, so
  // the time becomes a standstill in the cruise phase.
  if (length == 0.0 && v0 == 0.0 && v1 == 0.0) {
    out = JerkProfile{};
    out.duration[3] = duration;
    return ProfileStatus::Ok;
  }

  // HUGE_VAL where the ramps overrun the length; cruiseForDuration skips such speeds while
  // scanning down from v_fast.
  auto time_at = [&](double vc) { return cruiseShapeTime(shapeAt(v0, vc, v1, limits), length); };
  double vc = 0.0;
  if (!cruiseForDuration(time_at, v_fast, duration, vc)) return ProfileStatus::NoProfile;
  writeShape(shapeAt(v0, vc, v1, limits), length, v0, out);
  return ProfileStatus::Ok;
}

double reachableVelocity(double length, double v0, const MotionLimits& limits) {
  // Invalid limits or length return v0 unchanged rather than a status.
  if (!validLimits(limits) || !(length >= 0.0)) return v0;
  const double v_cap = std::max(limits.v, v0);
  // One change from v0 at zero acceleration; at v1 = v0 its distance is zero, so -length and d_cap
  // - length bracket the root.
  const double d_cap = velocityChange(v0, 0.0, v_cap, limits).distance;
  if (d_cap <= length) return v_cap;
  return lowerRoot([&](double v1) { return velocityChange(v0, 0.0, v1, limits).distance - length; },
                   v0, v_cap, -length, d_cap - length);
}

}  // namespace planning
}  // namespace zemo
