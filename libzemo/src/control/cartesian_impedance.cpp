/*
 * Adds a Cartesian spring and damper on the tool to a joint-torque input as extra goal wrench,
 * replacing its joint spring and damper.
 */
#include "control/cartesian_impedance.h"

#include "kinematics/forward.h"
#include "kinematics/inverse_numeric.h"

namespace zemo {

ToolReference toolReferenceOf(const RobotModel& model, const JointVector& q,
                              const JointVector& qd) {
  const DHTable dh = compensated(model);
  Matrix6d J;
  jacobian(dh, q, model.T_flange_tool, J);
  return {true, forwardEnd(dh, q, model.T_flange_tool), J * qd};
}

void applyCartesianImpedance(const RobotModel& model, const ToolReference& ref, const Vector6d& K,
                             const Vector6d& D, JointTorqueInput& in) {
  const ToolReference now = toolReferenceOf(model, in.q, in.qd);
  const Vector6d spring =
      ref.given ? Vector6d(K.cwiseProduct(poseError(now.T, ref.T))) : Vector6d::Zero();
  const Vector6d twist_ref = ref.given ? ref.twist : Vector6d::Zero();
  in.has_reference = false;
  in.stiffness.setZero();
  in.damping.setZero();
  // Added rather than assigned, so any goal wrench already in the input is kept; without a
  // reference, only the measured twist is damped.
  in.goal_wrench_base += spring + D.cwiseProduct(twist_ref - now.twist);
}

}  // namespace zemo
