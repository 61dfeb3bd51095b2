// Hand guiding ("free drive") of the arm, two ways at once each cycle:
// - by torque: the joint-torque law (joint_torque_law.h) with the per-joint damping on the free
//   joints; a held joint is pulled back to where it was when guiding began by a stiff spring;
// - by admittance: the external joint torque (from the end sensor through J^T when a reading is
//   trusted, else the measured joint torque less the model's) drives a virtual joint inertia M
//   and damping D, M dv/dt + D v = tau_ext, integrated implicitly, v = 0 on held joints; the
//   position command integrates v from the measured joints at the start.
#pragma once

#include <array>

#include "control/admittance.h"
#include "control/joint_torque_law.h"
#include "kinematics/frames.h"
#include "model/robot_model.h"

namespace zemo {

constexpr double kFreeDriveInertia = 1.0;   // [kg m^2] virtual joint inertia of the admittance
constexpr double kFreeDriveDamping = 10.0;  // [N m s/rad] virtual joint damping
constexpr double kHoldStiffness = 2000.0;   // [N m/rad] spring of a held joint (torque mode)
constexpr double kHoldDamping = 50.0;       // [N m s/rad]
constexpr double kSensorDeadBand = 0.5;     // [N, N m] sensor values below it count as zero

struct FreeDriveSettings {
  bool enabled = false;
  std::array<bool, kMaxDof> free{};           // joint may be moved by hand
  JointVector damping = JointVector::Zero();  // [N m s/rad] torque mode, free joints
};

struct FreeDriveState {
  bool started = false;  // the first cycle after enabling stores the hold position
  JointVector q_hold = JointVector::Zero();
  JointVector q_cmd = JointVector::Zero();
  JointVector qd_cmd = JointVector::Zero();
};

struct FreeDriveInput {
  JointVector q, qd, qdd, torque, temperature;
  JointVector speed_limit = JointVector::Zero();
  bool sensor_trusted = false;
  Vector6d sensor = Vector6d::Zero();  // end sensor: force and moment in sensor coordinates
};

struct FreeDriveOutput {
  JointVector torque = JointVector::Zero();  // [N m]
  JointVector q = JointVector::Zero();       // [rad]
  JointVector qd = JointVector::Zero();      // [rad/s]
  JointVector qdd = JointVector::Zero();     // [rad/s^2]
};

// One cycle of dt [s].
FreeDriveOutput freeDriveStep(const RobotModel& model, const FreeDriveSettings& settings,
                              const FreeDriveInput& in, double dt, FreeDriveState& state);

}  // namespace zemo
