/*
 * Solves a reference tool pose shifted by a Cartesian offset to joint positions and speeds, trying
 * the given seed first and then the reference as the Newton start.
 */
#include "control/cartesian_offset.h"

#include "kinematics/forward.h"
#include "kinematics/inverse_numeric.h"

namespace zemo {

namespace {

constexpr int kNewtonIterations = 12;  // from a start within millimetres, 3 to 4 suffice

}  // namespace

bool offsetJointCommand(const RobotModel& model, const JointVector& ref_q,
                        const JointVector& ref_qd, const CartesianOffset& offset,
                        const JointVector& seed, OffsetCommand& out) {
  const DHTable dh = kinematicTable(model, true);
  const Eigen::Isometry3d T_ref = forwardEnd(dh, ref_q, model.T_flange_tool);
  Eigen::Isometry3d T_goal = Eigen::Isometry3d::Identity();
  T_goal.translation() = T_ref.translation() + offset.dp;
  // Left-multiplying applies dr about base axes; because the translation is set separately, the
  // turn is about the tool point.
  T_goal.linear() = expSo3(offset.dr) * T_ref.linear();

  const PoseTolerance tol{1e-10, 1e-10};
  JointVector q = seed;
  int budget = 2 * kNewtonIterations;
  if (!solveNewton(dh, model.T_flange_tool, T_goal, seed, tol, kNewtonIterations, budget, q) &&
      !solveNewton(dh, model.T_flange_tool, T_goal, ref_q, tol, kNewtonIterations, budget, q))
    return false;

  Matrix6d J_ref;
  jacobian(dh, ref_q, model.T_flange_tool, J_ref);
  // The reference's own tool twist plus the offset's rate, inverted at the solved joints.
  const Vector6d twist = J_ref * ref_qd + offset.rate;
  JointVector qd = JointVector::Zero();
  if (!inverseVelocity(dh, q, model.T_flange_tool, twist, qd)) return false;
  // out is written only after both the position and velocity solves succeed.
  out.q = q;
  out.qd = qd;
  out.T_tool = T_goal;
  return true;
}

}  // namespace zemo
