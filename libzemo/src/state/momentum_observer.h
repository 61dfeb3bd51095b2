// External joint torques from the generalized momentum p = M(q) qd. With the measured drive
// torque tau_m, the model's gravity g, friction f and Coriolis matrix C, the residual
//   r = K (p - p(0) - integral(tau_m + C^T qd - g - f + r) dt)
// obeys dr/dt = K (tau_ext - r): a first-order lag of time constant 1/K per joint, needing no
// joint acceleration. C^T qd is taken as Mdot qd - C qd (Mdot = C + C^T), with Mdot from the
// change of M over the cycle; the model part is integrated by the trapezoid rule.
#pragma once

#include <array>

#include <Eigen/Core>

#include "dynamics/crba.h"
#include "model/robot_model.h"

namespace zemo {

struct MomentumObserver {
  bool started = false;                          // the first sample only sets p(0)
  JointVector p0 = JointVector::Zero();          // [N m s] momentum at the first sample
  JointVector integral = JointVector::Zero();    // [N m s]
  JointVector residual = JointVector::Zero();    // [N m] the estimate of tau_ext
  JointVector model_prev = JointVector::Zero();  // [N m] model part of the integrand, last sample
  JointMatrix M_prev = JointMatrix::Zero();
};

// One sample: measured joints q [rad], qd [rad/s], drive torque tau_m [N m] and temperature
// [deg C]; gain K [1/s] per joint (0 switches a joint off); dt [s] since the previous sample.
void observeMomentum(const RobotModel& model, const JointVector& q, const JointVector& qd,
                     const JointVector& tau_m, const JointVector& temperature,
                     const JointVector& gain, double dt, MomentumObserver& obs);

// A collision is any joint whose |residual| exceeds its threshold; it stays reported (latched)
// until the state is initialised again, so a brief contact is not lost between two reads.
struct CollisionLatch {
  bool collision = false;
  std::array<bool, kMaxDof> joint{};  // joints that exceeded their threshold since the reset
};

void detectCollision(const JointVector& residual, const JointVector& threshold, int dof,
                     CollisionLatch& latch);

}  // namespace zemo
