#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "control/free_drive.h"
#include "dynamics/rnea.h"
#include "kinematics/forward.h"
#include "model/model_loader.h"

namespace zemo {
namespace {

constexpr double kDt = 0.005;

RobotModel arm() {
  RobotModel model;
  std::string error;
  EXPECT_GE(loadRobotModel("vire_r5", ZEMO_DESCRIPTION_DIR, model, error), 0) << error;
  return model;
}

// A constant push on a resting arm: the free joint's velocity command is the closed-form
// response of M dv/dt + D v = tau of the implicit step, v_k = tau / D (1 - (M / (M + dt D))^k),
// its position the sum of the steps; the held joint does not move and its torque is the
// model's; the free joint's torque command is the model's, the push left to the operator.
TEST(FreeDrive, AdmittanceFollowsAStepPushWithTheSetMassAndDamping) {
  const RobotModel model = arm();
  FreeDriveSettings settings;
  settings.enabled = true;
  settings.free.fill(true);
  settings.free[3] = false;
  settings.damping.setConstant(0.5);
  FreeDriveInput in;
  in.q << 0.3, -0.6, 1.1, 0.4, -0.9, 0.2;
  in.qd.setZero();
  in.qdd.setZero();
  in.temperature.setConstant(25.0);
  const JointVector gravity = gravityTorque(model, in.q);
  JointVector push = JointVector::Zero();
  push[1] = 4.0;
  push[3] = 3.0;
  in.torque = gravity + push;
  FreeDriveState state;
  const double M = kFreeDriveInertia, D = kFreeDriveDamping;
  const double decay = M / (M + kDt * D);
  double q_expected = in.q[1];
  for (int k = 1; k <= 200; ++k) {
    const FreeDriveOutput out = freeDriveStep(model, settings, in, kDt, state);
    const double v = push[1] / D * (1.0 - std::pow(decay, k));
    q_expected += v * kDt;
    ASSERT_NEAR(out.qd[1], v, 1e-9) << "cycle " << k;
    ASSERT_NEAR(out.q[1], q_expected, 1e-9) << "cycle " << k;
    EXPECT_EQ(out.qd[3], 0.0);
    EXPECT_EQ(out.q[3], in.q[3]);
    EXPECT_NEAR(out.qd[0], 0.0, 1e-9);
    for (int i = 0; i < kMaxDof; ++i) EXPECT_NEAR(out.torque[i], gravity[i], 1e-9) << i;
  }
  // After 1 s (ten time constants M / D) the velocity is the steady tau / D.
  EXPECT_NEAR(state.qd_cmd[1], push[1] / D, 1e-3);
}

// A held joint pushed away from where guiding began is pulled back by the hold spring.
TEST(FreeDrive, HeldJointIsPulledBack) {
  const RobotModel model = arm();
  FreeDriveSettings settings;
  settings.enabled = true;
  settings.free.fill(true);
  settings.free[4] = false;
  FreeDriveInput in;
  in.q << 0.3, -0.6, 1.1, 0.4, -0.9, 0.2;
  in.qd.setZero();
  in.qdd.setZero();
  in.temperature.setConstant(25.0);
  in.torque = gravityTorque(model, in.q);
  FreeDriveState state;
  freeDriveStep(model, settings, in, kDt, state);
  in.q[4] += 0.01;
  in.qd[4] = 0.2;
  const FreeDriveOutput out = freeDriveStep(model, settings, in, kDt, state);
  const double expected =
      gravityTorque(model, in.q)[4] - kHoldStiffness * 0.01 - kHoldDamping * 0.2;
  EXPECT_NEAR(out.torque[4], expected, 0.5);  // the motion's own inertial torque is small
  EXPECT_LT(out.torque[4], gravityTorque(model, in.q)[4] - 20.0);
}

// A trusted end-sensor reading of a push along the base z axis, given in the sensor's own
// coordinates, acts on the joints as J_s^T of that push (J_s: Jacobian of the sensor point).
TEST(FreeDrive, TrustedSensorPushActsThroughTheSensorJacobian) {
  RobotModel model = arm();
  model.T_flange_sensor.translation() << 0.0, 0.0, 0.047;
  model.T_flange_sensor.linear() =
      Eigen::AngleAxisd(0.7, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  FreeDriveSettings settings;
  settings.enabled = true;
  settings.free.fill(true);
  FreeDriveInput in;
  in.q << 0.3, -0.6, 1.1, 0.4, -0.9, 0.2;
  in.qd.setZero();
  in.qdd.setZero();
  in.temperature.setConstant(25.0);
  in.torque = gravityTorque(model, in.q);
  const Eigen::Isometry3d T_base_sensor =
      forwardEnd(compensated(model), in.q, model.T_flange_sensor);
  Vector6d push_base = Vector6d::Zero();
  push_base[2] = 20.0;
  in.sensor << T_base_sensor.linear().transpose() * push_base.head<3>(), Eigen::Vector3d::Zero();
  in.sensor_trusted = true;
  Matrix6d J;
  jacobian(compensated(model), in.q, model.T_flange_sensor, J);
  const JointVector tau = J.transpose() * push_base;
  FreeDriveState state;
  const FreeDriveOutput out = freeDriveStep(model, settings, in, kDt, state);
  for (int i = 0; i < kMaxDof; ++i) {
    EXPECT_NEAR(out.qd[i], kDt * tau[i] / (kFreeDriveInertia + kDt * kFreeDriveDamping), 1e-12)
        << i;
  }
}

}  // namespace
}  // namespace zemo
