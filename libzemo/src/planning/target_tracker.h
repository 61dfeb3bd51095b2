// Target tracking: the arm follows a target that the caller may replace at any moment, a joint
// position or a tool velocity. Each new target is planned at once from the current position,
// velocity and acceleration (jerk-limited, time-optimal), so replacing it keeps velocity and
// acceleration continuous; points are generated as they are taken, none are buffered.
#pragma once

#include <array>

#include "planning/jerk_profile.h"
#include "planning/joint_follower.h"
#include "planning/planner.h"

namespace zemo {
namespace planning {

// Per-axis limits: joints, or tool axes (x, y, z [m], rx, ry, rz [rad] in base axes).
struct TargetLimits {
  Vector6d v = Vector6d::Constant(1.0);
  Vector6d a = Vector6d::Constant(1.0);
  Vector6d j = Vector6d::Constant(1.0);
};

class TargetTracker {
 public:
  static constexpr double kMaxOpenMotion = 600.0;  // [s] a velocity target is held at most
  static constexpr double kRangeMargin = 1e-3;     // [rad] kept inside the joint range

  bool active() const { return mode_ != Mode::Idle; }
  // Starts at q on `chain`, at rest unless a motion is taken over.
  void start(const Chain& chain, const JointVector& q, const JointVector& qd = JointVector::Zero(),
             const JointVector& qdd = JointVector::Zero());
  void reset() { mode_ = Mode::Idle; }
  // A joint target reached with velocity target_v and acceleration target_a (at rest when both
  // are zero) in the least time the limits allow, every joint arriving together; a moving target
  // state is followed by a brake to rest, so an arm that gets no further target stops.
  // InvalidInput for invalid limits, NoProfile for a target state no motion within them reaches
  // (stateReachable) or not every joint at once; the motion in progress goes on then.
  ProfileResult trackJoint(double id, const JointVector& target, const TargetLimits& limits,
                           const JointVector& target_v = JointVector::Zero(),
                           const JointVector& target_a = JointVector::Zero());
  // A tool velocity target (linear [m/s], angular [rad/s], base axes), reached as fast as the
  // limits allow and held; zero velocity ends the motion once reached. Where the joints cannot
  // follow the tool (no solution, the joint range, joint speeds beyond joint_limits) they brake
  // to rest within joint_limits; after ten minutes the tool brakes. InvalidInput for invalid
  // limits or velocities.
  ProfileResult trackVelocity(double id, const Vector6d& twist, const TargetLimits& limits,
                              const TargetLimits& joint_limits);
  // Brakes every joint to rest within `limits` (joint limits).
  void stop(const TargetLimits& limits);
  // The next point dt on, false when the motion is over (out is then the hold point). Tool
  // targets give tool points (cartesian) that carry their joints too.
  bool pop(double dt, TrajectorySample& out, bool& cartesian);
  // Planned duration of the newest target's motion [s] (for a velocity target, until the
  // velocity is reached).
  double duration() const { return duration_; }
  double remaining() const { return std::max(0.0, duration_ - t_); }
  // When a joint target state is met [s] after the target was set (before its brake to rest).
  double arrival() const { return arrival_; }
  const JointVector& position() const { return q_; }

 private:
  enum class Mode { Idle, Joint, Tool };
  void brake(const TargetLimits& limits);
  // Advances the tool motion; false when the joints cannot follow it (nothing changed then).
  bool stepTool(double dt);
  void hold(TrajectorySample& out) const;

  Mode mode_ = Mode::Idle;
  Chain chain_;
  double id_ = -1.0;
  std::array<JerkProfile, kMaxDof> profile_{};
  double duration_ = 0.0;
  double arrival_ = 0.0;
  double t_ = 0.0;             // [s] since the target was set
  bool ends_ = true;           // the motion ends when the profiles do
  bool over_ = false;          // the last point was handed out
  TargetLimits tool_limits_;   // of the velocity target
  TargetLimits brake_limits_;  // joint limits a tool motion brakes with
  // Current state: joints always, the tool in tool mode.
  JointVector q_ = JointVector::Zero(), qd_ = JointVector::Zero(), qdd_ = JointVector::Zero();
  Eigen::Isometry3d T_ = Eigen::Isometry3d::Identity();
  Vector6d xd_ = Vector6d::Zero(), xdd_ = Vector6d::Zero();
  Vector6d travelled_ = Vector6d::Zero();  // profile positions at the last tool step
};

}  // namespace planning
}  // namespace zemo
