#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/cartesian_impedance.h"
#include "control/joint_torque_law.h"
#include "dynamics/dynamic_parameters.h"
#include "kinematics/forward.h"
#include "model/model_loader.h"

namespace zemo {
namespace {

// vire_r5 with the link parameters the controller tests load, and a linear friction law.
RobotModel arm() {
  RobotModel model;
  std::string error;
  EXPECT_GE(loadRobotModel("vire_r5", ZEMO_DESCRIPTION_DIR, model, error), 0) << error;
  const std::vector<double> form0 = {
      0,         4.848581, -4.8e-05,  0.008761, -0.067172, 0.012788, 0,        -5e-06,    0.012731,
      0.000224,  0.008119, 10.836261, 2.210597, 0,         0.071552, 0.026496, -2e-05,    -0.014597,
      0.884239,  0,        0.876117,  2.849168, 0.753964,  -5.7e-05, 0.266713, 0.028601,  8e-06,
      -0.070747, 0.289813, 3e-06,     0.264194, 1.628022,  6.2e-05,  0.018361, -0.002506, 0.002162,
      -4e-06,    -1e-06,   0.001158,  7e-05,    0.002138,  1.628022, -6.2e-05, -0.018361, -0.002506,
      0.002162,  -4e-06,   1e-06,     0.001158, -7e-05,    0.002138, 0.1978,   4e-06,     0.000119,
      -0.003379, 0.000176, 0,         0,        0.00017,   1e-06,    0.000184};
  model.links = linksFromForm0(form0);
  model.friction.assign(kMaxDof, FrictionSetting{1, {1.5, 2.0}});
  return model;
}

// At rest the command is the gravity torque; the reference values come from the separate NumPy
// model of tools/gen_control_data.py (Newton-Euler on the same parameters).
TEST(JointTorqueLaw, MotionlessArmGetsTheGravityTorqueOfTheIndependentModel) {
  const RobotModel model = arm();
  JointTorqueInput in;
  in.q << 0.3, -0.6, 1.1, 0.4, -0.9, 0.2;
  in.damping.setConstant(0.5);
  in.speed_limit.setConstant(2.0);
  const double expected[6] = {0.0,         48.308761168, -21.819329679,
                              1.850998159, -0.196675116, 0.000638196};
  const JointVector tau = jointTorqueCommand(model, in);
  for (int i = 0; i < kMaxDof; ++i) EXPECT_NEAR(tau[i], expected[i], 1e-6) << i;
}

// The terms that act on the velocity, each against its closed form: damping, friction (linear
// law, far above the smoothing velocity) and the brake beyond the speed limit.
TEST(JointTorqueLaw, DampingFrictionAndSpeedBrake) {
  const RobotModel model = arm();
  JointTorqueInput rest;
  rest.q << 0.3, -0.6, 1.1, 0.4, -0.9, 0.2;
  rest.damping.setConstant(0.5);
  rest.speed_limit.setConstant(2.0);
  const JointVector at_rest = jointTorqueCommand(model, rest);
  struct Case {
    double qd;
    double expected;  // change on joint 6, whose inertial coupling at this qd is tiny
  };
  // friction 1.5 + 2 qd, damping -0.5 qd, brake -20 (qd - 2) above the limit
  const Case cases[] = {{1.0, 1.5 + 2.0 - 0.5},
                        {-1.5, -1.5 - 3.0 + 0.75},
                        {2.5, 1.5 + 5.0 - 1.25 - 10.0},
                        {-3.0, -1.5 - 6.0 + 1.5 + 20.0}};
  for (const Case& c : cases) {
    JointTorqueInput in = rest;
    in.qd[5] = c.qd;
    const JointVector tau = jointTorqueCommand(model, in);
    EXPECT_NEAR(tau[5] - at_rest[5], c.expected, 1e-3) << "qd " << c.qd;
  }
  // A goal torque in joint space adds as it is.
  JointTorqueInput push = rest;
  push.goal_joint_torque << 1, 2, 3, 4, 5, 6;
  EXPECT_TRUE((jointTorqueCommand(model, push) - at_rest).isApprox(push.goal_joint_torque, 1e-12));
}

// Tool motion of a joint displacement by central differences of the forward kinematics:
// translation and the rotation vector of R(q + h dq) R(q - h dq)^T, per unit of dq.
Vector6d toolRate(const RobotModel& model, const JointVector& q, const JointVector& dq) {
  const double h = 1e-6;
  const DHTable dh = compensated(model);
  const Eigen::Isometry3d a = forwardEnd(dh, q + h * dq, model.T_flange_tool);
  const Eigen::Isometry3d b = forwardEnd(dh, q - h * dq, model.T_flange_tool);
  Vector6d x;
  x << (a.translation() - b.translation()) / (2 * h),
      logSo3(a.linear() * b.linear().transpose()) / (2 * h);
  return x;
}

// Impedance: the torque beyond the model compensation does the virtual work of the Cartesian
// wrench, dtau_i = W . dx/dq_i, where the spring pulls the tool towards its reference (a shifted
// and a turned reference) and the damper brakes the tool's own motion against the reference's.
TEST(CartesianImpedance, SpringAndDamperActOnTheToolThroughTheJointTorques) {
  const RobotModel model = arm();
  const JointVector q = (JointVector() << 0.3, -0.6, 1.1, 0.4, -0.9, 0.2).finished();
  const Vector6d K = (Vector6d() << 2000, 1500, 1000, 60, 50, 40).finished();
  const Vector6d D = (Vector6d() << 40, 30, 20, 3, 2, 1).finished();
  const Eigen::Isometry3d T = forwardEnd(compensated(model), q, model.T_flange_tool);
  struct Case {
    const char* what;
    Eigen::Vector3d shift;  // [m] of the reference from the tool
    Eigen::Vector3d turn;   // [rad] rotation vector of the reference from the tool, base axes
    JointVector qd;         // [rad/s] measured
    Vector6d twist_ref;     // [m/s, rad/s] of the reference
  };
  const JointVector still = JointVector::Zero();
  const Vector6d none = Vector6d::Zero();
  const Case cases[] = {
      {"shifted", {0.002, -0.001, 0.003}, Eigen::Vector3d::Zero(), still, none},
      {"turned", Eigen::Vector3d::Zero(), {0.0, 0.01, -0.02}, still, none},
      {"moving", Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(),
       (JointVector() << 0.2, -0.1, 0.3, 0.5, -0.4, 0.6).finished(), none},
      {"moving with the reference", Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(),
       (JointVector() << 0.2, -0.1, 0.3, 0.5, -0.4, 0.6).finished(),
       toolRate(model, q, (JointVector() << 0.2, -0.1, 0.3, 0.5, -0.4, 0.6).finished())},
  };
  for (const Case& c : cases) {
    JointTorqueInput plain;
    plain.q = q;
    plain.qd = c.qd;
    plain.speed_limit.setConstant(2.0);
    JointTorqueInput imp = plain;
    imp.damping.setConstant(0.5);  // the joint damper gives way to the Cartesian one
    ToolReference ref;
    ref.given = true;
    ref.T = T;
    ref.T.translation() += c.shift;
    if (c.turn.norm() > 0.0)
      ref.T.linear() = Eigen::AngleAxisd(c.turn.norm(), c.turn.normalized()) * T.linear();
    ref.twist = c.twist_ref;
    applyCartesianImpedance(model, ref, K, D, imp);
    const JointVector dtau = jointTorqueCommand(model, imp) - jointTorqueCommand(model, plain);
    Vector6d W;
    W << K.head<3>().cwiseProduct(c.shift), K.tail<3>().cwiseProduct(c.turn);
    W += D.cwiseProduct(c.twist_ref - toolRate(model, q, c.qd));
    for (int i = 0; i < kMaxDof; ++i)
      EXPECT_NEAR(dtau[i], W.dot(toolRate(model, q, JointVector::Unit(i))), 1e-6 * (1.0 + W.norm()))
          << c.what << " joint " << i + 1;
  }
  // Without a reference the tool is only damped: at rest nothing beyond the compensation.
  JointTorqueInput rest;
  rest.q = q;
  const JointVector tau_rest = jointTorqueCommand(model, rest);
  applyCartesianImpedance(model, ToolReference{}, K, D, rest);
  EXPECT_TRUE(jointTorqueCommand(model, rest).isApprox(tau_rest, 1e-12));
}

}  // namespace
}  // namespace zemo
