// What the controller is asked to follow in the current cycle: a joint set-point or a tool-point
// pose with its twist and acceleration, and the wrench the arm should exert. Set once per cycle
// by the robot-state operations after validation; read by the joint-command laws.
#pragma once

#include <Eigen/Geometry>

#include "kinematics/frames.h"
#include "model/robot_model.h"

namespace zemo {

enum class ReferenceKind : int { kNone, kJoint, kCartesian };

struct JointReference {
  ReferenceKind kind = ReferenceKind::kNone;
  JointVector q = JointVector::Zero();    // [rad] kJoint
  JointVector qd = JointVector::Zero();   // [rad/s]
  JointVector qdd = JointVector::Zero();  // [rad/s^2]
  // kCartesian: the tool point's pose, twist (v, w) and classical acceleration, in the base frame.
  Eigen::Isometry3d T_base_tcp = Eigen::Isometry3d::Identity();
  Vector6d twist = Vector6d::Zero();  // [m/s, rad/s]
  Vector6d accel = Vector6d::Zero();  // [m/s^2, rad/s^2]
};

// Frames in which a goal wrench can be given; the values match the interface's CoordType.
enum class WrenchFrame : int { kBase = 0, kTool = 1, kUser = 2, kJoint = 3 };

struct GoalForce {
  WrenchFrame frame = WrenchFrame::kBase;
  // kUser: the user frame in the base; kTool: the frame in the tool; unused otherwise.
  Eigen::Isometry3d T_frame = Eigen::Isometry3d::Identity();
  Vector6d wrench = Vector6d::Zero();  // [N, N m] (f, m); kJoint: one torque per joint [N m]
};

}  // namespace zemo
