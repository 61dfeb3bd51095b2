#pragma once

#include "planning/jerk_profile.h"

namespace zemo {
namespace planning {

// Jerk-limited time scaling of a path of known length ("double S"): from position 0 at velocity
// v0 to position `length` at velocity v1, both ends with zero acceleration, within `limits`.
// Preconditions: length >= 0, 0 <= v0 <= limits.v, 0 <= v1 <= limits.v, limits all > 0.

// Input outside the preconditions gives ProfileStatus::InvalidInput (out untouched).

// The minimum-time profile. NoProfile (out untouched) when v1 cannot be reached from v0 within
// `length`; reachableVelocity() tells the best end velocity then.
ProfileResult planDoubleS(double length, double v0, double v1, const MotionLimits& limits,
                          JerkProfile& out);

// The same end conditions taking exactly `duration` seconds (a lower cruise velocity). A duration
// below the minimum gives the minimum-time profile; an infinite one is invalid. NoProfile (out
// untouched) when no profile of that duration exists (for example v0 = v1 > 0 on a short path
// cannot be slowed down enough).
ProfileResult planDoubleSInDuration(double length, double v0, double v1, const MotionLimits& limits,
                                    double duration, JerkProfile& out);

// The highest end velocity (<= limits.v) that a profile starting at v0 reaches within `length`.
double reachableVelocity(double length, double v0, const MotionLimits& limits);

}  // namespace planning
}  // namespace zemo
