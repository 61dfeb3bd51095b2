/*
 * Computes a stateless per-joint torque. It sums model compensation, a spring-damper toward the
 * reference, a brake above each speed limit and the goal torques.
 */
#include "control/joint_torque_law.h"

#include <cmath>

#include "dynamics/joint_friction.h"
#include "dynamics/rnea.h"
#include "kinematics/forward.h"

namespace zemo {

JointVector jointTorqueCommand(const RobotModel& model, const JointTorqueInput& in) {
  const JointVector gravity = gravityTorque(model, in.q);
  JointVector tau = inverseDynamics(model, in.q, in.qd, in.qdd) +
                    jointFrictionTorques(model, in.qd, in.temperature, gravity);
  // Without a reference the spring term vanishes and damping acts on the full measured speed.
  const JointVector q_ref = in.has_reference ? in.q_ref : in.q;
  const JointVector qd_ref = in.has_reference ? in.qd_ref : JointVector::Zero();
  tau += in.stiffness.cwiseProduct(q_ref - in.q) - in.damping.cwiseProduct(in.qd - qd_ref);
  for (int i = 0; i < kMaxDof; ++i) {
    // For example, qd -1.5 with limit 1.0 gives over 0.5, and the brake adds +10 N m against the
    // motion.
    const double over = std::abs(in.qd[i]) - in.speed_limit[i];
    if (in.speed_limit[i] > 0.0 && over > 0.0)
      tau[i] -= kSpeedLimitBrake * over * (in.qd[i] > 0.0 ? 1.0 : -1.0);
  }
  tau += in.goal_joint_torque;
  // The Jacobian is formed only for a non-zero goal wrench.
  if (!in.goal_wrench_base.isZero()) {
    Matrix6d J;
    jacobian(compensated(model), in.q, model.T_flange_tool, J);
    tau += J.transpose() * in.goal_wrench_base;
  }
  return tau;
}

}  // namespace zemo
