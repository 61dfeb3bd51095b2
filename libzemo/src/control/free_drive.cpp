/*
 * Runs one hand-guiding cycle that returns both a torque command and an admittance position
 * command. The torque comes from jointTorqueCommand, with damping on free joints and a spring on
 * held ones. The position command is driven by the external joint torque. The first call with
 * state.started false stores the hold pose and command from the measured joints, and state then
 * carries the integrated command across calls.
 */
#include "control/free_drive.h"

#include <algorithm>
#include <cmath>

#include "dynamics/joint_friction.h"
#include "dynamics/rnea.h"
#include "kinematics/forward.h"

namespace zemo {

namespace {

// External joint torque: the end sensor through J^T of the sensor point when trusted, else what
// the drives deliver beyond the model's torque for the measured motion.
JointVector externalTorque(const RobotModel& model, const FreeDriveInput& in) {
  if (in.sensor_trusted) {
    Vector6d w = in.sensor;
    // Each sensor component below kSensorDeadBand in magnitude is zeroed, so small readings
    // produce no joint torque.
    for (int i = 0; i < 6; ++i)
      if (std::abs(w[i]) < kSensorDeadBand) w[i] = 0.0;
    const DHTable dh = compensated(model);
    const Eigen::Matrix3d R = forwardEnd(dh, in.q, model.T_flange_sensor).linear();
    Vector6d w_base;
    // Only the axes are turned to the base. The moment stays about the sensor point, whose
    // Jacobian is used next.
    w_base << R * w.head<3>(), R * w.tail<3>();
    Matrix6d J;
    jacobian(dh, in.q, model.T_flange_sensor, J);
    return J.transpose() * w_base;
  }
  // The gravity torque serves as the friction load, as in jointTorqueCommand.
  const JointVector gravity = gravityTorque(model, in.q);
  return in.torque - inverseDynamics(model, in.q, in.qd, in.qdd) -
         jointFrictionTorques(model, in.qd, in.temperature, gravity);
}

}  // namespace

FreeDriveOutput freeDriveStep(const RobotModel& model, const FreeDriveSettings& settings,
                              const FreeDriveInput& in, double dt, FreeDriveState& state) {
  if (!state.started) {
    state = FreeDriveState{};
    state.started = true;
    state.q_hold = in.q;
    state.q_cmd = in.q;
  }
  FreeDriveOutput out;
  JointTorqueInput law;
  law.q = in.q;
  law.qd = in.qd;
  law.qdd = in.qdd;
  law.temperature = in.temperature;
  law.speed_limit = in.speed_limit;
  for (int i = 0; i < kMaxDof; ++i) law.damping[i] = settings.free[i] ? settings.damping[i] : 0.0;
  out.torque = jointTorqueCommand(model, law);

  const JointVector tau_ext = externalTorque(model, in);
  for (int i = 0; i < kMaxDof; ++i) {
    if (!settings.free[i]) {
      out.torque[i] += kHoldStiffness * (state.q_hold[i] - in.q[i]) - kHoldDamping * in.qd[i];
      // The held joint's commanded speed drops to zero in one cycle, and qdd reports that step.
      // For example, qd_cmd 0.2 rad/s and dt 0.004 s give qdd -50 rad/s^2.
      out.qdd[i] = -state.qd_cmd[i] / dt;
      state.qd_cmd[i] = 0.0;
      continue;
    }
    double v =
        admittanceStep(state.qd_cmd[i], tau_ext[i], kFreeDriveInertia, kFreeDriveDamping, dt);
    // A speed limit of zero or less leaves v unclamped.
    if (in.speed_limit[i] > 0.0) v = std::clamp(v, -in.speed_limit[i], in.speed_limit[i]);
    out.qdd[i] = (v - state.qd_cmd[i]) / dt;
    state.qd_cmd[i] = v;
    // q_cmd integrates the commanded speed, not the measured joints.
    state.q_cmd[i] += v * dt;
  }
  out.q = state.q_cmd;
  out.qd = state.qd_cmd;
  return out;
}

}  // namespace zemo
