// The planner's executor on vire_r5: queuing a joint move, a tool line and an arc, and one
// set-point per cycle (the time of one pop, with the longest pop of the run as a counter), also
// along a chain of lines and arcs blended at every corner, once and several times round; the
// corner speeds of a chain found again after a ratio change.
// Run: bench_planner --benchmark_repetitions=10
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "kinematics/frames.h"
#include "model/model_loader.h"
#include "planning/planner.h"
#include "bench_chain.h"

namespace {

using namespace zemo;
using namespace zemo::planning;

// The cost of each pop of a queued run, in the thread's CPU time. On a virtual machine that time
// also counts the stretches in which the host ran something else (a loop of a hundred additions
// has measured 10 ms here), so the longest pop is taken as the most expensive pop of the run,
// each pop's cost being the least it took over the repeated runs: a pop that is itself slow is
// slow in every run, a preemption hits one run.
class PopCosts {
 public:
  bool pop(Planner& planner, TrajectorySample& s) {
    timespec t0, t1;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    const bool moving = planner.pop(0.005, s);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    const double us = 1e6 * static_cast<double>(t1.tv_sec - t0.tv_sec) +
                      1e-3 * static_cast<double>(t1.tv_nsec - t0.tv_nsec);
    if (index_ < least_.size()) least_[index_] = std::min(least_[index_], us);
    ++index_;
    longest_raw_ = std::max(longest_raw_, us);
    return moving;
  }
  // A new run of the same moves starts (called outside the timing: it may allocate).
  void restart() {
    if (least_.size() < index_ + 1) least_.resize(2 * index_ + 1024, HUGE_VAL);
    index_ = 0;
  }
  void report(benchmark::State& state) const {
    double longest = 0.0;
    for (double us : least_)
      if (us < HUGE_VAL) longest = std::max(longest, us);
    state.counters["max_us"] = longest;
    state.counters["max_raw_us"] = longest_raw_;
  }

 private:
  std::vector<double> least_ = std::vector<double>(4096, HUGE_VAL);
  std::size_t index_ = 0;
  double longest_raw_ = 0.0;
};

JointVector startJoints() {
  JointVector q;
  q << 0.2, -0.3, 1.5, 0.1, 1.0, 0.3;
  return q;
}

Eigen::Isometry3d offset(double x, double y, double z, double rz) {
  Vector6d p;
  p << x, y, z, 0.0, 0.0, rz;
  return poseToTransform(p);
}

enum Kind { kJoint = 0, kLine = 1, kArc = 2 };

void queue(Planner& planner, int kind) {
  const JointVector q0 = startJoints();
  const Eigen::Isometry3d A = toolPose(planner.chain(), q0);
  MoveRequest request;
  request.id = 1.0;
  if (kind == kJoint) {
    planner.addJointMove(request, q0 + JointVector::Constant(0.8));
  } else if (kind == kLine) {
    planner.addLine(request, A * offset(0.1, 0.05, -0.05, 0.3), nullptr);
  } else {
    planner.addArc(request, (A * offset(0.05, 0.05, 0, 0)).translation(),
                   A * offset(0.1, 0.0, 0, 0.3), nullptr);
  }
}

void BM_Queue(benchmark::State& state) {
  Planner planner;
  planner.setChain(vireR5Chain());
  for (auto _ : state) {
    planner.setInitialState(startJoints());
    queue(planner, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(planner.executionDepth());
  }
}
BENCHMARK(BM_Queue)->Arg(kJoint)->Arg(kLine)->Arg(kArc)->Unit(benchmark::kMicrosecond);

// One pop per iteration; the move is queued again (outside the timing) whenever it ends.
void BM_Pop(benchmark::State& state) {
  Planner planner;
  planner.setChain(vireR5Chain());
  TrajectorySample s;
  PopCosts costs;
  for (auto _ : state) {
    const bool moving = costs.pop(planner, s);
    benchmark::DoNotOptimize(s);
    if (!moving) {
      state.PauseTiming();
      planner.setInitialState(startJoints());
      queue(planner, static_cast<int>(state.range(0)));
      costs.restart();
      state.ResumeTiming();
    }
  }
  costs.report(state);
}
BENCHMARK(BM_Pop)->Arg(kJoint)->Arg(kLine)->Arg(kArc)->Unit(benchmark::kMicrosecond);

// A closed chain of lines and arcs blended at every corner (2 cm), queued again when it ends.
void queueBlendedChain(Planner& planner) {
  const JointVector q0 = startJoints();
  const Eigen::Isometry3d A = toolPose(planner.chain(), q0);
  MoveRequest request;
  request.blend << 0.02, 0.02;
  request.limits.cv << 0.2, 1.0;
  const Eigen::Isometry3d B = A * offset(0.1, 0.0, 0.0, 0.1);
  const Eigen::Isometry3d C = A * offset(0.15, 0.05, 0.0, 0.2);
  const Eigen::Isometry3d D = A * offset(0.05, 0.1, 0.0, 0.1);
  request.id = 1.0;
  planner.addLine(request, B, nullptr);
  request.id = 2.0;
  planner.addArc(request, (A * offset(0.14, 0.015, 0, 0)).translation(), C, nullptr);
  request.id = 3.0;
  planner.addLine(request, D, nullptr);
  request.id = 4.0;
  planner.addArc(request, (A * offset(-0.01, 0.06, 0, 0)).translation(), A, nullptr);
}

void BM_PopBlendedChain(benchmark::State& state) {
  Planner planner;
  planner.setChain(vireR5Chain());
  TrajectorySample s;
  PopCosts costs;
  for (auto _ : state) {
    const bool moving = costs.pop(planner, s);
    benchmark::DoNotOptimize(s);
    if (!moving) {
      state.PauseTiming();
      planner.setInitialState(startJoints());
      for (int k = 0; k < state.range(0); ++k) queueBlendedChain(planner);
      costs.restart();
      state.ResumeTiming();
    }
  }
  costs.report(state);
}
// Once round (4 moves), and five times round: longer than the look-ahead of 10 moves, so the
// window slides on as each move starts.
BENCHMARK(BM_PopBlendedChain)->Arg(1)->Arg(5)->Unit(benchmark::kMicrosecond);

// The corner speeds of a queued chain found again after a ratio change (19 corners of five rounds
// of the chain, with the window's profiles planned again): the time per corner found.
void BM_CornerSpeed(benchmark::State& state) {
  Planner planner;
  planner.setChain(vireR5Chain());
  planner.setInitialState(startJoints());
  for (int k = 0; k < 5; ++k) queueBlendedChain(planner);
  const long before = planner.cornersFound();
  double ratio = 1.0;
  for (auto _ : state) {
    ratio = ratio == 1.0 ? 0.9 : 1.0;
    planner.setRatio(ratio, ratio);
  }
  state.counters["corners_per_change"] = static_cast<double>(planner.cornersFound() - before) /
                                         static_cast<double>(state.iterations());
  state.counters["per_corner"] =
      benchmark::Counter(static_cast<double>(planner.cornersFound() - before),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CornerSpeed)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
