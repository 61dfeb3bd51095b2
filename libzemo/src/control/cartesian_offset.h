// Joint command of a reference shifted in Cartesian space: the force-following packs keep the
// caller's joint reference and move its tool pose by a small admittance offset, solved back to
// joints by Newton steps that start next to the answer (the last command or the reference).
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "kinematics/frames.h"
#include "model/robot_model.h"

namespace zemo {

// All in base coordinates; the rotation turns the tool about its own point.
struct CartesianOffset {
  Eigen::Vector3d dp = Eigen::Vector3d::Zero();  // [m]
  Eigen::Vector3d dr = Eigen::Vector3d::Zero();  // [rad] rotation vector
  Vector6d rate = Vector6d::Zero();              // [m/s, rad/s] twist of the offset
};

struct OffsetCommand {
  JointVector q = JointVector::Zero();
  JointVector qd = JointVector::Zero();
  Eigen::Isometry3d T_tool = Eigen::Isometry3d::Identity();  // commanded tool pose
};

// Tool pose of the reference (model.T_flange_tool) moved by the offset; joints from `seed`,
// else from ref_q; velocity: the reference's tool twist plus the offset's rate. False (out
// untouched) when neither start converges or the arm is singular at the answer.
bool offsetJointCommand(const RobotModel& model, const JointVector& ref_q,
                        const JointVector& ref_qd, const CartesianOffset& offset,
                        const JointVector& seed, OffsetCommand& out);

}  // namespace zemo
