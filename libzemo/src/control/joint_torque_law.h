// Joint-torque control law of hand guiding and compliant following. Per joint:
//   tau = ID(q, qd, qdd) + f(qd, T, g(q))          model compensation of the measured motion
//         - D (qd - qd_ref) + K (q_ref - q)         damping (and, with a reference, stiffness)
//         - B (|qd| - v_max)+ sgn(qd)               brake beyond the joint speed limit
//         + J^T W_goal                              the goal wrench the arm should exert
// ID is the inverse dynamics of the loaded model (rigid bodies, rotor inertia, payload; gravity
// included), f the joint friction laws with the gravity torque as load, J the tool-point
// Jacobian in the base frame. Without a reference q_ref = q and qd_ref = 0.
#pragma once

#include "kinematics/frames.h"
#include "model/robot_model.h"

namespace zemo {

// [N m s/rad] brake per rad/s above a joint's speed limit.
constexpr double kSpeedLimitBrake = 20.0;

struct JointTorqueInput {
  JointVector q = JointVector::Zero();            // [rad] measured
  JointVector qd = JointVector::Zero();           // [rad/s]
  JointVector qdd = JointVector::Zero();          // [rad/s^2]
  JointVector temperature = JointVector::Zero();  // [deg C]
  bool has_reference = false;
  JointVector q_ref = JointVector::Zero();        // [rad]
  JointVector qd_ref = JointVector::Zero();       // [rad/s]
  JointVector damping = JointVector::Zero();      // [N m s/rad] D
  JointVector stiffness = JointVector::Zero();    // [N m/rad] K
  JointVector speed_limit = JointVector::Zero();  // [rad/s] v_max; zero: none
  Vector6d goal_joint_torque = Vector6d::Zero();  // [N m] a goal already in joint space
  Vector6d goal_wrench_base = Vector6d::Zero();   // [N, N m] at the tool point, base frame
};

JointVector jointTorqueCommand(const RobotModel& model, const JointTorqueInput& in);

}  // namespace zemo
