// Path geometry: every segment's derivatives against finite differences of its own positions,
// its ends against the poses it was built from, lines on their segment, arcs on their circle;
// the joint follower against forward kinematics; path limits against hand-computed values.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinematics/frames.h"
#include "model/model_loader.h"
#include "planning/joint_follower.h"
#include "planning/path_segment.h"
#include "planning/path_timing.h"

namespace zemo::planning {
namespace {

Eigen::Isometry3d pose(double x, double y, double z, double rx, double ry, double rz) {
  Vector6d p;
  p << x, y, z, rx, ry, rz;
  return poseToTransform(p);
}

Eigen::Isometry3d randomPose(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  return pose(u(rng), u(rng), u(rng), M_PI * u(rng), 0.5 * M_PI * u(rng), M_PI * u(rng));
}

struct NamedSegment {
  std::string name;
  std::function<std::unique_ptr<Segment>(std::mt19937&)> make;
};

std::vector<NamedSegment> segmentKinds() {
  return {
      {"JointLine",
       [](std::mt19937& rng) {
         std::uniform_real_distribution<double> u(-3.0, 3.0);
         JointVector a, b;
         for (int i = 0; i < kMaxDof; ++i) a[i] = u(rng), b[i] = u(rng);
         return std::make_unique<JointLine>(a, b);
       }},
      {"CartesianLine",
       [](std::mt19937& rng) {
         return std::make_unique<CartesianLine>(randomPose(rng), randomPose(rng));
       }},
      {"CartesianArc",
       [](std::mt19937& rng) {
         ArcStatus st;
         const Eigen::Isometry3d a = randomPose(rng), b = randomPose(rng), c = randomPose(rng);
         return std::make_unique<CartesianArc>(a, b.translation(), c, st);
       }},
      {"CartesianArcFixedToPath",
       [](std::mt19937& rng) {
         ArcStatus st;
         const Eigen::Isometry3d a = randomPose(rng), b = randomPose(rng), c = randomPose(rng);
         return std::make_unique<CartesianArc>(a, b, c, ArcOrientation::FixedToPath, st);
       }},
      {"CartesianArcThroughVia",
       [](std::mt19937& rng) {
         ArcStatus st;
         const Eigen::Isometry3d a = randomPose(rng), b = randomPose(rng), c = randomPose(rng);
         return std::make_unique<CartesianArc>(a, b, c, ArcOrientation::ThroughVia, st);
       }},
      {"JointRay",
       [](std::mt19937& rng) {
         std::uniform_real_distribution<double> u(-1.0, 1.0);
         JointVector a, v;
         for (int i = 0; i < kMaxDof; ++i) a[i] = u(rng), v[i] = u(rng);
         return std::make_unique<JointRay>(a, v);
       }},
      {"CartesianRay",
       [](std::mt19937& rng) {
         std::uniform_real_distribution<double> u(-1.0, 1.0);
         return std::make_unique<CartesianRay>(randomPose(rng),
                                               Eigen::Vector3d(u(rng), u(rng), u(rng)),
                                               Eigen::Vector3d(u(rng), u(rng), u(rng)));
       }},
  };
}

// Central differences with h = 1e-5 agree with the analytic derivatives to 1e-6 (relative to
// the size of the segment's rates).
TEST(PlanningGeometry, DerivativesMatchFiniteDifferences) {
  const double h = 1e-5, tol = 1e-6;
  for (const auto& kind : segmentKinds()) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 50; ++trial) {
      const auto seg = kind.make(rng);
      ASSERT_GT(seg->length(), 0.0) << kind.name;
      const PathRates r = seg->rates();
      const double scale = 1.0 + r.joint.maxCoeff() + r.translation + r.rotation + r.centripetal +
                           r.rotation_curvature;
      for (double s : {0.1, 0.37, 0.5, 0.82}) {
        SCOPED_TRACE(kind.name + " trial " + std::to_string(trial) + " s " + std::to_string(s));
        if (!seg->cartesian()) {
          JointSample m, p, c;
          seg->jointAt(s - h, m);
          seg->jointAt(s + h, p);
          seg->jointAt(s, c);
          EXPECT_LT(((p.q - m.q) / (2 * h) - c.dq).norm(), tol * scale);
          EXPECT_LT(((p.dq - m.dq) / (2 * h) - c.ddq).norm(), tol * scale);
          EXPECT_LE((c.dq.cwiseAbs() - r.joint).maxCoeff(), 1e-12);
        } else {
          PoseSample m, p, c;
          seg->poseAt(s - h, m);
          seg->poseAt(s + h, p);
          seg->poseAt(s, c);
          EXPECT_LT(((p.p - m.p) / (2 * h) - c.dp).norm(), tol * scale);
          EXPECT_LT(((p.dp - m.dp) / (2 * h) - c.ddp).norm(), tol * scale);
          EXPECT_LT((logSo3(p.R * m.R.transpose()) / (2 * h) - c.w).norm(), tol * scale);
          EXPECT_LT(((p.w - m.w) / (2 * h) - c.dw).norm(), tol * scale);
          EXPECT_NEAR((c.R.transpose() * c.R - Eigen::Matrix3d::Identity()).norm(), 0.0, 1e-12);
          EXPECT_LE(c.dp.norm(), r.translation + 1e-12);
          EXPECT_LE(c.w.norm(), r.rotation + 1e-12);
        }
      }
    }
  }
}

TEST(PlanningGeometry, JointLineEndsExactlyOnItsTarget) {
  JointVector a, b;
  a << 0.1, -0.2, 0.3, 1e-17, 2.0, -3.1;
  b << -1.0 / 3.0, 0.7, 0.3, 0.2, -2.9, 3.1;
  const JointLine line(a, b);
  JointSample s;
  line.jointAt(0.0, s);
  EXPECT_EQ(s.q, a);
  line.jointAt(line.length(), s);
  EXPECT_EQ(s.q, b);
  EXPECT_EQ(JointLine(a, a).length(), 0.0);
}

// Position on the segment between the two poses; the orientation turns about one fixed axis at a
// constant rate, so the angle to the start grows linearly with s.
TEST(PlanningGeometry, CartesianLineStaysOnItsSegmentAndSlerps) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 100; ++trial) {
    const Eigen::Isometry3d A = randomPose(rng), B = randomPose(rng);
    const CartesianLine line(A, B);
    PoseSample x;
    line.poseAt(0.0, x);
    EXPECT_LT((x.p - A.translation()).norm(), 1e-12);
    EXPECT_LT((x.R - A.linear()).norm(), 1e-12);
    line.poseAt(1.0, x);
    EXPECT_LT((x.p - B.translation()).norm(), 1e-12);
    EXPECT_LT((x.R - B.linear()).norm(), 1e-12);
    const double total = logSo3(B.linear() * A.linear().transpose()).norm();
    const Eigen::Vector3d d = (B.translation() - A.translation()).normalized();
    for (double s = 0.05; s < 1.0; s += 0.1) {
      line.poseAt(s, x);
      const Eigen::Vector3d ap = x.p - A.translation();
      EXPECT_LT((ap - ap.dot(d) * d).norm(), 1e-12) << "off the line at s " << s;
      EXPECT_GE(ap.dot(d), 0.0);
      EXPECT_NEAR(logSo3(x.R * A.linear().transpose()).norm(), s * total, 1e-9);
    }
  }
}

TEST(PlanningGeometry, PureRotationAndZeroLengthLines) {
  const Eigen::Isometry3d A = pose(0.4, -0.1, 0.3, 3.0, 0.1, 1.5);
  const Eigen::Isometry3d B = pose(0.4, -0.1, 0.3, 3.0, 0.1, 1.6);
  const CartesianLine rotation(A, B);
  EXPECT_EQ(rotation.length(), 1.0);
  EXPECT_EQ(rotation.rates().translation, 0.0);
  EXPECT_NEAR(rotation.rates().rotation, 0.1, 1e-12);
  const CartesianLine none(A, A);
  EXPECT_EQ(none.length(), 0.0);
}

TEST(PlanningGeometry, ArcRunsThroughViaOnItsCircle) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 100; ++trial) {
    const Eigen::Isometry3d A = randomPose(rng), V = randomPose(rng), B = randomPose(rng);
    ArcStatus st;
    const CartesianArc arc(A, V.translation(), B, st);
    ASSERT_EQ(st, ArcStatus::Ok);
    const Eigen::Vector3d c = arc.centre();
    const double r = arc.radius();
    // The plane of the three points.
    const Eigen::Vector3d n =
        (V.translation() - A.translation()).cross(B.translation() - A.translation()).normalized();
    PoseSample x;
    arc.poseAt(1.0, x);
    EXPECT_LT((x.p - B.translation()).norm(), 1e-9);
    double closest_to_via = 1e9, s_via = -1.0;
    for (int k = 0; k <= 2000; ++k) {
      const double s = k / 2000.0;
      arc.poseAt(s, x);
      EXPECT_NEAR((x.p - c).norm(), r, 1e-9 * (1.0 + r));
      EXPECT_NEAR((x.p - A.translation()).dot(n), 0.0, 1e-9 * (1.0 + r));
      const double d = (x.p - V.translation()).norm();
      if (d < closest_to_via) closest_to_via = d, s_via = s;
    }
    // Passing through the via point (the sample spacing bounds the miss), before the end.
    EXPECT_LT(closest_to_via, r * arc.angle() / 2000.0 + 1e-9);
    EXPECT_GT(s_via, 0.0);
    EXPECT_LT(s_via, 1.0);
  }
}

// The tool's orientation along an arc in each mode against its closed form, computed from the
// three poses alone: carried by the radius (constant in the frame of radial, tangent and plane
// normal), or through the via orientation exactly where the tool point passes the via point with
// no jump in the angular rate there.
TEST(PlanningGeometry, ArcOrientationModesFollowTheirClosedForm) {
  std::mt19937 rng(23);
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const Eigen::Isometry3d A = randomPose(rng), V = randomPose(rng), B = randomPose(rng);
    const Eigen::Vector3d a = A.translation(), v = V.translation(), b = B.translation();
    const Eigen::Vector3d n = (v - a).cross(b - a).normalized();
    ArcStatus st;
    const CartesianArc fixed(A, V, B, ArcOrientation::FixedToPath, st);
    ASSERT_EQ(st, ArcStatus::Ok);
    const CartesianArc via(A, V, B, ArcOrientation::ThroughVia, st);
    ASSERT_EQ(st, ArcStatus::Ok);
    const Eigen::Vector3d c = fixed.centre();
    auto frame = [&](const Eigen::Vector3d& p) {
      Eigen::Matrix3d F;
      const Eigen::Vector3d radial = (p - c).normalized();
      F << radial, n.cross(radial), n;
      return F;
    };
    const Eigen::Matrix3d in_frame = frame(a).transpose() * A.linear();
    PoseSample x;
    for (int k = 0; k <= 50; ++k) {
      fixed.poseAt(k / 50.0, x);
      EXPECT_LT((frame(x.p).transpose() * x.R - in_frame).norm(), 1e-9) << "s " << k / 50.0;
    }
    // The swept angle to a point of the circle, counter-clockwise about n from the start.
    auto swept = [&](const Eigen::Vector3d& p) {
      const Eigen::Vector3d u = (a - c).normalized(), w = n.cross(u);
      const double phi = std::atan2((p - c).dot(w), (p - c).dot(u));
      return phi <= 0.0 ? phi + 2.0 * M_PI : phi;
    };
    const double s_via = swept(v) / swept(b);
    via.poseAt(0.0, x);
    EXPECT_LT((x.R - A.linear()).norm(), 1e-9);
    via.poseAt(1.0, x);
    EXPECT_LT((x.R - B.linear()).norm(), 1e-9);
    via.poseAt(s_via, x);
    EXPECT_LT((x.p - v).norm(), 1e-9 * (1.0 + via.radius()));
    EXPECT_LT((x.R - V.linear()).norm(), 1e-9);
    // Angular rate by differences of orientations on either side of the via point.
    const double h = 1e-4;
    PoseSample m2, m1, p1, p2;
    via.poseAt(s_via - 2 * h, m2);
    via.poseAt(s_via - h, m1);
    via.poseAt(s_via + h, p1);
    via.poseAt(s_via + 2 * h, p2);
    const Eigen::Vector3d before = logSo3(m1.R * m2.R.transpose()) / h;
    const Eigen::Vector3d after = logSo3(p2.R * p1.R.transpose()) / h;
    EXPECT_LT((after - before).norm(), 3 * h * (via.rates().rotation_curvature + 1.0));
  }
}

TEST(PlanningGeometry, ArcRefusesPointsThatDefineNoCircle) {
  const Eigen::Isometry3d A = pose(0, 0, 0, 0, 0, 0);
  const Eigen::Isometry3d B = pose(1, 0, 0, 0, 0, 0);
  const struct {
    Eigen::Vector3d via;
    Eigen::Isometry3d end;
    ArcStatus expected;
  } cases[] = {
      {Eigen::Vector3d(0.5, 0, 0), B, ArcStatus::PointsCollinear},
      {Eigen::Vector3d(2.0, 0, 0), B, ArcStatus::PointsCollinear},
      {Eigen::Vector3d(0, 0, 0), B, ArcStatus::PointsCoincide},
      {Eigen::Vector3d(0.5, 0.5, 0), A, ArcStatus::PointsCoincide},
      {Eigen::Vector3d(1, 0, 0), B, ArcStatus::PointsCoincide},
  };
  for (const auto& c : cases) {
    ArcStatus st = ArcStatus::Ok;
    CartesianArc arc(A, c.via, c.end, st);
    EXPECT_EQ(st, c.expected) << c.via.transpose();
  }
}

TEST(PlanningGeometry, PathLimitsTakeTheTightestRate) {
  AxisLimits l;
  l.jv << 1, 2, 3, 4, 5, 6;
  l.ja = 10 * l.jv;
  l.jj = 100 * l.jv;
  l.cv << 0.5, 2.0;
  l.ca << 5.0, 20.0;
  l.cj << 50.0, 200.0;
  PathRates joint;
  joint.joint << 0.5, 0.0, 3.0, 0.0, 0.0, 6.0;  // axis 1: 2/s, axis 3: 1/s, axis 6: 1/s
  MotionLimits m = pathLimits(joint, l);
  EXPECT_DOUBLE_EQ(m.v, 1.0);
  EXPECT_DOUBLE_EQ(m.a, 10.0);
  EXPECT_DOUBLE_EQ(m.j, 100.0);
  PathRates tool;
  tool.translation = 0.25;  // 2/s
  tool.rotation = 4.0;      // 0.5/s
  m = pathLimits(tool, l);
  EXPECT_DOUBLE_EQ(m.v, 0.5);
  EXPECT_DOUBLE_EQ(m.a, 5.0);
  EXPECT_DOUBLE_EQ(ceilToCycle(0.01, 0.005), 0.01);
  EXPECT_DOUBLE_EQ(ceilToCycle(0.0100001, 0.005), 0.015);
}

// On an arc the tool point's whole acceleration and jerk, tangential and centripetal, stay within
// the translation limits when the path parameter runs at its limits (finite differences, 1 ms).
TEST(PlanningGeometry, ArcLimitsBoundTheWholeToolAcceleration) {
  AxisLimits l;
  l.jv = l.ja = l.jj = JointVector::Constant(1e9);
  l.cv << 0.5, 3.0;
  l.ca << 2.0, 10.0;
  l.cj << 16.0, 80.0;
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int trial = 0; trial < 20; ++trial) {
    const double r = 0.02 + 0.2 * (u(rng) + 1.0);
    const Eigen::Isometry3d A = pose(r, 0, 0, 0, 0, 0),
                            B = pose(r * std::cos(3.0), r * std::sin(3.0), 0, 0, 0, 0);
    ArcStatus st;
    const CartesianArc arc(A, Eigen::Vector3d(0, r, 0), B, st);
    ASSERT_EQ(st, ArcStatus::Ok);
    JerkProfile profile;
    ASSERT_TRUE(planPathProfile(arc.length(), pathLimits(arc.rates(), l), 0.0, 0.001, profile));
    const double dt = 1e-3;
    std::vector<Eigen::Vector3d> p;
    for (double t = 0.0; t <= profile.totalDuration() + 1e-12; t += dt) {
      PoseSample x;
      arc.poseAt(profile.at(t).p, x);
      p.push_back(x.p);
    }
    double worst_v = 0, worst_a = 0, worst_j = 0;
    for (std::size_t k = 3; k < p.size(); ++k) {
      worst_v = std::max(worst_v, (p[k] - p[k - 1]).norm() / dt);
      worst_a = std::max(worst_a, (p[k] - 2 * p[k - 1] + p[k - 2]).norm() / (dt * dt));
      worst_j = std::max(worst_j,
                         (p[k] - 3 * p[k - 1] + 3 * p[k - 2] - p[k - 3]).norm() / (dt * dt * dt));
    }
    EXPECT_LE(worst_v, l.cv[0] * 1.001) << "radius " << r;
    EXPECT_LE(worst_a, l.ca[0] * 1.001) << "radius " << r;
    EXPECT_LE(worst_j, l.cj[0] * 1.001) << "radius " << r;
  }
}

class PlanningFollower : public ::testing::TestWithParam<std::string> {
 protected:
  // The model's chain with a joint range that never binds.
  void loadChain(Chain& chain) const {
    RobotModel model;
    std::string error;
    ASSERT_EQ(loadRobotModel(GetParam(), ZEMO_DESCRIPTION_DIR, model, error), 0) << error;
    chain.dh = compensated(model);
    chain.range.lower = JointVector::Constant(-2 * M_PI);
    chain.range.upper = JointVector::Constant(2 * M_PI);
  }
};

// Joints found for poses along a line reproduce those poses, and the sampled joint rates bound
// the joint motion between neighbouring samples.
TEST_P(PlanningFollower, FollowsALineOnOneBranch) {
  Chain chain;
  ASSERT_NO_FATAL_FAILURE(loadChain(chain));
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int followed = 0;
  for (int trial = 0; trial < 20; ++trial) {
    JointVector q0;
    for (int i = 0; i < kMaxDof; ++i) q0[i] = u(rng);
    // Elbow bent and wrist turned: away from the singularities and the workspace boundary.
    q0[2] = 1.5 + 0.4 * u(rng);
    q0[4] = 1.0 + 0.3 * u(rng);
    const Eigen::Isometry3d A = toolPose(chain, q0);
    const Eigen::Isometry3d B = A * pose(0.03 * u(rng), 0.03 * u(rng), 0.03 * u(rng), 0.1 * u(rng),
                                         0.1 * u(rng), 0.1 * u(rng));
    const CartesianLine line(A, B);
    PathRates rates;
    JointVector q_end;
    if (!sampleJointRates(chain, line, q0, 64, rates, q_end)) continue;
    ++followed;
    EXPECT_LT(poseError(toolPose(chain, q_end), B).norm(), 1e-7);
    EXPECT_LT((q_end - q0).cwiseAbs().maxCoeff(), 1.0) << "jumped to another branch";
    EXPECT_LE((q_end - q0).cwiseAbs().maxCoeff(), rates.joint.maxCoeff() * 1.05 + 1e-9);
  }
  // A random line now and then runs through the region that an offset wrist cannot reach.
  EXPECT_GE(followed, 18);
}

// The sampled joint rates of random arcs (turning the tool as they go, some passing close to the
// wrist singularity) and of random lines close to it are the largest rates along the path: no
// joint's rate found by following the path in fine steps exceeds them, and they exceed it by
// little away from the singularity.
TEST_P(PlanningFollower, SampledRatesBoundTheRatesAlongArcs) {
  Chain chain;
  ASSERT_NO_FATAL_FAILURE(loadChain(chain));
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int sampled = 0;
  for (int trial = 0; trial < 32; ++trial) {
    const bool near_wrist = trial % 2 == 1;
    const bool line = trial % 4 == 3;  // a wrist joint peaks sharply on a line near the wrist
    JointVector q0;
    for (int i = 0; i < kMaxDof; ++i) q0[i] = u(rng);
    q0[2] = 1.5 + 0.4 * u(rng);
    q0[4] = near_wrist ? 0.15 * u(rng) : 1.0 + 0.5 * u(rng);
    const Eigen::Isometry3d A = toolPose(chain, q0);
    const double size = trial % 3 == 0 ? 0.3 : 0.1;
    const Eigen::Isometry3d B = A * pose(size * u(rng), size * u(rng), 0.5 * size * u(rng),
                                         0.5 * u(rng), 0.5 * u(rng), 0.5 * u(rng));
    const Eigen::Vector3d via = 0.5 * (A.translation() + B.translation()) +
                                0.3 * size * Eigen::Vector3d(u(rng), u(rng), u(rng));
    ArcStatus status;
    const CartesianArc arc(A, via, B, status);
    const CartesianLine straight(A, B);
    if (!line && status != ArcStatus::Ok) continue;
    const Segment& path = line ? static_cast<const Segment&>(straight) : arc;
    PathRates rates;
    JointVector q_end;
    if (!sampleJointRates(chain, path, q0, 4, rates, q_end)) continue;
    // The rates over 2000 steps of the path, each followed from the one before.
    constexpr int kSteps = 2000;
    JointVector q = q0, fine = JointVector::Zero();
    bool followed = true;
    for (int k = 1; k <= kSteps && followed; ++k) {
      PoseSample x;
      path.poseAt(static_cast<double>(k) / kSteps, x);
      Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
      T.linear() = x.R;
      T.translation() = x.p;
      JointVector next;
      followed = followPose(chain, T, q, next);
      fine = fine.cwiseMax((next - q).cwiseAbs() * kSteps);
      q = next;
    }
    if (!followed) continue;
    ++sampled;
    for (int i = 0; i < kMaxDof; ++i) {
      // The fine steps' travel is a rate averaged over a step: a little below the peak.
      EXPECT_GE(rates.joint[i], 0.995 * fine[i] - 1e-3 * fine.maxCoeff())
          << "trial " << trial << " joint " << i;
      if (!near_wrist) {
        EXPECT_LE(rates.joint[i], 1.05 * fine[i] + 1e-2 * fine.maxCoeff())
            << "trial " << trial << " joint " << i;
      }
    }
  }
  EXPECT_GE(sampled, 22);
}

INSTANTIATE_TEST_SUITE_P(Models, PlanningFollower,
                         ::testing::Values("vire_r5", "vire_r10", "vire_r12X"));

}  // namespace
}  // namespace zemo::planning
