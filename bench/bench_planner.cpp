// The planner's executor on vire_r5: queuing a joint move, a tool line and an arc, and one
// set-point per cycle (the time of one pop, with the longest pop of the run as a counter), also
// along a chain of lines and arcs blended at every corner, once and several times round; the
// corner speeds of a chain found again after a ratio change; the two steps a change planned aside
// takes under the pops' lock (the copy of the queue, and the publication of the changed copy) on
// 40 blended tool lines.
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

// 40 blended 20 mm tool lines round a square, the first one running, as the contention benchmark
// (bench_realtime) queues them.
void queueSquare(Planner& planner, int lines) {
  const Eigen::Isometry3d A = toolPose(planner.chain(), startJoints());
  MoveRequest request;
  request.blend << 0.005, 0.005;
  request.limits.cv << 0.1, 1.0;
  request.limits.ca << 1.0, 4.0;
  request.limits.cj << 8.0, 32.0;
  static const double dx[] = {0.02, 0.02, 0.0, 0.0}, dy[] = {0.0, 0.02, 0.02, 0.0};
  for (int k = 1; k <= lines; ++k) {
    request.id = k;
    planner.addLine(request, A * offset(dx[k % 4], dy[k % 4], 0.0, 0.0), nullptr);
  }
}

constexpr int kSquareLines = 40;

Planner squarePlanner(int lines = kSquareLines) {
  Planner planner;
  planner.setChain(vireR5Chain());
  planner.setCycle(0.001);
  planner.setInitialState(startJoints());
  queueSquare(planner, lines);
  TrajectorySample s;
  for (int k = 0; k < 50; ++k) planner.pop(0.001, s);  // the first line runs
  return planner;
}

// The thread's CPU time [s]: the two steps below are timed by it, each call alone.
double threadCpu() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The copy of the planner that a change is planned on, into room made for it: the part made under
// the pops' lock. Making the room and freeing the copy (outside the lock) are not timed.
void BM_Aside(benchmark::State& state) {
  Planner planner = squarePlanner(static_cast<int>(state.range(1)));
  std::unique_ptr<Planner> copy;
  std::vector<char> other(state.range(0) ? 64 << 20 : 0);
  for (auto _ : state) {
    // What a controller's process does in the 20 ms between two changes, at its crudest: other
    // work that leaves none of the planner in the caches.
    for (std::size_t i = 0; i < other.size(); i += 64) other[i] = static_cast<char>(i);
    benchmark::ClobberMemory();
    copy = Planner::asideRoom(planner.executionDepth());
    const double t0 = threadCpu();
    planner.asideInto(*copy);
    state.SetIterationTime(threadCpu() - t0);
    copy.reset();
  }
  state.counters["moves"] = planner.executionDepth();
}
// Args: the planner in the caches (back to back, 0) or out of them (1); the lines queued, as the
// contention benchmark queues them and as many as a queue holds (how the copy grows with it).
BENCHMARK(BM_Aside)
    ->Args({0, kSquareLines})
    ->Args({1, kSquareLines})
    ->Args({0, Planner::kDefaultExecutionCapacity})
    ->UseManualTime()
    ->Iterations(500)
    ->Unit(benchmark::kMicrosecond);

// The publication of a ratio change planned on a copy: the time it holds the pops' lock. Arg 0:
// no pop since the copy was made (the copy is taken whole). After a pop that sampled the running
// move: arg 1, the running moves are kept and replanned to the new ratio under the lock; arg 2,
// they are caught up into the copy (under the lock, timed), replanned there (outside it, not
// timed) and the copy is taken whole (timed). The planning and freeing are not timed.
void BM_Publish(benchmark::State& state) {
  Planner planner = squarePlanner();
  TrajectorySample s;
  std::vector<std::unique_ptr<Move>> garbage;
  double ratio = 1.0;
  long stale = 0;
  for (auto _ : state) {
    garbage.clear();
    std::unique_ptr<Planner> copy = planner.aside();
    ratio = ratio == 1.0 ? 0.9 : 1.0;
    copy->setRatio(ratio, ratio);
    copy->prepareSlide();
    if (state.range(0) > 0) planner.pop(0.001, s);
    double held = 0.0;
    if (state.range(0) == 2) {
      const double t0 = threadCpu();
      const bool current = planner.catchUp(*copy);
      held += threadCpu() - t0;
      if (current) copy->settleRunning();
    }
    const double t0 = threadCpu();
    stale +=
        planner.publish(*copy, garbage, state.range(0) == 2) == Planner::Handoff::Published ? 0 : 1;
    state.SetIterationTime(held + threadCpu() - t0);
    copy.reset();
    garbage.clear();
    if (planner.executionDepth() < kSquareLines) {
      planner.setInitialState(startJoints());
      queueSquare(planner, kSquareLines);
    }
  }
  state.counters["stale"] = static_cast<double>(stale);
}
BENCHMARK(BM_Publish)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
