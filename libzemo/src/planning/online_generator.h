#pragma once

#include <array>

#include "model/robot_model.h"
#include "planning/jerk_profile.h"

namespace zemo {
namespace planning {

// Online jerk-limited generation from an arbitrary current state (speed moves, stops, override
// changes, target tracking). Each function plans the whole remaining motion at once; the caller
// samples it and plans again whenever its target changes. A state outside the limits (|v| above
// limits.v or |a| above limits.a) is first brought back inside them as fast as the jerk allows.
// Each returns ProfileStatus::InvalidInput for limits not finite and > 0 or a state or target not
// finite, NoProfile where no motion within the limits meets the request; out is untouched then.

// Time-optimal change to velocity v_target (clamped to +-limits.v) with zero final acceleration.
ProfileResult planToVelocity(const MotionState& from, double v_target, const MotionLimits& limits,
                             JerkProfile& out);

// Time-optimal motion to rest at p_target.
ProfileResult planToPosition(const MotionState& from, double p_target, const MotionLimits& limits,
                             JerkProfile& out);

// Motion to rest at p_target taking exactly `duration` (>= the minimum time), so that several
// axes can be synchronised to the slowest one. NoProfile when no such profile exists.
ProfileResult planToPositionInDuration(const MotionState& from, double p_target,
                                       const MotionLimits& limits, double duration,
                                       JerkProfile& out);

// Motion to the moving state `to` (position, velocity, acceleration): a velocity change to a
// cruise velocity vc, a cruise, and the velocity change that ends in `to`, with the vc that
// arrives soonest (time-optimal among motions whose acceleration passes zero once on the way,
// which holds for every motion to rest). NoProfile when no motion within the limits ends in
// `to`: |to.v| above limits.v, |to.a| above limits.a, or a velocity beyond limits.v just before
// the arrival (for instance arriving at limits.v while still decelerating).
ProfileResult planToState(const MotionState& from, const MotionState& to,
                          const MotionLimits& limits, JerkProfile& out);

// The same taking exactly `duration` (>= the minimum time), for synchronising axes; NoProfile
// when no such motion exists.
ProfileResult planToStateInDuration(const MotionState& from, const MotionState& to,
                                    const MotionLimits& limits, double duration, JerkProfile& out);

// Axes moved together (the joints of an arm): each from from[i] to to[i] within limits[i], all
// arriving at once, in the least time the slowest axis needs (in `duration`). To rest (every
// target velocity and acceleration zero) an axis that cannot take the common duration keeps its
// fastest motion; a moving target state must be met by every axis at once. InvalidInput for
// invalid input, NoProfile for a target state no motion within the limits reaches or no common
// duration takes (out untouched either way).
using AxisStates = std::array<MotionState, kMaxDof>;
using AxisLimitSet = std::array<MotionLimits, kMaxDof>;
using AxisProfiles = std::array<JerkProfile, kMaxDof>;
ProfileResult planAxesTogether(const AxisStates& from, const AxisStates& to,
                               const AxisLimitSet& limits, AxisProfiles& out, double& duration);

// True when a motion within the limits can end in `to` (see planToState).
bool stateReachable(const MotionState& to, const MotionLimits& limits);

// Distance covered while braking from `from` to rest as fast as the limits allow (signed); 0 for
// invalid limits or a non-finite state (the planning functions refuse those).
double stoppingDistance(const MotionState& from, const MotionLimits& limits);

}  // namespace planning
}  // namespace zemo
