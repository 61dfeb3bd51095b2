// Time scaling of a segment: limits on the path parameter from the joint and Cartesian limits,
// and the jerk-limited double-S profile on s, its duration a whole number of cycles.
#pragma once

#include <Eigen/Core>

#include "model/robot_model.h"
#include "planning/jerk_profile.h"
#include "planning/path_segment.h"

namespace zemo {
namespace planning {

// Velocity, acceleration and jerk limits of the joints and of the tool (translation, rotation).
struct AxisLimits {
  JointVector jv = JointVector::Zero();          // [rad/s]
  JointVector ja = JointVector::Zero();          // [rad/s^2]
  JointVector jj = JointVector::Zero();          // [rad/s^3]
  Eigen::Vector2d cv = Eigen::Vector2d::Zero();  // [m/s, rad/s]
  Eigen::Vector2d ca = Eigen::Vector2d::Zero();  // [m/s^2, rad/s^2]
  Eigen::Vector2d cj = Eigen::Vector2d::Zero();  // [m/s^3, rad/s^3]
};

// Element-wise minimum of two limit sets.
AxisLimits tightest(const AxisLimits& a, const AxisLimits& b);
// Velocities scaled by vel_ratio, accelerations and jerks by acc_ratio.
AxisLimits scaled(const AxisLimits& limits, double vel_ratio, double acc_ratio);

// Limits on s such that no rate of the segment exceeds its limit. Joint rates apply the joint
// limits (for a Cartesian segment, the sampled joint rates of the velocity caps); translation and
// rotation rates the Cartesian ones; the centripetal term caps the speed on an arc.
MotionLimits pathLimits(const PathRates& rates, const AxisLimits& limits);

// Round t up to a whole number of cycles (a value a rounding error above a multiple stays there).
double ceilToCycle(double t, double cycle);

// Rest-to-rest profile over [0, length]: the minimum time under `limits`, stretched to
// `requested_duration` when that is longer, and in either case to a whole number of cycles.
// A zero length gives an empty profile. InvalidInput for limits not finite and > 0 or a length
// or duration not finite; NoProfile where the solver finds none.
ProfileResult planPathProfile(double length, const MotionLimits& limits, double requested_duration,
                              double cycle, JerkProfile& out);

}  // namespace planning
}  // namespace zemo
