/*
 * Runs one cycle of curved-surface force following: the tool-point wrench drives a per-direction
 * admittance whose offset is clamped in rate and size. That offset is turned into base axes by the
 * reference's tool orientation and passed to offsetJointCommand, which starts from the previous
 * joint command.
 */
#include "control/curved_fit.h"

#include <algorithm>
#include <cmath>

#include "control/admittance.h"
#include "dynamics/tcp_wrench.h"
#include "kinematics/forward.h"

namespace zemo {

bool curvedFitStep(const RobotModel& model, const CurvedFitInput& in, bool restart, double dt,
                   CurvedFitState& state, OffsetCommand& out) {
  // Everything is built in a copy, and state and out are written only after a joint command is
  // found.
  CurvedFitState next = state;
  if (restart || !next.started) {
    next = CurvedFitState{};
    next.started = true;
    next.q_cmd = in.q;
  }
  const Wrench f = tcpWrenchFromEndSensor(model, in.q, in.sensor, model.T_flange_sensor);
  for (int i = 0; i < 6; ++i) {
    if (!in.enable[i]) {
      // A disabled direction keeps its offset but loses its rate.
      next.rate[i] = 0.0;
      continue;
    }
    double v = admittanceStep(next.rate[i], f[i] - in.goal[i], kCurvedFitMass[i],
                              kCurvedFitDamping[i], dt);
    v = std::clamp(v, -kCurvedFitMaxRate, kCurvedFitMaxRate);
    const double x = std::clamp(next.offset[i] + v * dt, -kCurvedFitMaxOffset, kCurvedFitMaxOffset);
    // The rate is taken back from the clamped step, so it falls at the size limit. For example,
    // offset 0.049, v 0.1 and dt 0.1 give x clamped to 0.05 and a rate of 0.01.
    next.rate[i] = (x - next.offset[i]) / dt;
    next.offset[i] = x;
  }

  // The offset rides on the reference's tool frame, which turns with the reference.
  const DHTable dh = kinematicTable(model, true);
  const Eigen::Matrix3d R_ref = forwardEnd(dh, in.ref_q, model.T_flange_tool).linear();
  Matrix6d J_ref;
  jacobian(dh, in.ref_q, model.T_flange_tool, J_ref);
  const Eigen::Vector3d w_ref = (J_ref * in.ref_qd).tail<3>();
  CartesianOffset offset;
  offset.dp = R_ref * next.offset.head<3>();
  offset.dr = R_ref * next.offset.tail<3>();
  // A point fixed in the turning reference frame gains the linear velocity w x dp. The angular
  // rate is only turned into base axes.
  offset.rate << R_ref * next.rate.head<3>() + w_ref.cross(offset.dp), R_ref * next.rate.tail<3>();
  OffsetCommand command;
  if (!offsetJointCommand(model, in.ref_q, in.ref_qd, offset, next.q_cmd, command)) return false;
  next.q_cmd = command.q;
  state = next;
  out = command;
  return true;
}

}  // namespace zemo
