#include "dynamics/joint_friction.h"

#include <string>

#include "dynamics/friction.h"

namespace zemo {

JointVector jointFrictionTorques(const RobotModel& model, const JointVector& qd,
                                 const JointVector& temperature, const JointVector& load) {
  JointVector tau = JointVector::Zero();
  const int n = std::min<int>(kMaxDof, static_cast<int>(model.friction.size()));
  for (int i = 0; i < n; ++i) {
    JointFriction law;
    std::string error;
    // The model setter validated every law, so a failure leaves that joint without friction.
    if (!makeJointFriction(model.friction[i].type, model.friction[i].para, law, error)) continue;
    tau[i] = frictionTorque(law, qd[i], temperature[i], load[i]);
  }
  return tau;
}

}  // namespace zemo
