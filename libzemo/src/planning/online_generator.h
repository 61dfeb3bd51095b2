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

// Motion to the moving state `to` (position, velocity, acceleration): a velocity change to a
// cruise velocity vc, a cruise, and the velocity change that ends in `to`, with the vc that
// arrives soonest (time-optimal among motions whose acceleration passes zero once on the way,
// which holds for every motion to rest). False when no motion within the limits ends in `to`:
// |to.v| above limits.v, |to.a| above limits.a, or a velocity beyond limits.v just before the
// arrival (for instance arriving at limits.v while still decelerating).
bool planToState(const MotionState& from, const MotionState& to, const MotionLimits& limits,
                 JerkProfile& out);

// The same taking exactly `duration` (>= the minimum time), for synchronising axes; false when
// no such motion exists.
bool planToStateInDuration(const MotionState& from, const MotionState& to,
                           const MotionLimits& limits, double duration, JerkProfile& out);

// Axes moved together (the joints of an arm): each from from[i] to to[i] within limits[i], all
// arriving at once, in the least time the slowest axis needs (in `duration`). To rest (every
// target velocity and acceleration zero) an axis that cannot take the common duration keeps its
// fastest motion; a moving target state must be met by every axis at once. False (out untouched)
// for invalid input or a target state no motion within the limits reaches.
using AxisStates = std::array<MotionState, kMaxDof>;
using AxisLimitSet = std::array<MotionLimits, kMaxDof>;
using AxisProfiles = std::array<JerkProfile, kMaxDof>;
bool planAxesTogether(const AxisStates& from, const AxisStates& to, const AxisLimitSet& limits,
                      AxisProfiles& out, double& duration);

// True when a motion within the limits can end in `to` (see planToState).
bool stateReachable(const MotionState& to, const MotionLimits& limits);

// Distance covered while braking from `from` to rest as fast as the limits allow (signed); 0 for
// invalid limits or a non-finite state (the planning functions refuse those).
double stoppingDistance(const MotionState& from, const MotionLimits& limits);

}  // namespace planning
}  // namespace zemo
