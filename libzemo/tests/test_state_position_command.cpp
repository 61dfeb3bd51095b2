#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "kinematics/forward.h"
#include "kinematics/inverse_numeric.h"
#include "model/model_loader.h"
#include "state/position_command.h"

namespace zemo {
namespace {

// vire_r5 with a tool point off the flange axis, so orientation and position errors couple.
RobotModel armWithTool() {
  RobotModel model;
  std::string error;
  EXPECT_GE(loadRobotModel("vire_r5", ZEMO_DESCRIPTION_DIR, model, error), 0) << error;
  model.T_flange_tool =
      poseToTransform((Vector6d() << 0.01, -0.02, 0.12, 0.1, 0.0, 0.3).finished());
  return model;
}

PositionCommandSettings settingsOf(const RobotModel& model) {
  PositionCommandSettings s;
  for (int i = 0; i < kMaxDof; ++i) s.speed_limit[i] = model.limits.velocity[i];
  return s;
}

// The reference the forward kinematics gives for a known joint motion: the inverse must return
// that motion.
JointReference cartesianReference(const RobotModel& model, const JointVector& q,
                                  const JointVector& qd, const JointVector& qdd) {
  TwistArray twists, accels;
  frameMotions(compensated(model), q, qd, qdd, model.T_flange_tool, twists, &accels);
  JointReference ref;
  ref.kind = ReferenceKind::kCartesian;
  ref.T_base_tcp = forwardEnd(compensated(model), q, model.T_flange_tool);
  ref.twist = twists[kMaxDof];
  ref.accel = accels[kMaxDof];
  return ref;
}

JointVector joints(double a, double b, double c, double d, double e, double f) {
  return (JointVector() << a, b, c, d, e, f).finished();
}

// Away from singularities the command is the joint motion behind the reference, reached from
// measured joints one cycle behind it.
TEST(PositionCommand, CartesianReferenceGivesTheJointMotionBehindIt) {
  const RobotModel model = armWithTool();
  const PositionCommandSettings settings = settingsOf(model);
  const JointVector qd = joints(0.4, -0.3, 0.5, 0.8, -0.6, 1.0);
  const JointVector qdd = joints(-1.0, 2.0, 0.5, -3.0, 1.5, 2.5);
  const JointVector cases[] = {joints(0.3, -0.5, 1.2, 0.4, 1.1, -0.7),
                               joints(-1.2, 0.2, 0.8, -2.0, -0.6, 2.5),
                               joints(2.0, -1.0, 1.9, 1.0, 0.5, 0.0)};
  for (const JointVector& q : cases) {
    const JointReference ref = cartesianReference(model, q, qd, qdd);
    JointCommand cmd;
    ASSERT_EQ(positionCommand(model, q - qd * settings.period, ref, settings, cmd),
              CommandStatus::kOk)
        << q.transpose();
    EXPECT_LT((cmd.q - q).cwiseAbs().maxCoeff(), 1e-7) << q.transpose();
    EXPECT_LT((cmd.qd - qd).cwiseAbs().maxCoeff(), 1e-6) << q.transpose();
    EXPECT_LT((cmd.qdd - qdd).cwiseAbs().maxCoeff(), 1e-5) << q.transpose();
  }
}

// Tiny motions at a nearly straight wrist and near the stretched elbow, as a slow line makes
// them: the pose is met within the tolerances by a small joint step, and the rates stay bounded
// although J is (near) singular.
TEST(PositionCommand, TinyMotionsNearSingularitiesStaySmallAndBounded) {
  const RobotModel model = armWithTool();
  const PositionCommandSettings settings = settingsOf(model);
  struct Case {
    const char* name;
    JointVector q;
  };
  const Case cases[] = {{"wrist", joints(0.2, -0.4, 1.3, 0.5, 0.0014, -0.3)},
                        {"wrist exact", joints(0.2, -0.4, 1.3, 0.5, 0.0, -0.3)},
                        {"elbow", joints(0.1, 0.3, -0.155, 0.2, 0.9, 0.1)}};
  const JointVector step = joints(2e-4, -3e-4, 4e-4, 1e-3, 5e-4, -1e-3);
  for (const Case& c : cases) {
    JointReference ref =
        cartesianReference(model, c.q + step, step / settings.period, JointVector::Zero());
    JointCommand cmd;
    ASSERT_EQ(positionCommand(model, c.q, ref, settings, cmd), CommandStatus::kOk) << c.name;
    const Vector6d err =
        poseError(forwardEnd(compensated(model), cmd.q, model.T_flange_tool), ref.T_base_tcp);
    EXPECT_LE(err.head<3>().norm(), settings.position_tolerance) << c.name;
    EXPECT_LE(err.tail<3>().norm(), settings.orientation_tolerance) << c.name;
    EXPECT_LT((cmd.q - c.q).cwiseAbs().maxCoeff(), 0.01) << c.name;
    EXPECT_LT(cmd.qd.cwiseAbs().maxCoeff(), 1.0) << c.name;
    EXPECT_TRUE(cmd.qdd.allFinite()) << c.name;
  }
}

// A straight line with slerped orientation between the tool poses of two nearby joint
// positions, fed cycle by cycle with the command as the next measurement, as the controller loop
// does: at a nearly straight wrist and near the stretched elbow every cycle must succeed and the
// line must end on its target.
TEST(PositionCommand, FollowsAShortLineCycleByCycleNearSingularities) {
  const RobotModel model = armWithTool();
  const PositionCommandSettings settings = settingsOf(model);
  const DHTable dh = compensated(model);
  struct Case {
    const char* name;
    JointVector start, end;
  };
  const Case cases[] = {{"wrist", joints(0.2, -0.4, 1.3, 0.5, 0.0014, -0.3),
                         joints(0.2003, -0.4008, 1.3006, 0.5012, 0.0016, -0.3012)},
      {"wrist crossing", joints(0.2, -0.4, 1.3, 0.5, 0.0005, -0.3),
       joints(0.2003, -0.4008, 1.3006, 0.5012, -0.0005, -0.3012)},
      {"wrist exact", joints(0.2, -0.4, 1.3, 0.5, 0.0, -0.3),
       joints(0.2003, -0.4008, 1.3006, 0.5012, 0.0, -0.3012)},
                        {"elbow", joints(0.1, 0.3, -0.155, 0.2, 0.9, 0.1),
                         joints(0.101, 0.302, -0.158, 0.203, 0.901, 0.099)}};
  for (const Case& c : cases) {
    const Eigen::Isometry3d T0 = forwardEnd(dh, c.start, model.T_flange_tool);
    const Eigen::Isometry3d T1 = forwardEnd(dh, c.end, model.T_flange_tool);
    const Eigen::Quaterniond r0(T0.linear()), r1(T1.linear());
    const int steps = 60;
    JointVector measured = c.start;
    for (int k = 1; k <= steps; ++k) {
      const double s = static_cast<double>(k) / steps;
      JointReference ref;
      ref.kind = ReferenceKind::kCartesian;
      ref.T_base_tcp.linear() = r0.slerp(s, r1).toRotationMatrix();
      ref.T_base_tcp.translation() = (1 - s) * T0.translation() + s * T1.translation();
      JointCommand cmd;
      ASSERT_EQ(positionCommand(model, measured, ref, settings, cmd), CommandStatus::kOk)
          << c.name << " cycle " << k;
      measured = cmd.q;
    }
    const Vector6d err = poseError(forwardEnd(dh, measured, model.T_flange_tool), T1);
    EXPECT_LE(err.head<3>().norm(), settings.position_tolerance) << c.name;
    EXPECT_LE(err.tail<3>().norm(), settings.orientation_tolerance) << c.name;
  }
}

TEST(PositionCommand, JointReferenceAndNoReference) {
  const RobotModel model = armWithTool();
  const PositionCommandSettings settings = settingsOf(model);
  const JointVector measured = joints(0.1, 0.2, 0.3, 0.4, 0.5, 0.6);
  JointReference ref;
  JointCommand cmd;
  cmd.qd.setOnes();
  EXPECT_EQ(positionCommand(model, measured, ref, settings, cmd), CommandStatus::kNoReference);
  EXPECT_EQ(cmd.q, measured);
  EXPECT_TRUE(cmd.qd.isZero() && cmd.qdd.isZero());

  ref.kind = ReferenceKind::kJoint;
  ref.q = joints(0.11, 0.2, 0.3, 0.4, 0.5, 0.6);
  ref.qd = joints(1, -1, 0.5, 2, 0, 0);
  ref.qdd = joints(5, 0, 0, 0, 0, -5);
  EXPECT_EQ(positionCommand(model, measured, ref, settings, cmd), CommandStatus::kOk);
  EXPECT_EQ(cmd.q, ref.q);
  EXPECT_EQ(cmd.qd, ref.qd);
  EXPECT_EQ(cmd.qdd, ref.qdd);
}

// Real failures: a pose out of reach, and references that need more than twice a joint's speed.
TEST(PositionCommand, RefusesUnreachableAndOverspeedReferences) {
  const RobotModel model = armWithTool();
  const PositionCommandSettings settings = settingsOf(model);
  const JointVector q = joints(0.3, -0.5, 1.2, 0.4, 1.1, -0.7);
  JointCommand cmd;

  JointReference far = cartesianReference(model, q, JointVector::Zero(), JointVector::Zero());
  far.T_base_tcp.translation() += Eigen::Vector3d(3.0, 0.0, 0.0);
  EXPECT_EQ(positionCommand(model, q, far, settings, cmd), CommandStatus::kUnreachable);

  // Reachable, but 0.2 rad of joint 4 in one 5 ms cycle is 40 rad/s.
  JointVector q_jump = q;
  q_jump[3] += 0.2;
  const JointReference jump =
      cartesianReference(model, q_jump, JointVector::Zero(), JointVector::Zero());
  EXPECT_EQ(positionCommand(model, q, jump, settings, cmd), CommandStatus::kOverspeed);
  EXPECT_EQ(cmd.overspeed_joint, 3);

  JointReference fast;
  fast.kind = ReferenceKind::kJoint;
  fast.q = q;
  fast.qd[1] = -2.01 * settings.speed_limit[1];
  EXPECT_EQ(positionCommand(model, q, fast, settings, cmd), CommandStatus::kOverspeed);
  EXPECT_EQ(cmd.overspeed_joint, 1);
  fast.qd[1] = -1.9 * settings.speed_limit[1];
  EXPECT_EQ(positionCommand(model, q, fast, settings, cmd), CommandStatus::kOk);
}

}  // namespace
}  // namespace zemo
