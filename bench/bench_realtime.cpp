// The pop under contention, as a controller and an operator panel use the library: a 1 kHz
// control loop pops set-points along 40 blended 20 mm tool lines (topped up as they run), alone
// and while a second thread changes the speed ratio every 20 ms (and previews the queue every
// 100 ms). Counters: the pop's wall-clock latency p50/p99/p99.9/max [us], the longest time any
// other call held what the pop needs [us], and for the slowest pop its own CPU time [us] and the
// context switches in it (blocked: it waited in the kernel; preempted: the machine ran others).
// Where the pops' own CPU time goes, by what each pop did besides sampling (the planner's PopWork):
// the most CPU time [us] a pop of each kind took (cpu_<kind>_us) and how many of that kind took
// more than kSlowCpu (slow_<kind>). Kinds: slide (the look-ahead window replanned in the pop),
// staged (the slide taken over from the plan made when moves were queued), start (a move or a
// blend started), finish, sample (nothing but sampling).
// The pop thread runs at a real-time priority (SCHED_FIFO), as a controller's cycle does, where
// the system allows it (counter rt_priority 1; ZEMO_BENCH_RT=0 keeps the normal priority); the
// panel thread keeps the normal one.
// The machine over each case: the share of its CPU time that was busy (machine_busy) and the time
// a hypervisor stole from its CPUs (steal_ms).
// Run: bench_realtime. Each case runs its pops in real time, 20 000 by default (about 20 s), so
// that the p99.9 is the 20th slowest pop and not the 3rd, which one burst of the machine decides;
// ZEMO_BENCH_POPS=N for another count. ZEMO_BENCH_TRACE=1 also lists every pop above kSlowCpu
// (its index, work bits, CPU time and the kernel's part of it, wall time, page faults, and whether
// it blocked or was preempted).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "robot_library_interface.h"
#include "runtime/zemo_library.h"

namespace {

using namespace ZEMO::interface;
using Clock = std::chrono::steady_clock;

constexpr double kCycle = 0.001;  // [s]
constexpr int kQueued = 40;
constexpr double kSlowCpu = 20.0;  // [us] of a pop's own CPU time
const RLJntArray kStart{0.2, -0.3, 1.5, 0.1, 1.0, 0.3};

// The calling thread at a real-time priority (true) or the normal one.
bool realtimePriority(bool on) {
  const char* rt = std::getenv("ZEMO_BENCH_RT");
  if (on && rt && std::string(rt) == "0") return false;
  sched_param p{};
  p.sched_priority = on ? 80 : 0;
  return pthread_setschedparam(pthread_self(), on ? SCHED_FIFO : SCHED_OTHER, &p) == 0 && on;
}

double usBetween(const timeval& a, const timeval& b) {
  return 1e6 * static_cast<double>(b.tv_sec - a.tv_sec) +
         static_cast<double>(b.tv_usec - a.tv_usec);
}

// The machine's CPU time [jiffies] since boot, from /proc/stat: all of it, idle, and stolen by the
// hypervisor (a virtual machine's CPUs waiting for the host to run them).
struct MachineTime {
  long total = 0, idle = 0, steal = 0;
};
MachineTime machineTime() {
  MachineTime t;
  FILE* f = std::fopen("/proc/stat", "r");
  long v[8] = {};
  if (f && std::fscanf(f, "cpu %ld %ld %ld %ld %ld %ld %ld %ld", &v[0], &v[1], &v[2], &v[3], &v[4],
                       &v[5], &v[6], &v[7]) == 8) {
    for (long x : v) t.total += x;
    t.idle = v[3] + v[4];
    t.steal = v[7];
  }
  if (f) std::fclose(f);
  return t;
}

int popsPerCase() {
  const char* n = std::getenv("ZEMO_BENCH_POPS");
  return n ? std::max(100, std::atoi(n)) : 20000;
}

class Run {
 public:
  Run() {
    robot_ = CreateZEMOIntfacePtr();
    robot_->rlSetLogHandler([](const int&, const char*, const int&, const std::string&) {});
    ok_ = robot_->rlInitialRobot("vire_r5", ZEMO_DESCRIPTION_DIR) >= 0 &&
          robot_->tpSetInitialState(kStart, RLJntArray{}, RLJntArray{}, 0) == 0 &&
          robot_->tpSetCycleTime(kCycle) == 0 &&
          robot_->kdCalForwardPosition(kStart, true, true, corner_) == 0;
    move_.maxV = {0.1, 1.0};
    move_.maxA = {1.0, 4.0};
    move_.maxJ = {8.0, 32.0};
    path_.describe_space = CARTESIAN;
    path_.blend_radius = {0.005, 0.005};
    while (ok_ && robot_->tpGetPlannerDepth(ExecutionQueue) < kQueued) ok_ = addLine();
  }
  bool ok() const { return ok_; }
  bool realtime = false;  // the pop thread ran at a real-time priority
  ZEMOIntface& robot() { return *robot_; }
  zemo::runtime::ZemoLibrary& library() {
    return dynamic_cast<zemo::runtime::ZemoLibrary&>(*robot_);
  }
  double longestHold() { return library().longestExecHold(); }

  // Round a 20 mm square, corner after corner.
  bool addLine() {
    static const double dx[] = {0.02, 0.02, 0.0, 0.0}, dy[] = {0.0, 0.02, 0.02, 0.0};
    PathPoint p;
    p.id = ++lines_;
    p.type = CARTESIAN;
    p.pose = corner_;
    p.pose[0] += dx[lines_ % 4];
    p.pose[1] += dy[lines_ % 4];
    return robot_->tpAddPathPoint(p, path_, move_) == 0;
  }

  // Pops at 1 kHz; each pop's latency [us]. For the slowest pop, `slowest` tells where its time
  // went: the thread's own CPU time in it [us], and the context switches during it, voluntary
  // (the thread blocked: on a lock, or in the kernel) and involuntary (it was preempted).
  struct Slowest {
    double wall_us = 0.0, cpu_us = 0.0;
    long blocked = 0, preempted = 0;
  };
  // Own CPU time by what the pop did.
  struct Kind {
    const char* name;
    double cpu_max_us = 0.0;
    long slow = 0;
  };
  std::vector<Kind> kinds{{"slide"}, {"staged"}, {"start"}, {"finish"}, {"sample"}};
  Kind& kindOf(unsigned work) {
    using P = zemo::planning::Planner;
    if (work & P::kPopSlide) return kinds[work & P::kPopStaged ? 1 : 0];
    if (work & (P::kPopStart | P::kPopBlendStart | P::kPopBuild)) return kinds[2];
    if (work & P::kPopFinish) return kinds[3];
    return kinds[4];
  }
  std::vector<double> pops(int count, const std::function<void()>& top_up,
                           Slowest* slowest = nullptr) {
    std::vector<double> us;
    us.reserve(count);
    TrajectoryPoint point;
    Clock::time_point next = Clock::now();
    for (int k = 0; k < count; ++k) {
      next += std::chrono::microseconds(1000);
      std::this_thread::sleep_until(next);
      rusage r0, r1;
      timespec c0, c1;
      getrusage(RUSAGE_THREAD, &r0);
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
      const Clock::time_point t0 = Clock::now();
      robot_->tpPopTrajectoryPoint(kCycle, point);
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
      getrusage(RUSAGE_THREAD, &r1);
      const double cpu_us = 1e6 * (c1.tv_sec - c0.tv_sec) + 1e-3 * (c1.tv_nsec - c0.tv_nsec);
      const unsigned work = library().lastPopWork();
      Kind& kind = kindOf(work);
      kind.cpu_max_us = std::max(kind.cpu_max_us, cpu_us);
      if (cpu_us > kSlowCpu) ++kind.slow;
      if (cpu_us > kSlowCpu && std::getenv("ZEMO_BENCH_TRACE"))
        std::fprintf(stderr,
                     "slow pop %d: work %#x, %.1f us cpu (%.1f us in the kernel), %.1f us wall, "
                     "minor faults %ld, blocked %ld, preempted %ld\n",
                     k, work, cpu_us, usBetween(r0.ru_stime, r1.ru_stime), us.back(),
                     r1.ru_minflt - r0.ru_minflt, r1.ru_nvcsw - r0.ru_nvcsw,
                     r1.ru_nivcsw - r0.ru_nivcsw);
      if (slowest && us.back() > slowest->wall_us) {
        slowest->wall_us = us.back();
        slowest->cpu_us = cpu_us;
        slowest->blocked = r1.ru_nvcsw - r0.ru_nvcsw;
        slowest->preempted = r1.ru_nivcsw - r0.ru_nivcsw;
      }
      if (top_up) top_up();
    }
    return us;
  }

 private:
  ZEMOIntfacePtr robot_;
  bool ok_ = false;
  RLPose corner_{};
  MoveProperty move_;
  PathProperty path_;
  int lines_ = 0;
};

void report(benchmark::State& state, Run& run, std::vector<double> us, double hold_us,
            const Run::Slowest& slowest, const MachineTime& t0) {
  // The machine over the case: the share of its CPU time that was busy (any process) and the time
  // the hypervisor stole from its CPUs [ms]. A busy or robbed machine delays pops that neither the
  // library nor the other thread made wait (ZEMO_BENCH_TRACE=1 lists them).
  const MachineTime t1 = machineTime();
  const double total = static_cast<double>(std::max(1L, t1.total - t0.total));
  state.counters["machine_busy"] = 1.0 - static_cast<double>(t1.idle - t0.idle) / total;
  state.counters["steal_ms"] =
      1000.0 * static_cast<double>(t1.steal - t0.steal) / static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const Run::Kind& k : run.kinds) {
    state.counters[std::string("cpu_") + k.name + "_us"] = k.cpu_max_us;
    state.counters[std::string("slow_") + k.name] = static_cast<double>(k.slow);
  }
  state.counters["max_cpu_us"] = slowest.cpu_us;
  state.counters["max_blocked"] = static_cast<double>(slowest.blocked);
  state.counters["max_preempted"] = static_cast<double>(slowest.preempted);
  std::sort(us.begin(), us.end());
  auto at = [&](double q) {
    return us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))];
  };
  state.counters["p50_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["p99.9_us"] = at(0.999);
  state.counters["max_us"] = us.back();
  state.counters["hold_max_us"] = hold_us;
  state.counters["hold_max_cpu_us"] = 1e6 * run.library().longestExecHoldCpu();
  state.counters["hold_max_line"] = run.library().longestExecHoldLine();
  state.counters["rt_priority"] = run.realtime ? 1.0 : 0.0;
}

// The pop thread tops the queue up itself (outside the timing).
void BM_PopAlone(benchmark::State& state) {
  Run run;
  if (!run.ok()) {
    state.SkipWithError("the arm could not be set up");
    return;
  }
  std::vector<double> us;
  Run::Slowest slowest;
  run.realtime = realtimePriority(true);
  const MachineTime t0 = machineTime();
  for (auto _ : state) {
    us = run.pops(
        popsPerCase(),
        [&] {
          if (run.robot().tpGetPlannerDepth(ExecutionQueue) < kQueued) run.addLine();
        },
        &slowest);
  }
  realtimePriority(false);
  report(state, run, us, 1e6 * run.longestHold(), slowest, t0);
}
BENCHMARK(BM_PopAlone)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A second thread changes the speed ratio every 20 ms, previews the queue every 100 ms and tops
// the queue up; the pop thread only pops.
void BM_PopUnderPlanning(benchmark::State& state) {
  Run run;
  if (!run.ok()) {
    state.SkipWithError("the arm could not be set up");
    return;
  }
  std::vector<double> us;
  Run::Slowest slowest;
  long ratio_calls = 0;
  run.realtime = realtimePriority(true);
  const MachineTime t0 = machineTime();
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::thread panel([&] {
      realtimePriority(false);  // a thread inherits its creator's priority
      for (int k = 0; !done; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        run.robot().tpSetVelAccRatio(k % 2 ? 1.0 : 0.6, k % 2 ? 1.0 : 0.6, 0);
        ++ratio_calls;
        if (k % 5 == 0) {
          std::vector<PathPoint> preview;
          run.robot().tpGetPathPointAtGivenTime(0.01, 100, preview);
        }
        while (run.robot().tpGetPlannerDepth(ExecutionQueue) < kQueued && run.addLine()) {
        }
      }
    });
    us = run.pops(popsPerCase(), nullptr, &slowest);
    done = true;
    panel.join();
  }
  realtimePriority(false);
  report(state, run, us, 1e6 * run.longestHold(), slowest, t0);
  state.counters["ratio_calls"] = static_cast<double>(ratio_calls);
}
BENCHMARK(BM_PopUnderPlanning)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
