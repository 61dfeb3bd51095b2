/*
 * Test helpers that set up a planner, build path and move properties and points, and drive the
 * planner the way a controller loop would, collecting joint positions, velocities and
 * accelerations as rows of six values. Call initiatePlanner first, then queue moves, then run
 * generateTrajectoryPoints, or use the tracking functions, which queue their targets one at a
 * time. When the robot is a recording proxy, an Auditor collects every fetched point and checks
 * the run when the loop ends. A runaway guard stops loops whose planner never reports its queue
 * empty. The plot hooks take the collected series and draw nothing.
 */
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "robot_library_interface.h"
#include "zemo_utility.h"

#include "test/loop_guard.h"
#include "test/trajectory_audit.h"

namespace ZEMO {

using JointRows = std::vector<std::array<double, 6>>;

// Where curves would be drawn. This program draws nothing: the hooks take the data and return.
template <class Data>
inline void plotData(const Data&, const std::string& = "", const std::string& = "",
                     const std::string& = "", const std::string& = "",
                     const std::vector<std::string>& = {}, const std::vector<std::string>& = {},
                     bool = true) {}
template <class Data>
inline void plot3D(const Data&, const std::string& = "", const std::string& = "",
                   const std::vector<std::string>& = {}) {}
template <class Data>
inline void plot6D(const Data&, const std::string& = "", const std::string& = "",
                   const std::vector<std::string>& = {}) {}

// Start at q at rest, fresh robot state, execution buffer of 100, the tool, joint range +-2 pi.
inline void initiatePlanner(const ZEMOIntfacePtr& robot, const interface::RLJntArray& q,
                            const interface::RLPose& tcp) {
  // Zero velocity and acceleration, so the planner starts at rest at q; the last argument is the
  // mode, 0 here.
  const interface::RLJntArray zeros {};
  robot->tpSetInitialState(q, zeros, zeros, 0);
  robot->rsInitialRobotState();
  robot->tpSetPlannerCapacity(interface::ExecutionTrajectory, 100);
  robot->mdlSetToolPose(tcp);
  interface::RLJntArray upper, lower;
  // fill sets every array entry, including those beyond the robot's DOF, so all joints get the
  // same symmetric range.
  upper.fill(6.283185307179586);
  lower.fill(-6.283185307179586);
  robot->mdlSetJointPositionRange(upper, lower);
}

inline interface::PathProperty generatePathProperty(const interface::Array2d& blend_radius,
                                                    double bow_high_err,
                                                    interface::DescribeSpace space) {
  // Only these three fields are set; every other field keeps PathProperty's defaults.
  interface::PathProperty pp;
  pp.blend_radius = blend_radius;
  pp.bow_high_err = bow_high_err;
  pp.describe_space = space;
  return pp;
}

inline interface::MoveProperty generateMoveProperty(interface::MoveMode mode, double duration,
                                                    const std::vector<double>& maxV,
                                                    const std::vector<double>& maxA,
                                                    const std::vector<double>& maxJ) {
  interface::MoveProperty mp;
  mp.move_mode = mode;
  mp.move_duration = duration;
  mp.maxV = maxV;
  mp.maxA = maxA;
  mp.maxJ = maxJ;
  return mp;
}

inline interface::PathPoint generatePathPoint(interface::DescribeSpace space, double id,
                                              const interface::RLJntArray& joint,
                                              const interface::RLPose& pose) {
  interface::PathPoint p;
  p.type = space;
  p.id = id;
  // Only the field that matches the space is copied; for any other space, both joint and pose keep
  // their defaults.
  if (space == interface::JOINT) p.joint = joint;
  if (space == interface::CARTESIAN) p.pose = pose;
  return p;
}

// The controller loop: fetch a point per cycle, feed it to the robot state as reference, take
// the joint command as the next measured state, until the execution queue reports empty. A
// planner that never reports it is stopped with a failure and a negative status. In audit mode
// every stored point also goes to the auditor, which checks the run when the loop returns.
inline int generateTrajectoryPoints(
    const ZEMOIntfacePtr& robot, const interface::RLJntArray& q0, double cycle,
    std::vector<interface::TrajectoryPoint>& points, JointRows& pos_out, JointRows& vel_out,
    JointRows& acc_out, std::vector<double>& t_out,
    const std::function<void(interface::TrajectoryPoint)>& callback = nullptr) {
  const unsigned int dof = robot->mdlGetRobotDOF();
  interface::RLJntArray pos {
  }, vel{}, acc{};
  // Only the first dof entries take q0; for a robot with fewer joints than the array holds, the
  // rest stay zero.
  for (unsigned int i = 0; i < dof && i < pos.size(); ++i) pos[i] = q0[i];
  double time = 0.0;
  interface::TrajectoryPoint point;
  // Marks the point as not yet filled until the first fetch overwrites it.
  point.point.id = -1;
  point.point.type = interface::NOT_DEFINED;
  const std::array<double, 6> z{};
  detail::RunawayGuard guard(cycle);
  std::optional<audit::Auditor> auditor;
  // recorderOf gives null for the plain library, so the loop then runs unaudited.
  if (const audit::PlanRecorder* recorder = audit::recorderOf(robot))
    auditor.emplace(*recorder, cycle);
  while (true) {
    // The command computed in the previous cycle becomes the measured state before the next fetch;
    // the first cycle starts from q0 with zero velocity and acceleration.
    robot->rsUpdateJointPVA(pos, vel, acc, false);
    const int status = robot->tpPopTrajectoryPoint(cycle, point);
    // The guard is asked only about non-empty fetches, so the final point fetched with
    // E_PLN_EXEC_EMPTY is still processed and stored before the loop returns.
    if (status != interface::E_PLN_EXEC_EMPTY && !guard.admit(robot, point.point.id))
      return detail::kRunawayStatus;
    // A joint point is referenced in joint space, and its pose, twist and acceleration are then
    // computed from the joints, so the stored point carries both spaces. Any other type is
    // referenced as a Cartesian pose in the BASE frame, with xd and xdd as the planner gave them.
    if (point.point.type == interface::JOINT) {
      interface::CoordType space = interface::CoordType::JOINT;
      robot->rsSetRefTraj(space, z, point.point.joint.data(), point.qd.data(), point.qdd.data());
      robot->kdSpaceTransform(point.point.joint, point.qd, point.qdd, point.point.pose, point.xd,
                              point.xdd);
    } else {
      interface::CoordType space = interface::CoordType::BASE;
      robot->rsSetRefTraj(space, z, point.point.pose.data(), point.xd.data(), point.xdd.data());
    }
    // The time is the count of points fetched times the cycle: the third point gets 3 * cycle.
    time += cycle;
    const interface::Array2d tolerance { 0.00002, 0.0001 };
    const int ret = robot->rsCalJointCommand(pos, vel, acc, tolerance);
    if (callback) {
      // Bracketing the callback lets the auditor tell whether it changed a planner setting.
      if (auditor) auditor->beforeCallback();
      callback(point);
      if (auditor) auditor->afterCallback();
    }
    // A negative command result ends the loop before this point is stored, so the outputs hold
    // only points whose command succeeded, although the callback has already seen this one.
    if (ret < 0) {
      std::cout << "err pos: ";
      for (double v : pos) std::cout << v << ", ";
      std::cout << std::endl;
      return ret;
    }
    t_out.push_back(time);
    point.wrench[0] = phase_vv[0];
    point.wrench[1] = phase_vv[1];
    points.push_back(point);
    pos_out.push_back(pos);
    vel_out.push_back(vel);
    acc_out.push_back(acc);
    // The auditor gets the joint command just computed, which is the next measured state.
    if (auditor) auditor->add(point, status, &pos);
    // Only reached with a non-negative ret, which is what the caller receives.
    if (status == interface::E_PLN_EXEC_EMPTY) return ret;
  }
}

inline std::vector<std::array<double, 6>> generateIntersection(
    interface::PathProperty& pp, bool oblique, double r, double R, double D, double alpha,
    std::vector<std::array<double, 6>>& pose) {
  // Both pp and pose are changed in place; the function returns a copy of pose.
  pp.curProp.ip.r = r;
  pp.curProp.ip.R = R;
  pp.curProp.ip.D = D;
  pp.curProp.ip.alpha = alpha;
  // A list of fewer than four poses would be written past its end.
  if (!oblique && pose.size() >= 4) {
    // For a non-oblique intersection, r is added to the second value of pose 1 and the third value
    // of pose 3, e.g. r = 0.01 turns 0.30 into 0.31.
    pose[1][1] += r;
    pose[3][2] += r;
  }
  return pose;
}

inline interface::PathProperty generateSuperimposed(
    interface::PathProperty& pp, bool enable, double step, interface::WeaveType type, double angle,
    const interface::Array2d& amplitude, const interface::Array2d& hold_distance, int direction) {
  // Writes the weave settings into pp in place and returns a copy of it.
  pp.curProp.sp.enable = enable;
  pp.curProp.sp.step = step;
  pp.curProp.sp.type = type;
  pp.curProp.sp.angle = angle;
  pp.curProp.sp.amplitude = amplitude;
  pp.curProp.sp.hold_distance = hold_distance;
  pp.curProp.sp.direction = direction;
  return pp;
}

namespace detail {
// Per-joint recordings -> one six-value array per sample.
inline void transposeRecordings(const std::vector<std::vector<double>>& rec, JointRows& out) {
  // The row count comes from the first joint's recording; followTarget pushes onto every joint
  // together, so all have the same length. Joints past six are dropped, and missing ones stay
  // zero.
  const std::size_t n = rec.empty() ? 0 : rec[0].size();
  out.assign(n, std::array<double, 6>{});
  for (std::size_t j = 0; j < rec.size() && j < 6; ++j)
    for (std::size_t i = 0; i < n; ++i) out[i][j] = rec[j][i];
}

// Follows the current target for half its planned duration (the last one until the queue is
// empty), recording joint position, velocity and acceleration. The time is checked before the
// fetch, so every point taken from the planner is recorded. False when the planner never
// reported its queue empty (the failure is reported).
inline bool followTarget(const ZEMOIntfacePtr& robot, double cycle, bool last, unsigned int dof,
                         std::vector<std::vector<double>>& q, std::vector<std::vector<double>>& qd,
                         std::vector<std::vector<double>>& qdd, audit::Auditor* auditor) {
  // An argument of -1.0 asks for the duration of the path queued last. The guard receives that
  // duration before the last target replaces it with the maximum.
  double d = robot->tpGetDuration(-1.0);
  RunawayGuard guard(cycle, d);
  // The last target is followed until the queue reports empty or the guard stops it.
  if (last) d = std::numeric_limits<double>::max();
  double elapsed = 0.0;
  interface::TrajectoryPoint point;
  // Example: d = 2 s and cycle = 0.004 s take points while elapsed < 1 s, that is 250 points.
  while (0.5 * d > elapsed) {
    const int status = robot->tpPopTrajectoryPoint(cycle, point);
    // The auditor sees every fetched point, including the empty one, without a joint command.
    if (auditor) auditor->add(point, status, nullptr);
    if (status == interface::E_PLN_EXEC_EMPTY) break;
    if (!guard.admit(robot, point.point.id)) return false;
    for (unsigned int j = 0; j < dof; ++j) {
      q[j].push_back(point.point.joint[j]);
      qd[j].push_back(point.qd[j]);
      qdd[j].push_back(point.qdd[j]);
    }
    elapsed += cycle;
  }
  return true;
}
}  // namespace detail

inline int TargetPositionTracking(const ZEMOIntfacePtr& robot, interface::MoveProperty mp,
                                  double cycle, std::vector<std::vector<double>> targets,
                                  std::vector<interface::TrajectoryPoint> points,
                                  JointRows& pos_out, JointRows& vel_out, JointRows& acc_out) {
  (void)points;
  const unsigned int dof = robot->mdlGetRobotDOF();
  std::vector<std::vector<double>> q(dof), qd(dof), qdd(dof);
  // No first row to start from: reading it would run past the empty list.
  if (targets.empty()) return 0;
  int ret = 0;
  std::optional<audit::Auditor> auditor;
  if (const audit::PlanRecorder* recorder = audit::recorderOf(robot))
    auditor.emplace(*recorder, cycle);
  // The first row is only the recorded start, at rest; it is never sent to the planner, so
  // tracking begins with row 1.
  for (unsigned int j = 0; j < dof; ++j) {
    q[j].push_back(targets[0][j]);
    qd[j].push_back(0.0);
    qdd[j].push_back(0.0);
  }
  for (std::size_t k = 1; k < targets.size(); ++k) {
    interface::PathPoint target;
    target.id = static_cast<double>(k);
    target.type = interface::JOINT;
    for (unsigned int j = 0; j < dof; ++j) target.joint[j] = targets[k][j];
    // tarV and tarA are grown to dof and zeroed, so each target is asked to be reached at rest.
    if (mp.tarV.size() < dof) mp.tarV.resize(dof);
    if (mp.tarA.size() < dof) mp.tarA.resize(dof);
    for (unsigned int j = 0; j < dof; ++j) mp.tarV[j] = mp.tarA[j] = 0.0;
    robot->tpTrackTargetPoint(target, mp, 0);
    // k + 1 == size marks the last target, which is followed until the queue is empty.
    if (!detail::followTarget(robot, cycle, k + 1 == targets.size(), dof, q, qd, qdd,
                              auditor ? &*auditor : nullptr)) {
      // A runaway stops the remaining targets; what was recorded so far is still written to the
      // outputs.
      ret = detail::kRunawayStatus;
      break;
    }
  }
  detail::transposeRecordings(q, pos_out);
  detail::transposeRecordings(qd, vel_out);
  detail::transposeRecordings(qdd, acc_out);
  return ret;
}

// Row k: the target velocity (dof values), then optionally the target acceleration (dof).
inline int TargetVelocityTracking(const ZEMOIntfacePtr& robot, interface::MoveProperty mp,
                                  double cycle, std::vector<std::vector<double>> data,
                                  std::vector<interface::TrajectoryPoint> points,
                                  JointRows& pos_out, JointRows& vel_out, JointRows& acc_out) {
  (void)points;
  const unsigned int dof = robot->mdlGetRobotDOF();
  std::vector<std::vector<double>> q(dof), qd(dof), qdd(dof);
  int ret = 0;
  std::optional<audit::Auditor> auditor;
  if (const audit::PlanRecorder* recorder = audit::recorderOf(robot))
    auditor.emplace(*recorder, cycle);
  // Unlike position tracking, every row is sent, the first one included.
  for (std::size_t k = 0; k < data.size(); ++k) {
    const std::vector<double>& row = data[k];
    interface::PathPoint target;
    target.id = static_cast<double>(k);
    // The target carries no pose; the request travels in tarV and tarA.
    target.type = interface::CARTESIAN;
    mp.tarV.assign(dof, 0.0);
    mp.tarA.assign(dof, 0.0);
    // With dof = 6, a row of six values sets tarV and leaves tarA zero, and a row of twelve also
    // sets tarA from values 6 to 11. Shorter rows leave the remaining entries zero.
    for (std::size_t j = 0; j < dof && j < row.size(); ++j) mp.tarV[j] = row[j];
    for (std::size_t j = 0; j < dof && dof + j < row.size(); ++j) mp.tarA[j] = row[dof + j];
    robot->tpTrackTargetPoint(target, mp, 0);
    if (!detail::followTarget(robot, cycle, k + 1 == data.size(), dof, q, qd, qdd,
                              auditor ? &*auditor : nullptr)) {
      ret = detail::kRunawayStatus;
      break;
    }
  }
  detail::transposeRecordings(q, pos_out);
  detail::transposeRecordings(qd, vel_out);
  detail::transposeRecordings(qdd, acc_out);
  return ret;
}

inline void memcpyjoints(const std::vector<std::vector<double>>& rows, JointRows& out) {
  // resize keeps the rows already present; a source row that is not six values long leaves its
  // output row as it was, zero when new.
  out.resize(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].size() == 6)
      for (std::size_t j = 0; j < 6; ++j) out[i][j] = rows[i][j];
}

inline void plot(const std::vector<interface::TrajectoryPoint>& points, const JointRows& pos,
                 const JointRows& vel, const JointRows& acc, const std::vector<double>& t,
                 bool six_d) {
  // Turns rows of six values into six per-joint curves.
  auto perJoint = [](const JointRows& rows) {
    std::vector<std::vector<double>> curves(6);
    for (const auto& r : rows)
      for (std::size_t j = 0; j < 6; ++j) curves[j].push_back(r[j]);
    return curves;
  };
  // Three pose columns (position), or six with orientation when six_d is set.
  std::vector<std::vector<double>> tcp(six_d ? 6 : 3), vv(2), aa(2);
  for (const auto& p : points) {
    for (std::size_t j = 0; j < tcp.size(); ++j) tcp[j].push_back(p.point.pose[j]);
    // Norm of the translational twist (first three entries) and of the rotational one (last
    // three), e.g. xd = (0.3, 0.4, 0, ...) gives 0.5.
    vv[0].push_back(std::sqrt(p.xd[0] * p.xd[0] + p.xd[1] * p.xd[1] + p.xd[2] * p.xd[2]));
    vv[1].push_back(std::sqrt(p.xd[3] * p.xd[3] + p.xd[4] * p.xd[4] + p.xd[5] * p.xd[5]));
    aa[0].push_back(std::sqrt(p.xdd[0] * p.xdd[0] + p.xdd[1] * p.xdd[1] + p.xdd[2] * p.xdd[2]));
    aa[1].push_back(std::sqrt(p.xdd[3] * p.xdd[3] + p.xdd[4] * p.xdd[4] + p.xdd[5] * p.xdd[5]));
  }
  const std::vector<std::string> styles{"r",   "g",   "b",   "c",   "m",   "y",
                                        "r--", "g--", "b--", "c--", "m--", "y--"};
  plotData(perJoint(pos), "q", "q", "time", "q", styles, {"joints"});
  plotData(perJoint(vel), "qd", "qd", "time", "qd", styles, {"joints"});
  plotData(perJoint(acc), "qdd", "qdd", "time", "qdd", styles, {"joints"});
  if (six_d)
    plot6D(tcp, "xyz-rpy", "time", styles);
  else
    plot3D(tcp, "xyz", "time", styles);
  plotData(vv, "vv", "vv", "time", "vv", styles);
  plotData(aa, "aa", "aa", "time", "aa", styles);
  (void)t;
}

}  // namespace ZEMO
