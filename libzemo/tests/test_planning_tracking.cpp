// Streamed samples and replaced targets, driven directly the way a controller takes them: the
// stream passes through its samples and between them stays smooth and within its limits, an
// underrun holds and resumes where it left off, the end sample brings the arm to rest; a target
// replaced at random instants never makes velocity or acceleration jump, and a tool velocity
// target carries joints that reach its poses.
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "planning/target_tracker.h"
#include "planning/tracking_stream.h"
#include "test_planning_chain.h"

namespace zemo::planning {
namespace {

constexpr double kCycle = 0.005;
constexpr double kInterval = 0.01;

// Checks a run of consecutive points: time advances by dt, the reported velocity and
// acceleration stay within v and a, and change by at most what a and j allow in one cycle.
void expectSmooth(const std::vector<TrajectorySample>& run, double dt, double v, double a, double j,
                  const std::string& what) {
  const double tol = 1e-6;
  for (std::size_t k = 0; k < run.size(); ++k) {
    const TrajectorySample& s = run[k];
    ASSERT_TRUE(s.q.allFinite() && s.qd.allFinite() && s.qdd.allFinite()) << what << " point " << k;
    EXPECT_LE(s.qd.cwiseAbs().maxCoeff(), v * (1 + tol)) << what << " point " << k;
    EXPECT_LE(s.qdd.cwiseAbs().maxCoeff(), a * (1 + tol)) << what << " point " << k;
    if (k == 0) continue;
    const TrajectorySample& p = run[k - 1];
    EXPECT_NEAR(s.time - p.time, dt, 1e-9) << what << " point " << k;
    EXPECT_LE((s.qd - p.qd).cwiseAbs().maxCoeff(), a * dt * (1 + tol) + 1e-12)
        << what << ": velocity jumps at point " << k;
    EXPECT_LE((s.qdd - p.qdd).cwiseAbs().maxCoeff(), j * dt * (1 + tol) + 1e-12)
        << what << ": acceleration jumps at point " << k;
    // The positions move as the reported velocities say (trapezoidal rule, error a dt^2).
    EXPECT_LE((s.q - p.q - 0.5 * dt * (s.qd + p.qd)).cwiseAbs().maxCoeff(), a * dt * dt)
        << what << ": positions and velocities disagree at point " << k;
  }
}

// q(t) = A (w t - sin w t) per joint: starts at rest, smooth, within v 0.9, a 2.1, j 9.2.
struct Wave {
  double A = 0.1, w = 3.0;
  JointVector at(double t, int order) const {
    JointVector q;
    for (int i = 0; i < kMaxDof; ++i) {
      const double s = 1.0 + 0.1 * i;  // a different pace per joint
      const double x = w * s * t;
      const double k = A * std::pow(w * s, order);
      q[i] = order == 0   ? A * (x - std::sin(x))
             : order == 1 ? k * (1 - std::cos(x))
                          : k * std::sin(x);
    }
    return q;
  }
};

StreamLimits streamLimits(double v, double a, double j) {
  StreamLimits l;
  l.v.setConstant(v);
  l.a.setConstant(a);
  l.j.setConstant(j);
  return l;
}

std::vector<TrajectorySample> drain(TrackingStream& stream, TrajectorySample& last) {
  std::vector<TrajectorySample> run;
  TrajectorySample s;
  while (stream.pop(kCycle, s) && run.size() < 100000) run.push_back(s);
  last = s;
  return run;
}

TEST(TrackingStream, PassesThroughItsSamplesSmoothlyAndEndsAtRest) {
  const Wave wave;
  const StreamLimits limits = streamLimits(2.0, 3.0, 60.0);
  // Positions only; with velocities; with velocities and accelerations.
  for (int kind = 1; kind <= 3; ++kind) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    TrackingStream stream;
    stream.start(wave.at(0.0, 0));
    const int n = 100;
    for (int k = 1; k <= n; ++k) {
      StreamSample s;
      s.id = k;
      s.interval = kInterval;
      s.limits = limits;
      s.q = wave.at(k * kInterval, 0);
      s.has_qd = kind >= 2;
      s.qd = wave.at(k * kInterval, 1);
      s.has_qdd = kind == 3;
      s.qdd = wave.at(k * kInterval, 2);
      EXPECT_TRUE(stream.add(s)) << "sample " << k << " was slowed";
    }
    // A sample of positions only waits for its successor.
    EXPECT_NEAR(stream.remaining(), (kind == 1 ? n - 1 : n) * kInterval, 1e-9);
    StreamSample last;
    last.id = n + 1;
    last.q = wave.at(n * kInterval, 0);
    last.limits = limits;
    ASSERT_TRUE(stream.end(last));
    TrajectorySample hold;
    const std::vector<TrajectorySample> run = drain(stream, hold);
    ASSERT_GT(run.size(), 2u * n);
    expectSmooth(run, kCycle, 2.0, 3.0, 60.0, "stream");
    // Every sample is passed at its time; between samples the curve stays close to the wave
    // (exactly given derivatives interpolate far better than estimated ones).
    const double between = kind == 3 ? 1e-8 : kind == 2 ? 1e-6 : 1e-3;
    for (int k = 1; k <= 2 * n; ++k) {
      const JointVector truth = wave.at(k * kCycle, 0);
      const double err = (run[k - 1].q - truth).cwiseAbs().maxCoeff();
      if (k % 2 == 0)
        EXPECT_LT(err, 1e-9) << "sample " << k / 2;
      else
        EXPECT_LT(err, between) << "between samples at point " << k;
    }
    EXPECT_TRUE(stream.finished());
    EXPECT_LT((run.back().q - last.q).cwiseAbs().maxCoeff(), 1e-9);
    EXPECT_LT(run.back().qd.cwiseAbs().maxCoeff(), 1e-9);
    EXPECT_LT(run.back().qdd.cwiseAbs().maxCoeff(), 1e-9);
    EXPECT_EQ(hold.q, run.back().q);
  }
}

TEST(TrackingStream, UnderrunHoldsAndResumesWhereItLeftOff) {
  const Wave wave;
  const StreamLimits limits = streamLimits(2.0, 3.0, 60.0);
  TrackingStream stream;
  stream.start(wave.at(0.0, 0));
  auto feed = [&](int from, int to) {
    for (int k = from; k <= to; ++k) {
      StreamSample s;
      s.id = k;
      s.interval = kInterval;
      s.limits = limits;
      s.q = wave.at(k * kInterval, 0);
      stream.add(s);
    }
  };
  std::vector<TrajectorySample> run;
  TrajectorySample s;
  for (int round = 0; round < 20; ++round) {
    feed(3 * round + 1, 3 * round + 3);
    while (stream.pop(kCycle, s)) run.push_back(s);
    // Drained: the hold point stands where the stream is, at rest; nothing is consumed or ended.
    EXPECT_EQ(s.q, run.back().q);
    EXPECT_TRUE(s.qd.isZero() && s.qdd.isZero());
    EXPECT_TRUE(stream.active());
    EXPECT_FALSE(stream.finished());
    EXPECT_EQ(stream.remaining(), 0.0);
    EXPECT_FALSE(stream.pop(kCycle, s));
    EXPECT_EQ(s.q, run.back().q);
  }
  // Across every underrun the stream goes on as if it had not waited, through every sample.
  StreamSample last;
  last.q = wave.at(0.6, 0);
  last.limits = limits;
  ASSERT_TRUE(stream.end(last));
  while (stream.pop(kCycle, s) && run.size() < 10000) run.push_back(s);
  expectSmooth(run, kCycle, 2.0, 3.0, 60.0, "stream with underruns");
  ASSERT_GT(run.size(), 120u);
  for (int k = 1; k <= 60; ++k)
    EXPECT_LT((run[2 * k - 1].q - wave.at(k * kInterval, 0)).cwiseAbs().maxCoeff(), 1e-9)
        << "sample " << k;
  EXPECT_TRUE(stream.finished());
}

TEST(TrackingStream, SamplesBeyondTheLimitsAreSlowedNotExceeded) {
  const StreamLimits limits = streamLimits(1.0, 2.0, 20.0);
  TrackingStream stream;
  stream.start(JointVector::Zero());
  // A step of half a radian in one interval, then a sample that asks for 5 rad/s, then still.
  const double steps[] = {0.5, 0.5, 0.55, 0.6, 0.6, 0.6};
  int slowed = 0;
  for (int k = 0; k < 6; ++k) {
    StreamSample s;
    s.id = k + 1;
    s.interval = kInterval;
    s.limits = limits;
    s.q.setConstant(steps[k]);
    s.has_qd = k == 2;
    s.qd.setConstant(5.0);
    slowed += stream.add(s) ? 0 : 1;
  }
  EXPECT_GE(slowed, 1);
  StreamSample last;
  last.q.setConstant(0.6);
  last.limits = limits;
  ASSERT_TRUE(stream.end(last));
  TrajectorySample hold;
  const std::vector<TrajectorySample> run = drain(stream, hold);
  // Velocity and acceleration stay within their limits; the steps' jerk cannot.
  expectSmooth(run, kCycle, 1.0, 2.0, 1e6, "slowed stream");
  EXPECT_LT((run.back().q - last.q).cwiseAbs().maxCoeff(), 1e-9);
}

class TargetTracking : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(loadPlanningChain("vire_r5", chain_)); }
  Chain chain_;
  const JointVector q0_ = (JointVector() << 0.2, -0.5, 0.8, -0.25, 1.57, 0.2).finished();
};

TargetLimits targetLimits(double v, double a, double j) {
  TargetLimits l;
  l.v.setConstant(v);
  l.a.setConstant(a);
  l.j.setConstant(j);
  return l;
}

TEST_F(TargetTracking, JointTargetsReplacedAtRandomInstantsKeepTheMotionContinuous) {
  const TargetLimits limits = targetLimits(1.5, 3.0, 120.0);
  std::mt19937 rng(14);
  std::uniform_real_distribution<double> step(-0.6, 0.6);
  std::uniform_int_distribution<int> cycles(1, 80);
  TargetTracker tracker;
  tracker.start(chain_, q0_);
  std::vector<TrajectorySample> run;
  TrajectorySample s;
  bool cartesian = true;
  JointVector target = q0_;
  double clock = 0.0;
  for (int k = 1; k <= 40; ++k) {
    for (int i = 0; i < kMaxDof; ++i) target[i] = q0_[i] + step(rng);
    ASSERT_TRUE(tracker.trackJoint(k, target, limits));
    EXPECT_GT(tracker.duration(), 0.0);
    EXPECT_NEAR(tracker.remaining(), tracker.duration(), 1e-12);
    const int n = k == 40 ? 100000 : cycles(rng);
    for (int c = 0; c < n && tracker.pop(kCycle, s, cartesian); ++c) {
      EXPECT_FALSE(cartesian);
      EXPECT_EQ(s.id, k);
      // The tool fields follow from the joints.
      EXPECT_TRUE(s.T.isApprox(toolPose(chain_, s.q), 1e-12));
      // Each target's clock starts with it; the run is checked on one clock.
      if (!run.empty() && run.back().id != s.id) clock = run.back().time;
      s.time += clock;
      run.push_back(s);
    }
  }
  expectSmooth(run, kCycle, 1.5, 3.0, 120.0, "replaced targets");
  EXPECT_LT((run.back().q - target).cwiseAbs().maxCoeff(), 1e-9);
  EXPECT_LT(run.back().qd.cwiseAbs().maxCoeff(), 1e-9);
  EXPECT_FALSE(tracker.pop(kCycle, s, cartesian));
  EXPECT_EQ(s.q, run.back().q);
}

// Joint targets carrying a velocity and an acceleration (a conveyor's part seen by a camera):
// replaced while moving, the motion stays continuous and within its limits; every joint meets
// its target state at the same instant; unreached target states are refused and change nothing.
TEST_F(TargetTracking, JointTargetStatesAreMetTogether) {
  const TargetLimits limits = targetLimits(1.5, 3.0, 120.0);
  TargetTracker tracker;
  tracker.start(chain_, q0_);
  std::vector<TrajectorySample> run;
  TrajectorySample s;
  bool cartesian = true;
  double clock = 0.0;
  int at_arrival = 0;
  JointVector target = q0_, v, a;
  v << 0.3, -0.2, 0.1, 0.4, -0.3, 0.2;
  a << 0.5, 0.0, -0.4, 0.2, 0.3, -0.1;
  for (int k = 1; k <= 3; ++k) {
    target = q0_ + 0.1 * k * JointVector::Ones();
    ASSERT_TRUE(tracker.trackJoint(k, target, limits, v, a));
    const double arrival = tracker.arrival();
    ASSERT_GT(arrival, 0.0);
    EXPECT_GT(tracker.duration(), arrival);  // the brake to rest follows
    const int n = k == 3 ? 100000 : 20;
    for (int c = 0; c < n && tracker.pop(kCycle, s, cartesian); ++c) {
      // At the arrival each joint is in its target state (up to the cycle's offset from it).
      const double dt = s.time - arrival;
      if (k == 3 && std::fabs(dt) <= 0.5 * kCycle) {
        ++at_arrival;
        const JointVector q_expected = target + v * dt + 0.5 * a * dt * dt;
        EXPECT_LT((s.q - q_expected).cwiseAbs().maxCoeff(), 120.0 * kCycle * kCycle * kCycle);
        EXPECT_LT((s.qd - (v + a * dt)).cwiseAbs().maxCoeff(), 120.0 * kCycle * kCycle);
        EXPECT_LT((s.qdd - a).cwiseAbs().maxCoeff(), 120.0 * kCycle);
      }
      if (!run.empty() && run.back().id != s.id) clock = run.back().time;
      s.time += clock;
      run.push_back(s);
    }
  }
  EXPECT_GE(at_arrival, 1);
  expectSmooth(run, kCycle, 1.5, 3.0, 120.0, "target states");
  EXPECT_LT(run.back().qd.cwiseAbs().maxCoeff(), 1e-9);  // at rest after the brake

  // Arriving at full speed while still decelerating needs more than the limit just before.
  const JointVector q_before = tracker.position();
  JointVector fast = JointVector::Zero(), braking = JointVector::Zero();
  fast[0] = 1.5;
  braking[0] = -1.0;
  EXPECT_FALSE(tracker.trackJoint(9, target, limits, fast, braking));
  EXPECT_EQ(tracker.position(), q_before);
}

TEST_F(TargetTracking, ToolVelocityTargetsCarryJointsAndAZeroTargetEnds) {
  const TargetLimits tool = targetLimits(0.5, 1.0, 32.0);
  const TargetLimits joints = targetLimits(2.5, 13.0, 104.0);
  TargetTracker tracker;
  tracker.start(chain_, q0_);
  const Vector6d targets[] = {(Vector6d() << 0.05, 0, 0, 0, 0, 0).finished(),
                              (Vector6d() << 0, 0.05, -0.02, 0, 0, 0.1).finished(),
                              (Vector6d() << -0.03, 0, 0, 0.1, 0, 0).finished(), Vector6d::Zero()};
  TrajectorySample s, prev;
  bool cartesian = false;
  int points = 0;
  for (int k = 0; k < 4; ++k) {
    ASSERT_TRUE(tracker.trackVelocity(k, targets[k], tool, joints));
    for (int c = 0; c < (k == 3 ? 100000 : 60) && tracker.pop(kCycle, s, cartesian); ++c) {
      ASSERT_TRUE(cartesian);
      ++points;
      // The joints reach the tool pose and move as the tool does.
      const Eigen::Isometry3d T = toolPose(chain_, s.q);
      EXPECT_LT((T.translation() - s.T.translation()).norm(), 1e-9);
      Eigen::Isometry3d T_unused;
      Vector6d xd, xdd;
      toolMotion(chain_, s.q, s.qd, s.qdd, T_unused, xd, xdd);
      EXPECT_LT((xd - s.xd).norm(), 1e-6);
      EXPECT_LT((xdd - s.xdd).norm(), 1e-6);
      if (points > 1) {
        EXPECT_LE((s.xd - prev.xd).cwiseAbs().maxCoeff(), 1.0 * kCycle * (1 + 1e-9))
            << "tool velocity jumps at point " << points;
        const Eigen::Vector3d moved = s.T.translation() - prev.T.translation();
        EXPECT_LT((moved - 0.5 * kCycle * (s.xd + prev.xd).head<3>()).norm(),
                  1.0 * kCycle * kCycle);
      }
      prev = s;
    }
    // Each target is reached within the limits' time.
    if (k < 3) {
      EXPECT_LT((s.xd - targets[k]).norm(), 1e-9) << "target " << k;
    }
  }
  EXPECT_LT(s.xd.norm(), 1e-12);
  EXPECT_FALSE(tracker.pop(kCycle, s, cartesian));
  EXPECT_TRUE(s.qd.isZero());
}

TEST_F(TargetTracking, ToolTargetOutOfReachBrakesTheJoints) {
  const TargetLimits joints = targetLimits(2.0, 8.0, 60.0);
  TargetTracker tracker;
  tracker.start(chain_, q0_);
  // Straight out at 0.3 m/s: the arm runs out of reach and the joints brake.
  ASSERT_TRUE(tracker.trackVelocity(1, (Vector6d() << 0.3, 0, 0, 0, 0, 0).finished(),
                                    targetLimits(0.3, 1.0, 32.0), joints));
  std::vector<TrajectorySample> run;
  TrajectorySample s;
  bool cartesian = false;
  while (tracker.pop(kCycle, s, cartesian) && run.size() < 40000) {
    if (!run.empty()) s.time = run.back().time + kCycle;  // braking restarts the target's clock
    run.push_back(s);
  }
  ASSERT_LT(run.size(), 40000u) << "the motion never ended";
  // It went some way before the joints could not follow.
  EXPECT_GT(
      (toolPose(chain_, run.back().q).translation() - toolPose(chain_, q0_).translation()).x(),
      0.02);
  EXPECT_FALSE(cartesian);
  EXPECT_LT(run.back().qd.cwiseAbs().maxCoeff(), 1e-9);
  for (const TrajectorySample& p : run) {
    ASSERT_TRUE(p.q.allFinite());
    EXPECT_LE(p.qd.cwiseAbs().maxCoeff(), 2.0 * (1 + 1e-9));
    EXPECT_LE(p.qdd.cwiseAbs().maxCoeff(), 8.0 * (1 + 1e-9));
  }
}

}  // namespace
}  // namespace zemo::planning
