// The planner driven directly, the way a controller runs it: seeded random joint moves, tool
// lines and arcs on several models, sampled once per cycle. Every run starts at its start state,
// ends exactly on its target and then holds there, keeps velocity, acceleration and jerk (by
// finite differences) within its limits, reports qd/qdd that match the differences of its
// positions, stays on its line or circle, takes the minimum time of the phase-synchronised
// profile, and survives ratio and limit changes, stops and speed moves without a velocity jump.
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <Eigen/SVD>

#include "kinematics/forward.h"
#include "kinematics/frames.h"
#include "planning/planner.h"
#include "test_planning_chain.h"

namespace zemo::planning {
namespace {

constexpr double kCycle = 0.005;
// Finite-difference checks allow this relative excess over a limit (rounding of the sampled
// polynomials), on top of an absolute floor.
constexpr double kRelTol = 1e-6;

Eigen::Isometry3d pose(double x, double y, double z, double rx, double ry, double rz) {
  Vector6d p;
  p << x, y, z, rx, ry, rz;
  return poseToTransform(p);
}

class PlanningExecutor : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(loadPlanningChain(GetParam(), chain_));
    planner_.setChain(chain_);
    AxisLimits l;
    l.jv << 2.0, 2.0, 2.5, 3.0, 3.0, 3.0;
    l.ja = 4.0 * l.jv;
    l.cv << 0.5, 1.5;
    l.ca << 2.0, 6.0;
    deriveJerk(l);
    planner_.setLimits(l);
  }

  JointVector randomStart() { return dexterousStart(rng_); }

  // Finite differences of the joint positions, the start state prepended.
  void checkJointLimits(const JointVector& q0, const Trace& run, const AxisLimits& l, double dt,
                        const std::string& what) {
    std::vector<JointVector> q{q0, q0, q0};
    for (const auto& p : run.points) q.push_back(p.q);
    q.push_back(run.hold.q);
    double worst_v = 0, worst_a = 0, worst_j = 0;
    for (std::size_t k = 3; k < q.size(); ++k) {
      const JointVector v = (q[k] - q[k - 1]) / dt;
      const JointVector a = (q[k] - 2 * q[k - 1] + q[k - 2]) / (dt * dt);
      const JointVector j = (q[k] - 3 * q[k - 1] + 3 * q[k - 2] - q[k - 3]) / (dt * dt * dt);
      worst_v = std::max(worst_v, (v.cwiseAbs().cwiseQuotient(l.jv)).maxCoeff());
      worst_a = std::max(worst_a, (a.cwiseAbs().cwiseQuotient(l.ja)).maxCoeff());
      worst_j = std::max(worst_j, (j.cwiseAbs().cwiseQuotient(l.jj)).maxCoeff());
    }
    EXPECT_LE(worst_v, 1.0 + kRelTol) << what;
    EXPECT_LE(worst_a, 1.0 + kRelTol) << what;
    EXPECT_LE(worst_j, 1.0 + kRelTol) << what;
  }

  // qd and qdd against central differences: within what the jerk limit allows over one cycle.
  void checkDerivatives(const Trace& run, const JointVector& jerk, double dt, double slack,
                        const std::string& what) {
    for (std::size_t k = 1; k + 1 < run.points.size(); ++k) {
      const auto& a = run.points[k - 1];
      const auto& b = run.points[k];
      const auto& c = run.points[k + 1];
      const JointVector v = (c.q - a.q) / (2 * dt);
      const JointVector acc = (c.q - 2 * b.q + a.q) / (dt * dt);
      const double tol_v = slack * (jerk.maxCoeff() * dt * dt / 3.0) + 1e-9;
      const double tol_a = slack * (jerk.maxCoeff() * dt) + 1e-7;
      ASSERT_LT((v - b.qd).cwiseAbs().maxCoeff(), tol_v) << what << " point " << k;
      ASSERT_LT((acc - b.qdd).cwiseAbs().maxCoeff(), tol_a) << what << " point " << k;
    }
  }

  void checkClock(const Trace& run, double dt, const std::string& what) {
    for (std::size_t k = 0; k < run.points.size(); ++k)
      ASSERT_NEAR(run.points[k].time, (k + 1) * dt, 1e-9) << what;
  }

  void checkHold(const Trace& run, const JointVector& q_end, const std::string& what) {
    EXPECT_LT((run.hold.q - q_end).cwiseAbs().maxCoeff(), 1e-12) << what;
    EXPECT_EQ(run.hold.qd, JointVector::Zero()) << what;
    EXPECT_EQ(run.hold.qdd, JointVector::Zero()) << what;
  }

  std::mt19937 rng_{20261213};
  Chain chain_;
  Planner planner_;
};

// The closed-form minimum time of a rest-to-rest double S over a length with limits v, a, j.
double restToRestTime(double length, double v, double a, double j) {
  auto ramp = [&](double peak) {  // time to reach `peak` from rest
    return peak * j >= a * a ? peak / a + a / j : 2.0 * std::sqrt(peak / j);
  };
  if (length >= v * ramp(v)) return length / v + ramp(v);
  double peak = std::pow(length * std::sqrt(j) / 2.0, 2.0 / 3.0);  // a not reached
  if (peak * j >= a * a)
    peak = 0.5 * (-a * a / j + std::sqrt(a * a * a * a / (j * j) + 4 * a * length));
  return length / peak + ramp(peak);
}

TEST_P(PlanningExecutor, JointMovesAreExactLimitedAndTimeOptimal) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int trial = 0; trial < 30; ++trial) {
    const std::string what = GetParam() + " trial " + std::to_string(trial);
    const JointVector q0 = randomStart();
    JointVector q1;
    for (int i = 0; i < kMaxDof; ++i) q1[i] = q0[i] + 2.0 * u(rng_);
    MoveRequest request;
    request.id = trial + 1.0;
    // Every other move brings its own tighter limits on some axes.
    if (trial % 2) {
      request.limits.jv = JointVector::Constant(1.0);
      request.limits.ja = JointVector::Constant(2.0);
      request.limits.jj = JointVector::Constant(8.0);
    }
    planner_.setInitialState(q0);
    ASSERT_EQ(planner_.addJointMove(request, q1), PlanResult::Ok) << what;
    const AxisLimits l = tightest(planner_.limits(), request.limits);
    const double planned = planner_.duration(request.id);
    const Trace run = execute(planner_);
    ASSERT_FALSE(run.points.empty()) << what;
    EXPECT_LT((run.points.back().q - q1).cwiseAbs().maxCoeff(), 1e-9) << what;
    checkHold(run, q1, what);
    checkJointLimits(q0, run, l, kCycle, what);
    checkDerivatives(run, l.jj, kCycle, 1.0, what);
    checkClock(run, kCycle, what);
    for (const auto& p : run.points) ASSERT_EQ(p.id, request.id);
    // Analytic minimum of the synchronised profile: the tightest axis rules the path parameter.
    const JointVector d = (q1 - q0).cwiseAbs();
    double v = 1e9, a = 1e9, j = 1e9;
    for (int i = 0; i < kMaxDof; ++i) {
      v = std::min(v, l.jv[i] / d[i]);
      a = std::min(a, l.ja[i] / d[i]);
      j = std::min(j, l.jj[i] / d[i]);
    }
    const double t_min = restToRestTime(1.0, v, a, j);
    EXPECT_GE(planned, t_min - 1e-9) << what;
    EXPECT_LE(planned, std::max(1.01 * t_min, t_min + kCycle)) << what;
    EXPECT_NEAR(run.points.size() * kCycle, planned, 1e-9) << what;
  }
}

// The ratios scale the planner's limits once: the minimum time is that of the scaled limits.
TEST_P(PlanningExecutor, RatiosScaleThePlannerLimitsOnce) {
  const JointVector q0 = randomStart();
  JointVector q1 = q0;
  q1[1] += 1.2;
  planner_.setInitialState(q0);
  planner_.setRatio(0.5, 0.25);
  MoveRequest request;
  request.id = 1.0;
  ASSERT_EQ(planner_.addJointMove(request, q1), PlanResult::Ok);
  const AxisLimits& l = planner_.limits();
  const double t_min = restToRestTime(1.2, 0.5 * l.jv[1], 0.25 * l.ja[1], 0.25 * l.jj[1]);
  EXPECT_GE(planner_.duration(1.0), t_min - 1e-9);
  EXPECT_LE(planner_.duration(1.0), std::max(1.01 * t_min, t_min + kCycle));
  planner_.setRatio(1.0, 1.0);
}

// A move whose own limits leave its path no speed (a zero velocity limit, which the interface
// refuses before) is refused as input the time scaling cannot plan with, and nothing is queued.
TEST_P(PlanningExecutor, MoveWithoutUsableLimitsIsRefusedAsInvalid) {
  const JointVector q0 = randomStart();
  JointVector q1 = q0;
  q1[2] += 0.5;
  planner_.setInitialState(q0);
  MoveRequest request;
  request.limits.jv[2] = 0.0;
  EXPECT_EQ(planner_.addJointMove(request, q1), PlanResult::ProfileInvalid);
  EXPECT_EQ(planner_.executionDepth(), 0);
}

TEST_P(PlanningExecutor, RequestedDurationSlowsButNeverSpeedsUp) {
  const JointVector q0 = randomStart();
  JointVector q1 = q0;
  q1[0] += 1.0;
  for (double requested : {0.01, 3.0, 7.3}) {
    MoveRequest request;
    request.id = 1.0;
    request.duration = requested;
    planner_.setInitialState(q0);
    ASSERT_EQ(planner_.addJointMove(request, q1), PlanResult::Ok);
    const double d = planner_.duration(1.0);
    const Trace run = execute(planner_);
    EXPECT_GE(d, requested - 1e-9);
    EXPECT_NEAR(run.points.size() * kCycle, d, 1e-9);
    EXPECT_LT((run.points.back().q - q1).cwiseAbs().maxCoeff(), 1e-9);
    if (requested > 1.0) {
      EXPECT_NEAR(d, std::ceil(requested / kCycle - 1e-9) * kCycle, 1e-9);
    }
  }
}

TEST_P(PlanningExecutor, ToolLinesStayOnTheirSegment) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int runs = 0;
  for (int trial = 0; trial < 15; ++trial) {
    const std::string what = GetParam() + " line " + std::to_string(trial);
    const JointVector q0 = randomStart();
    const Eigen::Isometry3d A = toolPose(chain_, q0);
    const Eigen::Isometry3d B = A * pose(0.1 * u(rng_), 0.1 * u(rng_), 0.1 * u(rng_), 0.3 * u(rng_),
                                         0.3 * u(rng_), 0.3 * u(rng_));
    planner_.setInitialState(q0);
    MoveRequest request;
    request.id = 7.0;
    if (planner_.addLine(request, B, nullptr) != PlanResult::Ok) continue;  // off the workspace
    ++runs;
    const Trace run = execute(planner_);
    ASSERT_FALSE(run.points.empty());
    const Eigen::Vector3d d = (B.translation() - A.translation()).normalized();
    const double total = logSo3(B.linear() * A.linear().transpose()).norm();
    double last_progress = 0.0;
    std::vector<Eigen::Vector3d> p{A.translation(), A.translation(), A.translation()};
    for (const auto& s : run.points) {
      const Eigen::Isometry3d T = toolPose(chain_, s.q);
      const Eigen::Vector3d ap = T.translation() - A.translation();
      ASSERT_LT((ap - ap.dot(d) * d).norm(), 1e-6) << what << " off the line";
      // Orientation and position progress together along the path parameter.
      const double progress = ap.norm() / (B.translation() - A.translation()).norm();
      EXPECT_NEAR(logSo3(T.linear() * A.linear().transpose()).norm(), progress * total, 1e-6)
          << what;
      EXPECT_GE(progress, last_progress - 1e-9) << what;
      last_progress = progress;
      p.push_back(T.translation());
    }
    EXPECT_LT(poseError(toolPose(chain_, run.points.back().q), B).norm(), 1e-9) << what;
    checkHold(run, run.points.back().q, what);
    const AxisLimits& l = planner_.limits();
    for (std::size_t k = 3; k < p.size(); ++k) {
      EXPECT_LE((p[k] - p[k - 1]).norm() / kCycle, l.cv[0] * (1 + kRelTol)) << what;
      EXPECT_LE((p[k] - 2 * p[k - 1] + p[k - 2]).norm() / (kCycle * kCycle), l.ca[0] * (1 + 1e-3))
          << what;
    }
    // Joint speeds stay within the joint limits (caps sampled along the path: 2 % slack).
    for (std::size_t k = 1; k < run.points.size(); ++k)
      EXPECT_LE(((run.points[k].q - run.points[k - 1].q) / kCycle)
                    .cwiseAbs()
                    .cwiseQuotient(l.jv)
                    .maxCoeff(),
                1.02)
          << what;
    checkDerivatives(run, JointVector::Constant(50.0), kCycle, 2.0, what);
  }
  EXPECT_GE(runs, 12);
}

// Lines that pass the wrist singularity at a shrinking distance: joints 4 and 6 turn the faster
// the closer joint 5 comes to it, in a peak far narrower than the line. Every line accepted runs
// with every joint within its speed limit; one that starts on the singularity, heading where the
// wrist cannot follow without turning at once, is refused and leaves the queue as it was.
TEST_P(PlanningExecutor, LinesPastTheWristSingularityKeepTheJointSpeeds) {
  const double wrist_singular = -chain_.dh.theta[4];  // joint 5 where axes 4 and 6 are parallel
  const AxisLimits& l = planner_.limits();
  int runs = 0;
  for (double miss : {0.1, 0.02, 0.005}) {
    for (int trial = 0; trial < 4; ++trial) {
      const std::string what =
          GetParam() + " miss " + std::to_string(miss) + " trial " + std::to_string(trial);
      JointVector q0 = randomStart();
      q0[4] = wrist_singular + miss;
      JointVector q1 = q0;
      q1[4] = wrist_singular - miss;
      q1[0] += 0.02;
      planner_.setInitialState(q0);
      MoveRequest request;
      request.id = 3.0;
      const PlanResult r = planner_.addLine(request, toolPose(chain_, q1), nullptr);
      // The line happens to cross it, or to pass too close for the joints to follow.
      if (r == PlanResult::Singular || r == PlanResult::Unreachable) continue;
      ASSERT_EQ(r, PlanResult::Ok) << what;
      // A pass that slows the line to more than ten minutes is left out of the dry run (memory).
      if (planner_.duration(3.0) > 600.0) {
        planner_.setInitialState(q0);
        continue;
      }
      ++runs;
      const Trace run = execute(planner_);
      ASSERT_FALSE(run.points.empty()) << what;
      double worst = 0.0;
      JointVector q_prev = q0;
      for (const auto& p : run.points) {
        worst =
            std::max(worst, ((p.q - q_prev) / kCycle).cwiseAbs().cwiseQuotient(l.jv).maxCoeff());
        worst = std::max(worst, p.qd.cwiseAbs().cwiseQuotient(l.jv).maxCoeff());
        q_prev = p.q;
      }
      // The caps hold the sampled path; the executor's own solution each cycle, where the
      // branches nearly meet, lands up to a few percent off it.
      EXPECT_LE(worst, 1.03) << what;
      EXPECT_LT(poseError(toolPose(chain_, run.points.back().q), toolPose(chain_, q1)).norm(), 1e-9)
          << what;
    }
  }
  EXPECT_GE(runs, 6);

  // On the singularity, heading along the twist the Jacobian there cannot make.
  JointVector q_s = randomStart();
  q_s[4] = wrist_singular;
  Matrix6d J;
  jacobian(chain_.dh, q_s, chain_.T_flange_tool, J);
  const Eigen::JacobiSVD<Matrix6d> svd(J, Eigen::ComputeFullU);
  const Vector6d lost = svd.matrixU().col(5);
  const Eigen::Isometry3d A = toolPose(chain_, q_s);
  Eigen::Isometry3d B = A;
  B.translation() += 0.02 * lost.head<3>();
  B.linear() = expSo3(0.02 * lost.tail<3>()) * A.linear();
  planner_.setInitialState(q_s);
  MoveRequest request;
  request.id = 4.0;
  // Refused either way: no joints reach the first step off the singularity, or they jump there.
  const PlanResult r = planner_.addLine(request, B, nullptr);
  EXPECT_TRUE(r == PlanResult::Singular || r == PlanResult::Unreachable) << static_cast<int>(r);
  EXPECT_EQ(planner_.executionDepth(), 0);
}

TEST_P(PlanningExecutor, ArcsRunOnTheirCircleThroughTheViaPoint) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int runs = 0;
  for (int trial = 0; trial < 10; ++trial) {
    const std::string what = GetParam() + " arc " + std::to_string(trial);
    const JointVector q0 = randomStart();
    const Eigen::Isometry3d A = toolPose(chain_, q0);
    // A circle of 5 cm radius in a random plane through the start.
    const Eigen::Vector3d n = Eigen::Vector3d(u(rng_), u(rng_), u(rng_)).normalized();
    const Eigen::Vector3d e1 = n.unitOrthogonal(), e2 = n.cross(e1);
    const double r = 0.05;
    const Eigen::Vector3d c = A.translation() - r * e1;
    auto on = [&](double phi) {
      return Eigen::Vector3d(c + r * (std::cos(phi) * e1 + std::sin(phi) * e2));
    };
    Eigen::Isometry3d B = A * pose(0, 0, 0, 0.2 * u(rng_), 0.2 * u(rng_), 0.2 * u(rng_));
    B.translation() = on(2.5);
    planner_.setInitialState(q0);
    MoveRequest request;
    request.id = 3.0;
    if (planner_.addArc(request, on(1.0), B, nullptr) != PlanResult::Ok) continue;
    ++runs;
    const Trace run = execute(planner_);
    double closest_to_via = 1e9;
    for (const auto& s : run.points) {
      const Eigen::Vector3d p = toolPose(chain_, s.q).translation();
      ASSERT_NEAR((p - c).norm(), r, 1e-6) << what;
      ASSERT_NEAR((p - c).dot(n), 0.0, 1e-6) << what;
      closest_to_via = std::min(closest_to_via, (p - on(1.0)).norm());
    }
    EXPECT_LT(closest_to_via, planner_.limits().cv[0] * kCycle) << what;
    EXPECT_LT(poseError(toolPose(chain_, run.points.back().q), B).norm(), 1e-9) << what;
  }
  EXPECT_GE(runs, 8);
}

// A ratio or limit change in the middle of a move: the velocity changes within what the
// acceleration limit allows in one cycle, and the move still ends on its target.
TEST_P(PlanningExecutor, RatioAndLimitChangesMidMoveKeepVelocityContinuous) {
  const JointVector q0 = randomStart();
  JointVector q1 = q0;
  q1 += JointVector::Constant(1.5);
  for (int change = 0; change < 3; ++change) {
    planner_.setInitialState(q0);
    planner_.setRatio(1.0, 1.0);
    MoveRequest request;
    request.id = 1.0;
    ASSERT_EQ(planner_.addJointMove(request, q1), PlanResult::Ok);
    const AxisLimits before = planner_.limits();
    Trace run;
    TrajectorySample s;
    for (int k = 0; k < 60 && planner_.pop(kCycle, s); ++k) run.points.push_back(s);
    if (change == 0) planner_.setRatio(0.2, 1.0);
    if (change == 1) planner_.setRatio(1.0, 1.0);
    if (change == 2) {
      AxisLimits slow = before;
      slow.jv *= 0.3;
      planner_.setLimits(slow);
    }
    const Trace rest = execute(planner_);
    run.points.insert(run.points.end(), rest.points.begin(), rest.points.end());
    for (std::size_t k = 1; k < run.points.size(); ++k)
      ASSERT_LE(((run.points[k].qd - run.points[k - 1].qd) / kCycle)
                    .cwiseAbs()
                    .cwiseQuotient(before.ja)
                    .maxCoeff(),
                1.0 + 1e-3)
          << "change " << change << " at point " << k;
    EXPECT_LT((run.points.back().q - q1).cwiseAbs().maxCoeff(), 1e-9);
    checkHold(rest, q1, "after change");
    planner_.setLimits(before);
  }
}

// A ratio lowered while a move still accelerates, already faster than the new speed limit: the
// acceleration is brought down at the new (lower) jerk only as far as the speed stays within what
// the running plan reached, so no joint runs faster than the limits in force before the change.
TEST_P(PlanningExecutor, RatioLoweredWhileAcceleratingNeverSpeedsUpPastTheRunningPlan) {
  const JointVector q0 = randomStart();
  const JointVector q1 = q0 + JointVector::Constant(1.5);
  const AxisLimits before = planner_.limits();
  double worst = 0.0;
  for (int at = 1; at < 80; ++at) {
    planner_.setInitialState(q0);
    planner_.setRatio(1.0, 1.0);
    MoveRequest request;
    request.id = 1.0;
    ASSERT_EQ(planner_.addJointMove(request, q1), PlanResult::Ok);
    Trace run;
    TrajectorySample s;
    for (int k = 0; k < at && planner_.pop(kCycle, s); ++k) run.points.push_back(s);
    planner_.setRatio(0.6, 0.1);
    const Trace rest = execute(planner_);
    run.points.insert(run.points.end(), rest.points.begin(), rest.points.end());
    for (const auto& p : run.points)
      worst = std::max(worst, p.qd.cwiseAbs().cwiseQuotient(before.jv).maxCoeff());
    EXPECT_LT((run.points.back().q - q1).cwiseAbs().maxCoeff(), 1e-9) << "change at " << at;
  }
  EXPECT_LE(worst, 1.0 + 1e-9);
  planner_.setRatio(1.0, 1.0);
}

// A ratio or limit change, a stop, an emergency stop or a pause and a resume late on a tool line:
// the rest of the line keeps to the segment (no overrun past its end, where the joints may turn
// over onto another branch) and the joints keep to the limits in force before the change.
TEST_P(PlanningExecutor, ChangesLateOnAToolLineKeepToTheSegmentAndTheLimits) {
  const AxisLimits before = planner_.limits();
  AxisLimits slow = before;
  slow.jv *= 0.3;
  slow.ja *= 0.1;
  deriveJerk(slow);
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"ratio", [&] { planner_.setRatio(0.2, 0.2); }},
      {"limits", [&] { planner_.setLimits(slow); }},
      {"stop", [&] { planner_.stop(StopKind::Stop); }},
      {"emergency", [&] { planner_.stop(StopKind::Emergency); }},
      {"pause", [&] { planner_.stop(StopKind::Pause); }},
  };
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int runs = 0;
  for (int trial = 0; trial < 6; ++trial) {
    const JointVector q0 = randomStart();
    const Eigen::Isometry3d A = toolPose(chain_, q0);
    const Eigen::Isometry3d B = A * pose(0.15 * u(rng_), 0.15 * u(rng_), 0.15 * u(rng_),
                                         0.4 * u(rng_), 0.4 * u(rng_), 0.4 * u(rng_));
    const Eigen::Vector3d AB = B.translation() - A.translation();
    for (const auto& [name, change] : changes) {
      for (double at : {0.5, 0.8, 0.9, 0.95}) {
        const std::string what = GetParam() + " line " + std::to_string(trial) + ", " + name +
                                 " at " + std::to_string(at);
        planner_.setInitialState(q0);
        MoveRequest request;
        request.id = 1.0;
        if (planner_.addLine(request, B, nullptr) != PlanResult::Ok) break;  // off the workspace
        ++runs;
        const int cycles = static_cast<int>(at * planner_.duration(1.0) / kCycle);
        Trace run;
        TrajectorySample s;
        for (int k = 0; k < cycles && planner_.pop(kCycle, s); ++k) run.points.push_back(s);
        change();
        Trace rest = execute(planner_);
        run.points.insert(run.points.end(), rest.points.begin(), rest.points.end());
        planner_.stop(StopKind::Resume);  // after a pause, at rest
        rest = execute(planner_);
        run.points.insert(run.points.end(), rest.points.begin(), rest.points.end());
        EXPECT_EQ(planner_.executionDepth(), 0) << what;
        double back = 0.0, along = 0.0, step = 0.0, speed = 0.0;
        JointVector q_last = q0;
        for (const TrajectorySample& p : run.points) {
          const double at_p =
              (toolPose(chain_, p.q).translation() - A.translation()).dot(AB) / AB.squaredNorm();
          back = std::min(back, at_p);
          along = std::max(along, at_p);
          step = std::max(step,
                          ((p.q - q_last) / kCycle).cwiseAbs().cwiseQuotient(before.jv).maxCoeff());
          speed = std::max(speed, p.qd.cwiseAbs().cwiseQuotient(before.jv).maxCoeff());
          q_last = p.q;
        }
        EXPECT_GE(back, -1e-6) << what << ": back past the start";
        EXPECT_LE(along, 1.0 + 1e-6) << what << ": past the end";
        EXPECT_LE(step, 1.02) << what << ": joint step over the limit";
        EXPECT_LE(speed, 1.02) << what << ": joint speed over the limit";
        planner_.setRatio(1.0, 1.0);
        planner_.setLimits(before);
      }
    }
  }
  EXPECT_GE(runs, 75);
}

// A lower acceleration ratio while a joint move speeds up: the acceleration comes down at the
// lower jerk only as far as it does not carry the speed over the limit.
TEST_P(PlanningExecutor, LowerAccelerationWhileSpeedingUpKeepsTheSpeedLimit) {
  const JointVector q0 = randomStart();
  const AxisLimits& l = planner_.limits();
  for (int cycles : {10, 20, 30, 40}) {
    planner_.setInitialState(q0);
    MoveRequest request;
    request.id = 1.0;
    ASSERT_EQ(planner_.addJointMove(request, q0 + JointVector::Constant(2.0)), PlanResult::Ok);
    Trace run;
    TrajectorySample s;
    for (int k = 0; k < cycles && planner_.pop(kCycle, s); ++k) run.points.push_back(s);
    planner_.setRatio(1.0, 0.05);
    const Trace rest = execute(planner_);
    run.points.insert(run.points.end(), rest.points.begin(), rest.points.end());
    double speed = 0.0;
    for (const TrajectorySample& p : run.points)
      speed = std::max(speed, p.qd.cwiseAbs().cwiseQuotient(l.jv).maxCoeff());
    EXPECT_LE(speed, 1.0 + 1e-6) << GetParam() << ", change after " << cycles << " cycles";
    planner_.setRatio(1.0, 1.0);
  }
}

// Moves queued after a run start where it ended; the hold point is there before, between and
// after runs, and any pop cycle keeps the clock of each move on its own grid.
TEST_P(PlanningExecutor, QueueAfterARunStartsWhereItEnded) {
  const JointVector q0 = randomStart();
  planner_.setInitialState(q0);
  TrajectorySample s;
  EXPECT_FALSE(planner_.pop(kCycle, s));
  EXPECT_EQ(s.q, q0);
  EXPECT_EQ(s.qd, JointVector::Zero());
  JointVector q1 = q0, q2 = q0;
  q1[1] += 0.4;
  q2[3] -= 0.7;
  MoveRequest request;
  request.id = 1.0;
  ASSERT_EQ(planner_.addJointMove(request, q1), PlanResult::Ok);
  const Trace first = execute(planner_, 0.001);
  checkClock(first, 0.001, "first run at 1 ms");
  checkHold(first, q1, "first");
  request.id = 2.0;
  ASSERT_EQ(planner_.addJointMove(request, q2), PlanResult::Ok);
  const Trace second = execute(planner_);
  checkJointLimits(q1, second, planner_.limits(), kCycle, "second run");
  checkHold(second, q2, "second");
  EXPECT_EQ(second.points.front().id, 2.0);
  // A zero-length move produces nothing and leaves the hold where it was.
  ASSERT_EQ(planner_.addJointMove(request, q2), PlanResult::Ok);
  EXPECT_TRUE(execute(planner_).points.empty());
}

TEST_P(PlanningExecutor, EmergencyStopBrakesAndDropsTheQueue) {
  const JointVector q0 = randomStart();
  planner_.setInitialState(q0);
  MoveRequest request;
  request.id = 1.0;
  JointVector q1 = q0 + JointVector::Constant(2.0), q2 = q0;
  ASSERT_EQ(planner_.addJointMove(request, q1), PlanResult::Ok);
  request.id = 2.0;
  ASSERT_EQ(planner_.addJointMove(request, q2), PlanResult::Ok);
  Trace run;
  TrajectorySample s;
  for (int k = 0; k < 80; ++k) {
    ASSERT_TRUE(planner_.pop(kCycle, s));
    run.points.push_back(s);
  }
  planner_.stop(StopKind::Emergency);
  const Trace rest = execute(planner_);
  run.points.insert(run.points.end(), rest.points.begin(), rest.points.end());
  run.hold = rest.hold;
  ASSERT_FALSE(rest.points.empty());
  for (const auto& p : rest.points) EXPECT_EQ(p.id, 1.0) << "the queue behind was not dropped";
  EXPECT_GT((rest.hold.q - q1).cwiseAbs().maxCoeff(), 1e-3) << "it did not stop short";
  checkHold(rest, rest.points.back().q, "emergency");
  checkJointLimits(q0, run, planner_.limits(), kCycle, "emergency");
  EXPECT_EQ(planner_.executionDepth(), 0);
}

TEST_P(PlanningExecutor, SpeedMovesEndByThemselves) {
  // Joint speed move clamped to its limit for one second, then to rest.
  JointVector q0 = randomStart();
  planner_.setInitialState(q0);
  SpeedRequest joint;
  joint.velocity << 0.2, 0, 0, 0, 0, 0;
  joint.limits.jv = JointVector::Constant(0.157);
  joint.duration = 1.0;
  ASSERT_EQ(planner_.addSpeedMove(joint, nullptr), PlanResult::Ok);
  Trace run = execute(planner_);
  double peak = 0.0;
  for (const auto& p : run.points) peak = std::max(peak, std::abs(p.qd[0]));
  EXPECT_NEAR(peak, 0.157, 1e-6);
  EXPECT_LT(run.points.size() * kCycle, 1.5);
  checkHold(run, run.points.back().q, "joint speed");

  // Open-ended: ends before the joint range.
  Chain narrow = chain_;
  narrow.range.lower = q0 - JointVector::Constant(0.3);
  narrow.range.upper = q0 + JointVector::Constant(0.3);
  planner_.setChain(narrow);
  planner_.setInitialState(q0);
  joint.duration = 0.0;
  joint.limits = unlimited();
  joint.velocity << 0, 0, 0, 0, 0, 1.0;
  ASSERT_EQ(planner_.addSpeedMove(joint, nullptr), PlanResult::Ok);
  run = execute(planner_);
  ASSERT_FALSE(run.points.empty());
  for (const auto& p : run.points) ASSERT_LE(p.q[5], narrow.range.upper[5]);
  planner_.setChain(chain_);

  // Open-ended tool move outwards: ends at the workspace boundary (singularity), joint speeds
  // within 5 % of their limits on the way.
  planner_.setInitialState(q0);
  SpeedRequest tool;
  tool.cartesian = true;
  tool.velocity.head<3>() = toolPose(chain_, q0).translation().normalized() * 0.2;
  ASSERT_EQ(planner_.addSpeedMove(tool, nullptr), PlanResult::Ok);
  run = execute(planner_, kCycle, 20000);
  ASSERT_FALSE(run.points.empty());
  for (std::size_t k = 1; k < run.points.size(); ++k)
    ASSERT_LE(run.points[k].qd.cwiseAbs().cwiseQuotient(planner_.limits().jv).maxCoeff(), 1.05)
        << GetParam() << " point " << k;

  // Stopped before an obstacle 10 cm ahead of the tool point.
  planner_.setInitialState(q0);
  const Eigen::Vector3d p0 = toolPose(chain_, q0).translation();
  const Eigen::Vector3d dir(0, 0, -1);
  tool.velocity.head<3>() = 0.1 * dir;
  auto plane = [&](const JointVector& q) {
    return 0.1 - (toolPose(chain_, q).translation() - p0).dot(dir);
  };
  ASSERT_EQ(planner_.addSpeedMove(tool, plane), PlanResult::Ok);
  run = execute(planner_);
  ASSERT_FALSE(run.points.empty());
  EXPECT_GT(plane(run.hold.q), 0.0) << "ran into the obstacle";
  EXPECT_LT(plane(run.hold.q), 0.05) << "stopped far too early";
}

INSTANTIATE_TEST_SUITE_P(Models, PlanningExecutor,
                         ::testing::Values("vire_r5", "vire_r10", "vire_r12X"));

}  // namespace
}  // namespace zemo::planning
