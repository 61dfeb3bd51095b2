// Inverse kinematics: closed-form round trips, the branch count against a brute-force search,
// singular postures, bounds and configuration selection, compensated refinement and the numeric
// solver for chains outside the closed-form family.
#include <gtest/gtest.h>

#include <random>

#include "kinematics/forward.h"
#include "kinematics/inverse.h"
#include "kinematics/inverse_offset_wrist.h"
#include "test_kinematics_model.h"

namespace zemo {
namespace {

using test::vireR5;

double poseDistance(const Eigen::Isometry3d& a, const Eigen::Isometry3d& b) {
  const Vector6d e = poseError(a, b);
  return std::max(e.head<3>().norm(), e.tail<3>().norm());
}

double angleDistance(const JointVector& a, const JointVector& b) {
  double worst = 0.0;
  for (int i = 0; i < kMaxDof; ++i)
    worst = std::max(worst, std::abs(std::remainder(a[i] - b[i], 2.0 * M_PI)));
  return worst;
}

IkRequest requestFor(const Eigen::Isometry3d& goal, const JointVector& q_ref) {
  IkRequest r;
  r.T_base_goal = goal;
  r.q_ref = q_ref;
  return r;
}

// A member of the offset-wrist family that uses every parameter the closed form allows (base
// twist and offset, shoulder length, offsets along the parallel axes, wrist length, parallel
// axes without flips, joint zero offsets).
DHTable fullFamilyMember() {
  DHTable t;
  t.alpha = {0.3, M_PI / 2, 0.0, M_PI, M_PI / 2, -M_PI / 2};
  t.a = {0.1, 0.05, 0.45, 0.39, 0.02, 0};
  t.d = {0.2, 0.13, 0.04, -0.03, 0.11, 0.08};
  t.theta = {0.1, -0.2, 0.3, 0.4, -0.5, 0.6};
  return t;
}

// The pose error's rotation part is the rotation vector of R_goal R^T, to rounding, on both sides
// of the angle where it changes from the small-angle series to the logarithm, and its position
// part the plain difference.
TEST(InverseKinematics, PoseErrorIsTheRotationVector) {
  std::mt19937 rng(7);
  std::normal_distribution<double> n(0.0, 1.0);
  for (const double angle : {1e-13, 1e-9, 1e-5, 1e-3, 0.02, 0.049, 0.0501, 0.051, 0.3, 2.0, 3.1}) {
    for (int trial = 0; trial < 20; ++trial) {
      const Eigen::Vector3d axis = Eigen::Vector3d(n(rng), n(rng), n(rng)).normalized();
      Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
      T.linear() = Eigen::AngleAxisd(n(rng), Eigen::Vector3d(n(rng), n(rng), n(rng)).normalized())
                       .toRotationMatrix();
      T.translation() << n(rng), n(rng), n(rng);
      Eigen::Isometry3d T_goal = T;
      T_goal.linear() = Eigen::AngleAxisd(angle, axis).toRotationMatrix() * T.linear();
      T_goal.translation() += Eigen::Vector3d(1e-3, -2e-3, 3e-3);
      const Vector6d e = poseError(T, T_goal);
      EXPECT_LE((e.tail<3>() - angle * axis).norm(), 2e-15 * (1.0 + angle)) << "angle " << angle;
      EXPECT_LE((e.head<3>() - Eigen::Vector3d(1e-3, -2e-3, 3e-3)).norm(), 1e-15);
    }
  }
}

// Every branch reaches the pose, the joint vector that produced it is among them, and on a
// generic posture the eight branches carry eight different configurations; on vire_r5 and on
// fullFamilyMember.
TEST(InverseKinematics, ClosedFormRoundTripOverRandomPostures) {
  const DHTable other = fullFamilyMember();
  ASSERT_TRUE(isOffsetWristArm(other));
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 4000; ++trial) {
    RobotModel model = vireR5();
    if (trial % 2) model.dh_nominal = other;
    const JointVector q = test::randomJoints(rng);
    const Eigen::Isometry3d T = forwardFlange(model.dh_nominal, q);
    OffsetWristSolutions sol;
    solveOffsetWrist(model.dh_nominal, T, JointVector::Zero(), sol);
    ASSERT_GT(sol.count, 0) << "q = " << q.transpose();
    bool found_self = false;
    int codes = 0;
    for (int k = 0; k < sol.count; ++k) {
      ASSERT_LE(poseDistance(forwardFlange(model.dh_nominal, sol.q[k]), T), 1e-9)
          << "q = " << q.transpose() << "\nbranch " << sol.q[k].transpose();
      found_self |= angleDistance(sol.q[k], q) < 1e-7;
      codes |= 1 << armConfiguration(model.dh_nominal, sol.q[k]);
    }
    EXPECT_TRUE(found_self) << "q = " << q.transpose();
    EXPECT_EQ(sol.count, __builtin_popcount(codes))
        << "configurations not distinct, q = " << q.transpose();
  }
}

// All solutions against a reference anywhere within two turns: each reaches the pose, carries
// the configuration of its own joint values, takes on every joint the turn nearest the
// reference, and they come nearest first.
TEST(InverseKinematics, AllSolutionsAgainstAnyReference) {
  const RobotModel model = vireR5();
  std::mt19937 rng(77);
  for (int trial = 0; trial < 2000; ++trial) {
    const JointVector q = test::randomJoints(rng);
    const IkRequest req =
        requestFor(forwardFlange(model.dh_nominal, q), test::randomJoints(rng, 2.0 * M_PI));
    IkSolutionSet all;
    ASSERT_EQ(IkStatus::kOk, inverseKinematicsAll(model, false, req, all)) << q.transpose();
    double last = 0.0;
    for (int k = 0; k < all.count; ++k) {
      const JointVector& s = all.q[k];
      ASSERT_LE(poseDistance(forwardFlange(model.dh_nominal, s), req.T_base_goal), 1e-9)
          << "q = " << q.transpose() << "\nsolution " << s.transpose();
      EXPECT_EQ(armConfiguration(model.dh_nominal, s), all.config[k]) << s.transpose();
      EXPECT_LE((s - req.q_ref).cwiseAbs().maxCoeff(), M_PI + 1e-12)
          << "solution " << s.transpose() << "\nreference " << req.q_ref.transpose();
      const double d = (s - req.q_ref).squaredNorm();
      EXPECT_GE(d, last) << "solution " << k << " out of order";
      last = d;
    }
  }
}

// Branches the closed form marks exact are taken without a forward pass: on random postures, and
// on postures close to the wrist, elbow and shoulder singularities and the configuration
// boundaries, each reaches the pose far within kIkClosedFormExact and carries the configuration
// of its joint values; the solutions then equal those of a tolerance below kIkClosedFormExact,
// which verifies every branch (same count, values, configurations and order).
TEST(InverseKinematics, ExactBranchesNeedNoForwardPass) {
  const DHTable other = fullFamilyMember();
  std::mt19937 rng(4711);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  double worst = 0.0;
  int exact = 0, checked = 0;
  for (int trial = 0; trial < 10000; ++trial) {
    RobotModel model = vireR5();
    if (trial % 7 == 6) model.dh_nominal = other;
    const DHTable& dh = model.dh_nominal;
    JointVector q = test::randomJoints(rng);
    const double near = std::pow(10.0, -12.0 * (u(rng) + 1.0) / 2.0 - 4.0);  // 1e-16 .. 1e-4
    switch (trial % 6) {
      case 1:
        q[4] = near * u(rng) - dh.theta[4];
        break;  // wrist
      case 2:
        q[2] = near * u(rng) - dh.theta[2];
        break;  // elbow stretched
      case 3:
        q[2] = M_PI + near * u(rng) - dh.theta[2];
        break;  // elbow folded
      case 4:
        q[4] = near * u(rng) - dh.theta[4], q[2] = -dh.theta[2];
        break;
      default:
        break;
    }
    const Eigen::Isometry3d T = forwardFlange(dh, q);
    OffsetWristSolutions sol;
    solveOffsetWrist(dh, T, q, sol);
    for (int k = 0; k < sol.count; ++k) {
      if (!sol.exact[k]) continue;
      ++exact;
      const double e = poseDistance(forwardFlange(dh, sol.q[k]), T);
      worst = std::max(worst, e);
      ASSERT_LE(e, 1e-3 * kIkClosedFormExact) << "q = " << q.transpose();
      ASSERT_EQ(sol.config[k], armConfiguration(dh, sol.q[k])) << "q = " << q.transpose();
    }
    checked += sol.count;
    IkRequest req = requestFor(T, trial % 2 ? q : test::randomJoints(rng));
    IkSolutionSet trusted, verified;
    const IkStatus status = inverseKinematicsAll(model, false, req, trusted);
    req.tol = {0.5 * kIkClosedFormExact, 0.5 * kIkClosedFormExact};
    ASSERT_EQ(status, inverseKinematicsAll(model, false, req, verified)) << q.transpose();
    ASSERT_EQ(trusted.count, verified.count) << "q = " << q.transpose();
    for (int k = 0; k < trusted.count; ++k) {
      EXPECT_EQ(trusted.q[k], verified.q[k]) << "q = " << q.transpose() << ", solution " << k;
      EXPECT_EQ(trusted.config[k], verified.config[k]) << "q = " << q.transpose();
    }
  }
  std::printf("[ closed form ] %d of %d branches exact, worst pose error %.3g\n", exact, checked,
              worst);
  // A goal whose rotation is no rotation (scaled, mirrored) is reached by no branch.
  const RobotModel model = vireR5();
  const Eigen::Isometry3d T = forwardFlange(model.dh_nominal, test::referenceJoints());
  for (const Eigen::Vector3d& scale :
       {Eigen::Vector3d(1.001, 1.001, 1.001), Eigen::Vector3d(-1.0, 1.0, 1.0)}) {
    IkRequest req = requestFor(T, test::referenceJoints());
    req.T_base_goal.linear() = T.linear() * scale.asDiagonal();
    IkSolutionSet all;
    EXPECT_EQ(IkStatus::kUnreachable, inverseKinematicsAll(model, false, req, all))
        << "scale " << scale.transpose() << ", first solution " << all.q[0].transpose();
  }
}

// Brute force: many seeded descents of the numeric solver collect the distinct solutions of
// a pose; the closed form must find exactly as many.
TEST(InverseKinematics, BranchCountMatchesBruteForce) {
  const RobotModel model = vireR5();
  const Eigen::Isometry3d none = Eigen::Isometry3d::Identity();
  std::mt19937 rng(99);
  for (int trial = 0; trial < 6; ++trial) {
    const JointVector q = test::randomJoints(rng);
    const Eigen::Isometry3d T = forwardFlange(model.dh_nominal, q);
    OffsetWristSolutions sol;
    solveOffsetWrist(model.dh_nominal, T, JointVector::Zero(), sol);
    std::vector<JointVector> brute;
    SeedSequence seeds(trial + 1);
    const JointBox wide{JointVector::Constant(-3 * M_PI), JointVector::Constant(3 * M_PI)};
    for (int s = 0; s < 400; ++s) {
      int budget = 200;
      JointVector qs;
      if (!solveLeastSquares(model.dh_nominal, none, T, seeds.next(JointBox{}), wide,
                             {1e-12, 1e-12}, 200, budget, qs))
        continue;
      bool known = false;
      for (const JointVector& b : brute) known |= angleDistance(b, qs) < 1e-6;
      if (!known) brute.push_back(qs);
    }
    EXPECT_EQ(static_cast<int>(brute.size()), sol.count) << "q = " << q.transpose();
  }
  // Out of reach: neither finds anything.
  Eigen::Isometry3d far = Eigen::Isometry3d::Identity();
  far.translation() << 1.5, 0.2, 0.3;
  OffsetWristSolutions sol;
  solveOffsetWrist(model.dh_nominal, far, JointVector::Zero(), sol);
  EXPECT_EQ(0, sol.count);
  IkSolutionSet set;
  EXPECT_EQ(IkStatus::kUnreachable,
            inverseKinematicsAll(model, false, requestFor(far, JointVector::Zero()), set));
}

// Singular postures: the free joint takes the reference value, so a reference at the
// singularity comes back unchanged; every returned branch still reaches the pose.
TEST(InverseKinematics, SingularPosturesReturnTheReference) {
  const RobotModel model = vireR5();
  struct Case {
    const char* name;
    JointVector q;
  };
  JointVector wrist_elbow, wrist, elbow, folded;
  wrist_elbow << 0, 8.59519e-15, -8.51691e-15, 3.03687, -8.37861e-15, 0;
  wrist << 0.3, -0.7, 1.1, 0.4, 0.0, 1.2;
  elbow << -0.5, 0.6, 0.0, -1.3, 0.8, 2.0;
  folded << 0.5, 0.2, M_PI, 0.7, -M_PI, -0.4;
  for (const Case& c : {Case{"wrist and elbow", wrist_elbow}, Case{"wrist", wrist},
                        Case{"elbow", elbow}, Case{"folded, flipped wrist", folded}}) {
    const Eigen::Isometry3d T = forwardFlange(model.dh_nominal, c.q);
    IkRequest req = requestFor(T, c.q);
    req.bounded = true;
    req.box = {JointVector::Constant(-3.3), JointVector::Constant(3.3)};
    IkSolutionSet all;
    ASSERT_EQ(IkStatus::kOk, inverseKinematicsAll(model, true, req, all)) << c.name;
    for (int k = 0; k < all.count; ++k)
      EXPECT_LE(poseDistance(forwardFlange(model.dh_nominal, all.q[k]), T), 1e-9)
          << c.name << " branch " << all.q[k].transpose();
    JointVector q;
    ASSERT_EQ(IkStatus::kOk, inverseKinematics(model, true, req, q)) << c.name;
    EXPECT_LE((q - c.q).cwiseAbs().maxCoeff(), 1e-6) << c.name << ": " << q.transpose();
  }
}

// Reference postures on the wrist and elbow singularities: the reference's own configuration
// must still be found although its sines are zero.
TEST(InverseKinematics, ConfigurationOfASingularReference) {
  const RobotModel model = vireR5();
  JointVector q_ref;
  q_ref << 0, 0, 0, 3.03687, 0, 0;
  Vector6d goal;
  goal << -0.197993, -0.3911388, 0.263248, 3.141563, 7.015e-05, 0.310528;
  IkRequest req = requestFor(poseToTransform(goal), q_ref);
  req.bounded = true;
  req.box = {JointVector::Constant(-3.054326), JointVector::Constant(3.054326)};
  req.tol = {1e-4, 1e-4};
  req.config = kIkConfigOfReference;
  JointVector q;
  ASSERT_EQ(IkStatus::kOk, inverseKinematics(model, true, req, q));
  EXPECT_EQ(armConfiguration(model.dh_nominal, q_ref), armConfiguration(model.dh_nominal, q));

  q_ref << 0, -5.55112e-17, 0, 3.03687, 2.22045e-16, 0;
  req = requestFor(forwardFlange(model.dh_nominal, q_ref), q_ref);
  req.config = kIkConfigOfReference;
  ASSERT_EQ(IkStatus::kOk, inverseKinematics(model, true, req, q));
  EXPECT_LE((q - q_ref).cwiseAbs().maxCoeff(), 1e-9) << q.transpose();
}

// Bounds are never given up for a solution outside them; whole turns are used to get inside.
TEST(InverseKinematics, BoundsAreHonoured) {
  const RobotModel model = vireR5();
  IkRequest req;
  Vector6d goal;
  goal << -0.139684, -0.747838, 0.439066, 3.05165, 0.032435, 1.80417;
  req.T_base_goal = poseToTransform(goal);
  req.q_ref << 0.12427, -0.768758, 0.511241, -0.197806, 1.548436, -0.111537;
  req.bounded = true;
  req.box.lower = req.q_ref - JointVector::Constant(M_PI / 2);
  req.box.upper = req.q_ref + JointVector::Constant(M_PI / 2);
  IkSolutionSet all;
  ASSERT_EQ(IkStatus::kOk,
            inverseKinematicsAll(model, false, requestFor(req.T_base_goal, req.q_ref), all))
      << "the pose is reachable";
  JointVector q = JointVector::Constant(5.0);
  EXPECT_EQ(IkStatus::kOutOfBounds, inverseKinematics(model, false, req, q));
  EXPECT_EQ(JointVector::Constant(5.0), q);

  // A branch just beyond pi on joint 6 is admitted one turn down when the bounds reach there.
  JointVector q_true;
  q_true << 0.4, -0.5, 1.0, 0.3, 0.9, 3.4;
  IkRequest turn = requestFor(forwardFlange(model.dh_nominal, q_true), q_true);
  turn.bounded = true;
  turn.box = {JointVector::Constant(-2 * M_PI), JointVector::Constant(2 * M_PI)};
  ASSERT_EQ(IkStatus::kOk, inverseKinematics(model, false, turn, q));
  EXPECT_LE((q - q_true).cwiseAbs().maxCoeff(), 1e-9) << q.transpose();
  turn.box.upper[5] = 3.0;
  ASSERT_EQ(IkStatus::kOk, inverseKinematicsAll(model, false, turn, all));
  for (int k = 0; k < all.count; ++k) {
    EXPECT_TRUE((all.q[k].array() >= turn.box.lower.array()).all());
    EXPECT_TRUE((all.q[k].array() <= turn.box.upper.array()).all()) << all.q[k].transpose();
  }
}

// Without bounds in the request the model's own joint limits apply.
TEST(InverseKinematics, ModelLimitsApplyWhenNoBoundsAreGiven) {
  RobotModel model = vireR5();
  JointVector q_true;
  q_true << 0.4, -0.5, 1.0, 0.3, 0.9, -1.2;
  const IkRequest req = requestFor(forwardFlange(model.dh_nominal, q_true), q_true);
  IkSolutionSet unlimited, limited;
  ASSERT_EQ(IkStatus::kOk, inverseKinematicsAll(model, false, req, unlimited));
  model.limits.upper = {3, 3, 3, 3, 3, 3};
  model.limits.lower = {-3, -3, 0.5, -3, -3, -3};
  ASSERT_EQ(IkStatus::kOk, inverseKinematicsAll(model, false, req, limited));
  EXPECT_LT(limited.count, unlimited.count);
  for (int k = 0; k < limited.count; ++k) EXPECT_GE(limited.q[k][2], 0.5);
}

TEST(InverseKinematics, ConfigurationSelection) {
  const RobotModel model = vireR5();
  const JointVector q_ref = test::referenceJoints();  // LUN
  const IkRequest base = requestFor(forwardFlange(model.dh_nominal, q_ref), q_ref);
  IkSolutionSet any;
  ASSERT_EQ(IkStatus::kOk, inverseKinematicsAll(model, false, base, any));
  ASSERT_EQ(4, any.count) << "this pose has four branches (checked by brute force)";
  int found = 0;
  for (int config = 0; config < 8; ++config) {
    IkRequest req = base;
    req.config = config;
    JointVector q;
    const IkStatus status = inverseKinematics(model, false, req, q);
    const bool exists = std::find(any.config.begin(), any.config.begin() + any.count, config) !=
                        any.config.begin() + any.count;
    ASSERT_EQ(exists ? IkStatus::kOk : IkStatus::kNoSuchConfiguration, status) << config;
    if (!exists) continue;
    ++found;
    EXPECT_EQ(config, armConfiguration(model.dh_nominal, q));
    IkSolutionSet all;
    ASSERT_EQ(IkStatus::kOk, inverseKinematicsAll(model, false, req, all));
    EXPECT_EQ(1, all.count) << "one branch per configuration at a generic posture";
  }
  EXPECT_EQ(any.count, found);
  IkRequest sub = base;
  sub.config = kIkConfigOfReference;
  JointVector q;
  ASSERT_EQ(IkStatus::kOk, inverseKinematics(model, false, sub, q));
  EXPECT_LE((q - q_ref).cwiseAbs().maxCoeff(), 1e-9);

  // The weights decide which branch is nearest: a reference with the other shoulder side's
  // joints 2-6 but this side's joint 1 selects the other side, unless only joint 1 counts.
  int other = 0;
  while (other < any.count && std::abs(any.q[other][0] - q_ref[0]) < 1.0) ++other;
  ASSERT_LT(other, any.count);
  IkRequest mixed = base;
  mixed.q_ref = any.q[other];
  mixed.q_ref[0] = q_ref[0];
  ASSERT_EQ(IkStatus::kOk, inverseKinematics(model, false, mixed, q));
  EXPECT_LE((q - any.q[other]).cwiseAbs().maxCoeff(), 1e-9) << q.transpose();
  mixed.weight << 1, 0, 0, 0, 0, 0;
  ASSERT_EQ(IkStatus::kOk, inverseKinematics(model, false, mixed, q));
  EXPECT_NEAR(q_ref[0], q[0], 1e-9) << q.transpose();

  // A configuration the pose cannot take inside the bounds.
  IkRequest none = base;
  none.config = 5;  // RUN exists (joint 1 at -2.0992), outside a window around q_ref[0]
  none.bounded = true;
  none.box = {JointVector::Constant(-3.0), JointVector::Constant(3.0)};
  none.box.upper[0] = q_ref[0] + 0.1;
  none.box.lower[0] = q_ref[0] - 0.1;
  EXPECT_EQ(IkStatus::kNoSuchConfiguration, inverseKinematics(model, false, none, q));
}

// Compensated ("real") kinematics: the closed-form branches of the nominal arm are refined
// on the compensated table, within the iteration budget.
TEST(InverseKinematics, CompensatedRefinementReachesTheRealPose) {
  RobotModel model = vireR5();
  model.dh_comp = test::calibrationCompensation();
  const DHTable real = compensated(model);
  std::mt19937 rng(17);
  for (int trial = 0; trial < 300; ++trial) {
    const JointVector q = test::randomJoints(rng);
    const Eigen::Isometry3d T = forwardFlange(real, q);
    IkRequest req = requestFor(T, q);
    req.tol = {1e-9, 1e-9};
    IkSolutionSet all;
    ASSERT_EQ(IkStatus::kOk, inverseKinematicsAll(model, true, req, all)) << q.transpose();
    for (int k = 0; k < all.count; ++k)
      ASSERT_LE(poseDistance(forwardFlange(real, all.q[k]), T), 1e-9) << q.transpose();
    // The single solution is the nearest of all, also for a reference away from the answer.
    IkRequest away = req;
    away.q_ref = q + 0.4 * test::randomJoints(rng, 1.0);
    IkSolutionSet all_away;
    JointVector single;
    ASSERT_EQ(IkStatus::kOk, inverseKinematicsAll(model, true, away, all_away));
    ASSERT_EQ(IkStatus::kOk, inverseKinematics(model, true, away, single));
    EXPECT_LE((single - all_away.q[0]).cwiseAbs().maxCoeff(), 1e-7) << "q = " << q.transpose();
    ASSERT_LE((all.q[0] - q).cwiseAbs().maxCoeff(), 1e-7)
        << "nearest is the origin posture, q = " << q.transpose() << "\nfound " << all.count
        << ", nearest " << all.q[0].transpose();
  }

  // Brute force on the compensated arm: seeded descents find no solution the refinement misses.
  for (int trial = 0; trial < 6; ++trial) {
    const JointVector q = test::randomJoints(rng);
    const Eigen::Isometry3d T = forwardFlange(real, q);
    IkSolutionSet all;
    ASSERT_EQ(IkStatus::kOk, inverseKinematicsAll(model, true, requestFor(T, q), all));
    std::vector<JointVector> brute;
    SeedSequence seeds(trial + 100);
    const JointBox wide{JointVector::Constant(-3 * M_PI), JointVector::Constant(3 * M_PI)};
    for (int s = 0; s < 400; ++s) {
      int budget = 200;
      JointVector qs;
      if (!solveLeastSquares(real, Eigen::Isometry3d::Identity(), T, seeds.next(JointBox{}), wide,
                             {1e-12, 1e-12}, 200, budget, qs))
        continue;
      bool known = false;
      for (const JointVector& b : brute) known |= angleDistance(b, qs) < 1e-6;
      if (!known) brute.push_back(qs);
    }
    EXPECT_EQ(static_cast<int>(brute.size()), all.count) << "q = " << q.transpose();
  }

  // A small change of the link lengths: the nominal target met by the compensated arm.
  RobotModel lengths = vireR5();
  lengths.dh_comp.a[2] = 0.00007175;
  lengths.dh_comp.a[3] = 0.00010688;
  JointVector q_ref;
  q_ref << -2.1016259, -0.842232995, 1.04719755, 2.165085998553, 1.396000031, -0.00272899681841;
  const Eigen::Isometry3d T_nominal = forwardFlange(lengths.dh_nominal, q_ref);
  JointVector q;
  ASSERT_EQ(IkStatus::kOk, inverseKinematics(lengths, true, requestFor(T_nominal, q_ref), q));
  EXPECT_LE(poseDistance(forwardFlange(compensated(lengths), q), T_nominal), 1e-9);
}

// The single solution on 10000 reachable poses of the nominal and the compensated arm: found,
// reaching the pose, and never farther from the reference than the joint vector that produced the
// pose; a reference that already reaches the pose is returned as it is.
TEST(InverseKinematics, SingleSolutionOnTenThousandReachablePoses) {
  for (const bool real : {false, true}) {
    RobotModel model = vireR5();
    if (real) model.dh_comp = test::calibrationCompensation();
    const DHTable dh = kinematicTable(model, real);
    std::mt19937 rng(23);
    std::normal_distribution<double> noise(0.0, 0.05);
    int found = 0;
    for (int trial = 0; trial < 10000; ++trial) {
      const JointVector q = test::randomJoints(rng);
      IkRequest req = requestFor(forwardFlange(dh, q), q);
      if (trial % 2 == 1) req.q_ref += JointVector::NullaryExpr([&] { return noise(rng); });
      JointVector single;
      if (inverseKinematics(model, real, req, single) != IkStatus::kOk) {
        ADD_FAILURE() << "real " << real << ", no solution for q = " << q.transpose();
        continue;
      }
      ++found;
      EXPECT_LE(poseDistance(forwardFlange(dh, single), req.T_base_goal), 1e-9)
          << "real " << real << ", q = " << q.transpose();
      // Within the accuracy of a solution close to a singular posture.
      EXPECT_LE((single - req.q_ref).norm(), (q - req.q_ref).norm() + 1e-6)
          << "real " << real << ", q = " << q.transpose() << "\nq_ref = " << req.q_ref.transpose()
          << "\nfound " << single.transpose();
      if (trial % 2 == 0) {
        EXPECT_EQ(q, single) << "real " << real;
      }
    }
    EXPECT_EQ(10000, found) << "real " << real;
  }
}

// Close to the elbow and wrist singularities of the compensated arm, where a nominal branch may be
// out of reach or its refinement may cross to a neighbouring root: the single solution reaches the
// pose and is as near to a nearby reference as the nearest of all solutions.
TEST(InverseKinematics, SingleSolutionNearSingularPostures) {
  RobotModel model = vireR5();
  model.dh_comp = test::calibrationCompensation();
  const DHTable real = compensated(model);
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> small(-2e-3, 2e-3);
  std::normal_distribution<double> noise(0.0, 0.05);
  struct Case {
    const char* name;
    int joint_a, joint_b;  // joints put close to zero (-1: none)
  };
  for (const Case& c : {Case{"elbow", 2, -1}, Case{"wrist", 4, -1}, Case{"both", 2, 4}}) {
    for (int trial = 0; trial < 400; ++trial) {
      JointVector q = test::randomJoints(rng);
      q[c.joint_a] = small(rng);
      if (c.joint_b >= 0) q[c.joint_b] = small(rng);
      IkRequest req = requestFor(forwardFlange(real, q), q);
      req.q_ref += JointVector::NullaryExpr([&] { return noise(rng); });
      req.tol = {1e-9, 1e-9};
      IkSolutionSet all;
      JointVector single;
      ASSERT_EQ(IkStatus::kOk, inverseKinematicsAll(model, true, req, all)) << c.name;
      ASSERT_EQ(IkStatus::kOk, inverseKinematics(model, true, req, single))
          << c.name << ", q = " << q.transpose();
      EXPECT_LE(poseDistance(forwardFlange(real, single), req.T_base_goal), 1e-9) << c.name;
      EXPECT_LE((single - req.q_ref).norm(), (all.q[0] - req.q_ref).norm() + 1e-6)
          << c.name << ", q = " << q.transpose() << "\nq_ref = " << req.q_ref.transpose()
          << "\nfound " << single.transpose() << "\nnearest " << all.q[0].transpose();
    }
  }
}

// Postures on the compensated arm and references to solve them from: the single solution reaches
// the pose and is no farther from the reference than the nearest of all solutions (plus slack).
struct FarCase {
  JointVector q, q_ref;
};

void expectSingleIsNearestOfAll(const std::vector<FarCase>& cases, const PoseTolerance* tol,
                                double slack) {
  RobotModel model = vireR5();
  model.dh_comp = test::calibrationCompensation();
  const DHTable real = compensated(model);
  for (const FarCase& c : cases) {
    IkRequest req = requestFor(forwardFlange(real, c.q), c.q_ref);
    if (tol) req.tol = *tol;
    IkSolutionSet all;
    JointVector single;
    ASSERT_EQ(IkStatus::kOk, inverseKinematicsAll(model, true, req, all));
    ASSERT_EQ(IkStatus::kOk, inverseKinematics(model, true, req, single)) << c.q.transpose();
    EXPECT_LE(poseDistance(forwardFlange(real, single), req.T_base_goal), 1e-9);
    EXPECT_LE((single - req.q_ref).norm(), (all.q[0] - req.q_ref).norm() + slack)
        << "q = " << c.q.transpose() << "\nfound " << single.transpose() << "\nnearest "
        << all.q[0].transpose();
  }
}

// Postures close to the wrist singularity (and one also out of the nominal arm's reach) with a
// reference far from them: the damped descent from a branch there moves joints 1, 2, 3 and 5 by
// up to a radian on its way to the nearest solution, so a branch may be passed over only when
// those joints alone put it that much farther than the best solution so far.
TEST(InverseKinematics, SingleSolutionFromAFarReference) {
  std::vector<FarCase> cases(3);
  cases[0].q << 0.59230719252854636, 0.24033265064894938, 3.1287269249252674, -1.767516067790208,
      0.0019383281156355459, -3.1188337914684694;
  cases[0].q_ref << 0.63738056069908755, 0.45745569892282001, 2.8133056444810234,
      -1.5955814296351569, -0.22928030253337256, -3.2166355516279199;
  cases[1].q << 3.1213477427478109, -0.15723809845481451, -0.23517311022052301, 2.2703141459457878,
      0.03863537124276073, -1.4715754032123736;
  cases[1].q_ref << 3.7669115614501161, 1.8773412452628309, 0.43238848728337154, 2.1506165712608922,
      0.83178533379295061, -0.9933689657034066;
  cases[2].q << -0.94113296281208836, -2.0696947762285678, 2.2517253005568474, -1.2493362548174021,
      0.0162933931529885, -1.3252881813111812;
  cases[2].q_ref << -0.97514181207039985, -2.3101091299710164, 2.0502186232730706,
      -1.2564572181053701, 0.46412606349454066, -1.1430397391959108;
  expectSingleIsNearestOfAll(cases, nullptr, 1e-9);
}

// Joint 5 within 2 mrad of the wrist singularity and the reference 0.05 rad away: the Newton steps
// from a seed branch there may keep joints 1, 2, 3 and 5 and turn joints 4 and 6 far, to a root
// of the compensated arm that is not the branch's own. Counted as the branch's refinement, the
// root nearest to the reference (up to 0.9 rad nearer) would be missed.
TEST(InverseKinematics, SingleSolutionAtTheWristSingularity) {
  std::vector<FarCase> cases(3);
  cases[0].q << 1.4177209152915342, 1.3316023707077305, 3.0613117364727014, 1.3493032268715437,
      0.0019704082559215772, 0.57750508836235515;
  cases[0].q_ref << 1.4170915860081492, 1.3243935082569553, 3.0611265892600348, 1.3747663349633494,
      -0.03033827454374656, 0.53854096523910344;
  cases[1].q << 0.90993198950256993, -1.9495894989437874, 3.0060518086099286, 1.483548201881729,
      0.00047511464983868764, 2.3833045422750239;
  cases[1].q_ref << 0.92622802663706882, -1.907578552821956, 3.026408536086949, 1.4800378327681267,
      0.038355842776607328, 2.3703017658275067;
  cases[2].q << 3.1153208091508864, 1.2712632669977992, 3.0484155498509127, 1.3452477058712589,
      -0.0010661961788841739, -0.91346727562992669;
  cases[2].q_ref << 3.1349521642545723, 1.2801640531244924, 3.0294555273300614, 1.3829806545238992,
      -0.005513244598786219, -0.91259811328582019;
  const PoseTolerance tight{1e-9, 1e-9};
  expectSingleIsNearestOfAll(cases, &tight, 1e-6);
}

// Close to the stretched arm the nominal closed form's elbow cosine can miss the compensated
// arm's by far more than the arm itself moves (1.2 where the compensated arm has 0.9999): the
// posture that produced the pose is still among all solutions, every solution reaches the pose,
// and the single solution is no farther from the reference. Postures also close to the shoulder
// or wrist singularity are left out (there the nominal branches themselves are far off).
TEST(InverseKinematics, CompensatedArmNearFullReach) {
  RobotModel model = vireR5();
  model.dh_comp = test::calibrationCompensation();
  const DHTable real = compensated(model);
  std::mt19937 rng(41);
  std::uniform_real_distribution<double> elbow(-0.03, 0.03);
  std::vector<JointVector> postures;
  JointVector noted;
  noted << -0.1605, -0.8906, -0.0014, 2.7151, -2.9768, 1.9619;
  postures.push_back(noted);
  while (postures.size() < 600) {
    JointVector q = test::randomJoints(rng);
    q[2] = elbow(rng);
    FrameArray T;
    forwardFrames(real, q, T);
    const Eigen::Vector3d wrist = T[5].translation() - T[1].translation();
    const double r = std::hypot(T[1].linear().col(0).dot(wrist), T[1].linear().col(1).dot(wrist));
    if (std::abs(std::sin(real.theta[4] + q[4])) > 0.3 && r > std::abs(real.d[1]) + 0.05)
      postures.push_back(q);
  }
  for (const JointVector& q : postures) {
    IkRequest req = requestFor(forwardFlange(real, q), q + 0.3 * test::randomJoints(rng, 1.0));
    req.tol = {1e-9, 1e-9};
    IkSolutionSet all;
    JointVector single;
    ASSERT_EQ(IkStatus::kOk, inverseKinematicsAll(model, true, req, all)) << q.transpose();
    ASSERT_EQ(IkStatus::kOk, inverseKinematics(model, true, req, single)) << q.transpose();
    double nearest = INFINITY;
    for (int k = 0; k < all.count; ++k) {
      ASSERT_LE(poseDistance(forwardFlange(real, all.q[k]), req.T_base_goal), 1e-9)
          << q.transpose();
      nearest = std::min(nearest, angleDistance(all.q[k], q));
    }
    // Beside the stretched arm a pose tolerance of 1e-9 leaves the joints free by ~1e-5.
    EXPECT_LE(nearest, 1e-4) << "q = " << q.transpose() << ", " << all.count << " solutions";
    EXPECT_LE((single - req.q_ref).norm(), (q - req.q_ref).norm() + 1e-6)
        << "q = " << q.transpose() << "\nq_ref = " << req.q_ref.transpose();
  }
}

// The single solution on the compensated arm against all solutions, over random poses with
// references near and far, tight and loose tolerances and each kind of configuration request: it
// exists exactly when one of all does, reaches the pose within the tolerance asked for, has the
// requested configuration and is no farther from the reference than the nearest of all.
TEST(InverseKinematics, CompensatedSingleSolutionIsTheNearestOfAll) {
  RobotModel model = vireR5();
  model.dh_comp = test::calibrationCompensation();
  const DHTable real = compensated(model);
  constexpr int kRandomConfig = -2;
  struct Case {
    double spread;  // [rad] of the reference about the posture that produced the pose
    double tol;     // [m] and [rad]
    int config;
  };
  const Case cases[] = {{0.05, 1e-6, kIkConfigAny},
                        {0.5, 1e-9, kIkConfigAny},
                        {0.05, 1e-9, kIkConfigOfReference},
                        {1.0, 1e-4, kRandomConfig}};
  std::mt19937 rng(59);
  std::uniform_int_distribution<int> any_config(0, 7);
  for (const Case& c : cases) {
    for (int trial = 0; trial < 500; ++trial) {
      const JointVector q = test::randomJoints(rng);
      IkRequest req =
          requestFor(forwardFlange(real, q), q + c.spread * test::randomJoints(rng, 1.0));
      req.tol = {c.tol, c.tol};
      req.config = c.config == kRandomConfig ? any_config(rng) : c.config;
      IkSolutionSet all;
      JointVector single;
      const IkStatus status = inverseKinematicsAll(model, true, req, all);
      ASSERT_EQ(status, inverseKinematics(model, true, req, single))
          << "q = " << q.transpose() << "\nq_ref = " << req.q_ref.transpose() << ", config "
          << req.config;
      if (status != IkStatus::kOk) continue;
      EXPECT_LE(poseDistance(forwardFlange(real, single), req.T_base_goal), c.tol);
      const int wanted =
          req.config == kIkConfigOfReference ? armConfiguration(real, req.q_ref) : req.config;
      if (wanted != kIkConfigAny) {
        EXPECT_EQ(wanted, armConfiguration(real, single));
      }
      EXPECT_LE((single - req.q_ref).norm(), (all.q[0] - req.q_ref).norm() + 1e-6)
          << "q = " << q.transpose() << "\nq_ref = " << req.q_ref.transpose() << "\nfound "
          << single.transpose() << "\nnearest " << all.q[0].transpose();
    }
  }
}

// With a tool, the target is the tool point.
TEST(InverseKinematics, ToolPointTarget) {
  RobotModel model = vireR5();
  Vector6d tool;
  tool << -0.021836, -0.020454, 0.0389728, 1.5708, 0, -1.5708;
  model.T_flange_tool = poseToTransform(tool);
  const JointVector q_ref = test::referenceJoints();
  const Eigen::Isometry3d T = forwardEnd(model.dh_nominal, q_ref, model.T_flange_tool);
  IkSolutionSet all;
  ASSERT_EQ(IkStatus::kOk, inverseKinematicsAll(model, false, requestFor(T, q_ref), all));
  for (int k = 0; k < all.count; ++k)
    EXPECT_LE(poseDistance(forwardEnd(model.dh_nominal, all.q[k], model.T_flange_tool), T), 1e-9);
  EXPECT_LE((all.q[0] - q_ref).cwiseAbs().maxCoeff(), 1e-9);
}

// A chain outside the family (joints 2 and 3 not parallel) goes to the numeric solver: it
// reaches reachable poses, honours bounds and gives the same answer on every run.
TEST(InverseKinematics, NumericSolverForOtherChains) {
  RobotModel model = vireR5();
  model.dh_nominal.alpha[2] = M_PI - 0.4;
  model.dh_nominal.a[4] = 0.03;
  ASSERT_FALSE(isOffsetWristArm(model.dh_nominal));
  std::mt19937 rng(5);
  int solved = 0;
  for (int trial = 0; trial < 100; ++trial) {
    const JointVector q = test::randomJoints(rng);
    const Eigen::Isometry3d T = forwardFlange(model.dh_nominal, q);
    JointVector q_ref = q + 0.3 * test::randomJoints(rng, 1.0);
    IkRequest req = requestFor(T, q_ref);
    req.tol = {1e-9, 1e-9};
    JointVector sol, again;
    if (inverseKinematics(model, false, req, sol) != IkStatus::kOk) continue;
    ++solved;
    ASSERT_LE(poseDistance(forwardFlange(model.dh_nominal, sol), T), 1e-9);
    ASSERT_EQ(IkStatus::kOk, inverseKinematics(model, false, req, again));
    ASSERT_EQ(sol, again) << "the search is deterministic";
  }
  EXPECT_GE(solved, 98);

  const JointVector q = test::referenceJoints();
  IkRequest boxed = requestFor(forwardFlange(model.dh_nominal, q), JointVector::Zero());
  boxed.bounded = true;
  boxed.box = {q - JointVector::Constant(0.05), q + JointVector::Constant(0.05)};
  IkSolutionSet all;
  ASSERT_EQ(IkStatus::kOk, inverseKinematicsAll(model, false, boxed, all));
  for (int k = 0; k < all.count; ++k) EXPECT_LE((all.q[k] - q).cwiseAbs().maxCoeff(), 0.05);
  boxed.box = {q + JointVector::Constant(0.2), q + JointVector::Constant(0.3)};
  boxed.budget = 500;
  EXPECT_NE(IkStatus::kOk, inverseKinematicsAll(model, false, boxed, all));
}

}  // namespace
}  // namespace zemo
