// Friction torques of all joints of a model, each by its own law (see dynamics/friction.h).
#pragma once

#include "model/robot_model.h"

namespace zemo {

// [N m] per joint, opposing qd; load: the torque each joint transmits (the gravity torque where
// nothing better is known). Joints without a valid law contribute zero.
JointVector jointFrictionTorques(const RobotModel& model, const JointVector& qd,
                                 const JointVector& temperature, const JointVector& load);

}  // namespace zemo
