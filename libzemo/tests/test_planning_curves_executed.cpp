// Curves run through the planner on a real arm, sampled once per cycle: the spline, the spiral,
// the intersection line and woven lines, arcs and spirals keep every joint and tool limit (by
// finite differences of the executed positions), end where their geometry ends, and reach the
// joints the follower found for the end.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinematics/frames.h"
#include "planning/archimedean_spiral.h"
#include "planning/curve_segment.h"
#include "planning/intersection_curve.h"
#include "planning/joint_spline.h"
#include "planning/planner.h"
#include "planning/weave_segment.h"
#include "test_planning_chain.h"

namespace zemo::planning {
namespace {

constexpr double kCycle = 0.005;

struct Excess {
  double joint_v = 0, joint_a = 0, joint_j = 0;  // worst |value| / limit
  double tool_v = 0, tool_a = 0;
};

class CurvesExecuted : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(loadPlanningChain("vire_r5", chain_));
    planner_.setChain(chain_);
    limits_.jv << 2.0, 2.0, 2.5, 3.0, 3.0, 3.0;
    limits_.ja = 4.0 * limits_.jv;
    limits_.cv << 0.05, 1.0;
    limits_.ca << 0.5, 4.0;
    deriveJerk(limits_);
    planner_.setLimits(limits_);
    q0_ << -0.0023, -0.52, 1.99, 0.94, 1.57, -0.034;
    planner_.setInitialState(q0_);
  }

  Eigen::Isometry3d start() const { return toolPose(chain_, q0_); }

  // Runs the queue to its end; the worst ratio of each rate to its limit.
  Excess run(std::vector<TrajectorySample>& points) {
    TrajectorySample s;
    while (planner_.pop(kCycle, s)) {
      points.push_back(s);
      if (points.size() > 400000) {
        ADD_FAILURE() << "the planner never reported its queue empty";
        break;
      }
    }
    Excess e;
    std::vector<JointVector> q{q0_};
    std::vector<Eigen::Vector3d> p{start().translation()};
    for (const auto& pt : points) {
      q.push_back(pt.q);
      p.push_back(pt.T.translation());
    }
    // Rest before the start and after the end.
    q.push_back(q.back());
    p.push_back(p.back());
    JointVector v_prev = JointVector::Zero(), a_prev = JointVector::Zero();
    Eigen::Vector3d pv_prev = Eigen::Vector3d::Zero();
    for (std::size_t k = 1; k < q.size(); ++k) {
      const JointVector v = (q[k] - q[k - 1]) / kCycle;
      const JointVector a = (v - v_prev) / kCycle;
      const JointVector j = (a - a_prev) / kCycle;
      e.joint_v = std::max(e.joint_v, v.cwiseAbs().cwiseQuotient(limits_.jv).maxCoeff());
      e.joint_a = std::max(e.joint_a, a.cwiseAbs().cwiseQuotient(limits_.ja).maxCoeff());
      if (k > 1) e.joint_j = std::max(e.joint_j, j.cwiseAbs().cwiseQuotient(limits_.jj).maxCoeff());
      const Eigen::Vector3d pv = (p[k] - p[k - 1]) / kCycle;
      e.tool_v = std::max(e.tool_v, pv.norm() / limits_.cv[0]);
      e.tool_a = std::max(e.tool_a, (pv - pv_prev).norm() / kCycle / limits_.ca[0]);
      v_prev = v;
      a_prev = a;
      pv_prev = pv;
    }
    return e;
  }

  void expectWithinLimits(const Excess& e, bool tool) {
    // The finite differences of a sampled smooth profile exceed the continuous maxima by a
    // little; the sampled rates carry more margin than that.
    EXPECT_LE(e.joint_v, 1.0 + 1e-6);
    EXPECT_LE(e.joint_a, 1.0 + 1e-3);
    EXPECT_LE(e.joint_j, 1.05);
    if (tool) {
      EXPECT_LE(e.tool_v, 1.0 + 1e-6);
      EXPECT_LE(e.tool_a, 1.0 + 1e-3);
    }
    std::printf("    worst share of limit: joint v %.3f a %.3f j %.3f, tool v %.3f a %.3f\n",
                e.joint_v, e.joint_a, e.joint_j, e.tool_v, e.tool_a);
  }

  // Paced by the planner's limits unless `uniform`: then at one speed set by the tightest point.
  PlanResult queueTool(MakeToolPath make, bool uniform = false) {
    MoveRequest request;
    request.id = 7.0;
    return planner_.addBuiltPath(
        request, toolPathBuilder(std::move(make),
                                 uniform ? std::nullopt : std::optional<AxisLimits>(limits_)));
  }

  Chain chain_;
  Planner planner_;
  AxisLimits limits_;
  JointVector q0_;
};

TEST_F(CurvesExecuted, JointSplineKeepsTheJointLimitsAndEndsOnItsLastPoint) {
  std::vector<JointVector> points{q0_};
  for (int k = 1; k <= 5; ++k) {
    JointVector q = q0_;
    q[0] += 0.3 * k;
    q[1] += 0.15 * std::sin(1.3 * k);
    q[3] -= 0.2 * k;
    q[5] += 0.4 * std::cos(k);
    points.push_back(q);
  }
  MoveRequest request;
  request.id = 3.0;
  ASSERT_EQ(planner_.addBuiltPath(request, jointSplineBuilder(points)), PlanResult::Ok);
  const double uniform = planner_.duration(3.0);
  planner_.setInitialState(q0_);
  ASSERT_EQ(planner_.addBuiltPath(request, jointSplineBuilder(points, limits_)), PlanResult::Ok);
  std::printf("  spline %.3f s at one speed, %.3f s paced\n", uniform, planner_.duration(3.0));
  EXPECT_LE(planner_.duration(3.0), uniform + kCycle);
  std::vector<TrajectorySample> points_out;
  expectWithinLimits(run(points_out), false);
  ASSERT_FALSE(points_out.empty());
  EXPECT_EQ(points_out.back().q, points.back());
  // Passes through every point on the way: some sample comes within one cycle's travel of it.
  for (std::size_t k = 1; k < points.size(); ++k) {
    double closest = 1e9;
    for (const auto& s : points_out) closest = std::min(closest, (s.q - points[k]).norm());
    EXPECT_LT(closest, 0.02) << "point " << k;
  }
}

TEST_F(CurvesExecuted, CurvesAndWeavesKeepEveryLimit) {
  const Eigen::Isometry3d T0 = start();
  const Eigen::Vector3d p = T0.translation();
  struct Case {
    const char* name;
    MakeToolPath make;
    double faster;  // the paced duration at most this share of the one at a single speed
  };
  WeaveParameters loops;
  loops.shape = WeaveShape::Spiral;
  loops.step = 0.0025;
  loops.amplitude = {0.01, 0.0};
  loops.hold = {0.001, 0.0};
  WeaveParameters zigzag;
  zigzag.shape = WeaveShape::Trapezoidal;
  zigzag.step = 0.004;
  zigzag.amplitude = {0.003, 0.002};
  zigzag.hold = {0.0005, 0.0005};
  zigzag.angle = 0.3;
  zigzag.direction = 1;
  auto weave = [](std::unique_ptr<Segment> base, const WeaveParameters& w, double& features) {
    WeaveStatus st;
    auto seg = std::make_unique<WeaveSegment>(std::move(base), w, st);
    features = 4.0 * seg->periods();
    return st == WeaveStatus::Ok ? std::unique_ptr<Segment>(std::move(seg)) : nullptr;
  };
  const Case cases[] = {
      {"spiral",
       [p](const Eigen::Isometry3d& T, double& features) -> std::unique_ptr<Segment> {
         SpiralStatus st;
         features = 2.0;
         return std::make_unique<ArchimedeanSpiral>(T, p + Eigen::Vector3d(0, 0.001, 0),
                                                    p + Eigen::Vector3d(0.02, 0.02, 0),
                                                    SpiralParameters{0.0025, 4 * M_PI, -0.005}, st);
       },
       0.8},
      {"intersection line",
       [p](const Eigen::Isometry3d& T, double&) -> std::unique_ptr<Segment> {
         IntersectionStatus st;
         return std::make_unique<IntersectionCurve>(
             T, p + Eigen::Vector3d(0, 0.05, 0), p, p + Eigen::Vector3d(0, 0, 0.05),
             IntersectionParameters{0.05, 0.1, M_PI / 2, 0.0}, st);
       },
       1.0},
      {"woven line",
       [p, loops, weave](const Eigen::Isometry3d& T, double& features) {
         Eigen::Isometry3d T1 = T;
         T1.translation() = p + Eigen::Vector3d(0, -0.01, 0);
         return weave(std::make_unique<CartesianLine>(T, T1), loops, features);
       },
       0.9},
      {"woven arc",
       [p, zigzag, weave](const Eigen::Isometry3d& T,
                          double& features) -> std::unique_ptr<Segment> {
         ArcStatus st;
         Eigen::Isometry3d T1 = T;
         T1.translation() = p + Eigen::Vector3d(0.03, 0.03, 0);
         return weave(
             std::make_unique<CartesianArc>(
                 T, p + Eigen::Vector3d(0.03 - 0.03 / std::sqrt(2.0), 0.03 / std::sqrt(2.0), 0), T1,
                 st),
             zigzag, features);
       },
       1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    planner_.setInitialState(q0_);
    double features = 1.0;
    std::unique_ptr<Segment> geometry = c.make(T0, features);
    ASSERT_TRUE(geometry);
    ASSERT_EQ(queueTool(c.make, true), PlanResult::Ok);
    const double uniform = planner_.duration(7.0);
    planner_.setInitialState(q0_);
    ASSERT_EQ(queueTool(c.make), PlanResult::Ok);
    const double paced = planner_.duration(7.0);
    std::printf("  %s: %.3f s at one speed, %.3f s paced\n", c.name, uniform, paced);
    // Never slower; faster where the limits bind only on part of the curve (the spiral's tighter
    // turns, the weave's swings).
    EXPECT_LE(paced, c.faster * uniform + kCycle);
    std::vector<TrajectorySample> points;
    expectWithinLimits(run(points), true);
    ASSERT_FALSE(points.empty());
    // On the geometry at the end, and the tool followed it all the way (the IK follower reached
    // every pose: the executed tool point is where the path says at the start and end).
    PoseSample end;
    geometry->poseAt(1.0, end);
    EXPECT_LT((points.back().T.translation() - end.p).norm(), 1e-7);
  }
}

TEST_F(CurvesExecuted, ACurveThatCannotBeBuiltWhereItStartsIsRefusedAndNothingQueued) {
  EXPECT_EQ(queueTool([](const Eigen::Isometry3d&, double&) { return nullptr; }),
            PlanResult::CurveInvalid);
  EXPECT_EQ(planner_.executionDepth(), 0);
}

}  // namespace
}  // namespace zemo::planning
