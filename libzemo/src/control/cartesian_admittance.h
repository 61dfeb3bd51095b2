// Admittance mode of the joint command: the contact wrench at the tool point (the end sensor's
// reading less the payload's weight, in base axes) drives a mass-spring-damper per base axis,
//   M a + D v + K x = s(t) f,
// whose offset x moves the reference tool pose (the position along the base axes, the
// orientation by the rotation vector x[3..5] about the tool point) and is solved back to joints
// from the last command. s(t) fades the wrench in over kAdmittanceStartTime once the mode starts,
// a smoothstep whose slope and curvature vanish at both ends, so the command starts without a
// jump in its acceleration. The offset's rate is capped at the settings' max_rate, the offset at
// kAdmittanceMaxOffset.
#pragma once

#include <array>

#include "control/cartesian_offset.h"
#include "kinematics/frames.h"
#include "model/robot_model.h"

namespace zemo {

constexpr std::array<double, 6> kAdmittanceMass = {5.0, 5.0, 5.0, 0.2, 0.2, 0.2};  // [kg|kg m^2]
constexpr double kAdmittanceStartTime = 0.2;                                       // [s]
constexpr std::array<double, 2> kAdmittanceMaxOffset = {0.2, 0.5};                 // [m, rad]
// Rate cap while the force-control settings give none.
constexpr std::array<double, 6> kAdmittanceDefaultRate = {0.25, 0.25, 0.25, 1.0, 1.0, 1.0};

struct AdmittanceSettings {
  Vector6d stiffness = Vector6d::Zero();  // [N/m | N m/rad], >= 0
  Vector6d damping = Vector6d::Zero();    // [N s/m | N m s/rad], > 0
  Vector6d max_rate = Vector6d::Zero();   // [m/s | rad/s], > 0
};

struct AdmittanceState {
  bool started = false;
  double time = 0.0;                         // [s] since the mode started
  Vector6d offset = Vector6d::Zero();        // [m | rad] base axes
  Vector6d rate = Vector6d::Zero();          // [m/s | rad/s]
  JointVector q_cmd = JointVector::Zero();   // last command
  JointVector qd_cmd = JointVector::Zero();  // its rates
  JointVector anchor = JointVector::Zero();  // the reference when the mode started
};

// Fade-in of the wrench, 0 at t = 0 to 1 at kAdmittanceStartTime.
double admittanceFade(double t);

// One cycle of dt [s] following the joint reference (ref_q, ref_qd) with the contact wrench
// f_base [N | N m]. False (state untouched) when the moved pose has no joint solution near the
// last command or the reference.
bool admittanceCommand(const RobotModel& model, const JointVector& ref_q, const JointVector& ref_qd,
                       const Vector6d& f_base, const AdmittanceSettings& settings, double dt,
                       AdmittanceState& state, OffsetCommand& out);

}  // namespace zemo
