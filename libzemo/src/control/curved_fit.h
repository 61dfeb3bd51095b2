// Force following on a curved surface. The caller's joint reference carries the tool along the
// surface; on the force-controlled directions of the tool frame an admittance
//   M dv/dt + D v = f - f_goal
// moves the tool off the reference until the contact force f equals the goal, so a surface that
// departs from the reference is followed with the set force. f is the end sensor's reading with
// the payload's weight removed, moved to the tool point, in tool coordinates (a contact of a few
// newtons is below what the drives' torques resolve through their friction). The offset is held
// in the reference's tool frame, limited in rate and in size: losing the surface never runs the
// tool off further than kCurvedFitMaxOffset.
#pragma once

#include <array>

#include "control/cartesian_offset.h"
#include "model/robot_model.h"

namespace zemo {

// Per tool direction x, y, z, rx, ry, rz.
constexpr std::array<double, 6> kCurvedFitMass = {2.0, 2.0, 2.0, 0.05, 0.05, 0.05};  // [kg|kg m^2]
constexpr std::array<double, 6> kCurvedFitDamping = {100.0, 100.0, 100.0,
                                                     5.0,   5.0,   5.0};  // [N s/m | N m s/rad]
constexpr double kCurvedFitMaxRate = 0.1;                                 // [m/s | rad/s]
constexpr double kCurvedFitMaxOffset = 0.05;                              // [m | rad]

struct CurvedFitInput {
  JointVector q, ref_q, ref_qd;
  Vector6d sensor = Vector6d::Zero();  // end sensor: force and moment in sensor coordinates
  std::array<bool, 6> enable{};        // force-controlled tool directions
  Vector6d goal = Vector6d::Zero();    // [N | N m] contact wrench to hold, tool coordinates
};

struct CurvedFitState {
  bool started = false;
  Vector6d offset = Vector6d::Zero();  // tool coordinates of the reference pose
  Vector6d rate = Vector6d::Zero();
  JointVector q_cmd = JointVector::Zero();
};

// One cycle of dt [s]; `restart` begins anew from the reference. False (state untouched) when
// no joint command reaches the offset pose.
bool curvedFitStep(const RobotModel& model, const CurvedFitInput& in, bool restart, double dt,
                   CurvedFitState& state, OffsetCommand& out);

}  // namespace zemo
