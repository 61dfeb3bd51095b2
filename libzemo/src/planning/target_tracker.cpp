/*
 * Follows a target that each call may replace: the target is planned as one jerk profile per axis,
 * starting from the stored state, and pop advances those profiles one cycle at a time. In joint
 * mode the profiles are the joint positions themselves. In tool mode they are tool-axis offsets;
 * each step applies their change since the last step to T_, and followPose turns that pose into
 * joints. When the joints cannot follow, brake replans every joint to rest and the tracker
 * switches to joint mode.
 */
#include "planning/target_tracker.h"

#include <algorithm>
#include <cmath>

#include "planning/online_generator.h"

namespace zemo {
namespace planning {
namespace {

MotionLimits axis(const TargetLimits& l, int i) {
  return {l.v[i], l.a[i], l.j[i]};
}

// The profile's state at t; past its end it goes on at its final velocity.
MotionState extended(const JerkProfile& p, double t) {
  // Past the end, position grows at the final velocity: an end at d=2 with p=1, v=0.5 gives p=1.5
  // at t=3.
  const double d = p.totalDuration();
  if (t <= d) return p.at(t);
  MotionState s = p.end();
  s.p += s.v * (t - d);
  return s;
}

}  // namespace

void TargetTracker::start(const Chain& chain, const JointVector& q, const JointVector& qd,
                          const JointVector& qdd) {
  *this = TargetTracker();
  chain_ = chain;
  q_ = q;
  qd_ = qd;
  qdd_ = qdd;
  T_ = toolPose(chain_, q_);
  for (int i = 0; i < kMaxDof; ++i) profile_[i].start = MotionState{q_[i], qd_[i], qdd_[i]};
  mode_ = Mode::Joint;
}

ProfileResult TargetTracker::trackJoint(double id, const JointVector& target,
                                        const TargetLimits& limits, const JointVector& target_v,
                                        const JointVector& target_a) {
  // isZero(0.0) is an exact test: any nonzero component makes the target a moving one.
  const bool moving = !target_v.isZero(0.0) || !target_a.isZero(0.0);
  // The new motion starts from the state the arm is in; every joint arrives together.
  AxisStates from, to;
  AxisLimitSet lim;
  for (int i = 0; i < kMaxDof; ++i) {
    from[i] = MotionState{q_[i], qd_[i], qdd_[i]};
    to[i] = MotionState{target[i], target_v[i], target_a[i]};
    lim[i] = axis(limits, i);
  }
  AxisProfiles next;
  double longest = 0.0;
  if (const ProfileResult r = planAxesTogether(from, to, lim, next, longest); !r) return r;
  // arrival_ keeps the synchronized arrival time; duration_ may still grow by the brake phases
  // below.
  duration_ = arrival_ = longest;
  if (moving) {
    // Phases 7 to 9: from the target state to rest, as fast as the limits allow.
    for (int i = 0; i < kMaxDof; ++i) {
      // Phases 7 to 9 of each axis take the velocity change from the target state to zero, so the
      // axis brakes after arriving.
      const VelocityChange brake = velocityChange(to[i].v, to[i].a, 0.0, axis(limits, i));
      for (int k = 0; k < 3; ++k) {
        next[i].duration[7 + k] = brake.duration[k];
        next[i].jerk[7 + k] = brake.jerk[k];
      }
      duration_ = std::max(duration_, next[i].totalDuration());
    }
  }
  profile_ = next;
  t_ = 0.0;
  id_ = id;
  ends_ = true;
  over_ = false;
  mode_ = Mode::Joint;
  return ProfileStatus::Ok;
}

ProfileResult TargetTracker::trackVelocity(double id, const Vector6d& twist,
                                           const TargetLimits& limits,
                                           const TargetLimits& joint_limits) {
  Eigen::Isometry3d T = T_;
  Vector6d xd = xd_, xdd = xdd_;
  // From joint mode the tool pose and twist are derived from the joints; in tool mode the stored
  // tool state continues, so velocity and acceleration stay continuous.
  if (mode_ != Mode::Tool) toolMotion(chain_, q_, qd_, qdd_, T, xd, xdd);
  std::array<JerkProfile, kMaxDof> next;
  double longest = 0.0;
  for (int i = 0; i < kMaxDof; ++i) {
    // Each tool axis starts at position 0 because its profile holds offsets, matching travelled_
    // reset to zero below.
    if (const ProfileResult r =
            planToVelocity({0.0, xd[i], xdd[i]}, twist[i], axis(limits, i), next[i]);
        !r)
      return r;
    longest = std::max(longest, next[i].totalDuration());
  }
  T_ = T;
  xd_ = xd;
  xdd_ = xdd;
  profile_ = next;
  travelled_.setZero();
  tool_limits_ = limits;
  brake_limits_ = joint_limits;
  duration_ = longest;
  t_ = 0.0;
  id_ = id;
  // Any nonzero twist keeps the motion open-ended; stepTool then evaluates the profiles past their
  // end.
  ends_ = twist.isZero(0.0);
  over_ = false;
  mode_ = Mode::Tool;
  return ProfileStatus::Ok;
}

void TargetTracker::brake(const TargetLimits& limits) {
  double longest = 0.0;
  for (int i = 0; i < kMaxDof; ++i) {
    // Limits were validated when the target was set; a refusal leaves the axis where it is.
    if (!planToVelocity({q_[i], qd_[i], qdd_[i]}, 0.0, axis(limits, i), profile_[i]))
      profile_[i] = JerkProfile{MotionState{q_[i], 0.0, 0.0}, {}, {}};
    longest = std::max(longest, profile_[i].totalDuration());
  }
  duration_ = longest;
  t_ = 0.0;
  ends_ = true;
  over_ = false;
  mode_ = Mode::Joint;
}

void TargetTracker::stop(const TargetLimits& limits) {
  if (active()) brake(limits);
}

bool TargetTracker::stepTool(double dt) {
  const double t = t_ + dt;
  Vector6d p, v, a;
  for (int i = 0; i < kMaxDof; ++i) {
    const MotionState s = extended(profile_[i], ends_ ? std::min(t, duration_) : t);
    p[i] = s.p;
    v[i] = s.v;
    a[i] = s.a;
  }
  // Only the offset since the last step is applied; its rotational part is an axis-angle in base
  // axes, so it premultiplies the rotation.
  const Vector6d delta = p - travelled_;
  Eigen::Isometry3d T = T_;
  T.translation() += delta.head<3>();
  const double angle = delta.tail<3>().norm();
  if (angle > 0.0)
    T.linear() = Eigen::AngleAxisd(angle, delta.tail<3>() / angle).toRotationMatrix() * T.linear();
  JointVector q;
  // Returning here leaves every member unchanged, so brake starts from the last followed state.
  if (!followPose(chain_, T, q_, q) || !insideRange(q, chain_.range, kRangeMargin)) return false;
  JointVector qd, qdd;
  jointMotion(chain_, q, v, a, qd, qdd);
  // Near a singularity the joints would have to outrun their limits: stop following while
  // braking from here (the acceleration first ramped to zero) still keeps them.
  for (int i = 0; i < kMaxDof; ++i) {
    // While the acceleration ramps to zero at the jerk limit, the velocity still grows by a²/(2j),
    // but only when velocity and acceleration share a sign: qdd=2 and j=8 add 0.25 to |qd|.
    const double gain = qd[i] * qdd[i] > 0.0 ? qdd[i] * qdd[i] / (2.0 * brake_limits_.j[i]) : 0.0;
    if (std::fabs(qd[i]) + gain > brake_limits_.v[i] || std::fabs(qdd[i]) > brake_limits_.a[i])
      return false;
  }
  qd_ = qd;
  qdd_ = qdd;
  q_ = q;
  T_ = T;
  xd_ = v;
  xdd_ = a;
  travelled_ = p;
  t_ = t;
  return true;
}

void TargetTracker::hold(TrajectorySample& out) const {
  out = TrajectorySample{};
  out.id = id_;
  out.time = t_;
  out.q = q_;
  out.T = toolPose(chain_, q_);
}

bool TargetTracker::pop(double dt, TrajectorySample& out, bool& cartesian) {
  cartesian = false;
  // The first call that finds the motion finished zeroes the velocities, so the hold point reports
  // rest.
  if (mode_ == Mode::Idle || over_ || (ends_ && t_ >= duration_ - kTimeEpsilon)) {
    over_ = mode_ != Mode::Idle;
    if (over_) qd_.setZero(), qdd_.setZero();
    hold(out);
    return false;
  }
  if (mode_ == Mode::Tool) {
    // After kMaxOpenMotion an open velocity target is replaced by a zero twist, which brakes the
    // tool.
    if (!ends_ && t_ + dt > kMaxOpenMotion)
      trackVelocity(id_, Vector6d::Zero(), tool_limits_, brake_limits_);
    if (mode_ == Mode::Tool && stepTool(dt)) {
      out = TrajectorySample{};
      out.id = id_;
      out.time = t_;
      out.q = q_;
      out.qd = qd_;
      out.qdd = qdd_;
      out.T = T_;
      out.xd = xd_;
      out.xdd = xdd_;
      cartesian = true;
      return true;
    }
    // The joints cannot follow the tool any further: they brake from where they are.
    brake(brake_limits_);
  }
  t_ += dt;
  // Time is clamped at duration_, so the last point holds the final state; the next call ends
  // through the check at the top.
  const double t = std::min(t_, duration_);
  for (int i = 0; i < kMaxDof; ++i) {
    const MotionState s = profile_[i].at(t);
    q_[i] = s.p;
    qd_[i] = s.v;
    qdd_[i] = s.a;
  }
  out = TrajectorySample{};
  out.id = id_;
  out.time = t_;
  out.q = q_;
  out.qd = qd_;
  out.qdd = qdd_;
  toolMotion(chain_, q_, qd_, qdd_, out.T, out.xd, out.xdd);
  return true;
}

}  // namespace planning
}  // namespace zemo
