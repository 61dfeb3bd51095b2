/*
 * Drives generateTrajectoryPoints, TargetPositionTracking, TargetVelocityTracking, memcpyjoints
 * and the runaway guard against stub planners at a 5 ms cycle. ScriptedPlanner plays a list of
 * fetch statuses and echoes the last reference back as the joint command. TrackingPlanner takes
 * joint targets and runs dry three points after its last one. The value of each fetched point
 * encodes its fetch count, so the tests can tell which fetch produced each stored row. RunningTest
 * catches the failure the runaway guard reports.
 */
#include <memory>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "interface_stub.h"
#include "running_test.h"
#include "test/plan_util.h"

namespace {

using namespace ZEMO::interface;

// A planner that plays a scripted list of statuses and a robot state that echoes the reference
// as the joint command (or fails at a scripted cycle).
class ScriptedPlanner : public StubIntface {
 public:
  // Must not be empty: the index below clamps to its last entry, so that status repeats forever.
  std::vector<int> pop_status;  // status of each fetch; the last one repeats
  int fail_command_at = -1;     // cycle whose rsCalJointCommand fails
  double duration = 0.0;        // what tpGetDuration reports for any move
  int fetches = 0, commands = 0;
  // Stays at the first count seen while nonzero; 0 means the duration was never asked for.
  int first_duration_query = 0;  // fetch count at the first duration query, 0: never asked
  std::vector<CoordType> ref_spaces;
  RLJntArray last_ref{};

  unsigned int mdlGetRobotDOF() override { return 6; }
  int rsUpdateJointPVA(const RLJntArray&, const RLJntArray&, const RLJntArray&,
                       const bool&) override {
    return 0;
  }
  int tpPopTrajectoryPoint(const double&, TrajectoryPoint& point) override {
    // The nth fetch returns the status at index n−1, or the last status once the list runs out.
    const int status = pop_status[std::min<std::size_t>(fetches, pop_status.size() - 1)];
    ++fetches;
    point.point.type = JOINT;
    point.point.id = 1.0;
    // Times of 100·n are far from any cycle time, so using them as time stamps would fail the time
    // checks.
    point.time = 100.0 * fetches;  // must not leak into the time stamps
    // The nth point has joints 0.01·n and phase values ±n, which the tests match to stored rows.
    point.point.joint.fill(0.01 * fetches);
    ZEMO::phase_vv[0] = fetches;
    ZEMO::phase_vv[1] = -fetches;
    return status;
  }
  int rsSetRefTraj(const CoordType& type, const RLPose&, const double* q, const double*,
                   const double*) override {
    ref_spaces.push_back(type);
    for (int i = 0; i < 6; ++i) last_ref[i] = q[i];
    return 0;
  }
  int kdSpaceTransform(const RLJntArray& q, const RLJntArray&, const RLJntArray&, RLPose& pose,
                       RLTwist&, RLTwist&) override {
    // Ten times q[0], so the nth point's pose[0] is 0.1·n.
    pose.fill(q[0] * 10.0);
    return 0;
  }
  double tpGetDuration(const double&) override {
    if (!first_duration_query) first_duration_query = fetches;
    return duration;
  }
  int rsCalJointCommand(RLJntArray& q, RLJntArray& qd, RLJntArray& qdd, const Array2d&) override {
    ++commands;
    // Fails on the scripted cycle, counted from 1, before writing any output.
    if (commands == fail_command_at) return -65001;
    // Echoing the reference makes the command, and so the next measured state, equal the fetched
    // joints.
    q = last_ref;
    qd.fill(0.0);
    qdd.fill(0.0);
    return 0;
  }
};

struct LoopRecord {
  std::vector<TrajectoryPoint> points;
  ZEMO::JointRows pos, vel, acc;
  std::vector<double> t;
  int ret = 0;
};

// Starts from all-zero joints with a 0.005 s cycle and keeps the return value with the outputs.
LoopRecord play(const std::shared_ptr<ScriptedPlanner>& planner) {
  LoopRecord r;
  ZEMOIntfacePtr robot = planner;
  r.ret = ZEMO::generateTrajectoryPoints(robot, RLJntArray{}, 0.005, r.points, r.pos, r.vel, r.acc,
                                         r.t);
  return r;
}

// Even a first fetch that reports an empty queue stores its point, stamped at one cycle.
TEST(ControllerLoop, EmptyQueueOnFirstFetchStoresOneIteration) {
  auto planner = std::make_shared<ScriptedPlanner>();
  planner->pop_status = {E_PLN_EXEC_EMPTY};
  const LoopRecord r = play(planner);
  EXPECT_EQ(r.ret, 0);
  ASSERT_EQ(r.points.size(), 1u);
  ASSERT_EQ(r.t.size(), 1u);
  EXPECT_DOUBLE_EQ(r.t[0], 0.005);
  EXPECT_EQ(r.pos.size(), 1u);
}

// Four fetches give four points, the -40002 one included. Stamps are 0.005·(i+1), not the
// planner's point times. pose[0] = 10 · 0.01·(i+1) comes from kdSpaceTransform.
TEST(ControllerLoop, TimeStampsReferencesAndPhaseValues) {
  auto planner = std::make_shared<ScriptedPlanner>();
  planner->pop_status = {0, -40002, 0, E_PLN_EXEC_EMPTY};  // an error status alone goes on
  const LoopRecord r = play(planner);
  ASSERT_EQ(r.points.size(), 4u);
  for (std::size_t i = 0; i < r.t.size(); ++i) {
    EXPECT_NEAR(r.t[i], 0.005 * (i + 1), 1e-15);
    EXPECT_DOUBLE_EQ(r.points[i].wrench[0], i + 1.0) << "phase_vv[0] kept with the point";
    EXPECT_DOUBLE_EQ(r.points[i].wrench[1], -(i + 1.0));
    EXPECT_DOUBLE_EQ(r.points[i].point.pose[0], 0.1 * (i + 1)) << "Cartesian fields filled";
    EXPECT_DOUBLE_EQ(r.pos[i][0], 0.01 * (i + 1)) << "the command is the next measured state";
  }
  for (CoordType c : planner->ref_spaces) EXPECT_EQ(c, CoordType::JOINT);
}

// The third command fails, so only the first two points are kept, the error code is returned, and
// standard output starts with "err pos: ".
TEST(ControllerLoop, FailedCommandStopsWithoutStoringThePoint) {
  auto planner = std::make_shared<ScriptedPlanner>();
  planner->pop_status = {0};
  planner->fail_command_at = 3;
  testing::internal::CaptureStdout();
  const LoopRecord r = play(planner);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.ret, -65001);
  EXPECT_EQ(r.points.size(), 2u);
  EXPECT_EQ(r.t.size(), 2u);
  EXPECT_EQ(out.rfind("err pos: ", 0), 0u) << out;
}

// A tracking planner: each target is planned to take 0.021 s; the last one runs dry after three
// points.
class TrackingPlanner : public StubIntface {
 public:
  std::vector<PathPoint> targets;
  std::vector<std::vector<double>> tarV, tarA;
  int fetches = 0, since_target = 0;
  std::size_t last_target = 0;

  unsigned int mdlGetRobotDOF() override { return 6; }
  // Records each target and its velocity and acceleration lists, and restarts the per-target fetch
  // count.
  int tpTrackTargetPoint(const PathPoint& target, const MoveProperty& move, int) override {
    targets.push_back(target);
    tarV.push_back(move.tarV);
    tarA.push_back(move.tarA);
    since_target = 0;
    return 0;
  }
  double tpGetDuration(const double&) override { return 0.021; }
  int tpPopTrajectoryPoint(const double&, TrajectoryPoint& point) override {
    ++fetches;
    ++since_target;
    // The joint value is the number of targets so far plus 0.001 per fetch since the last one: the
    // third fetch after target 1 gives 1.003.
    point.point.joint.fill(static_cast<double>(targets.size()) + 0.001 * since_target);
    point.qd.fill(1.0);
    // Reports empty only on the fourth fetch after the last expected target.
    return targets.size() == last_target && since_target > 3 ? E_PLN_EXEC_EMPTY : 0;
  }
};

// Row 0 is the start and rows 1 and 2 become targets 1 and 2. The tarV of 7 must reach the planner
// as zeros. Fetches 1–3 serve target 1, fetches 4–6 serve target 2 (values 2.001 to 2.003), and
// fetch 7 reports empty: 7 fetches and, with the start sample, 7 rows.
TEST(TargetPositionTracking, HalfDurationPerTargetAndNoFetchedPointDropped) {
  auto planner = std::make_shared<TrackingPlanner>();
  planner->last_target = 2;
  const std::vector<std::vector<double>> rows{
      {0.5, 0.4, 0.3, 0.2, 0.1, 0.0, 9.0}, {1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2}};
  MoveProperty mp;
  mp.tarV = {7, 7, 7, 7, 7, 7};
  ZEMO::JointRows pos, vel, acc;
  ZEMOIntfacePtr robot = planner;
  ZEMO::TargetPositionTracking(robot, mp, 0.005, rows, {}, pos, vel, acc);

  ASSERT_EQ(planner->targets.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(planner->targets[k].id, k + 1.0);
    EXPECT_EQ(planner->targets[k].type, JOINT);
    EXPECT_EQ(planner->targets[k].joint[0], rows[k + 1][0]);
    for (double v : planner->tarV[k]) EXPECT_EQ(v, 0.0) << "targets are reached at rest";
    ASSERT_GE(planner->tarA[k].size(), 6u);
  }
  // Start sample, three points within half of 0.021 s, three points of the last target.
  ASSERT_EQ(pos.size(), 7u);
  EXPECT_EQ(planner->fetches, 7) << "one fetch per recorded point, plus the final empty one";
  EXPECT_EQ(pos[0][0], 0.5);
  EXPECT_EQ(pos[0][4], 0.1);
  EXPECT_EQ(vel[0][0], 0.0);
  EXPECT_DOUBLE_EQ(pos[3][0], 1.003);
  EXPECT_DOUBLE_EQ(pos[4][0], 2.001);
  EXPECT_EQ(vel[6][5], 1.0);
}

// A row of five gives an all-zero row, and the output still has one row per input row.
TEST(Memcpyjoints, OnlyRowsOfSixAreCopied) {
  ZEMO::JointRows out;
  ZEMO::memcpyjoints({{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5}}, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_DOUBLE_EQ(out[0][5], 6.0);
  for (double v : out[1]) EXPECT_DOUBLE_EQ(v, 0.0);
}

}  // namespace

namespace {

// The limit is 60 s / cycle plus 10 × planned / cycle. For example 0.005 and 2.0 give 12000 + 4000
// = 16000, and 0.001 with a negative duration gives 60000. A NaN or infinite duration counts as
// zero, and the fixed cap replaces any larger result or any cycle that is zero, negative or NaN.
TEST(RunawayGuard, LimitTable) {
  const std::size_t cap = ZEMO::detail::kRunawayCap;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double cycle, planned;
    std::size_t limit;
  } table[] = {
      // a minute of cycles, plus ten times the planned duration; no duration counts as nothing
      {0.005, 0.0, 12000},
      {0.005, 2.0, 16000},
      {0.001, -3.0, 60000},
      {0.005, nan, 12000},
      {0.005, inf, 12000},
      // the absolute cap, whatever the planner claims or the cycle is
      {0.005, 1e6, cap},
      {1e-6, 1.0, cap},
      {0.0, 1.0, cap},
      {-0.005, 1.0, cap},
      {nan, 1.0, cap},
  };
  for (const auto& c : table)
    EXPECT_EQ(ZEMO::detail::runawayLimit(c.cycle, c.planned), c.limit)
        << "cycle " << c.cycle << ", planned " << c.planned;
}

TEST(RunawayGuard, PlannerThatNeverEmptiesIsStoppedWithAFailureAtTheTest) {
  RunningTest test;
  auto planner = std::make_shared<ScriptedPlanner>();
  planner->pop_status = {0};
  planner->duration = 2.0;
  const LoopRecord r = play(planner);
  EXPECT_LT(r.ret, 0);
  EXPECT_EQ(r.points.size(), 16000u) << "a minute plus ten times the 2 s move";
  EXPECT_EQ(planner->first_duration_query, 12001) << "durations asked only past the minute";
  ASSERT_EQ(test.failures.size(), 1u);
  EXPECT_EQ(test.failures[0].file, "test_tp_basic_move.cpp");
  EXPECT_EQ(test.failures[0].line, 42);
  EXPECT_EQ(test.failures[0].message.rfind("planner never reported its queue empty", 0), 0u)
      << test.failures[0].message;
}

// 30000 points pass the 12000-point minute, but the 150 s planned gives a limit of 312000, so the
// motion ends normally. The 3-point run never asks for a duration.
TEST(RunawayGuard, LongAndShortMotionsThatEndAreLeftAlone) {
  for (const int points : {3, 30000}) {
    RunningTest test;
    auto planner = std::make_shared<ScriptedPlanner>();
    planner->pop_status.assign(points, 0);
    planner->pop_status.back() = E_PLN_EXEC_EMPTY;
    planner->duration = points * 0.005;
    const LoopRecord r = play(planner);
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(r.points.size(), static_cast<std::size_t>(points));
    EXPECT_TRUE(test.failures.empty());
    if (points < 12000) {
      EXPECT_EQ(planner->first_duration_query, 0) << "no extra calls";
    }
  }
}

// 12000 + 10 · 0.021 / 0.005 = 12042 fetched points, plus the start sample.
TEST(RunawayGuard, TrackingThatNeverEmptiesIsStopped) {
  RunningTest test;
  auto planner = std::make_shared<TrackingPlanner>();
  planner->last_target = 99;  // never runs dry
  const std::vector<std::vector<double>> rows{{0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}};
  ZEMO::JointRows pos, vel, acc;
  ZEMOIntfacePtr robot = planner;
  const int ret =
      ZEMO::TargetPositionTracking(robot, MoveProperty{}, 0.005, rows, {}, pos, vel, acc);
  EXPECT_LT(ret, 0);
  EXPECT_EQ(pos.size(), 1u + 12042u) << "start sample, a minute plus ten times 0.021 s";
  ASSERT_EQ(test.failures.size(), 1u);
  EXPECT_EQ(test.failures[0].line, 42);
  EXPECT_NE(test.failures[0].message.find("queue empty"), std::string::npos);
}

// The single target runs dry on its fourth fetch; three rows are recorded and no failure is
// reported.
TEST(RunawayGuard, TrackingThatEndsReportsNothing) {
  RunningTest test;
  auto planner = std::make_shared<TrackingPlanner>();
  planner->last_target = 1;
  ZEMO::JointRows pos, vel, acc;
  ZEMOIntfacePtr robot = planner;
  MoveProperty mp;
  EXPECT_EQ(
      ZEMO::TargetVelocityTracking(robot, mp, 0.005, {{0.1, 0, 0, 0, 0, 0}}, {}, pos, vel, acc), 0);
  EXPECT_EQ(pos.size(), 3u);
  EXPECT_TRUE(test.failures.empty());
}

}  // namespace
