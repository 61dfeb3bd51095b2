/*
 * Runs peg-in-hole assembly as phases of a per-direction admittance in the task frame.
 * enableAssemblyPhase checks a requested phase against the order and resets the per-phase fields
 * of the shared AssemblyState. assemblyStep is then called once per cycle: it measures the tool
 * pose and contact wrench, tests the phase's end or stop event, and otherwise advances the offset
 * and solves it to a joint command. It works on a copy of the state and writes that copy back on
 * every return except kNoJointSolution, which leaves the state as it was.
 */
#include "control/assembly.h"

#include <algorithm>
#include <cmath>

#include "control/admittance.h"
#include "dynamics/tcp_wrench.h"
#include "kinematics/forward.h"

namespace zemo {

namespace {

using Phase = AssemblyPhase;

Vector6d six(double a, double b, double c, double d, double e, double f) {
  Vector6d v;
  v << a, b, c, d, e, f;
  return v;
}

// Uses the craft's axle offset as the spiral pitch when it is positive, otherwise the default
// pitch.
double spiralPitch(const AssemblyCraft& c) {
  return c.axle_offset > 0.0 ? c.axle_offset : kSpiralDefaultPitch;
}

double spiralLimit(const AssemblyCraft& c) {
  return c.seek_distance > 0.0 ? c.seek_distance : kSpiralDefaultRadius;
}

// Archimedean radius: one full turn of 2π adds one pitch, which is 1 mm with the default.
double spiralRadius(const AssemblyCraft& c, double angle) {
  return spiralPitch(c) * angle / (2.0 * M_PI);
}

// Repeats the last commanded joints and tool pose at zero joint speed.
void hold(const AssemblyState& state, AssemblyOutput& out) {
  out.command.q = state.q_cmd;
  out.command.qd.setZero();
  out.command.T_tool = state.T_cmd;
}

}  // namespace

// Gives one successor per phase; the branch from search_z to search_insert_detect is accepted by
// enableAssemblyPhase instead.
AssemblyPhase nextAssemblyPhase(AssemblyPhase phase) {
  switch (phase) {
    case Phase::kNone:
      return Phase::kLocateZ;
    case Phase::kLocateZ:
      return Phase::kLocalInsertDetect;
    case Phase::kLocalInsertDetect:
      return Phase::kLocateXY;
    case Phase::kLocateXY:
      return Phase::kLocateMove;
    case Phase::kLocateMove:
      return Phase::kSearchZ;
    case Phase::kSearchZ:
      return Phase::kSearchXY;
    case Phase::kSearchInsertDetect:
      return Phase::kInsert;
    case Phase::kSearchXY:
      return Phase::kInsert;
    case Phase::kInsert:
      break;
  }
  return Phase::kNone;
}

// M, limit and threshold are the same for every phase; the default branch covers kNone and phases
// 2 to 4, which comply only along task x and y.
AssemblyPhaseParams defaultAssemblyParams(AssemblyPhase phase) {
  AssemblyPhaseParams p;
  p.M = six(30, 30, 30, 10, 10, 10);
  p.limit = six(100, 100, 100, 5, 5, 5);
  p.threshold = six(1, 1, 1, 0.1, 0.1, 0.1);
  p.D = six(300, 250, 200, 100, 100, 100);
  p.K = six(500, 500, 500, 100, 100, 100);
  switch (phase) {
    case Phase::kLocateZ:
      p.enable = {true, true, true, false, false, false};
      break;
    case Phase::kSearchZ:
      p.enable = {false, false, true, false, false, false};
      p.D = six(300, 300, 500, 100, 100, 100);
      p.K.setZero();
      break;
    case Phase::kSearchInsertDetect:
    case Phase::kSearchXY:
      p.enable = {false, false, true, false, false, false};
      p.D = six(600, 500, 500, 200, 200, 200);
      p.K.setZero();
      break;
    case Phase::kInsert:
      p.enable.fill(true);
      p.D = six(600, 600, 600, 100, 100, 100);
      p.K = six(10, 10, 500, 1, 1, 400);
      break;
    default:
      p.enable = {true, true, false, false, false, false};
      break;
  }
  return p;
}

// Locate_z clears the whole state, including the offset and the last command; re-enabling the
// current phase skips the order check. For example, once search_z is done both 6 and 7 are
// accepted, and a 6 that has not yet run may be replaced by 7.
AssemblyEnableResult enableAssemblyPhase(AssemblyState& state, int phase,
                                         const AssemblyPhaseParams& params) {
  if (phase < static_cast<int>(Phase::kLocateZ) || phase > static_cast<int>(Phase::kInsert))
    return AssemblyEnableResult::kUnknownPhase;
  const Phase wanted = static_cast<Phase>(phase);
  if (wanted == Phase::kLocateZ) {
    state = AssemblyState{};
  } else if (wanted != state.phase) {
    const bool follows =
        state.done && (nextAssemblyPhase(state.phase) == wanted ||
                       (state.phase == Phase::kSearchZ && wanted == Phase::kSearchInsertDetect));
    // A search_insert_detect that has not run yet may give way to search_xy.
    const bool instead = state.phase == Phase::kSearchInsertDetect && !state.started &&
                         state.stop == AssemblyEvent::kRunning && wanted == Phase::kSearchXY;
    if (!follows && !instead) return AssemblyEnableResult::kOutOfOrder;
  }
  // The offset and the held command are kept, so the new phase continues from where the last one
  // stopped.
  state.phase = wanted;
  state.params = params;
  state.done = false;
  state.stop = AssemblyEvent::kRunning;
  state.started = false;
  state.armed = false;
  state.rate.setZero();
  return AssemblyEnableResult::kEnabled;
}

AssemblyEvent assemblyStep(const RobotModel& model, const AssemblyInput& in, double dt,
                           AssemblyState& state, AssemblyOutput& out) {
  AssemblyState next = state;
  const AssemblyPhaseParams& p = next.params;
  const DHTable dh = kinematicTable(model, true);
  const Eigen::Isometry3d T_tool = forwardEnd(dh, in.q, model.T_flange_tool);
  // Seeds the held command from the measured joints on the first cycle after locate_z resets the
  // state.
  if (!next.commanded) {
    next.commanded = true;
    next.q_cmd = in.q;
    next.T_cmd = T_tool;
  }

  const Wrench f_tool = tcpWrenchFromEndSensor(model, in.q, in.sensor, model.T_flange_sensor);
  // R_base_task^T R_base_tool expresses tool-axis forces and moments along task axes.
  const Eigen::Matrix3d R_task_tool = in.T_base_task.linear().transpose() * T_tool.linear();
  Vector6d f;
  f << R_task_tool * f_tool.head<3>(), R_task_tool * f_tool.tail<3>();
  // The contact flag, the force limit and the admittance see only the part of each component
  // beyond its dead band.
  for (int i = 0; i < 6; ++i)
    if (std::abs(f[i]) <= p.threshold[i]) f[i] = 0.0;
  out.contact = f.head<3>().norm() > 0.0;
  out.over = false;

  if (next.stop != AssemblyEvent::kRunning || next.done) {
    out.over = next.done;
    hold(next, out);
    state = next;
    return next.done ? AssemblyEvent::kDone : next.stop;
  }
  if (!next.started) {
    next.started = true;
    next.p_start = T_tool.translation();
    next.spiral_angle = 0.0;
    // The spiral is centred on the task x, y offset held at the phase's start, not on the
    // reference.
    next.spiral_centre = next.offset.head<2>();
  }

  auto stopWith = [&](AssemblyEvent event) {
    next.stop = event;
    next.rate.setZero();
    hold(next, out);
    state = next;
    return event;
  };
  for (int i = 0; i < 6; ++i)
    if (std::abs(f[i]) > p.limit[i]) return stopWith(AssemblyEvent::kForceLimit);

  // The phase's event, from the measured tool point and the contact force along the peg.
  const Eigen::Vector3d axis = T_tool.linear().col(2);
  const Eigen::Vector3d moved = T_tool.translation() - next.p_start;
  const double axial = moved.dot(axis);
  const double lateral = (moved - axial * axis).norm();
  // The event tests use the tool-frame wrench, which is not dead-banded, split along and across
  // the peg axis.
  const double f_axial = std::abs(f_tool[2]);
  const double f_lateral = f_tool.head<2>().norm();
  const AssemblyCraft& c = in.craft;
  bool ended = false;
  switch (next.phase) {
    case Phase::kLocateZ:
      ended = f_axial >= c.sensor_limit;
      break;
    case Phase::kLocalInsertDetect:
      ended = lateral >= c.axle_offset;
      break;
    case Phase::kLocateXY:
      ended = f_lateral >= c.sensor_limit;
      if (!ended && lateral >= c.diameter) return stopWith(AssemblyEvent::kNothingFound);
      break;
    case Phase::kLocateMove:
      // Moving the reference arms the phase; the phase ends on the first cycle after it is back at
      // rest.
      if (in.ref_qd.cwiseAbs().maxCoeff() > kReferenceAtRest)
        next.armed = true;
      else
        ended = next.armed;
      break;
    case Phase::kSearchZ:
      ended = f_axial >= c.sensor_limit;
      if (!ended && axial >= c.seek_distance) return stopWith(AssemblyEvent::kNothingFound);
      break;
    case Phase::kSearchXY:
      if (f_axial >= c.sensor_limit)
        next.armed = true;
      else
        ended = next.armed;
      break;
    case Phase::kSearchInsertDetect:
      if (f_axial >= c.sensor_limit)
        next.armed = true;
      else
        ended = next.armed && axial >= kSearchDropDepth;
      // With both defaults in use, the search gives up after ten turns (10 mm radius at a 1 mm
      // pitch).
      if (!ended && spiralRadius(c, next.spiral_angle) > spiralLimit(c))
        return stopWith(AssemblyEvent::kNothingFound);
      break;
    case Phase::kInsert:
      ended = axial >= c.hole_depth;
      break;
    default:
      break;
  }
  if (ended) {
    next.done = true;
    next.rate.setZero();
    out.over = true;
    hold(next, out);
    state = next;
    return AssemblyEvent::kDone;
  }

  const bool push = next.phase != Phase::kLocateMove;
  const bool spiral = next.phase == Phase::kSearchInsertDetect;
  if (spiral) {
    // Task x and y follow the spiral around where the phase started.
    const double b = spiralPitch(c) / (2.0 * M_PI);
    const double r = b * next.spiral_angle;
    next.spiral_angle += dt * kSpiralSpeed / std::sqrt(r * r + b * b);
    const double r_next = b * next.spiral_angle;
    for (int i = 0; i < 2; ++i) {
      const double x = next.spiral_centre[i] + r_next * (i == 0 ? std::cos(next.spiral_angle)
                                                                : std::sin(next.spiral_angle));
      next.rate[i] = (x - next.offset[i]) / dt;
      next.offset[i] = x;
    }
  }
  // During the spiral, x and y were set above, so the admittance starts at z.
  for (int i = spiral ? 2 : 0; i < 6; ++i) {
    if (!p.enable[i]) {
      next.rate[i] = 0.0;
      continue;
    }
    // Locate_move leaves out the goal force; the other phases settle where the measured force
    // equals the goal.
    const double force = f[i] - (push ? in.goal[i] : 0.0);
    const double v =
        admittanceStep(next.offset[i], next.rate[i], force, p.M[i], p.D[i], p.K[i], dt);
    // The rate is recomputed from the clamped step so that it stays consistent with the offset.
    const double x = std::clamp(next.offset[i] + v * dt, -kAssemblyMaxOffset, kAssemblyMaxOffset);
    next.rate[i] = (x - next.offset[i]) / dt;
    next.offset[i] = x;
  }
  const Eigen::Matrix3d R = in.T_base_task.linear();
  CartesianOffset offset;
  offset.dp = R * next.offset.head<3>();
  offset.dr = R * next.offset.tail<3>();
  offset.rate << R * next.rate.head<3>(), R * next.rate.tail<3>();
  OffsetCommand command;
  // Seeded with the last command; on failure the state is not written.
  if (!offsetJointCommand(model, in.ref_q, in.ref_qd, offset, next.q_cmd, command))
    return AssemblyEvent::kNoJointSolution;
  next.q_cmd = command.q;
  next.T_cmd = command.T_tool;
  out.command = command;
  state = next;
  return AssemblyEvent::kRunning;
}

}  // namespace zemo
