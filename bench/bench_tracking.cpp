// Target tracking on vire_r5: re-planning a joint target from the motion in progress (the cost a
// controller pays when a new target arrives), re-planning a tool velocity target, and one point
// of each per cycle.
// Run: bench_tracking --benchmark_repetitions=10
#include <benchmark/benchmark.h>

#include <string>

#include "planning/target_tracker.h"
#include "bench_chain.h"

namespace {

using namespace zemo;
using namespace zemo::planning;

constexpr double kCycle = 0.005;

JointVector startJoints() {
  JointVector q;
  q << 0.2, -0.5, 0.8, -0.25, 1.57, 0.2;
  return q;
}

TargetLimits limits(double v, double a, double j) {
  TargetLimits l;
  l.v.setConstant(v);
  l.a.setConstant(a);
  l.j.setConstant(j);
  return l;
}

// A tracker in the middle of a joint motion, a few cycles into its first target.
TargetTracker moving(const Chain& chain) {
  TargetTracker tracker;
  tracker.start(chain, startJoints());
  tracker.trackJoint(1, startJoints() + JointVector::Constant(0.5), limits(15, 3, 120));
  TrajectorySample s;
  bool cartesian = false;
  for (int i = 0; i < 30; ++i) tracker.pop(kCycle, s, cartesian);
  return tracker;
}

// Re-plans the tracker moving towards its first target to start - down, then to start + up, in
// turn.
void replanJointTarget(benchmark::State& state, const JointVector& down, const JointVector& up) {
  const Chain chain = vireR5Chain();
  const TargetTracker base = moving(chain);
  const TargetLimits l = limits(15, 3, 120);
  const JointVector targets[2] = {startJoints() - down, startJoints() + up};
  int k = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TargetTracker tracker = base;
    state.ResumeTiming();
    benchmark::DoNotOptimize(tracker.trackJoint(2, targets[k++ & 1], l));
  }
}

// Every joint the same distance: all take their fastest motion.
void BM_ReplanJointTarget(benchmark::State& state) {
  replanJointTarget(state, JointVector::Constant(0.3), JointVector::Constant(0.4));
}
BENCHMARK(BM_ReplanJointTarget);

// A different distance for each joint: all but the slowest are stretched to its duration.
void BM_ReplanJointTargetSynchronised(benchmark::State& state) {
  JointVector spread;
  spread << 0.4, -0.25, 0.1, 0.6, -0.05, 0.3;
  replanJointTarget(state, spread, 0.5 * spread);
}
BENCHMARK(BM_ReplanJointTargetSynchronised);

void BM_ReplanToolVelocity(benchmark::State& state) {
  const Chain chain = vireR5Chain();
  TargetTracker tracker;
  tracker.start(chain, startJoints());
  const TargetLimits tool = limits(4, 1, 32), joints = limits(2.5, 10, 80);
  Vector6d twist[2];
  twist[0] << 0.05, 0, 0, 0, 0, 0;
  twist[1] << 0, 0.05, -0.02, 0, 0, 0.1;
  tracker.trackVelocity(1, twist[0], tool, joints);
  TrajectorySample s;
  bool cartesian = false;
  for (int i = 0; i < 10; ++i) tracker.pop(kCycle, s, cartesian);
  int k = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(tracker.trackVelocity(2, twist[k++ & 1], tool, joints));
}
BENCHMARK(BM_ReplanToolVelocity);

void BM_PopJointTarget(benchmark::State& state) {
  const Chain chain = vireR5Chain();
  TargetTracker tracker = moving(chain);
  TrajectorySample s;
  bool cartesian = false;
  for (auto _ : state) {
    if (!tracker.pop(kCycle, s, cartesian))
      tracker.trackJoint(
          1, startJoints() + JointVector::Constant(tracker.position()[0] > 0.4 ? -0.3 : 0.5),
          limits(15, 3, 120));
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_PopJointTarget);

void BM_PopToolVelocity(benchmark::State& state) {
  const Chain chain = vireR5Chain();
  TargetTracker tracker;
  tracker.start(chain, startJoints());
  Vector6d twist;
  twist << 0.0, 0.0, 0.0, 0.0, 0.0, 0.05;
  tracker.trackVelocity(1, twist, limits(4, 1, 32), limits(2.5, 10, 80));
  TrajectorySample s;
  bool cartesian = false;
  int n = 0;
  for (auto _ : state) {
    // Turn back and forth about z so the arm stays in reach.
    if (++n % 400 == 0) {
      twist = -twist;
      tracker.trackVelocity(1, twist, limits(4, 1, 32), limits(2.5, 10, 80));
    }
    benchmark::DoNotOptimize(tracker.pop(kCycle, s, cartesian));
  }
}
BENCHMARK(BM_PopToolVelocity);

}  // namespace

BENCHMARK_MAIN();
