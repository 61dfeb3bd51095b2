#pragma once

#include "planning/jerk_profile.h"

namespace zemo {
namespace planning {

// Online jerk-limited generation from an arbitrary current state (speed moves, stops, override
// changes, target tracking). Each function plans the whole remaining motion at once; the caller
// samples it and plans again whenever its target changes. A state outside the limits (|v| above
// limits.v or |a| above limits.a) is first brought back inside them as fast as the jerk allows.

// Time-optimal change to velocity v_target (clamped to +-limits.v) with zero final acceleration.
bool planToVelocity(const MotionState& from, double v_target, const MotionLimits& limits,
                    JerkProfile& out);

// Time-optimal motion to rest at p_target.
bool planToPosition(const MotionState& from, double p_target, const MotionLimits& limits,
                    JerkProfile& out);

// Motion to rest at p_target taking exactly `duration` (>= the minimum time), so that several
// axes can be synchronised to the slowest one. False when no such profile exists.
bool planToPositionInDuration(const MotionState& from, double p_target, const MotionLimits& limits,
                              double duration, JerkProfile& out);

// Distance covered while braking from `from` to rest as fast as the limits allow (signed); 0 for
// invalid limits or a non-finite state (the planning functions refuse those).
double stoppingDistance(const MotionState& from, const MotionLimits& limits);

}  // namespace planning
}  // namespace zemo
