// Corner blends driven through the planner the way a controller runs it: seeded random chains of
// joint moves, tool lines and arcs with random corner radii on several models. Every point lies
// on its own move's path or, while the next move is blended in, within the corner's radius; the
// next move is rejoined exactly; velocity and acceleration stay continuous and within the limits
// by finite differences; corners with a radius of -1 or 0 stop exactly; a corner is never taken
// faster than the next move allows; an emergency stop or a ratio change in the middle of a blend
// ends at rest without a jump.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinematics/frames.h"
#include "planning/planner.h"
#include "test_planning_chain.h"

namespace zemo::planning {
namespace {

constexpr double kCycle = 0.005;
constexpr double kOnPath = 1e-6;  // [m] a point closer than this lies on its path

Eigen::Isometry3d pose(double x, double y, double z, double rx, double ry, double rz) {
  Vector6d p;
  p << x, y, z, rx, ry, rz;
  return poseToTransform(p);
}

double distanceToSegment(const Eigen::Vector3d& p, const Eigen::Vector3d& a,
                         const Eigen::Vector3d& b) {
  const Eigen::Vector3d d = b - a;
  const double l2 = d.squaredNorm();
  const double u = l2 > 0 ? std::clamp((p - a).dot(d) / l2, 0.0, 1.0) : 0.0;
  return (p - (a + u * d)).norm();
}

// One queued move as the test knows it: where it starts and ends and how to measure the distance
// of a set-point from its path.
struct Leg {
  enum Kind { Joint, Line, Arc } kind = Joint;
  double id = 0.0;
  Eigen::Vector2d blend = Eigen::Vector2d::Constant(-1.0);
  JointVector q0, q1;            // joint moves
  Eigen::Vector3d p0, p1, c, n;  // tool moves; c, n and r: the arc's circle
  double r = 0.0;
  double tool_length = 0.0;  // [m] straight-line or arc length of the tool point

  // Distance of a set-point from the path: joints [rad] for a joint move, tool [m] otherwise.
  double offPath(const Chain& chain, const JointVector& q) const {
    if (kind == Joint) {
      const JointVector d = q1 - q0;
      const double u = std::clamp((q - q0).dot(d) / d.squaredNorm(), 0.0, 1.0);
      return (q - (q0 + u * d)).norm();
    }
    const Eigen::Vector3d p = toolPose(chain, q).translation();
    if (kind == Line) return distanceToSegment(p, p0, p1);
    const Eigen::Vector3d d = p - c;
    const double off = d.dot(n);
    return std::hypot(off, (d - off * n).norm() - r);
  }
};

class PlanningBlend : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(loadPlanningChain(GetParam(), chain_));
    planner_.setChain(chain_);
    limits_.jv << 2.0, 2.0, 2.5, 3.0, 3.0, 3.0;
    limits_.ja = 4.0 * limits_.jv;
    limits_.cv << 0.3, 1.5;
    limits_.ca << 1.5, 6.0;
    deriveJerk(limits_);
    planner_.setLimits(limits_);
  }

  JointVector randomStart() { return dexterousStart(rng_); }

  Trace execute() { return planning::execute(planner_, kCycle, 100000); }

  // Two lines from a random start, A -> B -> C, blended at B with `radius`; runs them.
  struct Corner {
    Trace run;
    Eigen::Vector3d a, b;
    std::vector<Eigen::Vector3d> tool;  // tool point of every run point
  };
  Corner runCorner(MoveRequest first, MoveRequest second, const Eigen::Vector3d& ab,
                   const Eigen::Vector3d& bc, double radius) {
    const JointVector q0 = randomStart();
    planner_.setInitialState(q0);
    const Eigen::Isometry3d A = toolPose(chain_, q0);
    Eigen::Isometry3d B = A, C = A;
    B.translation() += ab;
    C.translation() = B.translation() + bc;
    first.blend << -1.0, radius;
    second.blend << radius, -1.0;
    first.id = 1;
    second.id = 2;
    Corner c;
    c.a = A.translation();
    c.b = B.translation();
    EXPECT_EQ(planner_.addLine(first, B, nullptr), PlanResult::Ok);
    EXPECT_EQ(planner_.addLine(second, C, nullptr), PlanResult::Ok);
    c.run = execute();
    for (const auto& s : c.run.points) c.tool.push_back(toolPose(chain_, s.q).translation());
    return c;
  }

  // Queues a random leg from the end of the chain so far; false if the planner refuses it.
  bool addRandomLeg(std::vector<Leg>& legs, const JointVector& q_from, Leg::Kind kind,
                    const Eigen::Vector2d& blend) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Leg leg;
    leg.kind = kind;
    leg.id = static_cast<double>(legs.size() + 1);
    leg.blend = blend;
    const Eigen::Isometry3d A = toolPose(chain_, q_from);
    leg.p0 = A.translation();
    MoveRequest request;
    request.id = leg.id;
    request.blend = blend;
    PlanResult result = PlanResult::Ok;
    if (kind == Leg::Joint) {
      leg.q0 = q_from;
      leg.q1 = q_from;
      for (int i = 0; i < kMaxDof; ++i) leg.q1[i] += 0.4 * u(rng_);
      leg.p1 = toolPose(chain_, leg.q1).translation();
      leg.tool_length = (leg.p1 - leg.p0).norm();
      result = planner_.addJointMove(request, leg.q1);
    } else if (kind == Leg::Line) {
      const Eigen::Isometry3d B = A * pose(0.12 * u(rng_), 0.12 * u(rng_), 0.12 * u(rng_),
                                           0.2 * u(rng_), 0.2 * u(rng_), 0.2 * u(rng_));
      leg.p1 = B.translation();
      leg.tool_length = (leg.p1 - leg.p0).norm();
      result = planner_.addLine(request, B, nullptr);
    } else {
      leg.n = Eigen::Vector3d(u(rng_), u(rng_), u(rng_)).normalized();
      const Eigen::Vector3d e1 = leg.n.unitOrthogonal(), e2 = leg.n.cross(e1);
      leg.r = 0.06;
      leg.c = leg.p0 - leg.r * e1;
      auto on = [&](double phi) {
        return Eigen::Vector3d(leg.c + leg.r * (std::cos(phi) * e1 + std::sin(phi) * e2));
      };
      Eigen::Isometry3d B = A * pose(0, 0, 0, 0.2 * u(rng_), 0.2 * u(rng_), 0.2 * u(rng_));
      B.translation() = on(2.0);
      leg.p1 = B.translation();
      leg.tool_length = 2.0 * leg.r;
      result = planner_.addArc(request, on(0.9), B, nullptr);
    }
    if (result != PlanResult::Ok) return false;
    legs.push_back(leg);
    return true;
  }

  // Radius the corner after leg k may use at most.
  double cornerRadius(const std::vector<Leg>& legs, std::size_t k) const {
    if (k + 1 >= legs.size()) return 0.0;
    const double r = std::min(legs[k].blend[1], legs[k + 1].blend[0]);
    return r > 0.0 ? r : 0.0;
  }

  std::mt19937 rng_{20261214};
  Chain chain_;
  Planner planner_;
  AxisLimits limits_;
};

struct Worst {
  double limit = 0.0;    // largest joint speed or acceleration over its limit (ratio)
  double radius = -1.0;  // largest distance beyond a corner's radius [m]
  double jump = 0.0;     // largest velocity change in one cycle over what the limit allows
  int blended = 0;       // points that left their path inside a blend
};

TEST_P(PlanningBlend, RandomChainsStayWithinTheirRadiiAndLimits) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Worst worst;
  int chains = 0;
  for (int trial = 0; trial < 12; ++trial) {
    const std::string what = GetParam() + " chain " + std::to_string(trial);
    const JointVector q0 = randomStart();
    planner_.setInitialState(q0);
    std::vector<Leg> legs;
    JointVector q_end = q0;
    for (int k = 0; k < 5; ++k) {
      const Leg::Kind kind = static_cast<Leg::Kind>(std::min(2, static_cast<int>(3 * u(rng_))));
      // One corner in four stops exactly.
      const double r = u(rng_) < 0.25 ? -1.0 : 0.01 + 0.07 * u(rng_);
      const Eigen::Vector2d blend(r, u(rng_) < 0.25 ? 0.0 : 0.01 + 0.07 * u(rng_));
      if (!addRandomLeg(legs, q_end, kind, blend)) break;
      q_end = planner_.queueEndJoints();
    }
    if (legs.size() < 3) continue;
    ++chains;
    const Trace run = execute();
    ASSERT_FALSE(run.points.empty()) << what;
    EXPECT_LT((run.hold.q - q_end).cwiseAbs().maxCoeff(), 1e-9) << what << ": ends off target";

    std::vector<JointVector> q{q0, q0, q0};
    for (const auto& p : run.points) q.push_back(p.q);
    q.push_back(run.hold.q);
    for (std::size_t k = 3; k < q.size(); ++k) {
      const JointVector v = (q[k] - q[k - 1]) / kCycle;
      const JointVector v_prev = (q[k - 1] - q[k - 2]) / kCycle;
      const JointVector a = (v - v_prev) / kCycle;
      worst.limit = std::max(worst.limit, v.cwiseAbs().cwiseQuotient(limits_.jv).maxCoeff());
      worst.limit = std::max(worst.limit, a.cwiseAbs().cwiseQuotient(limits_.ja).maxCoeff());
      worst.jump = std::max(worst.jump,
                            (v - v_prev).cwiseAbs().cwiseQuotient(limits_.ja * kCycle).maxCoeff());
    }
    // The reported velocity changes as little from one point to the next.
    for (std::size_t k = 1; k < run.points.size(); ++k)
      worst.jump = std::max(worst.jump, (run.points[k].qd - run.points[k - 1].qd)
                                            .cwiseAbs()
                                            .cwiseQuotient(limits_.ja * kCycle)
                                            .maxCoeff());

    // Each point lies on its move's path, or within the radius of the corner at the move's end
    // while the next move is blended in; the next move itself is followed exactly.
    std::vector<bool> stopped(legs.size(), false);
    for (const auto& s : run.points) {
      const std::size_t k = static_cast<std::size_t>(s.id) - 1;
      ASSERT_LT(k, legs.size()) << what;
      const Leg& leg = legs[k];
      const double off = leg.offPath(chain_, s.q);
      const double tol = leg.kind == Leg::Joint ? 1e-9 : kOnPath;
      if (s.qd.isZero() && (toolPose(chain_, s.q).translation() - leg.p1).norm() < 1e-9)
        stopped[k] = true;
      if (off <= tol) continue;
      ++worst.blended;
      const double r = cornerRadius(legs, k);
      const double from_corner = (toolPose(chain_, s.q).translation() - leg.p1).norm();
      ASSERT_GT(r, 0.0) << what << ": left move " << leg.id << " by " << off
                        << " without a blend at t " << s.time;
      worst.radius = std::max(worst.radius, from_corner - r);
    }
    for (std::size_t k = 0; k + 1 < legs.size(); ++k) {
      if (cornerRadius(legs, k) == 0.0) {
        EXPECT_TRUE(stopped[k]) << what << ": no exact stop after move " << legs[k].id;
      }
    }
  }
  EXPECT_GE(chains, 8);
  EXPECT_GT(worst.blended, 0) << "no corner was blended";
  EXPECT_LE(worst.limit, 1.02) << "joint speed or acceleration over its limit";
  EXPECT_LE(worst.radius, 1e-6) << "a blend left its radius";
  EXPECT_LE(worst.jump, 1.02) << "velocity jump";
  std::printf(
      "%s: worst limit ratio %.6f, radius excess %.3g m, velocity jump ratio %.6f, "
      "%d blended points\n",
      GetParam().c_str(), worst.limit, worst.radius, worst.jump, worst.blended);
}

// Two lines at a right angle with slow cruise speeds: the blend uses its radius (the tool leaves
// the first line no farther than the radius from the corner, and not much closer either), and
// the reported velocity is continuous with the positions.
TEST_P(PlanningBlend, RightAngleBlendUsesItsRadius) {
  const JointVector q0 = randomStart();
  planner_.setInitialState(q0);
  const Eigen::Isometry3d A = toolPose(chain_, q0);
  Eigen::Isometry3d B = A, C = A;
  B.translation() += Eigen::Vector3d(0.15, 0, 0);
  C.translation() = B.translation() + Eigen::Vector3d(0, 0.15, 0);
  const double radius = 0.01;
  MoveRequest request;
  request.limits.cv << 0.1, 1.0;
  request.blend << -1.0, radius;
  request.id = 1;
  ASSERT_EQ(planner_.addLine(request, B, nullptr), PlanResult::Ok);
  request.blend << radius, -1.0;
  request.id = 2;
  ASSERT_EQ(planner_.addLine(request, C, nullptr), PlanResult::Ok);
  const Trace run = execute();
  double farthest = 0.0, deepest = 0.0;
  for (std::size_t k = 1; k + 1 < run.points.size(); ++k) {
    const auto& s = run.points[k];
    const Eigen::Vector3d p = toolPose(chain_, s.q).translation();
    const double off = std::min(distanceToSegment(p, A.translation(), B.translation()),
                                distanceToSegment(p, B.translation(), C.translation()));
    if (off > kOnPath) farthest = std::max(farthest, (p - B.translation()).norm());
    deepest = std::max(deepest, off);
    const JointVector v =
        (run.points[k + 1].q - run.points[k - 1].q) / (2 * kCycle);  // central difference
    EXPECT_LT((v - s.qd).cwiseAbs().maxCoeff(), 1e-3) << "qd at " << s.time;
  }
  EXPECT_LE(farthest, radius + 1e-6);
  EXPECT_GE(farthest, 0.4 * radius) << "the blend keeps far inside its radius";
  EXPECT_GT(deepest, 0.05 * radius) << "the corner was not rounded";
}

// A fast line into a slow one: while blending, the tool never runs faster than the slow line
// allows, and the fast line still runs at its own speed before the corner. Both ways a corner is
// blended: by the look-ahead at speed, and by overlapping the rest-to-rest profiles of moves with
// a requested duration (their time is their own, so the look-ahead leaves them out).
TEST_P(PlanningBlend, CornerNeverFasterThanTheNextMoveAllows) {
  for (const double duration : {0.0, 0.01}) {
    MoveRequest fast, slow;
    fast.limits.cv << 0.25, 1.0;
    fast.duration = duration;  // shorter than the limits allow: as fast as they allow
    slow.limits.cv << 0.02, 1.0;
    slow.duration = duration;
    const Corner c =
        runCorner(fast, slow, Eigen::Vector3d(0.2, 0, 0), Eigen::Vector3d(0.1, 0.1, 0), 0.05);
    double fastest_before = 0.0;
    int blended = 0;
    for (std::size_t k = 1; k < c.run.points.size(); ++k) {
      const auto& s = c.run.points[k];
      const Eigen::Vector3d& p = c.tool[k];
      const double speed = (p - c.tool[k - 1]).norm() / kCycle;
      if (s.id == 1 && distanceToSegment(p, c.a, c.b) <= kOnPath) {
        fastest_before = std::max(fastest_before, speed);
        continue;
      }
      if (s.id == 1) ++blended;
      EXPECT_LE(speed, 0.02 * (1 + 1e-3))
          << "duration " << duration << ", at " << s.time << " of move " << s.id;
    }
    EXPECT_GT(fastest_before, 0.2) << "duration " << duration;
    EXPECT_GT(blended, 0) << "duration " << duration << ": the corner was not blended";
  }
}

// The same with accelerations: while a briskly accelerating move blends into one with a low tool
// acceleration limit, the summed motion keeps the lower limit.
TEST_P(PlanningBlend, CornerNeverAcceleratesFasterThanTheNextMoveAllows) {
  MoveRequest brisk, gentle;
  brisk.limits.cv << 0.1, 1.0;
  brisk.limits.ca << 1.5, 6.0;
  gentle.limits.cv << 0.1, 1.0;
  gentle.limits.ca << 0.3, 6.0;
  const Corner c =
      runCorner(brisk, gentle, Eigen::Vector3d(0.15, 0, 0), Eigen::Vector3d(0, 0.15, 0), 0.03);
  const std::vector<Eigen::Vector3d>& p = c.tool;
  int blended = 0;
  for (std::size_t k = 1; k + 1 < p.size(); ++k) {
    if (c.run.points[k].id != 1 || distanceToSegment(p[k], c.a, c.b) <= kOnPath) continue;
    ++blended;
    const double acc = (p[k + 1] - 2.0 * p[k] + p[k - 1]).norm() / (kCycle * kCycle);
    EXPECT_LE(acc, 0.3 * (1 + 1e-2)) << "at " << c.run.points[k].time;
  }
  EXPECT_GT(blended, 0) << "the corner was not blended";
}

// Stops and ratio changes in the middle of a blend: the run ends at rest, the positions never
// jump, and the velocity changes within what the (full) acceleration limit allows.
TEST_P(PlanningBlend, ChangesInTheMiddleOfABlend) {
  for (int change = 0; change < 3; ++change) {
    const std::string what = GetParam() + " change " + std::to_string(change);
    const JointVector q0 = randomStart();
    planner_.setInitialState(q0);
    planner_.setRatio(1.0, 1.0);
    MoveRequest request;
    request.blend << 0.05, 0.05;
    JointVector q1 = q0, q2 = q0;
    q1.head<3>() += Eigen::Vector3d(0.5, -0.3, 0.3);
    q2.head<3>() += Eigen::Vector3d(0.9, 0.1, 0.4);
    request.id = 1;
    ASSERT_EQ(planner_.addJointMove(request, q1), PlanResult::Ok);
    request.id = 2;
    ASSERT_EQ(planner_.addJointMove(request, q2), PlanResult::Ok);
    request.id = 3;
    ASSERT_EQ(planner_.addJointMove(request, q0), PlanResult::Ok);
    std::vector<JointVector> q{q0, q0};
    TrajectorySample s;
    bool changed = false;
    int n = 0;
    for (; n < 20000; ++n) {
      if (!planner_.pop(kCycle, s)) {
        // A paused blend waits at rest until resumed.
        if (change != 2 || planner_.executionDepth() == 0) break;
        planner_.stop(StopKind::Resume);
        continue;
      }
      q.push_back(s.q);
      // Both moves running: the next one has started while the first still ends.
      if (!changed && planner_.executionDepth() - planner_.pendingDepth() == 2) {
        changed = true;
        if (change == 0) planner_.stop(StopKind::Emergency);
        if (change == 1) planner_.setRatio(0.2, 0.5);
        if (change == 2) planner_.stop(StopKind::Pause);
      }
    }
    q.push_back(s.q);
    ASSERT_TRUE(changed) << what << ": never blended";
    ASSERT_LT(n, 20000) << what << ": never ended";
    EXPECT_TRUE(s.qd.isZero()) << what;
    if (change != 0) {
      EXPECT_LT((s.q - q0).cwiseAbs().maxCoeff(), 1e-9) << what << ": off target";
    }
    for (std::size_t k = 2; k < q.size(); ++k) {
      const JointVector dv = (q[k] - 2 * q[k - 1] + q[k - 2]) / (kCycle * kCycle);
      EXPECT_LE(dv.cwiseAbs().cwiseQuotient(limits_.ja).maxCoeff(), 1.0 + 1e-6) << what << " " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, PlanningBlend,
                         ::testing::Values("vire_r5", "vire_r10", "vire_r12X"));

}  // namespace
}  // namespace zemo::planning
