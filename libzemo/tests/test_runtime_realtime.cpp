// The per-cycle pop as a controller uses it: it never touches the heap, over a long randomized
// run of every move kind (joint moves, blended lines, arcs, splines, spirals, weaves, speed moves),
// stops and resumes, ratio, limit and capacity changes, tracking streams and tracking targets.
// Every allocation and release of the test's thread is counted while a pop runs (the C
// allocator itself is replaced, so operator new, Eigen and the standard containers all count).
// And the pop next to planning: while a second thread queues moves, changes the ratio and the
// limits and previews, the set-points a controller takes stay continuous and the queue runs to
// its last target.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "robot_library_interface.h"
#include "utility/pi_mutex.h"

// A sanitizer brings its own allocator: the heap is counted only without one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEMO_COUNT_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define ZEMO_COUNT_HEAP 0
#endif
#endif
#ifndef ZEMO_COUNT_HEAP
#define ZEMO_COUNT_HEAP 1
#endif

#if ZEMO_COUNT_HEAP
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

#endif

namespace {

thread_local bool t_counting = false;
std::atomic<long> g_heap_calls{0};

[[maybe_unused]] inline void note() {
  if (t_counting) g_heap_calls.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#if ZEMO_COUNT_HEAP

extern "C" {
void* malloc(std::size_t n) {
  note();
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
  note();
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
  note();
  return __libc_realloc(p, n);
}
void free(void* p) {
  if (p) note();
  __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t n) {
  note();
  return __libc_memalign(alignment, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
  note();
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
  note();
  *out = __libc_memalign(alignment, n);
  return *out ? 0 : 12;  // ENOMEM
}
}
#endif

namespace {

using namespace ZEMO::interface;

constexpr double kCycle = 0.005;
const RLJntArray kStart{0.2, -0.3, 1.5, 0.1, 1.0, 0.3};

enum Kind { kJointMove, kLine, kArc, kSpline, kSpiral, kWeave, kSpeed, kStream, kTarget, kKinds };
const char* const kKindNames[] = {"joint move", "line",       "arc",    "spline", "spiral",
                                  "weave",      "speed move", "stream", "target"};

class RealTime : public ::testing::Test {
 protected:
  void SetUp() override {
    robot_ = CreateZEMOIntfacePtr();
    robot_->rlSetLogHandler([](const int&, const char*, const int&, const std::string&) {});
    ASSERT_GE(robot_->rlInitialRobot("vire_r5", ZEMO_DESCRIPTION_DIR), 0);
    ASSERT_EQ(robot_->tpSetInitialState(kStart, RLJntArray{}, RLJntArray{}, 0), 0);
    joints_.maxV.assign(6, 1.0);
    joints_.maxA.assign(6, 4.0);
    joints_.maxJ.assign(6, 32.0);
    tool_.maxV = {0.2, 1.0};
    tool_.maxA = {1.0, 4.0};
    tool_.maxJ = {8.0, 32.0};
  }

  // One pop, its heap calls counted; the kinds of the moves seen moving.
  int pop() {
    t_counting = true;
    const int ret = robot_->tpPopTrajectoryPoint(kCycle, point_);
    t_counting = false;
    ++pops_;
    if (ret == 0) {
      const int kind = point_.mode == VELOCITY ? kSpeed : static_cast<int>(point_.point.id) / 1000;
      seen_.insert(kind);
      if (last_kind_ == kSpeed && kind >= kSpline && kind <= kWeave) ++curves_after_speed_;
      last_kind_ = kind;
    }
    return ret;
  }
  void pops(int n) {
    for (int k = 0; k < n; ++k) pop();
  }
  // Until the queue (or the session) is empty; the arm then stands at rest at point_.
  void drain() {
    for (int k = 0; k < 200000 && pop() == 0; ++k) {
    }
  }

  RLJntArray near(const RLJntArray& q, double spread) {
    RLJntArray out = q;
    for (int i = 0; i < 6; ++i) out[i] = kStart[i] + spread * (2.0 * unit_(rng_) - 1.0);
    return out;
  }
  PathPoint jointPoint(Kind kind, const RLJntArray& q) {
    PathPoint p;
    p.id = 1000 * kind + (++ids_ % 1000);
    p.type = JOINT;
    p.joint = q;
    return p;
  }
  PathPoint posePoint(Kind kind, double dx, double dy, double dz) {
    PathPoint p = jointPoint(kind, point_.point.joint);
    p.type = CARTESIAN;
    robot_->kdCalForwardPosition(point_.point.joint, true, true, p.pose);
    p.pose[0] += dx;
    p.pose[1] += dy;
    p.pose[2] += dz;
    return p;
  }
  PathProperty path(DescribeSpace space, CurveType type, double blend) {
    PathProperty pp;
    pp.describe_space = space;
    pp.curProp.type = type;
    pp.blend_radius = {blend, blend};
    return pp;
  }

  void queuePaths() {
    const double blend = unit_(rng_) < 0.7 ? 0.02 : -1.0;
    std::vector<PathPoint> points;
    switch (rng_() % 3) {
      case 0:
        for (int k = 0; k < 4; ++k) points.push_back(jointPoint(kJointMove, near(kStart, 0.3)));
        robot_->tpAddPathPoints(points, path(JOINT, LINE, blend), joints_);
        return;
      case 1:
        // Tool lines to the poses of nearby joints (JOINT points in a tool path).
        for (int k = 0; k < 6; ++k) points.push_back(jointPoint(kLine, near(kStart, 0.15)));
        robot_->tpAddPathPoints(points, path(CARTESIAN, LINE, blend), tool_);
        return;
      default:
        for (int k = 0; k < 2; ++k) points.push_back(jointPoint(kArc, near(kStart, 0.15)));
        robot_->tpAddPathPoints(points, path(CARTESIAN, ARC, blend), tool_);
        return;
    }
  }

  // Curves start where the queue ends (behind a speed move: where that move stops).
  void queueCurve() {
    switch (rng_() % 3) {
      case 0: {
        std::vector<PathPoint> points{jointPoint(kSpline, point_.point.joint)};
        for (int k = 0; k < 3; ++k) points.push_back(jointPoint(kSpline, near(kStart, 0.2)));
        robot_->tpAddPathPoints(points, path(JOINT, BSPLINE, -1.0), joints_);
        return;
      }
      case 1: {
        PathProperty spiral = path(CARTESIAN, ARCHIMEDEAN_SPIRAL, -1.0);
        spiral.curProp.ap = {0.002, 2 * M_PI, 0.0};
        robot_->tpAddPathPoints(
            {posePoint(kSpiral, 0, 0.001, 0), posePoint(kSpiral, 0.02, 0.02, 0)}, spiral, tool_);
        return;
      }
      default: {
        PathProperty woven = path(CARTESIAN, LINE, -1.0);
        woven.curProp.sp.enable = true;
        woven.curProp.sp.step = 0.0025;
        woven.curProp.sp.amplitude = {0.002, 0.002};
        robot_->tpAddPathPoints({posePoint(kWeave, 0.03, 0.0, 0.01)}, woven, tool_);
        return;
      }
    }
  }

  void queueSpeedMove() {
    const bool tool = rng_() % 2;
    MoveProperty mp = tool ? tool_ : joints_;
    mp.tarV.assign(6, 0.0);
    for (int i = 0; i < (tool ? 3 : 6); ++i) mp.tarV[i] = 0.05 * (2.0 * unit_(rng_) - 1.0);
    mp.move_duration = 0.1 + 0.3 * unit_(rng_);
    robot_->tpAddSpeedMove(-1, tool ? 1 : 0, mp);
    // The move behind it is built where the speed move stops, during a pop.
    if (rng_() % 2) {
      queueCurve();
      return;
    }
    const PathPoint after = jointPoint(kJointMove, near(kStart, 0.2));
    robot_->tpAddPathPoint(after, path(JOINT, LINE, -1.0), joints_);
  }

  void stream() {
    drain();
    MoveProperty mp = joints_;
    mp.move_times = {0.01};
    RLJntArray q = point_.point.joint;
    const int n = 5 + rng_() % 20;
    for (int k = 1; k <= n; ++k) {
      q[0] += 0.002 * k;
      q[2] -= 0.001 * k;
      robot_->tpAddTrackingPoint(jointPoint(kStream, q), mp, 0.6, 1.0, TRACK);
      if (rng_() % 3 == 0) pops(1 + rng_() % 4);
    }
    robot_->tpAddTrackingPoint(jointPoint(kStream, q), mp, 0.6, 1.0, END);
  }

  void target() {
    drain();
    robot_->tpTrackTargetPoint(jointPoint(kTarget, near(kStart, 0.1)), joints_, 0);
    pops(1 + rng_() % 30);
    if (rng_() % 2) robot_->tpTrackTargetPoint(jointPoint(kTarget, near(kStart, 0.1)), joints_, 0);
  }

  ZEMOIntfacePtr robot_;
  MoveProperty joints_, tool_;
  TrajectoryPoint point_;
  std::mt19937 rng_{31};
  std::uniform_real_distribution<double> unit_{0.0, 1.0};
  long ids_ = 0, pops_ = 0;
  int last_kind_ = -1, curves_after_speed_ = 0;  // curves started where a speed move stopped
  std::set<int> seen_;
};

TEST_F(RealTime, PopNeverTouchesTheHeap) {
  if (!ZEMO_COUNT_HEAP) GTEST_SKIP() << "a sanitizer owns the allocator";
  drain();  // the first pop builds the instance's planner
  // The count sees what it should: an allocation and its release.
  g_heap_calls = 0;
  t_counting = true;
  void* (*volatile allocate)(std::size_t) = std::malloc;  // calls the optimizer cannot drop
  void (*volatile release)(void*) = std::free;
  release(allocate(64));
  t_counting = false;
  ASSERT_EQ(g_heap_calls.load(), 2);
  g_heap_calls = 0;
  pops_ = 0;
  for (int step = 0; step < 400; ++step) {
    const unsigned action = rng_() % 16;
    if (action < 5) {
      queuePaths();
    } else if (action == 5) {
      drain();
      queueCurve();
    } else if (action == 6) {
      queueSpeedMove();
    } else if (action == 7) {
      robot_->tpSetVelAccRatio(0.2 + 0.8 * unit_(rng_), 0.2 + 0.8 * unit_(rng_), 0);
    } else if (action == 8) {
      const double f = 0.5 + unit_(rng_);
      RLJntArray v, a;
      v.fill(2.0 * f);
      a.fill(8.0 * f);
      robot_->tpSetVelAccLimits(v, a, {1.0 * f, 3.0}, {4.0 * f, 12.0}, 0);
    } else if (action == 9) {
      robot_->tpSetPlannerCapacity(LookAhead, 1 + rng_() % 12);
    } else if (action == 10) {
      robot_->tpStopMove(PAUSE, 0.0, 0);
      pops(rng_() % 80);
      robot_->tpStopMove(PAUSE, 0.0, 1);
    } else if (action == 11) {
      robot_->tpStopMove(rng_() % 2 ? STOP : EMERGENCY, 0.0, 0);
    } else if (action == 12) {
      stream();
    } else if (action == 13) {
      target();
    } else {
      std::vector<PathPoint> preview;
      robot_->tpGetPathPointAtGivenTime(0.05, 20, preview);
    }
    pops(1 + rng_() % 120);
  }
  drain();
  EXPECT_EQ(g_heap_calls.load(), 0) << "heap calls in " << pops_ << " pops";
  // The run exercised what it claims to.
  EXPECT_GT(pops_, 20000);
  for (int kind = 0; kind < kKinds; ++kind)
    EXPECT_TRUE(seen_.count(kind)) << kKindNames[kind] << " never moved";
  EXPECT_GT(curves_after_speed_, 2);
}

// Consecutive set-points: each joint moves at most as far as its speeds at either end allow (a
// plan swapped in from a copy that pops made stale would jump back or ahead).
void expectContinuous(const std::vector<TrajectoryPoint>& run) {
  int jumps = 0;
  for (std::size_t k = 1; k < run.size(); ++k)
    for (int i = 0; i < 6; ++i) {
      const double step = std::abs(run[k].point.joint[i] - run[k - 1].point.joint[i]);
      const double speed = std::max(std::abs(run[k].qd[i]), std::abs(run[k - 1].qd[i]));
      if (step > 1.5 * speed * kCycle + 1e-6 && ++jumps <= 3)
        ADD_FAILURE() << "point " << k << " joint " << i << ": step " << step << " at speed "
                      << speed;
    }
  EXPECT_EQ(jumps, 0);
}

TEST_F(RealTime, PlanningFromASecondThreadKeepsTheMotionContinuous) {
  RLPose corner{};
  ASSERT_EQ(robot_->kdCalForwardPosition(kStart, true, true, corner), 0);
  PathProperty lines = path(CARTESIAN, LINE, 0.005);
  std::atomic<int> queued{0};
  // Round a 20 mm square, corner after corner.
  static const double dx[] = {0.02, 0.02, 0.0, 0.0}, dy[] = {0.0, 0.02, 0.02, 0.0};
  auto addLine = [&](int k) {
    PathPoint p;
    p.id = k;
    p.type = CARTESIAN;
    p.pose = corner;
    p.pose[0] += dx[k % 4];
    p.pose[1] += dy[k % 4];
    if (robot_->tpAddPathPoint(p, lines, tool_) == 0) ++queued;
  };
  for (int k = 1; k <= 8; ++k) addLine(k);
  ASSERT_EQ(queued, 8);
  constexpr int kLines = 40;
  std::atomic<bool> done{false};
  std::thread panel([&] {
    for (int k = 0; !done; ++k) {
      robot_->tpSetVelAccRatio(k % 2 ? 1.0 : 0.5, k % 2 ? 1.0 : 0.5, 0);
      if (k % 3 == 0) {
        std::vector<PathPoint> preview;
        robot_->tpGetPathPointAtGivenTime(0.01, 50, preview);
      }
      if (k % 4 == 0 && queued < kLines) addLine(queued + 1);
      if (k % 7 == 0) {
        RLJntArray v, a;
        v.fill(k % 2 ? 2.0 : 3.0);
        a.fill(k % 2 ? 8.0 : 12.0);
        robot_->tpSetVelAccLimits(v, a, {1.0, 3.0}, {4.0, 12.0}, 0);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  // A controller's loop, a little faster than real time; the queue may run dry meanwhile.
  std::vector<TrajectoryPoint> run;
  TrajectoryPoint p;
  for (int k = 0; k < 100000; ++k) {
    std::this_thread::sleep_for(std::chrono::microseconds(1000));
    if (robot_->tpPopTrajectoryPoint(kCycle, p) == 0)
      run.push_back(p);
    else if (queued == kLines)
      break;
  }
  done = true;
  panel.join();
  ASSERT_EQ(queued, kLines);
  ASSERT_GT(run.size(), 100u);
  expectContinuous(run);
  EXPECT_EQ(run.back().point.id, kLines);
  RLPose last{};
  robot_->kdCalForwardPosition(run.back().point.joint, true, true, last);
  EXPECT_NEAR(last[0], corner[0] + dx[kLines % 4], 1e-6);
  EXPECT_NEAR(last[1], corner[1] + dy[kLines % 4], 1e-6);
}

// A speed move's obstacle check runs in the pops, on scratch of its own, while a second thread
// changes the ratio and previews: each change is planned on a copy of the queue that shares the
// move's check with the running one, and published while the move runs (TSan sees any overlap).
TEST_F(RealTime, SpeedMoveGuardedByObstaclesRunsBesidePlanning) {
  namespace shapes = ZEMO::geometric_shapes;
  ASSERT_EQ(robot_->mdlSetLinkGeometryModel("world", {std::make_shared<shapes::Box>(0.1, 0.1, 0.1)},
                                            {RLPose{3.0, 0, 0, 0, 0, 0}}),
            0);
  MoveProperty mp = joints_;
  mp.tarV = {0.1, 0.0, 0.0, 0.0, 0.0, 0.0};
  mp.move_duration = 0.5;
  ASSERT_EQ(robot_->tpAddSpeedMove(-1, 0, mp), 0);
  std::atomic<bool> done{false};
  std::thread panel([&] {
    for (int k = 0; !done; ++k) {
      robot_->tpSetVelAccRatio(k % 2 ? 1.0 : 0.5, k % 2 ? 1.0 : 0.5, 0);
      std::vector<PathPoint> preview;
      robot_->tpGetPathPointAtGivenTime(0.01, 10, preview);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  std::vector<TrajectoryPoint> run;
  TrajectoryPoint p;
  for (int k = 0; k < 2000 && robot_->tpPopTrajectoryPoint(kCycle, p) == 0; ++k) {
    run.push_back(p);
    std::this_thread::sleep_for(std::chrono::microseconds(1000));
  }
  done = true;
  panel.join();
  ASSERT_GT(run.size(), 10u);
  expectContinuous(run);
  // Far from the box: the move ran its time, at half the speed at least.
  EXPECT_GT(run.back().point.joint[0] - kStart[0], 0.5 * 0.1 * 0.5 * 0.5);
}

}  // namespace

namespace {

int ownPolicy(int& priority) {
  int policy = -1;
  sched_param p{};
  pthread_getschedparam(pthread_self(), &policy, &p);
  priority = p.sched_priority;
  return policy;
}

}  // namespace

// The boost of the short holds: the thread that takes it runs at the real-time priority of the
// thread it names while it lives, and at its own again after; a thread of normal priority, or
// none, lifts nothing.
TEST(PriorityBoost, HoldsTheNamedThreadsPriorityForItsLifetime) {
  std::atomic<pid_t> realtime{0};
  std::atomic<bool> done{false};
  std::thread controller([&] {
    sched_param p{};
    p.sched_priority = 10;
    realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0 ? gettid() : -1;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (realtime == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (realtime < 0) {
    done = true;
    controller.join();
    GTEST_SKIP() << "the system grants no real-time priority here";
  }
  int priority = 0;
  ASSERT_EQ(ownPolicy(priority), SCHED_OTHER);
  {
    const zemo::utility::PriorityBoost boost(realtime);
    EXPECT_TRUE(boost.raised());
    EXPECT_EQ(ownPolicy(priority), SCHED_FIFO);
    EXPECT_EQ(priority, 10);
  }
  EXPECT_EQ(ownPolicy(priority), SCHED_OTHER);
  for (const pid_t normal : {pid_t{0}, gettid()}) {
    const zemo::utility::PriorityBoost none(normal);
    EXPECT_FALSE(none.raised()) << normal;
    EXPECT_EQ(ownPolicy(priority), SCHED_OTHER) << normal;
  }
  done = true;
  controller.join();
}
