// Tracking through the library boundary, also from two threads at once: a feeder streaming
// samples while a consumer takes points and drives the robot state never corrupts the stream
// (every point finite, within the limits, in time order and continuous; every END ends its
// stream), targets replaced from another thread keep the motion continuous, an underrun reports
// E_PLN_EXEC_EMPTY with a hold point and resumes, and bad input is refused without effect.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "robot_library_interface.h"

namespace {

using namespace ZEMO::interface;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kCycle = 0.005;
constexpr double kV = 2.0, kA = 3.0, kJ = 60.0;  // limits of the streams

const RLJntArray kStart{0.2, -0.3, 1.5, 0.1, 1.0, 0.3};

ZEMOIntfacePtr arm() {
  ZEMOIntfacePtr robot = CreateZEMOIntfacePtr();
  robot->rlSetLogHandler([](const int&, const char*, const int&, const std::string&) {});
  if (robot->rlInitialRobot("vire_r5", ZEMO_DESCRIPTION_DIR) < 0) return nullptr;
  robot->tpSetInitialState(kStart, RLJntArray{}, RLJntArray{}, 0);
  robot->tpSetCycleTime(kCycle);
  robot->tpSetPlannerCapacity(ExecutionTrajectory, 10000);
  return robot;
}

MoveProperty streamMove(double interval) {
  MoveProperty mp;
  mp.maxV.assign(6, kV);
  mp.maxA.assign(6, kA);
  mp.maxJ.assign(6, kJ);
  mp.move_times = {interval};
  return mp;
}

PathPoint jointPoint(double id, const RLJntArray& q) {
  PathPoint p;
  p.id = id;
  p.type = JOINT;
  p.joint = q;
  return p;
}

double maxAbsDiff(const RLJntArray& a, const RLJntArray& b) {
  double m = 0.0;
  for (std::size_t i = 0; i < 6; ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

double maxAbs(const RLJntArray& a) {
  return maxAbsDiff(a, RLJntArray{});
}

// Consecutive points of one motion: finite, within v and a, velocity and acceleration changing
// by at most what a and j allow in a cycle, positions moving as the velocities say.
void expectContinuous(const std::vector<TrajectoryPoint>& run, double v, double a, double j,
                      const std::string& what) {
  const double tol = 1e-6;
  for (std::size_t k = 0; k < run.size(); ++k) {
    const TrajectoryPoint& s = run[k];
    for (std::size_t i = 0; i < 6; ++i)
      ASSERT_TRUE(std::isfinite(s.point.joint[i]) && std::isfinite(s.qd[i]) &&
                  std::isfinite(s.qdd[i]))
          << what << " point " << k;
    EXPECT_LE(maxAbs(s.qd), v * (1 + tol)) << what << " point " << k;
    EXPECT_LE(maxAbs(s.qdd), a * (1 + tol)) << what << " point " << k;
    if (k == 0) continue;
    const TrajectoryPoint& p = run[k - 1];
    EXPECT_LE(maxAbsDiff(s.qd, p.qd), a * kCycle * (1 + tol) + 1e-12)
        << what << ": velocity jumps at point " << k;
    EXPECT_LE(maxAbsDiff(s.qdd, p.qdd), j * kCycle * (1 + tol) + 1e-12)
        << what << ": acceleration jumps at point " << k;
    for (std::size_t i = 0; i < 6; ++i)
      EXPECT_LE(std::fabs(s.point.joint[i] - p.point.joint[i] - 0.5 * kCycle * (s.qd[i] + p.qd[i])),
                a * kCycle * kCycle)
          << what << ": positions and velocities disagree at point " << k;
  }
}

TEST(TrackingOps, UnderrunReportsEmptyWithAHoldPointAndEndFinishesTheStream) {
  ZEMOIntfacePtr robot = arm();
  ASSERT_TRUE(robot);
  MoveProperty mp = streamMove(0.01);
  // Joint 1 smoothly from rest, with its velocities.
  RLJntArray q = kStart;
  auto sample = [&](int k) {
    const double t = 0.01 * k;
    q[0] = kStart[0] + 0.05 * (3 * t - std::sin(3 * t));
    mp.tarV.assign(6, 0.0);
    mp.tarV[0] = 0.15 * (1 - std::cos(3 * t));
    return jointPoint(k, q);
  };
  ASSERT_EQ(robot->tpAddTrackingPoint(sample(1), mp, 0.6, 1.0, TRACK), 0);
  ASSERT_EQ(robot->tpAddTrackingPoint(sample(2), mp, 0.6, 1.0, TRACK), 0);
  EXPECT_NEAR(robot->tpGetRemainingDuration(), 0.02, 1e-9);
  std::vector<TrajectoryPoint> run;
  TrajectoryPoint p;
  while (robot->tpPopTrajectoryPoint(kCycle, p) == 0) run.push_back(p);
  ASSERT_EQ(run.size(), 4u);
  // The hold point: where the stream stands, at rest, a joint point the controller can take.
  EXPECT_EQ(p.point.type, JOINT);
  EXPECT_EQ(p.point.joint, run.back().point.joint);
  EXPECT_EQ(maxAbs(p.qd) + maxAbs(p.qdd), 0.0);
  EXPECT_EQ(robot->tpGetRemainingDuration(), 0.0);
  // The session waits for its next sample: no path meanwhile, and the stream resumes.
  PathProperty joint_path;
  joint_path.describe_space = JOINT;
  EXPECT_EQ(robot->tpAddPathPoint(jointPoint(9, kStart), joint_path, mp), E_PLN_INVALID_STATUS);
  ASSERT_EQ(robot->tpAddTrackingPoint(sample(3), mp, 0.6, 1.0, TRACK), 0);
  while (robot->tpPopTrajectoryPoint(kCycle, p) == 0) run.push_back(p);
  ASSERT_EQ(run.size(), 6u);
  EXPECT_NEAR(run[4].time, 5 * kCycle, 1e-12);
  const PathPoint last = sample(3);
  ASSERT_EQ(robot->tpAddTrackingPoint(last, mp, 1.0, 1.0, END), 0);
  EXPECT_EQ(robot->tpAddTrackingPoint(sample(4), mp, 0.6, 1.0, TRACK), E_PLN_INVALID_STATUS);
  while (robot->tpPopTrajectoryPoint(kCycle, p) == 0 && run.size() < 10000) run.push_back(p);
  expectContinuous(run, kV, kA, kJ, "stream");
  EXPECT_LT(maxAbsDiff(run.back().point.joint, last.joint), 1e-9);
  EXPECT_LT(maxAbs(run.back().qd), 1e-9);
  // Ended: the planner takes paths again, from where the stream came to rest.
  EXPECT_EQ(robot->tpGetRemainingDuration(), 0.0);
  ASSERT_EQ(robot->tpAddPathPoint(jointPoint(9, kStart), joint_path, mp), 0);
  ASSERT_EQ(robot->tpPopTrajectoryPoint(kCycle, p), 0);
  EXPECT_LT(maxAbsDiff(p.point.joint, last.joint), 1e-4);
}

TEST(TrackingOps, RefusesBadInputAndChangesNothing) {
  ZEMOIntfacePtr robot = arm();
  ASSERT_TRUE(robot);
  const MoveProperty ok = streamMove(0.01);
  const PathPoint good = jointPoint(1, kStart);
  auto with = [&](std::function<void(MoveProperty&)> change) {
    MoveProperty mp = ok;
    change(mp);
    return mp;
  };
  PathPoint nan_point = good;
  nan_point.joint[1] = kNaN;
  PathPoint far = good;
  far.joint[2] = 10.0;
  PathPoint tool = good;
  tool.type = CARTESIAN;
  PathPoint out_of_reach = tool;
  out_of_reach.pose = {5.0, 0.0, 0.5, 0.0, 0.0, 0.0};
  const struct {
    const char* what;
    std::function<int()> call;
    int code;
  } cases[] = {
      {"unknown status",
       [&] {
         return robot->tpAddTrackingPoint(good, ok, 0.6, 1.0,
                                          static_cast<TrajectoryTrackingStatus>(7));
       },
       E_PLN_INVALID_STATUS},
      {"non-finite a", [&] { return robot->tpAddTrackingPoint(good, ok, kNaN, 1.0, TRACK); },
       E_PLN_INVALID_PARAMETER_SET},
      {"non-finite joint",
       [&] { return robot->tpAddTrackingPoint(nan_point, ok, 0.6, 1.0, TRACK); },
       E_PLN_INVALID_POINT},
      {"tool pose out of reach",
       [&] { return robot->tpAddTrackingPoint(out_of_reach, ok, 0.6, 1.0, TRACK); },
       E_PLN_INVALID_ROADPOINT},
      {"negative interval",
       [&] {
         return robot->tpAddTrackingPoint(
             good, with([](MoveProperty& m) { m.move_times = {-0.01}; }), 0.6, 1.0, TRACK);
       },
       E_PLN_INVALID_DURATION},
      {"five maxV values",
       [&] {
         return robot->tpAddTrackingPoint(good, with([](MoveProperty& m) { m.maxV.resize(5); }),
                                          0.6, 1.0, TRACK);
       },
       E_PLN_INVALID_DIMENSION},
      {"negative maxA",
       [&] {
         return robot->tpAddTrackingPoint(good, with([](MoveProperty& m) { m.maxA[2] = -1; }), 0.6,
                                          1.0, TRACK);
       },
       E_PLN_INVALID_MAX_JOINT_ACC},
      {"three velocities",
       [&] {
         return robot->tpAddTrackingPoint(good, with([](MoveProperty& m) {
                                            m.tarV = {1, 2, 3};
                                          }),
                                          0.6, 1.0, TRACK);
       },
       E_PLN_INVALID_DIMENSION},
      {"sample outside the joint range",
       [&] { return robot->tpAddTrackingPoint(far, ok, 0.6, 1.0, TRACK); },
       E_PLN_INVALID_ROADPOINT},
      {"target of unknown type", [&] { return robot->tpTrackTargetPoint(good, ok, 1); },
       E_PLN_INVALID_PARAMETER_SET},
      {"tool target with two velocities",
       [&] {
         return robot->tpTrackTargetPoint(tool, with([](MoveProperty& m) {
                                            m.tarV = {0.1, 0};
                                          }),
                                          0);
       },
       E_PLN_INVALID_DIMENSION},
      {"joint target state beyond the velocity limit",
       [&] {
         return robot->tpTrackTargetPoint(good,
                                          with([](MoveProperty& m) { m.tarV.assign(6, 1e3); }), 0);
       },
       E_PLN_DOUBLE_S_NOT_FEASIBLE},
      {"non-finite jerk limit",
       [&] {
         return robot->tpTrackTargetPoint(good, with([](MoveProperty& m) { m.maxJ[0] = kNaN; }), 0);
       },
       E_PLN_INVALID_JERK_ACC_RATIO},
      {"target outside the joint range", [&] { return robot->tpTrackTargetPoint(far, ok, 0); },
       E_PLN_INVALID_ROADPOINT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(), c.code) << c.what;
    EXPECT_EQ(robot->tpGetRemainingDuration(), 0.0) << c.what;
    TrajectoryPoint p;
    EXPECT_EQ(robot->tpPopTrajectoryPoint(kCycle, p), E_PLN_EXEC_EMPTY) << c.what;
    EXPECT_EQ(p.point.joint, kStart) << c.what;
  }
  // Neither kind of session starts while a path runs.
  PathProperty joint_path;
  joint_path.describe_space = JOINT;
  RLJntArray q = kStart;
  q[0] += 0.3;
  ASSERT_EQ(robot->tpAddPathPoint(jointPoint(5, q), joint_path, ok), 0);
  EXPECT_EQ(robot->tpAddTrackingPoint(good, ok, 0.6, 1.0, TRACK), E_PLN_INVALID_STATUS);
  EXPECT_EQ(robot->tpTrackTargetPoint(good, ok, 0), E_PLN_INVALID_STATUS);
}

// A stream of tool poses: the tool runs once round a 3 cm circle at a fixed orientation, each
// pose turned into joints continued from the previous sample. With the tool's twist given the
// arm has it at every sample; without it the velocities are estimated. Either way every sample's
// pose is met, the joints never jump (the arm keeps its configuration), and END comes to rest on
// the last pose.
TEST(TrackingOps, ToolPoseStreamsMeetEveryPoseAndKeepTheConfiguration) {
  constexpr double kInterval = 0.01, kDuration = 4.0, kRadius = 0.03;
  constexpr int kSamples = static_cast<int>(kDuration / kInterval);
  for (const bool with_twist : {true, false}) {
    const std::string what = with_twist ? "poses and twists" : "poses only";
    ZEMOIntfacePtr robot = arm();
    ASSERT_TRUE(robot);
    RLPose start{};
    ASSERT_EQ(robot->kdCalForwardPosition(kStart, true, true, start), 0);
    // Once round, smoothly from rest to rest.
    auto angle = [&](double t, double& rate) {
      const double u = std::clamp(t / kDuration, 0.0, 1.0);
      rate = 2 * M_PI * 30 * u * u * (1 - u) * (1 - u) / kDuration;
      return 2 * M_PI * u * u * u * (10 - 15 * u + 6 * u * u);
    };
    std::vector<PathPoint> sent;
    MoveProperty mp = streamMove(kInterval);
    TrajectoryPoint p;
    std::vector<TrajectoryPoint> run;
    for (int k = 1; k <= kSamples; ++k) {
      double rate = 0.0;
      const double phi = angle(k * kInterval, rate);
      PathPoint point;
      point.id = k;
      point.type = CARTESIAN;
      point.pose = start;
      point.pose[0] += kRadius * (std::cos(phi) - 1);
      point.pose[1] += kRadius * std::sin(phi);
      if (with_twist)
        mp.tarV = {-kRadius * std::sin(phi) * rate, kRadius * std::cos(phi) * rate, 0, 0, 0, 0};
      ASSERT_EQ(robot->tpAddTrackingPoint(point, mp, 0.6, 1.0, k == kSamples ? END : TRACK), 0)
          << what << " sample " << k;
      sent.push_back(point);
      // The consumer keeps a few samples behind the feeder.
      while (robot->tpGetRemainingDuration() > 3 * kInterval &&
             robot->tpPopTrajectoryPoint(kCycle, p) == 0)
        run.push_back(p);
    }
    while (robot->tpPopTrajectoryPoint(kCycle, p) == 0 && run.size() < 10000) run.push_back(p);
    expectContinuous(run, kV, kA, kJ, what);
    // The samples' instants fall on the cycle; the last sample is the hold point at rest.
    ASSERT_EQ(run.size(), static_cast<std::size_t>(2 * kSamples - 1)) << what;
    run.push_back(p);
    double worst_pose = 0.0, worst_twist = 0.0;
    for (int k = 1; k <= kSamples; ++k) {
      const TrajectoryPoint& at = run[2 * k - 1];
      if (k < kSamples) {
        ASSERT_NEAR(at.time, k * kInterval, 1e-9) << what;
      }
      RLPose x{};
      ASSERT_EQ(robot->kdCalForwardPosition(at.point.joint, true, true, x), 0);
      worst_pose = std::max(worst_pose, maxAbsDiff(x, sent[k - 1].pose));
      if (with_twist && k < kSamples) {
        double rate = 0.0;
        const double phi = angle(k * kInterval, rate);
        worst_twist = std::max({worst_twist, std::fabs(at.xd[0] + kRadius * std::sin(phi) * rate),
                                std::fabs(at.xd[1] - kRadius * std::cos(phi) * rate)});
      }
    }
    EXPECT_LT(worst_pose, 1e-9) << what;
    if (with_twist) {
      EXPECT_LT(worst_twist, 1e-6) << what;
    }
    // The configuration of the start: a small circle moves no joint far.
    for (const TrajectoryPoint& q : run) EXPECT_LT(maxAbsDiff(q.point.joint, kStart), 0.2) << what;
    EXPECT_EQ(maxAbs(p.qd) + maxAbs(p.qdd), 0.0) << what;
  }
}

// While one thread is inside an entry point that holds the instance's lock (its refusal is being
// logged, and the log handler takes its time), every other planner and robot-state entry point
// called from a second thread waits until the first has left. The calls tested log nothing (the
// holder also holds the log's lock): each is accepted in the state the calls before it leave.
TEST(TrackingThreads, EveryEntryPointWaitsForTheInstanceLock) {
  ZEMOIntfacePtr robot = arm();
  ASSERT_TRUE(robot);
  std::atomic<bool> slow(false), inside(false), released(false);
  robot->rlSetLogHandler([&](const int&, const char*, const int&, const std::string&) {
    if (!slow) return;
    inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    released = true;
  });
  const MoveProperty mp = streamMove(0.01);
  const RLJntArray zeros{}, nan_q{kNaN, 0, 0, 0, 0, 0};
  // Refusals logged under the planner's and under the robot state's lock.
  const std::function<void()> planner_holder = [&] {
    robot->tpAddTrackingPoint(jointPoint(1, kStart), mp, kNaN, 1.0, TRACK);
  };
  const std::function<void()> state_holder = [&] {
    robot->rsUpdateJointPVA(nan_q, zeros, zeros, false);
  };
  const struct {
    const char* what;
    const std::function<void()>& holder;
    std::function<void()> call;
  } cases[] = {
      {"tpPopTrajectoryPoint", planner_holder,
       [&] {
         TrajectoryPoint p;
         robot->tpPopTrajectoryPoint(kCycle, p);
       }},
      {"tpGetRemainingDuration", planner_holder, [&] { robot->tpGetRemainingDuration(); }},
      {"tpGetPlannerDepth", planner_holder, [&] { robot->tpGetPlannerDepth(ExecutionQueue); }},
      {"tpTrackTargetPoint", planner_holder,
       [&] { robot->tpTrackTargetPoint(jointPoint(1, kStart), mp, 0); }},
      {"tpGetDuration", planner_holder, [&] { robot->tpGetDuration(-1.0); }},
      {"tpSetInitialState", planner_holder,
       [&] { robot->tpSetInitialState(kStart, zeros, zeros, 0); }},
      {"tpAddTrackingPoint", planner_holder,
       [&] { robot->tpAddTrackingPoint(jointPoint(1, kStart), mp, 0.6, 1.0, TRACK); }},
      {"tpStopMove", planner_holder, [&] { robot->tpStopMove(STOP, 0.0, 0); }},
      {"rsUpdateJointPVA", state_holder,
       [&] { robot->rsUpdateJointPVA(kStart, zeros, zeros, false); }},
      {"rsSetRefTraj", state_holder,
       [&] {
         CoordType space = CoordType::JOINT;
         robot->rsSetRefTraj(space, RLPose{}, kStart.data(), zeros.data(), zeros.data());
       }},
      {"rsCalJointCommand", state_holder,
       [&] {
         RLJntArray q, qd, qdd;
         robot->rsCalJointCommand(q, qd, qdd, {0.00002, 0.0001});
       }},
  };
  for (const auto& c : cases) {
    slow = true;
    inside = released = false;
    std::thread holder(c.holder);
    while (!inside) std::this_thread::yield();
    c.call();
    EXPECT_TRUE(released) << c.what << " ran while another entry point held the lock";
    holder.join();
    slow = false;
  }
}

// Smooth samples of one stream: from `from`, each joint follows A (w t - sin w t); positions
// and their exact velocities.
struct Stream {
  std::vector<RLJntArray> q, qd;
};
Stream streamSamples(std::mt19937& rng, const RLJntArray& from, double interval, int n) {
  std::uniform_real_distribution<double> amp(-0.15, 0.15), freq(1.0, 4.0);
  RLJntArray A, w;
  for (std::size_t i = 0; i < 6; ++i) A[i] = amp(rng), w[i] = freq(rng);
  Stream out;
  for (int k = 1; k <= n; ++k) {
    RLJntArray q, qd;
    for (std::size_t i = 0; i < 6; ++i) {
      const double x = w[i] * k * interval;
      q[i] = from[i] + A[i] * (x - std::sin(x));
      qd[i] = A[i] * w[i] * (1 - std::cos(x));
    }
    out.q.push_back(q);
    out.qd.push_back(qd);
  }
  return out;
}

TEST(TrackingThreads, FeederAndConsumerNeverCorruptTheStream) {
  ZEMOIntfacePtr robot = arm();
  ASSERT_TRUE(robot);
  std::mt19937 rng(20261213);
  // Sessions of samples at feed intervals that do and do not divide into cycles.
  struct Session {
    Stream samples;
    double interval;
    int kind;  // 1 positions, 2 and velocities
  };
  std::vector<Session> sessions;
  RLJntArray from = kStart;
  const double intervals[] = {0.01, 0.02, 0.0075};
  for (int s = 0; s < 6; ++s) {
    Session session;
    session.interval = intervals[s % 3];
    session.kind = 1 + s % 2;
    session.samples = streamSamples(rng, from, session.interval, 60 + 10 * (s % 4));
    from = session.samples.q.back();
    sessions.push_back(session);
  }

  std::atomic<bool> fed(false);
  std::atomic<int> refused(0);
  std::thread feeder([&] {
    std::mt19937 local(7);
    std::uniform_real_distribution<double> gate(0.005, 0.03);
    std::uniform_int_distribution<int> pause(0, 1500);
    for (std::size_t s = 0; s < sessions.size(); ++s) {
      const Session& session = sessions[s];
      MoveProperty mp = streamMove(session.interval);
      for (std::size_t k = 0; k < session.samples.q.size(); ++k) {
        while (robot->tpGetRemainingDuration() >= gate(local))
          std::this_thread::sleep_for(std::chrono::microseconds(pause(local)));
        if (session.kind == 2)
          mp.tarV.assign(session.samples.qd[k].begin(), session.samples.qd[k].end());
        const PathPoint p = jointPoint(1000.0 * s + k, session.samples.q[k]);
        if (robot->tpAddTrackingPoint(p, mp, 0.6, 1.0, TRACK) != 0) ++refused;
        robot->tpGetPlannerDepth(ExecutionQueue);
      }
      const PathPoint end = jointPoint(1000.0 * s + 999, session.samples.q.back());
      if (robot->tpAddTrackingPoint(end, mp, 1.0, 1.0, END) != 0) ++refused;
      // The next stream starts once this one has come to rest.
      while (robot->tpGetRemainingDuration() > 0.0)
        std::this_thread::sleep_for(std::chrono::microseconds(pause(local)));
    }
    fed = true;
  });

  std::vector<TrajectoryPoint> points;
  std::mt19937 local(11);
  std::uniform_int_distribution<int> pause(0, 800);
  RLJntArray position = kStart, velocity{}, acceleration{};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    robot->rsUpdateJointPVA(position, velocity, acceleration, false);
    TrajectoryPoint p;
    const int status = robot->tpPopTrajectoryPoint(kCycle, p);
    if (status == 0) {
      points.push_back(p);
      CoordType space = CoordType::JOINT;
      robot->rsSetRefTraj(space, RLPose{}, p.point.joint.data(), p.qd.data(), p.qdd.data());
      robot->rsCalJointCommand(position, velocity, acceleration, {0.00002, 0.0001});
    } else if (fed) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(pause(local)));
  }
  feeder.join();
  ASSERT_TRUE(fed) << "the streams did not finish within a minute";
  EXPECT_EQ(refused, 0);

  // Each stream on its own clock: time order, continuity, limits, and it ends at rest on its END.
  std::map<int, std::vector<TrajectoryPoint>> by_session;
  for (const TrajectoryPoint& p : points)
    by_session[static_cast<int>(p.point.id / 1000.0)].push_back(p);
  ASSERT_EQ(by_session.size(), sessions.size());
  for (auto& [s, run] : by_session) {
    const std::string what = "stream " + std::to_string(s);
    for (std::size_t k = 0; k < run.size(); ++k)
      ASSERT_NEAR(run[k].time, (k + 1) * kCycle, 1e-9) << what << " point " << k;
    expectContinuous(run, kV, kA, kJ, what);
    EXPECT_LT(maxAbsDiff(run.back().point.joint, sessions[s].samples.q.back()), 1e-9) << what;
    EXPECT_LT(maxAbs(run.back().qd) + maxAbs(run.back().qdd), 1e-9) << what;
  }
}

TEST(TrackingThreads, TargetsReplacedFromAnotherThreadKeepTheMotionContinuous) {
  ZEMOIntfacePtr robot = arm();
  ASSERT_TRUE(robot);
  MoveProperty mp;
  mp.move_mode = VELOCITY;
  mp.maxV.assign(6, 1.5);
  mp.maxA.assign(6, 3.0);
  mp.maxJ.assign(6, 120.0);
  mp.tarV.assign(6, 0.0);
  mp.tarA.assign(6, 0.0);
  ASSERT_EQ(robot->tpTrackTargetPoint(jointPoint(0, kStart), mp, 0), 0);
  std::atomic<bool> replaced(false);
  RLJntArray last = kStart;
  std::thread replacer([&] {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> offset(-0.5, 0.5);
    std::uniform_int_distribution<int> pause(0, 12000);
    for (int k = 1; k <= 120; ++k) {
      RLJntArray q;
      for (std::size_t i = 0; i < 6; ++i) q[i] = kStart[i] + offset(rng);
      if (k == 120) last = q;
      EXPECT_EQ(robot->tpTrackTargetPoint(jointPoint(k, q), mp, 0), 0) << "target " << k;
      robot->tpGetDuration(-1.0);
      std::this_thread::sleep_for(std::chrono::microseconds(pause(rng)));
    }
    replaced = true;
  });
  std::vector<TrajectoryPoint> run;
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> pause(0, 1000);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    TrajectoryPoint p;
    const bool was_replaced = replaced;
    const int status = robot->tpPopTrajectoryPoint(kCycle, p);
    if (status == 0) {
      run.push_back(p);
    } else if (was_replaced) {
      break;
    } else {
      // Reached a target before the next came: the session ends; a new one starts at rest.
      EXPECT_LT(maxAbs(run.empty() ? RLJntArray{} : run.back().qd), 1e-9);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(pause(rng)));
  }
  replacer.join();
  ASSERT_TRUE(replaced);
  expectContinuous(run, 1.5, 3.0, 120.0, "replaced targets");
  EXPECT_LT(maxAbsDiff(run.back().point.joint, last), 1e-9);
}

}  // namespace
