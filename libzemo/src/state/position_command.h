// Joint command of position mode: the reference itself for a joint reference; for a tool-point
// reference the inverse kinematics seeded by the measured joints (a few damped Gauss-Newton
// steps, so a reference that moves a little per cycle costs one or two forward passes), and the
// joint rates from the twist through a damped pseudo-inverse of the Jacobian, which stays
// bounded at wrist and elbow singularities.
#pragma once

#include "kinematics/frames.h"
#include "model/robot_model.h"
#include "state/joint_reference.h"

namespace zemo {

struct PositionCommandSettings {
  double position_tolerance = 2e-5;     // [m] largest tool-point error the command may leave
  double orientation_tolerance = 1e-4;  // [rad]
  double period = 0.005;                // [s] control cycle
  // [rad/s] per joint; zero: no limit. The command may exceed it by kOverspeedMargin.
  JointVector speed_limit = JointVector::Zero();
};

// Share above the speed limit beyond which a command counts as over-speed: twice the rated
// speed is a fault, not a planner's rounding.
constexpr double kOverspeedMargin = 1.0;
// Smallest singular value of the Jacobian below which the joint rates are damped, and the
// damping reached at an exact singularity (both in the Jacobian's mixed m / rad units).
constexpr double kRateDampingOnset = 0.02;
constexpr double kRateDampingMax = 0.01;

enum class CommandStatus : int {
  kOk,
  kNoReference,  // q_cmd holds the measured joints, qd_cmd and qdd_cmd zero
  kUnreachable,  // no joint position reaches the pose within the tolerances near the measured one
  kOverspeed,    // the step or the rate of some joint exceeds its limit beyond the margin
};

struct JointCommand {
  JointVector q = JointVector::Zero();    // [rad]
  JointVector qd = JointVector::Zero();   // [rad/s]
  JointVector qdd = JointVector::Zero();  // [rad/s^2]
  int overspeed_joint = -1;               // kOverspeed: index of the joint
  double overspeed_rate = 0.0;            // kOverspeed: its rate [rad/s]
};

// q_measured: the joints the arm reports this cycle. On kUnreachable and kOverspeed `out`
// holds the rejected solution (for the log), not a command to send.
CommandStatus positionCommand(const RobotModel& model, const JointVector& q_measured,
                              const JointReference& ref, const PositionCommandSettings& settings,
                              JointCommand& out) noexcept;

// x with J x ~ b for several right-hand sides of one Jacobian: its pseudo-inverse with the
// singular values s below kRateDampingOnset replaced by s / (s^2 + l^2), l^2 growing to
// kRateDampingMax^2 at s = 0, so that no rate grows without bound near a singularity.
class DampedInverse {
 public:
  explicit DampedInverse(const Matrix6d& J) noexcept;
  JointVector solve(const Vector6d& b) const noexcept;

 private:
  Matrix6d U_, V_;
  Vector6d gain_;  // damped reciprocal of each singular value
};

}  // namespace zemo
