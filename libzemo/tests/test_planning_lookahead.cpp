// Look-ahead over the buffered moves, driven through the planner the way a controller runs it:
// chains of short blended lines and arcs go through their corners at speed (never at rest, never
// slower than the radius and the tool's acceleration and jerk allow for the turn), keep every
// limit by finite differences, end at rest on their target also when the chain is longer than
// the look-ahead, and a constant-speed process chain keeps its speed through its corners.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "planning/planner.h"
#include "test_planning_chain.h"

namespace zemo::planning {
namespace {

constexpr double kCycle = 0.005;

// One queued move as the test knows it: its id, corner at its end and the direction there.
struct Leg {
  double id = 0.0;
  Eigen::Vector3d p0, p1;  // tool point at the start and the end
  bool line = true;
  Eigen::Vector3d d0, d1;      // unit directions at the start and the end
  double process_speed = 0.0;  // [m/s] its own tool speed limit
};

struct Measured {
  double total_time = 0.0;
  std::vector<double> corner_speed;  // slowest tool speed within each corner's radius
  double limit_ratio = 0.0;          // worst joint speed/acceleration and tool speed over limit
  double end_error = 0.0;
  double radius_excess = -HUGE_VAL;  // [m] farthest a point off its line lies beyond the radius
};

double distanceToSegment(const Eigen::Vector3d& p, const Eigen::Vector3d& a,
                         const Eigen::Vector3d& b) {
  const Eigen::Vector3d d = b - a;
  const double u = std::clamp((p - a).dot(d) / d.squaredNorm(), 0.0, 1.0);
  return (p - (a + u * d)).norm();
}

class PlanningLookAhead : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(loadPlanningChain(GetParam(), chain_));
    planner_.setChain(chain_);
    limits_.jv << 3.0, 3.0, 3.0, 4.0, 4.0, 4.0;
    limits_.ja = 6.0 * limits_.jv;
    limits_.cv << 0.3, 1.5;
    limits_.ca << 2.0, 6.0;
    deriveJerk(limits_);
    planner_.setLimits(limits_);
  }

  // Queues a line from the end of the chain by `step` with the orientation kept.
  void addLine(std::vector<Leg>& legs, const Eigen::Vector3d& step, double speed, double radius) {
    Eigen::Isometry3d T = toolPose(chain_, planner_.queueEndJoints());
    T.translation() += step;
    MoveRequest request;
    request.id = static_cast<double>(legs.size() + 1);
    request.blend = Eigen::Vector2d::Constant(radius);
    request.limits.cv << speed, 1.5;
    ASSERT_EQ(planner_.addLine(request, T, nullptr), PlanResult::Ok);
    legs.push_back({request.id, T.translation() - step, T.translation(), true, step.normalized(),
                    step.normalized(), speed});
  }

  // Twelve blended 20 mm lines turning 60 degrees at each corner, every other one by `skew` more.
  void addHexagonLegs(std::vector<Leg>& legs, double skew) {
    for (int k = 0; k < 12; ++k) {
      const double phi = k * M_PI / 3.0 + (k % 2 ? skew : 0.0);
      ASSERT_NO_FATAL_FAILURE(
          addLine(legs, 0.02 * Eigen::Vector3d(std::cos(phi), std::sin(phi), 0.0), 0.2, 0.005));
    }
  }

  // Queues a quarter-circle-ish arc of radius rc turning from direction d by `sweep` about n.
  void addArc(std::vector<Leg>& legs, const Eigen::Vector3d& d, const Eigen::Vector3d& n, double rc,
              double sweep, double speed, double radius) {
    Eigen::Isometry3d T = toolPose(chain_, planner_.queueEndJoints());
    const Eigen::Vector3d p0 = T.translation();
    const Eigen::Vector3d towards = n.cross(d);  // from the start to the centre
    const Eigen::Vector3d c = p0 + rc * towards;
    auto at = [&](double phi) {
      return Eigen::Vector3d(c - rc * std::cos(phi) * towards + rc * std::sin(phi) * d);
    };
    T.translation() = at(sweep);
    MoveRequest request;
    request.id = static_cast<double>(legs.size() + 1);
    request.blend = Eigen::Vector2d::Constant(radius);
    request.limits.cv << speed, 1.5;
    ASSERT_EQ(planner_.addArc(request, at(0.5 * sweep), T, nullptr), PlanResult::Ok);
    const Eigen::Vector3d d1 = std::cos(sweep) * d + std::sin(sweep) * towards;
    legs.push_back({request.id, p0, T.translation(), false, d, d1.normalized(), speed});
  }

  Measured run(const std::vector<Leg>& legs, const JointVector& q0, double radius) {
    const Trace trace = execute(planner_, kCycle, 200000);
    Measured m;
    m.total_time = kCycle * static_cast<double>(trace.points.size());
    m.end_error = (toolPose(chain_, trace.hold.q).translation() - legs.back().p1).norm();
    m.corner_speed.assign(legs.size() - 1, HUGE_VAL);
    std::vector<JointVector> q{q0, q0};
    for (const auto& p : trace.points) q.push_back(p.q);
    q.push_back(trace.hold.q);
    q.push_back(trace.hold.q);
    for (std::size_t k = 2; k < q.size(); ++k) {
      const JointVector v = (q[k] - q[k - 1]) / kCycle;
      const JointVector a = (q[k] - 2.0 * q[k - 1] + q[k - 2]) / (kCycle * kCycle);
      m.limit_ratio = std::max({m.limit_ratio, v.cwiseAbs().cwiseQuotient(limits_.jv).maxCoeff(),
                                a.cwiseAbs().cwiseQuotient(limits_.ja).maxCoeff()});
    }
    for (std::size_t k = 1; k < trace.points.size(); ++k) {
      const Eigen::Vector3d p = toolPose(chain_, trace.points[k].q).translation();
      const double speed =
          (p - toolPose(chain_, trace.points[k - 1].q).translation()).norm() / kCycle;
      const std::size_t id = static_cast<std::size_t>(trace.points[k].id);
      const Leg& leg = legs[id - 1];
      m.limit_ratio = std::max(m.limit_ratio, speed / leg.process_speed);
      // Off its line only while blending into the next move, within the radius of that corner.
      if (leg.line && distanceToSegment(p, leg.p0, leg.p1) > 1e-6)
        m.radius_excess = std::max(m.radius_excess, (p - leg.p1).norm() - radius);
      // Within the radius of the corner at the end of its move or at the start of its move.
      for (std::size_t c : {id - 1, id - 2}) {
        if (c >= legs.size() - 1) continue;
        if ((p - legs[c].p1).norm() <= radius)
          m.corner_speed[c] = std::min(m.corner_speed[c], speed);
      }
    }
    return m;
  }

  // The corner speed the limits allow for a turn by theta, found without the planner: ramps
  // of equal duration T inside the radius (v T = radius) whose summed tool acceleration
  // 2 v sin(theta/2) 2/T and jerk 2 v sin(theta/2) 4/T^2 stay within the limits; capped by the
  // speed the moves' length allows from rest and back to rest, and the process speed. The tool
  // speed dips to cos(theta/2) of it in the middle of the corner.
  double expectedCornerSpeed(double theta, double radius, double speed, double from_start,
                             double to_end) const {
    const double turn = std::max(2.0 * std::sin(0.5 * theta), 1e-9);
    const double ca = limits_.ca[0], cj = limits_.cj[0];
    double v = std::min({speed, std::sqrt(radius * ca / (2.0 * turn)),
                         std::cbrt(radius * radius * cj / (4.0 * turn))});
    // From rest over a distance d at half the jerk: v = (d^2 j / 4)^(1/3) or by acceleration.
    auto reachable = [&](double d) {
      const double j = 0.5 * cj;
      return std::min(std::cbrt(0.25 * d * d * j), std::sqrt(ca * d));
    };
    v = std::min({v, reachable(from_start), reachable(to_end)});
    return v * std::cos(0.5 * theta);
  }

  std::mt19937 rng_{20261213};
  Chain chain_;
  Planner planner_;
  AxisLimits limits_;
};

double turnAngle(const Leg& a, const Leg& b) {
  return std::acos(std::clamp(a.d1.dot(b.d0), -1.0, 1.0));
}

// A hexagon of 20 mm sides walked three times over with 5 mm corner radii at 0.25 m/s.
TEST_P(PlanningLookAhead, ShortLinesKeepTheirSpeedThroughCorners) {
  const JointVector q0 = dexterousStart(rng_);
  planner_.setInitialState(q0);
  planner_.setLookAhead(10);
  const double side = 0.02, radius = 0.005, speed = 0.25;
  std::vector<Leg> legs;
  for (int k = 0; k < 20; ++k) {
    const double phi = k * M_PI / 3.0;
    ASSERT_NO_FATAL_FAILURE(
        addLine(legs, side * Eigen::Vector3d(std::cos(phi), std::sin(phi), 0.0), speed, radius));
  }
  const Measured m = run(legs, q0, radius);
  double slowest = HUGE_VAL, worst_share = HUGE_VAL;
  for (std::size_t c = 0; c < m.corner_speed.size(); ++c) {
    const double expected = expectedCornerSpeed(turnAngle(legs[c], legs[c + 1]), radius, speed,
                                                side * (c + 0.5), side * (legs.size() - c - 1.5));
    slowest = std::min(slowest, m.corner_speed[c]);
    worst_share = std::min(worst_share, m.corner_speed[c] / expected);
    EXPECT_GT(m.corner_speed[c], 0.5 * expected) << "corner " << c;
  }
  EXPECT_GT(slowest, 0.0);
  EXPECT_LE(m.limit_ratio, 1.0 + 1e-3);
  EXPECT_LE(m.radius_excess, 1e-6) << "a corner left its radius";
  EXPECT_LT(m.end_error, 1e-9);
  std::printf(
      "%s: 20 lines of 20 mm, 5 mm radii, 0.25 m/s: %.3f s, slowest corner %.4f m/s "
      "(%.2f of the expected bound at worst), limit ratio %.4f\n",
      GetParam().c_str(), m.total_time, slowest, worst_share, m.limit_ratio);
}

// Random chains of short lines and arcs, longer than the look-ahead: every corner is taken at
// speed, no slower than the bound above (for a turn by its angle), within every limit, and the
// chain ends at rest on its target.
TEST_P(PlanningLookAhead, RandomChainsLongerThanTheLookAhead) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  double worst_share = HUGE_VAL, worst_limit = 0.0, slowest = HUGE_VAL;
  for (int trial = 0; trial < 4; ++trial) {
    const std::string what = GetParam() + " chain " + std::to_string(trial);
    const JointVector q0 = dexterousStart(rng_);
    planner_.setInitialState(q0);
    planner_.setLookAhead(3 + 4 * trial);
    const double radius = 0.003 + 0.004 * u(rng_), speed = 0.05 + 0.2 * u(rng_);
    const Eigen::Vector3d start = toolPose(chain_, q0).translation();
    std::vector<Leg> legs;
    Eigen::Vector3d d = Eigen::Vector3d::UnitX();
    for (int k = 0; k < 18; ++k) {
      const Eigen::Vector3d here = toolPose(chain_, planner_.queueEndJoints()).translation();
      // Turn by up to 100 degrees about a mostly vertical axis, back towards the start when far.
      Eigen::Vector3d n =
          (Eigen::Vector3d::UnitZ() + 0.3 * Eigen::Vector3d(u(rng_), u(rng_), 0)).normalized();
      if (n.dot(d) > 0.99) n = d.unitOrthogonal();
      n = (n - n.dot(d) * d).normalized();
      const double theta = (u(rng_) - 0.5) * 3.5;
      Eigen::Vector3d next = (std::cos(theta) * d + std::sin(theta) * n.cross(d)).normalized();
      if ((here - start).norm() > 0.05) next = (start - here).normalized();
      const double length = 0.012 + 0.02 * u(rng_);
      if (k % 4 == 3) {
        ASSERT_NO_FATAL_FAILURE(addArc(legs, legs.back().d1, n, 0.015, 1.2, speed, radius));
      } else {
        ASSERT_NO_FATAL_FAILURE(addLine(legs, length * next, speed, radius));
      }
      d = legs.back().d1;
    }
    const Measured m = run(legs, q0, radius);
    EXPECT_LT(m.end_error, 1e-9) << what;
    EXPECT_LE(m.radius_excess, 1e-6) << what << ": a corner left its radius";
    worst_limit = std::max(worst_limit, m.limit_ratio);
    for (std::size_t c = 0; c < m.corner_speed.size(); ++c) {
      const double theta = turnAngle(legs[c], legs[c + 1]);
      if (theta > 2.6) continue;  // a near reversal may come almost to rest
      const double expected = expectedCornerSpeed(theta, radius, speed, 0.006, 0.006);
      slowest = std::min(slowest, m.corner_speed[c]);
      worst_share = std::min(worst_share, m.corner_speed[c] / expected);
      EXPECT_GT(m.corner_speed[c], 0.25 * expected) << what << " corner " << c;
    }
  }
  EXPECT_LE(worst_limit, 1.0 + 1e-3);
  std::printf(
      "%s: slowest corner %.4f m/s, worst share of the expected bound %.2f, limit "
      "ratio %.4f\n",
      GetParam().c_str(), slowest, worst_share, worst_limit);
}

// Where the joints bind at the corners (slow joints, fast tool limits) and the tool turns as it
// goes along lines and arcs: every corner is still blended, and the executed set-points of the
// blends keep every joint's speed, acceleration and jerk (the change of the set-points'
// accelerations over each cycle).
TEST_P(PlanningLookAhead, CornersKeepJointLimitsWhereTheJointsBind) {
  AxisLimits limits = limits_;
  limits.jv << 0.6, 0.6, 0.6, 0.8, 0.8, 0.8;
  limits.ja = 3.0 * limits.jv;
  limits.cv << 1.0, 3.0;
  limits.ca << 10.0, 30.0;
  deriveJerk(limits);
  planner_.setLimits(limits);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int trial = 0; trial < 3; ++trial) {
    const std::string what = GetParam() + " chain " + std::to_string(trial);
    const JointVector q0 = dexterousStart(rng_);
    planner_.setInitialState(q0);
    planner_.setLookAhead(12);
    const Eigen::Vector3d start = toolPose(chain_, q0).translation();
    for (int k = 0; k < 10; ++k) {
      Eigen::Isometry3d T = toolPose(chain_, planner_.queueEndJoints());
      const Eigen::Vector3d here = T.translation();
      Eigen::Vector3d d(u(rng_) - 0.5, u(rng_) - 0.5, 0.3 * (u(rng_) - 0.5));
      if ((here - start).norm() > 0.06) d = start - here;
      d = (0.02 + 0.03 * u(rng_)) * d.normalized();
      T.translation() += d;
      T.linear() =
          T.linear() *
          Eigen::AngleAxisd(0.4 * (u(rng_) - 0.5), Eigen::Vector3d::UnitZ()).toRotationMatrix();
      MoveRequest request;
      request.id = k + 1;
      request.blend = Eigen::Vector2d::Constant(0.004 + 0.006 * u(rng_));
      const Eigen::Vector3d via = 0.5 * (here + T.translation()) +
                                  0.2 * d.norm() * d.cross(Eigen::Vector3d::UnitZ()).normalized();
      const PlanResult r = k % 3 == 2 ? planner_.addArc(request, via, T, nullptr)
                                      : planner_.addLine(request, T, nullptr);
      ASSERT_EQ(r, PlanResult::Ok) << what << " move " << k;
    }
    const Trace trace = execute(planner_, kCycle, 200000);
    ASSERT_FALSE(trace.points.empty());
    // The blends: the cycles before each move's first set-point of its own in which it already
    // ran (its time there), and the cycle before them for the step into the blend.
    double worst = 0.0;
    int blended = 0;
    const std::vector<TrajectorySample>& p = trace.points;
    for (std::size_t i = 1; i < p.size(); ++i) {
      if (p[i].id == p[i - 1].id) continue;
      const int overlap = static_cast<int>(std::lround(p[i].time / kCycle)) - 1;
      for (std::size_t k = i - std::min<std::size_t>(i - 1, overlap + 1); k <= i; ++k) {
        const JointVector jerk = (p[k].qdd - p[k - 1].qdd) / kCycle;
        worst = std::max({worst, p[k].qd.cwiseAbs().cwiseQuotient(limits.jv).maxCoeff(),
                          p[k].qdd.cwiseAbs().cwiseQuotient(limits.ja).maxCoeff(),
                          jerk.cwiseAbs().cwiseQuotient(limits.jj).maxCoeff()});
      }
      blended += overlap > 0;
    }
    EXPECT_EQ(blended, 9) << what << ": a corner was not blended";
    EXPECT_LE(worst, 1.0 + 1e-3) << what;
    std::printf("%s: worst share of a joint limit in the blends %.4f\n", what.c_str(), worst);
  }
}

// A constant-speed process path: between the first move's ramp up and the last move's braking
// the tool speed stays within [v cos(theta_max / 2), v] of the process speed v.
TEST_P(PlanningLookAhead, ProcessSpeedHeldThroughCorners) {
  const JointVector q0 = dexterousStart(rng_);
  planner_.setInitialState(q0);
  planner_.setLookAhead(5);
  const double speed = 0.03, radius = 0.005, max_turn = 0.35;
  std::vector<Leg> legs;
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  double heading = 0.0, worst_turn = 0.0;
  for (int k = 0; k < 14; ++k) {
    const double turn = k % 5 == 2 ? 0.0 : max_turn * u(rng_);
    if (k > 0) worst_turn = std::max(worst_turn, std::abs(turn));
    heading += k > 0 ? turn : 0.0;
    ASSERT_NO_FATAL_FAILURE(addLine(
        legs, 0.025 * Eigen::Vector3d(std::cos(heading), std::sin(heading), 0.0), speed, radius));
  }
  const Trace trace = execute(planner_, kCycle, 200000);
  double low = HUGE_VAL, high = 0.0;
  for (std::size_t k = 1; k < trace.points.size(); ++k) {
    const int id = static_cast<int>(trace.points[k].id);
    if (id < 2 || id > static_cast<int>(legs.size()) - 1 || trace.points[k - 1].id < 2) continue;
    // Central differences of the tool point at the cycle's middle.
    const double speed_here = (toolPose(chain_, trace.points[k].q).translation() -
                               toolPose(chain_, trace.points[k - 1].q).translation())
                                  .norm() /
                              kCycle;
    low = std::min(low, speed_here);
    high = std::max(high, speed_here);
  }
  EXPECT_LE(high, speed * (1.0 + 1e-6));
  EXPECT_GE(low, speed * std::cos(0.5 * worst_turn) * (1.0 - 1e-3));
  std::printf("%s: process speed %.3f m/s held within [%.5f, %.5f] (bound %.5f)\n",
              GetParam().c_str(), speed, low, high, speed * std::cos(0.5 * worst_turn));
}

// A controller cycle must not wait for the kinematics along a corner: the corners of a chain
// longer than the look-ahead are found once each when the moves are queued, again when the ratio
// changes, and never in a pop (the window that slides on as each move starts finds them known).
TEST_P(PlanningLookAhead, CornersAreFoundOutsideTheCycle) {
  const JointVector q0 = dexterousStart(rng_);
  planner_.setInitialState(q0);
  planner_.setLookAhead(4);
  std::vector<Leg> legs;
  ASSERT_NO_FATAL_FAILURE(addHexagonLegs(legs, 0.0));
  const long queued = planner_.cornersFound();
  EXPECT_EQ(queued, static_cast<long>(legs.size()) - 1);
  TrajectorySample s;
  int pops = 0;
  auto popUntil = [&](int last) {
    for (; pops < last && planner_.pop(kCycle, s); ++pops) {
      ASSERT_EQ(planner_.cornersFound(), queued) << "pop " << pops;
    }
  };
  ASSERT_NO_FATAL_FAILURE(popUntil(150));
  ASSERT_EQ(pops, 150);
  planner_.setRatio(0.7, 0.7);
  EXPECT_GT(planner_.cornersFound(), queued);
  const long changed = planner_.cornersFound();
  for (; pops < 100000 && planner_.pop(kCycle, s); ++pops) {
    ASSERT_EQ(planner_.cornersFound(), changed) << "pop " << pops;
  }
  EXPECT_LT((toolPose(chain_, s.q).translation() - legs.back().p1).norm(), 1e-9);
}

// The window's slide as a move starts, planned beforehand in the caller's thread, is the slide
// the pop plans itself: a copy of the planner that prepares it before every pop gives the very
// same set-points (to the last bit), and its pops take the prepared slides.
TEST_P(PlanningLookAhead, PreparedSlidesAreTheSlidesOfThePop) {
  const JointVector q0 = dexterousStart(rng_);
  planner_.setInitialState(q0);
  planner_.setLookAhead(4);
  std::vector<Leg> legs;
  ASSERT_NO_FATAL_FAILURE(addHexagonLegs(legs, 0.2));
  const std::unique_ptr<Planner> prepared = planner_.aside();
  TrajectorySample live, early;
  int pops = 0, slides = 0, taken = 0;
  for (bool more = true; more && pops < 100000; ++pops) {
    prepared->prepareSlide();
    more = planner_.pop(kCycle, live);
    ASSERT_EQ(prepared->pop(kCycle, early), more) << "pop " << pops;
    ASSERT_EQ(early.id, live.id) << "pop " << pops;
    ASSERT_EQ(early.q, live.q) << "pop " << pops;
    ASSERT_EQ(early.qd, live.qd) << "pop " << pops;
    ASSERT_EQ(early.qdd, live.qdd) << "pop " << pops;
    ASSERT_EQ(planner_.lastPopWork() & Planner::kPopSlide,
              prepared->lastPopWork() & Planner::kPopSlide)
        << "pop " << pops;
    slides += (planner_.lastPopWork() & Planner::kPopSlide) ? 1 : 0;
    taken += (prepared->lastPopWork() & Planner::kPopStaged) ? 1 : 0;
    EXPECT_EQ(planner_.lastPopWork() & Planner::kPopStaged, 0u) << "pop " << pops;
  }
  EXPECT_LT((toolPose(chain_, live.q).translation() - legs.back().p1).norm(), 1e-9);
  EXPECT_GE(slides, 6);
  EXPECT_EQ(taken, slides);
}

// A ratio change planned on a copy while pops run on: published by catching the copy up with the
// pops and replanning its running moves outside the lock (once, or again after a further pop), it
// gives the very same set-points as the same change whose running moves are replanned in the
// publication; a copy left behind is not taken unless caught up, and one that a pop made stale (a
// move started or ended) neither way.
TEST_P(PlanningLookAhead, ChangesCaughtUpAsideArePublishedAsInPlace) {
  planner_.setInitialState(dexterousStart(rng_));
  planner_.setLookAhead(4);
  std::vector<Leg> legs;
  ASSERT_NO_FATAL_FAILURE(addHexagonLegs(legs, 0.2));
  const std::unique_ptr<Planner> twin = planner_.aside();
  std::vector<std::unique_ptr<Move>> garbage;
  TrajectorySample live, mirrored;
  int pops = 0, published = 0, stale = 0, again = 0;
  double ratio = 1.0;
  const auto popBoth = [&] {
    const bool more = planner_.pop(kCycle, live);
    EXPECT_EQ(twin->pop(kCycle, mirrored), more);
    EXPECT_EQ(mirrored.q, live.q) << "pop " << pops;
    EXPECT_EQ(mirrored.qd, live.qd) << "pop " << pops;
    ++pops;
    return more;
  };
  for (bool more = true; more && pops < 100000 && !HasFailure();) {
    if (pops % 17 == 5) {
      const std::unique_ptr<Planner> in_place = planner_.aside(), aside = twin->aside();
      ratio = ratio == 1.0 ? 0.6 : 1.0;
      for (Planner* copy : {in_place.get(), aside.get()}) {
        copy->setRatio(ratio, ratio);
        copy->prepareSlide();
      }
      for (int k = 0; k < 3 && more; ++k) more = popBoth();
      // Every other change: one more pop after the catch-up leaves the copy behind again.
      const bool twice = (pops / 17) % 2 == 1;
      Planner::Handoff b = twin->publish(*aside, garbage, true);
      for (int round = 0; b == Planner::Handoff::Behind && round < 2; ++round) {
        if (!twin->catchUp(*aside)) {
          b = Planner::Handoff::Stale;
          break;
        }
        aside->settleRunning();
        again += round;
        if (twice && round == 0 && more) more = popBoth();
        b = twin->publish(*aside, garbage, true);
      }
      const Planner::Handoff a = planner_.publish(*in_place, garbage);
      ASSERT_EQ(a, b) << "pop " << pops;
      published += a == Planner::Handoff::Published ? 1 : 0;
      stale += a == Planner::Handoff::Stale ? 1 : 0;
      garbage.clear();
    }
    more = popBoth();
  }
  EXPECT_LT((toolPose(chain_, live.q).translation() - legs.back().p1).norm(), 1e-9);
  EXPECT_GE(published, 5);
  EXPECT_GE(stale, 1);
  EXPECT_GE(again, 1);
}

// The copy made into room made beforehand is the copy, whether the room is short (the queue grew
// since) or long (pops shortened it): the same queue, run to the same points.
TEST_P(PlanningLookAhead, CopiesIntoAnyRoomAreTheCopy) {
  planner_.setInitialState(dexterousStart(rng_));
  std::vector<Leg> legs;
  ASSERT_NO_FATAL_FAILURE(addHexagonLegs(legs, 0.2));
  TrajectorySample s;
  for (int k = 0; k < 30; ++k) planner_.pop(kCycle, s);
  std::vector<PathSample> expected, got;
  planner_.aside()->runToSamples(kCycle, expected);
  ASSERT_GT(expected.size(), 100u);
  const std::size_t depth = planner_.executionDepth();
  for (const std::size_t room : {std::size_t{0}, depth - 3, depth + 7}) {
    const std::unique_ptr<Planner> copy = Planner::asideRoom(room);
    planner_.asideInto(*copy);
    EXPECT_EQ(copy->executionDepth(), static_cast<int>(depth)) << "room " << room;
    copy->runToSamples(kCycle, got);
    ASSERT_EQ(got.size(), expected.size()) << "room " << room;
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i].q, expected[i].q) << "room " << room << ", point " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, PlanningLookAhead,
                         ::testing::Values("vire_r5", "vire_r10", "vire_r12X"));

}  // namespace
}  // namespace zemo::planning
