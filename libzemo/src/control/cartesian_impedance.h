// Cartesian impedance of the tool point: a spring K and a damper D per base axis pull the tool
// to its reference pose and twist,
//   W = K (x_ref - x) + D (xd_ref - xd),
// the orientation error the rotation vector of R_ref R^T. The joint-torque law applies W like a
// goal wrench (J^T W), on top of its model compensation; the joint spring and damper give way to
// the Cartesian ones.
#pragma once

#include "control/joint_torque_law.h"

namespace zemo {

// What the tool is pulled to, in the base frame; none: the tool is only damped.
struct ToolReference {
  bool given = false;
  Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
  Vector6d twist = Vector6d::Zero();  // [m/s, rad/s]
};

// The tool pose and twist of a joint reference.
ToolReference toolReferenceOf(const RobotModel& model, const JointVector& q, const JointVector& qd);

// in.q and in.qd are the measured motion; K and D per base axis (x, y, z, rx, ry, rz).
void applyCartesianImpedance(const RobotModel& model, const ToolReference& ref, const Vector6d& K,
                             const Vector6d& D, JointTorqueInput& in);

}  // namespace zemo
