// Corner blends by overlapping consecutive moves in time. Every move keeps its own rest-to-rest
// profile; at a blended corner the next move starts while the current one is braking, and the
// set-point is the current move plus the next move's displacement from its start: summed in joint
// space when a joint move takes part, as position sum and composed rotation increment (then
// inverse kinematics) when both are tool moves. Both profiles are jerk-limited, so the sum keeps
// velocity and acceleration continuous.
//
// Radii: a move's `blend` holds {entry, exit} radii in metres of the tool point. The corner where
// move A ends and move B starts is blended with min(A exit, B entry) when both are positive; a
// value <= 0 on either side (-1 or 0) stops exactly there. The radius is clipped to half of the
// tool travel of either neighbour. The overlap is the longest whole number of cycles in which
//  - A is in its final braking and B in its initial acceleration (at most two moves overlap),
//  - A's travel left at the overlap start plus B's travel at its end stays within the radius, so
//    every blended point lies within the radius of the corner and the path is rejoined after it,
//  - the summed joint velocity, acceleration and jerk (and for two tool moves the tool's) stay
//    within the tighter limits of the two moves: the corner is never taken faster than the next
//    move allows.
// When no overlap fits, the corner is an exact stop.
#pragma once

#include "planning/move.h"
#include "planning/planner.h"

namespace zemo {
namespace planning {

// Blend radius [m] of the corner between a and b after clipping; 0: exact stop.
double cornerRadius(const Move& a, const Move& b);

// Cycles by which b starts before a ends. pa is a's profile, ta0 the time already run on it;
// pb is b's profile from rest; limits are the tighter effective limits of the two moves.
int overlapCycles(const Move& a, const JerkProfile& pa, double ta0, const Move& b,
                  const JerkProfile& pb, const AxisLimits& limits, double cycle);

// Set-point of a and b running together at path states sa, sb; seed: the previous set-point's
// joints. Updates the moves' own joints (q_path) where a tool move is followed on its own.
void blendedSample(Move& a, const MotionState& sa, Move& b, const MotionState& sb,
                   const JointVector& seed, TrajectorySample& out);

// Tool pose, twist and its derivative of two tool moves a and b running together at path states
// sa, sb (the set-point blendedSample follows); xb0: b's pose at its start.
void blendedToolMotion(const Move& a, const MotionState& sa, const Move& b, const MotionState& sb,
                       const PoseSample& xb0, Eigen::Isometry3d& T, Vector6d& xd, Vector6d& xdd);

// blendedSample for two tool moves, with b's pose at its start known.
void blendedToolSample(const Move& a, const MotionState& sa, const Move& b, const MotionState& sb,
                       const PoseSample& xb0, const JointVector& seed, TrajectorySample& out);

// Which limits the summed motion of a and b keeps: the tool's whenever a tool move takes part (a
// joint move's share then comes from its joint motion), its translation and its rotation unless
// either move leaves that part out of its speed plan.
struct LimitChecks {
  bool tool = false, translation = false, rotation = false;
};
LimitChecks limitChecks(const Move& a, const Move& b);

// Magnitudes of the rates of a motion at one instant: per joint, and of the tool's translation
// and rotation ({velocity, acceleration, jerk} each).
struct RateMagnitudes {
  JointVector v = JointVector::Zero(), a = JointVector::Zero(), j = JointVector::Zero();
  std::array<double, 3> translation{}, rotation{};
};

// The rates keep the limits (within a relative 1e-9, rounding).
bool withinLimits(const RateMagnitudes& r, const AxisLimits& limits, const LimitChecks& checks);

// The largest share of its limit (with the rounding withinLimits allows) that any checked rate
// takes: at most 1 exactly when the rates are within the limits.
double limitRatio(const RateMagnitudes& r, const AxisLimits& limits, const LimitChecks& checks);

// Jerk of a profile at time t.
double jerkAt(const JerkProfile& profile, double t);

}  // namespace planning
}  // namespace zemo
