#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "dynamics/joint_friction.h"
#include "dynamics/rnea.h"
#include "model/model_loader.h"
#include "state/momentum_observer.h"

namespace zemo {
namespace {

constexpr double kDt = 0.005;

RobotModel armWithFriction() {
  RobotModel model;
  std::string error;
  EXPECT_GE(loadRobotModel("vire_r5", ZEMO_DESCRIPTION_DIR, model, error), 0) << error;
  model.friction.assign(kMaxDof, FrictionSetting{1, {2.0, 1.5}});  // Coulomb 2 N m, viscous 1.5
  return model;
}

struct Sample {
  JointVector q, qd, qdd;
};

// A smooth motion through the workspace with every joint moving.
Sample motionAt(double t) {
  const JointVector q0 = (JointVector() << 0.2, -0.4, 1.3, 0.3, 1.2, 0.1).finished();
  const JointVector amp = (JointVector() << 0.6, 0.35, 0.45, 0.6, 0.5, 0.7).finished();
  const JointVector w = 2.0 * M_PI * (JointVector() << 0.3, 0.25, 0.35, 0.4, 0.3, 0.45).finished();
  Sample s;
  for (int i = 0; i < kMaxDof; ++i) {
    s.q[i] = q0[i] + amp[i] * std::sin(w[i] * t);
    s.qd[i] = amp[i] * w[i] * std::cos(w[i] * t);
    s.qdd[i] = -amp[i] * w[i] * w[i] * std::sin(w[i] * t);
  }
  return s;
}

// The drive torque of the motion with an external torque acting: rigid body, rotor and friction
// by Newton-Euler (a different algorithm from the observer's mass matrix), less tau_ext.
JointVector driveTorque(const RobotModel& model, const Sample& s, const JointVector& tau_ext) {
  const JointVector temperature = JointVector::Constant(30.0);
  const JointVector load = gravityTorque(model, s.q);
  return inverseDynamics(model, s.q, s.qd, s.qdd) +
         jointFrictionTorques(model, s.qd, temperature, load) - tau_ext;
}

// A step of external torque is followed as a first-order lag of time constant 1/gain, and the
// estimate stays near zero while nothing pushes, on a motion of several rad/s.
TEST(MomentumObserver, FollowsAStepAsAFirstOrderLag) {
  const RobotModel model = armWithFriction();
  const JointVector tau_ext = (JointVector() << 60.0, -45.0, 30.0, 8.0, -6.0, 4.0).finished();
  const double step_time = 1.0;
  for (const double gain : {20.0, 50.0}) {
    MomentumObserver obs;
    double quiet_max = 0.0;
    for (int k = 0; k * kDt <= step_time + 5.0 / gain + 1e-9; ++k) {
      const double t = k * kDt;
      const bool pushed = t > step_time + 1e-9;
      const Sample s = motionAt(t);
      observeMomentum(model, s.q, s.qd,
                      driveTorque(model, s, pushed ? tau_ext : JointVector::Zero()),
                      JointVector::Constant(30.0), JointVector::Constant(gain), kDt, obs);
      if (!pushed) quiet_max = std::max(quiet_max, obs.residual.cwiseAbs().maxCoeff());
      const double since = t - step_time;
      if (std::abs(since - 1.0 / gain) < 0.5 * kDt) {
        for (int i = 0; i < kMaxDof; ++i) {
          // 1 - exp(-1) = 0.63, within the discretisation of a few cycles per time constant.
          EXPECT_NEAR(obs.residual[i] / tau_ext[i], 0.63, 0.1) << "gain " << gain << " joint " << i;
        }
      }
    }
    EXPECT_LT(quiet_max, 0.5) << "gain " << gain;
    for (int i = 0; i < kMaxDof; ++i) {
      EXPECT_NEAR(obs.residual[i], tau_ext[i], 0.02 * std::abs(tau_ext[i]) + 0.5)
          << "gain " << gain << " joint " << i;
    }
  }
}

TEST(MomentumObserver, ZeroGainSwitchesAJointOff) {
  const RobotModel model = armWithFriction();
  const JointVector tau_ext = JointVector::Constant(20.0);
  JointVector gain = JointVector::Constant(50.0);
  gain[2] = 0.0;
  MomentumObserver obs;
  for (int k = 0; k < 100; ++k) {
    const Sample s = motionAt(k * kDt);
    observeMomentum(model, s.q, s.qd, driveTorque(model, s, tau_ext), JointVector::Constant(30.0),
                    gain, kDt, obs);
  }
  EXPECT_EQ(obs.residual[2], 0.0);
  EXPECT_NEAR(obs.residual[1], 20.0, 0.5);
}

// Once a joint crosses its threshold the collision stays reported, with that joint named.
TEST(CollisionLatch, StaysSetAfterTheResidualFalls) {
  const JointVector threshold = (JointVector() << 40, 40, 40, 10, 10, 10).finished();
  CollisionLatch latch;
  detectCollision(JointVector::Constant(9.0), threshold, kMaxDof, latch);
  EXPECT_FALSE(latch.collision);
  JointVector r = JointVector::Zero();
  r[4] = -10.5;
  detectCollision(r, threshold, kMaxDof, latch);
  detectCollision(JointVector::Zero(), threshold, kMaxDof, latch);
  EXPECT_TRUE(latch.collision);
  for (int i = 0; i < kMaxDof; ++i) EXPECT_EQ(latch.joint[i], i == 4) << i;
  // Joints beyond the arm's degrees of freedom are not looked at.
  CollisionLatch five;
  detectCollision(JointVector::Constant(100.0), threshold, 5, five);
  EXPECT_FALSE(five.joint[5]);
}

}  // namespace
}  // namespace zemo
