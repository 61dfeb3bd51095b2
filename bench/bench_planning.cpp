// Planner kernels: the double S on a path (minimum time and a given duration), positioning from
// an arbitrary state, and sampling a profile. Inputs are seeded random cases over wide limits,
// cycled so that no branch is favoured. Run: bench_planning --benchmark_repetitions=20
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "planning/double_s.h"
#include "planning/jerk_profile.h"
#include "planning/online_generator.h"

namespace {

using namespace zemo::planning;

struct PathCase {
  double length, v0, v1;
  MotionLimits limits;
  double duration;  // 1.5 times the minimum
};

struct StateCase {
  MotionState from;
  double target;
  MotionLimits limits;
};

double logUniform(std::mt19937_64& rng, double lo, double hi) {
  return std::exp(std::uniform_real_distribution<>(std::log(lo), std::log(hi))(rng));
}

MotionLimits randomLimits(std::mt19937_64& rng) {
  return {logUniform(rng, 0.1, 10.0), logUniform(rng, 0.1, 100.0), logUniform(rng, 1.0, 1e4)};
}

const std::vector<PathCase>& pathCases() {
  static const std::vector<PathCase> cases = [] {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<> u(0.0, 1.0);
    std::vector<PathCase> v;
    while (v.size() < 4096) {
      PathCase c{logUniform(rng, 1e-4, 10.0), 0.0, 0.0, randomLimits(rng), 0.0};
      // Half rest to rest (joint moves), half between moving ends (blended segments).
      if (v.size() % 2) {
        c.v0 = u(rng) * c.limits.v;
        c.v1 = u(rng) * c.limits.v;
      }
      JerkProfile p;
      if (!planDoubleS(c.length, c.v0, c.v1, c.limits, p)) continue;
      c.duration = 1.5 * p.totalDuration();
      v.push_back(c);
    }
    return v;
  }();
  return cases;
}

const std::vector<StateCase>& stateCases() {
  static const std::vector<StateCase> cases = [] {
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<> u(-1.0, 1.0);
    std::vector<StateCase> v(4096);
    for (StateCase& c : v) {
      c.limits = randomLimits(rng);
      c.from.v = u(rng) * c.limits.v;
      c.from.a =
          u(rng) *
          std::min(c.limits.a, std::sqrt(2.0 * c.limits.j * (c.limits.v - std::fabs(c.from.v))));
      c.target = 10.0 * u(rng);
    }
    return v;
  }();
  return cases;
}

void BM_PlanDoubleS(benchmark::State& state) {
  const auto& cases = pathCases();
  JerkProfile p;
  std::size_t k = 0;
  for (auto _ : state) {
    const PathCase& c = cases[k++ % cases.size()];
    benchmark::DoNotOptimize(planDoubleS(c.length, c.v0, c.v1, c.limits, p));
    benchmark::DoNotOptimize(p);
  }
}

void BM_PlanDoubleSInDuration(benchmark::State& state) {
  const auto& cases = pathCases();
  JerkProfile p;
  std::size_t k = 0;
  for (auto _ : state) {
    const PathCase& c = cases[k++ % cases.size()];
    benchmark::DoNotOptimize(planDoubleSInDuration(c.length, c.v0, c.v1, c.limits, c.duration, p));
    benchmark::DoNotOptimize(p);
  }
}

void BM_PlanToPosition(benchmark::State& state) {
  const auto& cases = stateCases();
  JerkProfile p;
  std::size_t k = 0;
  for (auto _ : state) {
    const StateCase& c = cases[k++ % cases.size()];
    benchmark::DoNotOptimize(planToPosition(c.from, c.target, c.limits, p));
    benchmark::DoNotOptimize(p);
  }
}

// One set-point per control cycle: the executor's per-cycle cost of the time scaling.
void BM_JerkProfileAt(benchmark::State& state) {
  JerkProfile p;
  planDoubleS(1.0, 0.0, 0.0, MotionLimits{1.0, 2.0, 10.0}, p);
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<> u(0.0, p.totalDuration());
  std::vector<double> ts(4096);
  for (double& t : ts) t = u(rng);
  std::size_t k = 0;
  for (auto _ : state) {
    MotionState s = p.at(ts[k++ % ts.size()]);
    benchmark::DoNotOptimize(s);
  }
}

}  // namespace

BENCHMARK(BM_PlanDoubleS);
BENCHMARK(BM_PlanDoubleSInDuration);
BENCHMARK(BM_PlanToPosition);
BENCHMARK(BM_JerkProfileAt);
BENCHMARK_MAIN();
