/*
 * Updates the momentum-observer residual once per torque sample, and latches any joint whose
 * residual exceeds its threshold; detectCollision compares the residual that observeMomentum
 * leaves in obs.
 */
#include "state/momentum_observer.h"

#include <cmath>

#include "dynamics/crba.h"
#include "dynamics/joint_friction.h"
#include "dynamics/rnea.h"

namespace zemo {

void observeMomentum(const RobotModel& model, const JointVector& q, const JointVector& qd,
                     const JointVector& tau_m, const JointVector& temperature,
                     const JointVector& gain, double dt, MomentumObserver& obs) {
  const JointMatrix M = massMatrix(model, q);
  const JointVector p = M * qd;
  const JointVector gravity = gravityTorque(model, q);
  // C qd + g: the inverse dynamics without acceleration.
  const JointVector n = inverseDynamics(model, q, qd, JointVector::Zero());
  const JointVector friction = jointFrictionTorques(model, qd, temperature, gravity);
  // The first sample only stores p(0), M and the model part, so the Mdot difference and the
  // integral start with the second sample; that first model part has no Mdot qd term.
  if (!obs.started) {
    obs = MomentumObserver{};
    obs.started = true;
    obs.p0 = p;
    obs.M_prev = M;
    obs.model_prev = tau_m - n - friction;
    return;
  }
  // dt must be positive here.
  const JointVector Mdot_qd = (M - obs.M_prev) * qd / dt;
  const JointVector model_part = tau_m - n - friction + Mdot_qd;
  // The model part is averaged over two samples (trapezoid), while the residual enters with its
  // previous value only.
  obs.integral += (0.5 * (model_part + obs.model_prev) + obs.residual) * dt;
  // A zero gain keeps that joint's residual at zero.
  obs.residual = gain.cwiseProduct(p - obs.p0 - obs.integral);
  obs.model_prev = model_part;
  obs.M_prev = M;
}

void detectCollision(const JointVector& residual, const JointVector& threshold, int dof,
                     CollisionLatch& latch) {
  for (int i = 0; i < dof && i < kMaxDof; ++i) {
    // Flags are only ever set here, never cleared.
    if (std::abs(residual[i]) > threshold[i]) {
      latch.joint[i] = true;
      latch.collision = true;
    }
  }
}

}  // namespace zemo
