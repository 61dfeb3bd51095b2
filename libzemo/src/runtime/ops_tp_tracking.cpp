// Streamed trajectory tracking and target tracking. A session starts with its first sample or
// target, from where the planner holds (its queue must be empty), runs instead of the queue and
// hands the planner back the place where it ended.
#include <cmath>
#include <mutex>
#include <sstream>
#include <string>

#include "planning/online_generator.h"
#include "runtime/convert.h"
#include "runtime/zemo_library.h"
#include "utility/argument_checks.h"

namespace zemo {
namespace runtime {
namespace {

constexpr double kMaxInterval = 10.0;  // [s] between two streamed samples

}  // namespace

planning::TargetLimits ZemoLibrary::jointTrackingLimits() {
  planning::Planner& p = planner();
  const planning::AxisLimits l = planning::scaled(p.limits(), p.velRatio(), p.accRatio());
  planning::TargetLimits t;
  t.v = l.jv;
  t.a = l.ja;
  t.j = l.jj;
  return t;
}

planning::TargetLimits ZemoLibrary::toolTrackingLimits() {
  planning::Planner& p = planner();
  const planning::AxisLimits l = planning::scaled(p.limits(), p.velRatio(), p.accRatio());
  planning::TargetLimits t;
  for (int i = 0; i < 6; ++i) {
    t.v[i] = l.cv[i < 3 ? 0 : 1];
    t.a[i] = l.ca[i < 3 ? 0 : 1];
    t.j[i] = l.cj[i < 3 ? 0 : 1];
  }
  return t;
}

void ZemoLibrary::settleTracking() {
  // An ended stream whose every point was taken is over, even before a pop reports it.
  if (stream_.active() && stream_.drained()) endTracking();
}

int ZemoLibrary::refuseWhileTracking(const char* op) {
  settleTracking();
  if (!trackingActive()) return E_PLN_OK;
  logError(op,
           "a tracking session is running; it ends with its END point, at its last target "
           "or with tpStopMove");
  return E_PLN_INVALID_STATUS;
}

void ZemoLibrary::endTracking() {
  if (!trackingActive()) return;
  const JointVector q = stream_.active() ? stream_.position() : tracker_.position();
  stream_.reset();
  tracker_.reset();
  planner().setInitialState(q);
}

void ZemoLibrary::stopTracking() {
  if (stream_.active()) {
    const JointVector q = stream_.position(), qd = stream_.velocity(), qdd = stream_.acceleration();
    stream_.reset();
    tracker_.start(planner().chain(), q, qd, qdd);
  }
  tracker_.stop(jointTrackingLimits());
}

double ZemoLibrary::remainingMotion() {
  if (stream_.active()) return stream_.remaining();
  if (tracker_.active()) return tracker_.remaining();
  return planner().remainingDuration();
}

bool ZemoLibrary::popMotion(double cycle, planning::TrajectorySample& s, bool& cartesian) {
  cartesian = false;
  if (!trackingActive()) return planner().pop(cycle, s);
  bool moving = false;
  if (stream_.active()) {
    moving = stream_.pop(cycle, s);
    // A stream that waits for its next sample reports the hold point; only its end ends it.
    if (!moving && stream_.finished()) endTracking();
    planning::toolMotion(planner().chain(), s.q, s.qd, s.qdd, s.T, s.xd, s.xdd);
  } else {
    moving = tracker_.pop(cycle, s, cartesian);
    if (!moving) endTracking();
  }
  return moving;
}

// a and b are reserved (finite); the sample's move_times[0] is its interval after the previous
// sample (the planning cycle when not given); tarV and tarA, when given, are the velocities and
// accelerations at the sample, otherwise estimated from the samples. A JOINT sample gives joints
// and joint rates; a CARTESIAN sample the tool pose in the base and the tool's twist and its
// derivative (vx, vy, vz [m/s], wx, wy, wz [rad/s], base axes), turned into joints continued
// from the previous sample, so a stream of poses keeps the arm's configuration. Limits (joint
// values) of 0 leave the planner's. END closes the stream: the arm comes to rest at its point.
int ZemoLibrary::tpAddTrackingPoint(const PathPoint& point, const MoveProperty& move,
                                    const double& a, const double& b,
                                    const TrajectoryTrackingStatus& status) {
  const char* op = "tpAddTrackingPoint";
  std::lock_guard<std::mutex> lock(planner_mutex_);
  ExecHold hold(*this);
  if (const int ret = requireModel(op)) return ret;
  if (status != TRACK && status != END) {
    logError(op,
             "status = " + std::to_string(static_cast<int>(status)) + " is neither TRACK nor END");
    return E_PLN_INVALID_STATUS;
  }
  if (!std::isfinite(a) || !std::isfinite(b)) {
    logError(op, "a = " + std::to_string(a) + ", b = " + std::to_string(b) + " must be finite");
    return E_PLN_INVALID_PARAMETER_SET;
  }
  if (const int ret = checkPoint(op, point)) return ret;
  if (const int ret = checkMove(op, move)) return ret;
  planning::StreamSample sample;
  sample.id = point.id;
  sample.q = toJoints(point.joint);
  sample.interval = move.move_times.empty() ? planner().cycle() : move.move_times[0];
  if (!(sample.interval > 0.0 && sample.interval <= kMaxInterval)) {
    logError(op, checks::reason("move_times[0]", sample.interval, "must lie in (0, 10] s"));
    return E_PLN_INVALID_DURATION;
  }
  if (const int ret =
          readAxes(op, move.tarV, "tarV", AxisCount::NoneOrSix, sample.qd, &sample.has_qd))
    return ret;
  if (const int ret =
          readAxes(op, move.tarA, "tarA", AxisCount::NoneOrSix, sample.qdd, &sample.has_qdd))
    return ret;
  planning::TargetLimits limits;
  if (const int ret = readTrackingLimits(op, move, false, limits)) return ret;
  sample.limits.v = limits.v;
  sample.limits.a = limits.a;
  sample.limits.j = limits.j;

  planning::Planner& p = planner();
  settleTracking();
  if (point.type == CARTESIAN) {
    const JointVector& from = stream_.active() ? stream_.lastSample() : p.holdJoints();
    if (!planning::followPose(p.chain(), toTransform(point.pose), from, sample.q)) {
      logError(op, "point " + std::to_string(point.id) + ": pose " + listValues(point.pose) +
                       " has no joints within the joint range near the previous sample's");
      return E_PLN_INVALID_ROADPOINT;
    }
    // Accelerations count only with velocities (as for joint samples).
    if (sample.has_qd) {
      const Vector6d xd = sample.qd;
      const Vector6d xdd = sample.has_qdd ? Vector6d(sample.qdd) : Vector6d::Zero();
      planning::jointMotion(p.chain(), sample.q, xd, xdd, sample.qd, sample.qdd);
    }
  }
  if (const int ret = checkJointRange(op, "joints", point.id, sample.q)) return ret;
  if (tracker_.active() || (!stream_.active() && p.executionDepth() > 0)) {
    logError(op,
             tracker_.active() ? "target tracking is running" : "the planner is executing a path");
    return E_PLN_INVALID_STATUS;
  }
  if (stream_.ending()) {
    logError(op, "the stream is ending; a new one starts once it has come to rest");
    return E_PLN_INVALID_STATUS;
  }
  if (stream_.depth() >= p.executionCapacity()) {
    logError(op, "the stream holds its capacity of " + std::to_string(p.executionCapacity()) +
                     " samples");
    return E_PLN_INVALID_STATUS;
  }
  if (!stream_.active()) stream_.start(p.holdJoints());
  if (status == END) {
    if (const planning::ProfileResult r = stream_.end(sample); !r)
      return refusePlan(op, planning::profileFailure(r.status()),
                        "end point " + std::to_string(point.id));
    return E_PLN_OK;
  }
  if (!stream_.add(sample))
    logWarning(op, "point " + text(point.id) +
                       ": the samples ask more than the limits allow (the segment is slowed, or "
                       "its jerk is the samples' own)");
  return E_PLN_OK;
}

// A JOINT target is reached with the joint velocities tarV and accelerations tarA (up to six
// values each, missing ones zero) in the least time, every joint arriving together; a target
// state no motion within the limits reaches is refused (E_PLN_DOUBLE_S_NOT_FEASIBLE). A
// CARTESIAN target is a tool velocity: tarV (vx, vy, vz [m/s], wx, wy, wz [rad/s], base axes),
// reached as fast as the limits allow and held until replaced, the point's pose unused. Limits as
// maxV/maxA/maxJ of six joint values, or of six tool axes or {translation, rotation}; 0 leaves the
// planner's. type is reserved (0).
int ZemoLibrary::tpTrackTargetPoint(const PathPoint& target, const MoveProperty& move, int type) {
  const char* op = "tpTrackTargetPoint";
  std::lock_guard<std::mutex> lock(planner_mutex_);
  ExecHold hold(*this);
  if (const int ret = requireModel(op)) return ret;
  if (type != 0) {
    logError(op, "type = " + std::to_string(type) + " (reserved, must be 0)");
    return E_PLN_INVALID_PARAMETER_SET;
  }
  if (const int ret = checkPoint(op, target)) return ret;
  if (const int ret = checkMove(op, move)) return ret;
  const bool tool = target.type == CARTESIAN;
  planning::TargetLimits limits;
  if (const int ret = readTrackingLimits(op, move, tool, limits)) return ret;
  JointVector tar_v, tar_a;
  if (const int ret =
          readAxes(op, move.tarV, "tarV", tool ? AxisCount::Six : AxisCount::UpToSix, tar_v))
    return ret;
  if (const int ret = readAxes(op, move.tarA, "tarA", AxisCount::UpToSix, tar_a)) return ret;
  if (tool) {
    // A given target acceleration is the one to reach the velocity with (within maxA).
    for (int i = 0; i < 6; ++i)
      if (tar_a[i] != 0.0) limits.a[i] = std::min(limits.a[i], std::fabs(tar_a[i]));
  } else {
    // A joint target state: the velocity and acceleration to arrive with, per joint.
    for (int i = 0; i < kMaxDof; ++i)
      if (!planning::stateReachable({target.joint[i], tar_v[i], tar_a[i]},
                                    {limits.v[i], limits.a[i], limits.j[i]})) {
        std::ostringstream s;
        s << "target " << target.id << ": joint " << i + 1 << " cannot arrive at " << tar_v[i]
          << " rad/s and " << tar_a[i] << " rad/s^2 within " << limits.v[i] << " rad/s, "
          << limits.a[i] << " rad/s^2 and " << limits.j[i] << " rad/s^3";
        logError(op, s.str());
        return E_PLN_DOUBLE_S_NOT_FEASIBLE;
      }
  }
  planning::Planner& p = planner();
  settleTracking();
  const JointVector q_target = toJoints(target.joint);
  if (stream_.active() || (!tracker_.active() && p.executionDepth() > 0)) {
    logError(op,
             stream_.active() ? "a tracking stream is running" : "the planner is executing a path");
    return E_PLN_INVALID_STATUS;
  }
  const bool started = tracker_.active();
  if (!started) tracker_.start(p.chain(), p.holdJoints());
  const planning::ProfileResult r =
      tool ? tracker_.trackVelocity(target.id, tar_v, limits, jointTrackingLimits())
           : tracker_.trackJoint(target.id, q_target, limits, tar_v, tar_a);
  if (!r) {
    if (!started) tracker_.reset();
    return refusePlan(op, planning::profileFailure(r.status()),
                      "target " + std::to_string(target.id));
  }
  return E_PLN_OK;
}

}  // namespace runtime
}  // namespace zemo
