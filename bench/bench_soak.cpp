// Soak run: one library instance driven the way a 1 kHz controller drives it, as fast as it
// runs, for a simulated time given as the benchmark's argument in seconds (3600 = one hour, 3.6
// million cycles). Randomized use (fixed seed): joint, line and arc moves with and without
// blends, speed moves, stops and pauses, ratio and limit changes, tracking streams and targets,
// model reloads, and bad calls mixed in. Every cycle pops one point and feeds it to the robot
// state.
//
// Judged: every point finite and inside the joint range, every joint within the model's speed
// limit, both as reported and as the step from the previous point shows (1 % allowed: a
// Cartesian move caps the joint speeds at samples along its path), every bad call refused, every
// pop a success. The first failure, the fastest reported joint and the largest step are printed
// with the request they followed. Reported: resident size after the first simulated minute, at
// the middle and at the end; the mean pop cost over the first, middle and last simulated minute
// and the largest single pop (wall clock: on a shared machine it includes preemption).
// Not part of CI. Run in Release:
//   bench_soak --benchmark_filter=BM_Soak/3600/   (an hour; BM_Soak/60/ for one minute)
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "robot_library_interface.h"

namespace {

using namespace ZEMO::interface;
using Clock = std::chrono::steady_clock;

constexpr double kCycle = 0.001;  // [s]
constexpr int kCyclesPerMinute = 60000;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Tally {
  long cycles = 0;
  long bad_points = 0;    // non-finite or outside the joint range
  long jumps = 0;         // a position step longer than the speed limit allows in a cycle
  long over_speed = 0;    // joint speed above its limit by more than 1 %
  long failed_pops = 0;   // a pop that is neither a point nor the empty queue
  long bad_accepted = 0;  // a bad call that was not refused
  long bad_calls = 0;
  long declined = 0;  // a well-meant request the planner refused (unreachable arc, ...)
  long requests = 0;
  long reloads = 0;
  double max_speed_ratio = 0.0;   // largest reported joint speed over its limit
  double max_step_ratio = 0.0;    // largest joint step per cycle over what the limit allows
  std::string first_failure;      // what the first failing point followed
  std::string worst_step;         // what the largest position step over the limit followed
  std::string worst;              // what the fastest joint over its limit followed
  std::vector<double> minute_ns;  // mean pop cost per simulated minute
  double max_pop_ns = 0.0;
  double rss_start = 0.0, rss_middle = 0.0, rss_end = 0.0;
};

class Controller {
 public:
  explicit Controller(unsigned seed) : rng_(seed) { reload(); }

  // One cycle: maybe a new request, then one point popped, checked and fed to the state.
  void cycle(Tally& t, double& pop_ns) {
    if (--idle_ <= 0) request(t);
    if (stream_left_ > 0) feedStream(t);
    TrajectoryPoint p;
    const auto start = Clock::now();
    const int ret = robot_->tpPopTrajectoryPoint(kCycle, p);
    pop_ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    if (ret != E_PLN_OK && ret != E_PLN_EXEC_EMPTY) ++t.failed_pops;
    empty_ = ret == E_PLN_EXEC_EMPTY;
    bool bad = false;
    for (int j = 0; j < 6; ++j) {
      const double q = p.point.joint[j], qd = p.qd[j];
      if (!std::isfinite(q) || !std::isfinite(qd) || !std::isfinite(p.qdd[j]) ||
          q < lower_[j] - 1e-9 || q > upper_[j] + 1e-9)
        bad = true;
      // The speed the positions show (a reload starts the arm anew) and the speed reported.
      const double step = fresh_ ? 0.0 : std::abs(q - last_[j]) / kCycle;
      if (step / vmax_[j] > 1.01) {
        ++t.jumps;
        note(t, "joint " + std::to_string(j + 1) + " stepped " + std::to_string(q - last_[j]) +
                    " rad");
      }
      if (step / vmax_[j] > t.max_step_ratio) {
        t.max_step_ratio = step / vmax_[j];
        if (t.max_step_ratio > 1.01)
          t.worst_step =
              context(t, "joint " + std::to_string(j + 1) + " stepped " +
                             std::to_string(q - last_[j]) + " rad, pop " + std::to_string(ret));
      }
      const double ratio = std::abs(qd) / vmax_[j];
      if (ratio > t.max_speed_ratio) {
        t.max_speed_ratio = ratio;
        if (ratio > 1.01)
          t.worst =
              context(t, "joint " + std::to_string(j + 1) + " at " + std::to_string(qd) + " rad/s");
      }
      if (ratio > 1.01) {
        ++t.over_speed;
        note(t, "joint " + std::to_string(j + 1) + " at " + std::to_string(qd) + " rad/s");
      }
    }
    if (bad) {
      ++t.bad_points;
      note(t, "a point outside the range or not finite");
    }
    if (ret != E_PLN_OK && ret != E_PLN_EXEC_EMPTY) note(t, "pop " + std::to_string(ret));
    last_ = p.point.joint;
    fresh_ = false;
    robot_->rsUpdateJointPVA(p.point.joint, p.qd, p.qdd, false);
  }

 private:
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  void reload() {
    robot_ = CreateZEMOIntfacePtr();
    robot_->rlSetLogHandler([](const int&, const char*, const int&, const std::string&) {});
    robot_->rlInitialRobot("vire_r5", ZEMO_DESCRIPTION_DIR);
    robot_->tpSetCycleTime(kCycle);
    robot_->mdlGetJointPositionRange(upper_, lower_);
    vmax_ = robot_->mdlGetJointMaximumVelocity();
    last_ = {};
    fresh_ = true;
    stream_left_ = 0;
    targeting_ = resume_ = false;
  }

  // A joint target well inside the range, at most `reach` rad from where the arm stands.
  RLJntArray jointTarget(double reach) {
    RLJntArray q;
    for (int j = 0; j < 6; ++j) {
      const double lo = 0.8 * lower_[j], hi = 0.8 * upper_[j];
      q[j] = std::clamp(last_[j] + uniform(-reach, reach), std::max(lo, -2.5), std::min(hi, 2.5));
    }
    return q;
  }

  PathPoint jointPoint(double reach) {
    PathPoint p;
    p.id = ++id_;
    p.type = JOINT;
    p.joint = jointTarget(reach);
    return p;
  }

  PathPoint toolPoint(double reach) {
    PathPoint p = jointPoint(reach);
    RLPose pose;
    robot_->kdCalForwardPosition(p.joint, false, true, pose);
    p.type = CARTESIAN;
    p.pose = pose;
    return p;
  }

  void counted(Tally& t, const char* what, int ret) {
    last_request_ = what;
    if (empty_) last_queued_ = what;
    ++t.requests;
    if (ret < 0) ++t.declined;
  }

  std::string context(const Tally& t, const std::string& what) const {
    return "cycle " + std::to_string(t.cycles) + ": " + what + ", " +
           std::to_string(t.cycles - last_request_cycle_) + " cycles after " + last_request_ +
           " (" + last_queued_ + " queued last)";
  }

  void note(Tally& t, const std::string& what) {
    if (t.first_failure.empty()) t.first_failure = context(t, what);
  }

  void request(Tally& t) {
    idle_ = 50 + pick(400);
    last_request_cycle_ = t.cycles;
    if (!empty_ && pick(3) != 0) {
      // Something while the arm moves: a ratio or limit change, a stop, a pause, a new target
      // for a tracked one, a bad call.
      switch (pick(6)) {
        case 0:
          counted(t, "tpSetVelAccRatio",
                  robot_->tpSetVelAccRatio(uniform(0.2, 1.0), uniform(0.2, 1.0), 0));
          return;
        case 1: {
          RLJntArray v, a;
          for (int j = 0; j < 6; ++j) {
            v[j] = vmax_[j] * uniform(0.3, 1.0);
            a[j] = 4.0 * v[j];
          }
          counted(t, "tpSetVelAccLimits",
                  robot_->tpSetVelAccLimits(v, a, {1.0, 2.0}, {4.0, 8.0}, 0));
          return;
        }
        case 2:
          counted(t, "stop", robot_->tpStopMove(pick(2) ? STOP : EMERGENCY, 0.0, 0));
          return;
        case 3:
          counted(t, "pause", robot_->tpStopMove(PAUSE, 0.0, 0));
          resume_ = true;
          return;
        case 4:
          if (targeting_) {
            counted(t, "tpTrackTargetPoint",
                    robot_->tpTrackTargetPoint(jointPoint(0.5), MoveProperty{}, 0));
            return;
          }
          [[fallthrough]];
        default:
          badCall(t);
          return;
      }
    }
    if (resume_) {
      counted(t, "resume", robot_->tpStopMove(PAUSE, 0.0, 1));
      resume_ = false;
      return;
    }
    if (!empty_) return;
    // The arm is at rest: a new motion.
    targeting_ = false;
    switch (pick(9)) {
      case 0:
      case 1: {  // joint moves, two blended
        PathProperty path;
        path.describe_space = JOINT;
        path.blend_radius = {0.02, 0.02};
        for (int k = 0; k < 1 + pick(2); ++k)
          counted(t, "joint moves", robot_->tpAddPathPoint(jointPoint(0.6), path, MoveProperty{}));
        break;
      }
      case 2:
      case 3: {  // tool lines, blended
        PathProperty path;
        path.describe_space = CARTESIAN;
        path.blend_radius = {0.01, 0.01};
        for (int k = 0; k < 1 + pick(3); ++k)
          counted(t, "tool lines", robot_->tpAddPathPoint(toolPoint(0.25), path, MoveProperty{}));
        break;
      }
      case 4: {  // an arc through a via point
        PathProperty path;
        path.describe_space = CARTESIAN;
        path.curProp.type = ARC;
        counted(t, "tpAddPathPoints",
                robot_->tpAddPathPoints({toolPoint(0.2), toolPoint(0.3)}, path, {}));
        break;
      }
      case 5: {  // a joint speed move, ended by its duration or the range
        MoveProperty move;
        move.move_duration = uniform(0.2, 1.0);
        for (int j = 0; j < 6; ++j) move.tarV.push_back(uniform(-0.3, 0.3));
        counted(t, "tpAddSpeedMove", robot_->tpAddSpeedMove(0, 0, move));
        break;
      }
      case 6: {  // a target, which later requests may move while the arm is on its way
        const int ret = robot_->tpTrackTargetPoint(jointPoint(0.5), MoveProperty{}, 0);
        counted(t, "tpTrackTargetPoint", ret);
        targeting_ = ret >= 0;
        break;
      }
      case 7:  // a streamed sine about where the arm stands
        stream_from_ = last_;
        stream_left_ = 300 + pick(700);
        stream_k_ = 0;
        break;
      default:
        if (pick(20) == 0) {
          reload();
          ++t.reloads;
        } else {
          badCall(t);
        }
    }
  }

  void feedStream(Tally& t) {
    PathPoint p;
    p.id = ++id_;
    p.type = JOINT;
    const double s = std::sin(2.0 * M_PI * 0.5 * (++stream_k_) * kCycle);
    for (int j = 0; j < 6; ++j) p.joint[j] = stream_from_[j] + 0.05 * s;
    const bool end = --stream_left_ == 0;
    const int ret = robot_->tpAddTrackingPoint(p, MoveProperty{}, 0.5, 0.5, end ? END : TRACK);
    if (stream_k_ == 1 || end) counted(t, "stream", ret);
    if (ret < 0) stream_left_ = 0;
  }

  // One of the refusals the library must keep making, whatever state it is in.
  void badCall(Tally& t) {
    PathPoint beyond = jointPoint(0.1);
    beyond.joint[2] = 5.0;
    PathProperty joint_path;
    joint_path.describe_space = JOINT;
    int ret = 0;
    switch (pick(6)) {
      case 0:
        ret = robot_->tpAddPathPoint(beyond, joint_path, MoveProperty{});
        break;
      case 1:
        ret = robot_->tpSetCycleTime(1e-12);
        break;
      case 2: {
        PathProperty path = joint_path;
        path.bow_high_err = kNaN;
        ret = robot_->tpAddPathPoint(jointPoint(0.1), path, MoveProperty{});
        break;
      }
      case 3:
        ret = robot_->tpStopMove(STOP, -1.0, 0);
        break;
      case 4:
        ret = robot_->tpTrackTargetPoint(beyond, MoveProperty{}, 0);
        break;
      default:
        ret = robot_->tpSetVelAccRatio(kNaN, 0.5, 0);
        break;
    }
    ++t.bad_calls;
    if (ret >= 0) ++t.bad_accepted;
  }

  std::mt19937 rng_;
  ZEMOIntfacePtr robot_;
  RLJntArray upper_{}, lower_{}, vmax_{}, last_{};
  int idle_ = 0;
  bool empty_ = true;
  bool resume_ = false;
  bool targeting_ = false;
  bool fresh_ = true;  // no point popped since the model was loaded
  std::string last_request_ = "none";
  std::string last_queued_ = "none";
  long last_request_cycle_ = 0;
  double id_ = 0.0;
  RLJntArray stream_from_{};
  int stream_left_ = 0;
  int stream_k_ = 0;
};

void BM_Soak(benchmark::State& state) {
  const long cycles = state.range(0) * 1000L;
  Tally t;
  for (auto _ : state) {
    Controller controller(20261214u);
    const std::size_t middle_minute = std::max(1L, cycles / kCyclesPerMinute / 2);
    double minute_sum = 0.0;
    for (long c = 0; c < cycles; ++c) {
      double ns = 0.0;
      controller.cycle(t, ns);
      ++t.cycles;
      minute_sum += ns;
      t.max_pop_ns = std::max(t.max_pop_ns, ns);
      if ((c + 1) % kCyclesPerMinute == 0) {
        t.minute_ns.push_back(minute_sum / kCyclesPerMinute);
        minute_sum = 0.0;
        if (t.minute_ns.size() == 1) t.rss_start = residentMiB();
        if (t.minute_ns.size() == middle_minute) t.rss_middle = residentMiB();
      }
    }
    t.rss_end = residentMiB();
  }
  const auto minute = [&t](std::size_t i) {
    return t.minute_ns.empty() ? 0.0 : t.minute_ns[std::min(i, t.minute_ns.size() - 1)];
  };
  const std::size_t minutes = t.minute_ns.size();
  state.counters["cycles"] = static_cast<double>(t.cycles);
  state.counters["rss_start_MiB"] = t.rss_start;
  state.counters["rss_mid_MiB"] = t.rss_middle;
  state.counters["rss_end_MiB"] = t.rss_end;
  state.counters["pop_ns_first_min"] = minute(0);
  state.counters["pop_ns_mid_min"] = minute(minutes / 2);
  state.counters["pop_ns_last_min"] = minute(minutes - 1);
  state.counters["pop_ns_max"] = t.max_pop_ns;
  state.counters["max_speed_ratio"] = t.max_speed_ratio;
  state.counters["max_step_ratio"] = t.max_step_ratio;
  std::printf(
      "soak: %ld cycles (%zu simulated minutes); %ld requests (%ld declined), %ld reloads, %ld bad "
      "calls (%ld accepted); %ld failed pops, %ld bad points, %ld jumps, %ld over speed (largest "
      "ratio "
      "%.4f, of the position steps %.4f); resident %.1f / %.1f / %.1f MiB; pop %.0f / %.0f / %.0f "
      "ns per cycle (first, middle, "
      "last minute), largest %.0f ns\n",
      t.cycles, minutes, t.requests, t.declined, t.reloads, t.bad_calls, t.bad_accepted,
      t.failed_pops, t.bad_points, t.jumps, t.over_speed, t.max_speed_ratio, t.max_step_ratio,
      t.rss_start, t.rss_middle, t.rss_end, minute(0), minute(minutes / 2), minute(minutes - 1),
      t.max_pop_ns);
  if (!t.first_failure.empty()) std::printf("soak: first failure at %s\n", t.first_failure.c_str());
  if (!t.worst.empty()) std::printf("soak: fastest joint over its limit at %s\n", t.worst.c_str());
  if (!t.worst_step.empty())
    std::printf("soak: largest step over the limit at %s\n", t.worst_step.c_str());
  if (t.failed_pops || t.bad_points || t.jumps || t.over_speed || t.bad_accepted)
    state.SkipWithError("the soak run saw a failure (see the line above)");
}
BENCHMARK(BM_Soak)->Arg(60)->Arg(600)->Arg(3600)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
