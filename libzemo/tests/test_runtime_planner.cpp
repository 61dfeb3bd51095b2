// The planner through the library boundary: bad input refused with its specific code and
// nothing changed, the hold point before anything was queued, the settings read back, paths
// sampled and previewed without being executed, unknown ids refused, and a run through pops.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "robot_library_interface.h"
#include "zemo_utility.h"

namespace {

using namespace ZEMO::interface;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Every arm starts here at rest; popped points and preview starts are compared to it exactly, so
// any change must keep it a reachable pose.
const RLJntArray kStart{0.2, -0.3, 1.5, 0.1, 1.0, 0.3};
const RLJntArray kTarget{0.6, 0.1, 1.2, -0.2, 1.3, 0.0};

// Returns a fresh interface per call, or null when the model fails to load, so each caller's
// ASSERT_TRUE stops at once and no test sees another's queue or settings.
ZEMOIntfacePtr arm() {
  ZEMOIntfacePtr robot = CreateZEMOIntfacePtr();
  // The handler drops every message, so the many refused calls below print nothing.
  robot->rlSetLogHandler([](const int&, const char*, const int&, const std::string&) {});
  if (robot->rlInitialRobot("vire_r5", ZEMO_DESCRIPTION_DIR) < 0) return nullptr;
  // Zero velocity and acceleration make the hold point a standstill at kStart, which the
  // hold-point test reads back as an all-zero qd.
  robot->tpSetInitialState(kStart, RLJntArray{}, RLJntArray{}, 0);
  return robot;
}

// The id stays with the point through execution: pops of this move report id 1.0.
PathPoint jointPoint(double id, const RLJntArray& q) {
  PathPoint p;
  p.id = id;
  p.type = JOINT;
  p.joint = q;
  return p;
}

// Only the describe space is set; every other field keeps its PathProperty default until a case
// changes it.
PathProperty path(DescribeSpace space) {
  PathProperty pp;
  pp.describe_space = space;
  return pp;
}

// One entry per joint of the six-axis arm; a list of any other length is refused with
// E_PLN_INVALID_DIMENSION.
MoveProperty joint6(double v, double a, double j) {
  MoveProperty mp;
  mp.maxV.assign(6, v);
  mp.maxA.assign(6, a);
  mp.maxJ.assign(6, j);
  return mp;
}

// Each case breaks one field of an otherwise valid call, so the code returned names that field
// alone.
TEST(PlannerOps, RefusesBadInputWithItsCodeAndChangesNothing) {
  ZEMOIntfacePtr robot = arm();
  ASSERT_TRUE(robot);
  const PathPoint good = jointPoint(1.0, kTarget);
  PathPoint nan_point = good;
  nan_point.joint[2] = kNaN;
  PathPoint untyped = good;
  untyped.type = NOT_DEFINED;
  PathProperty no_speed_plan = path(JOINT);
  // A value cast into the enum that the planner refuses with E_PLN_INVALID_PARAMETER_SET.
  no_speed_plan.eq_radius = static_cast<EqualRadius>(7);
  PathProperty blend_nan = path(JOINT);
  // The second of the two radii is not finite.
  blend_nan.blend_radius = {0.05, kNaN};
  PathProperty arc_in_joints = path(JOINT);
  arc_in_joints.curProp.type = ARC;
  PathProperty no_space = path(NOT_DEFINED);
  MoveProperty five = joint6(1, 1, 1);
  five.maxV.resize(5);
  MoveProperty negative = joint6(1, 1, 1);
  negative.maxA[3] = -1.0;
  MoveProperty no_duration = joint6(1, 1, 1);
  no_duration.move_duration = kNaN;
  const MoveProperty ok = joint6(1, 2, 8);
  // The lambdas capture by reference, so each call runs against this robot and sees the altered
  // records.
  const struct {
    const char* what;
    std::function<int()> call;
    int code;
  } cases[] = {
      {"non-finite joint target", [&] { return robot->tpAddPathPoint(nan_point, path(JOINT), ok); },
       E_PLN_INVALID_POINT},
      {"point without type", [&] { return robot->tpAddPathPoint(untyped, path(JOINT), ok); },
       E_PLN_INVALID_POINT},
      {"unknown describe space", [&] { return robot->tpAddPathPoint(good, no_space, ok); },
       E_PLN_INVALID_PATH_TYPE},
      {"arc in joint space",
       [&] {
         // Two points, so the refusal comes from an arc in joint space and not from too few
         // points.
         return robot->tpAddPathPoints({good, good}, arc_in_joints, ok);
       },
       E_PLN_INVALID_PATH_TYPE},
      {"unknown speed plan mode", [&] { return robot->tpAddPathPoint(good, no_speed_plan, ok); },
       E_PLN_INVALID_PARAMETER_SET},
      {"non-finite blend radius", [&] { return robot->tpAddPathPoint(good, blend_nan, ok); },
       E_PLN_INVALID_PARAMETER_SET},
      {"five maxV values", [&] { return robot->tpAddPathPoint(good, path(JOINT), five); },
       E_PLN_INVALID_DIMENSION},
      {"negative maxA", [&] { return robot->tpAddPathPoint(good, path(JOINT), negative); },
       E_PLN_INVALID_MAX_JOINT_ACC},
      {"non-finite duration", [&] { return robot->tpAddPathPoint(good, path(JOINT), no_duration); },
       E_PLN_INVALID_DURATION},
      {"arc with one point",
       [&] {
         // Cartesian space permits an arc, so the single point alone triggers
         // E_PLN_POINT_NOT_ENOUGH.
         PathProperty arc = path(CARTESIAN);
         arc.curProp.type = ARC;
         return robot->tpAddPathPoints({good}, arc, ok);
       },
       E_PLN_POINT_NOT_ENOUGH},
      {"zero cycle", [&] { return robot->tpSetCycleTime(0.0); }, E_PLN_INVALID_CYCLE_TIME},
      {"negative joint velocity limit",
       [&] {
         // Only the third joint's velocity limit is negative; the two-entry lists are the tool
         // limits.
         return robot->tpSetVelAccLimits({1, 1, -1, 1, 1, 1}, RLJntArray{1, 1, 1, 1, 1, 1}, {1, 1},
                                         {1, 1}, 0);
       },
       E_PLN_INVALID_MAX_JOINT_VEL},
      {"zero tool acceleration limit",
       [&] {
         // The first tool acceleration is zero: zero is refused, not only negative values.
         return robot->tpSetVelAccLimits({1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {1, 1}, {0, 1}, 0);
       },
       E_PLN_INVALID_MAX_CART_ACC},
      {"ratio above one", [&] { return robot->tpSetVelAccRatio(1.5, 1.0, 0); },
       E_PLN_INVALID_SACLE_VEL_ACC},
      {"capacity zero", [&] { return robot->tpSetPlannerCapacity(LookAhead, 0); },
       E_PLN_INVALID_PARAMETER_SET},
      {"speed move with five values",
       [&] {
         MoveProperty mp = ok;
         mp.tarV.assign(5, 0.1);
         return robot->tpAddSpeedMove(-1, 0, mp);
       },
       E_PLN_INVALID_DIMENSION},
      {"speed move of unknown type",
       [&] {
         MoveProperty mp = ok;
         mp.tarV.assign(6, 0.1);
         // Six target speeds are valid here, so only the type is refused.
         return robot->tpAddSpeedMove(-1, 7, mp);
       },
       E_PLN_INVALID_PARAMETER_SET},
      {"pop with a negative cycle",
       [&] {
         TrajectoryPoint p;
         return robot->tpPopTrajectoryPoint(-0.005, p);
       },
       E_PLN_INVALID_CYCLE_TIME},
      {"stop of unknown type", [&] { return robot->tpStopMove(static_cast<StopType>(9), 0.0, 0); },
       E_PLN_INVALID_PARAMETER_SET},
      {"sample ratio above one",
       [&] {
         PathPoint p;
         // No path has id 1, yet the code is E_PLN_INVALID_PARAMETER_SET rather than
         // E_PLN_INVALID_PATH_ID: the ratio is checked before the id.
         return robot->tpGetTrajectoryAtGivenTime(1, 1.5, p);
       },
       E_PLN_INVALID_PARAMETER_SET},
  };
  // After every case the execution queue must still be empty, since a refused call queues nothing.
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(), c.code) << c.what;
    EXPECT_EQ(robot->tpGetPlannerDepth(ExecutionQueue), 0) << c.what << " queued something";
  }
  // Nothing changed: the hold point is still the start, at rest.
  TrajectoryPoint p;
  // With nothing queued, a pop returns E_PLN_EXEC_EMPTY but still fills p with the hold point.
  EXPECT_EQ(robot->tpPopTrajectoryPoint(0.005, p), E_PLN_EXEC_EMPTY);
  EXPECT_EQ(p.point.joint, kStart);
  // 10 is the look-ahead capacity before any change; the refused capacity of 0 left it there.
  EXPECT_EQ(robot->tpGetPlannerCapacity(LookAhead), 10);
}

TEST(PlannerOps, HoldPointBeforeAnythingWasQueued) {
  ZEMOIntfacePtr robot = arm();
  ASSERT_TRUE(robot);
  TrajectoryPoint p;
  EXPECT_EQ(robot->tpPopTrajectoryPoint(0.005, p), E_PLN_EXEC_EMPTY);
  EXPECT_EQ(p.point.type, JOINT);
  EXPECT_EQ(p.point.joint, kStart);
  // The hold point is at rest: every joint speed is zero.
  EXPECT_EQ(p.qd, RLJntArray{});
  RLPose fk;
  // The hold point's pose must equal the forward kinematics of kStart with these same two flags,
  // to 1e-9.
  ASSERT_GE(robot->kdCalForwardPosition(kStart, true, true, fk), 0);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(p.point.pose[i], fk[i], 1e-9);
}

TEST(PlannerOps, QueriesSamplingAndPreviewLeaveTheQueueAsItIs) {
  ZEMOIntfacePtr robot = arm();
  ASSERT_TRUE(robot);
  EXPECT_EQ(robot->tpSetPlannerCapacity(LookAhead, 37), E_PLN_OK);
  EXPECT_EQ(robot->tpGetPlannerCapacity(LookAhead), 37);
  PathPoint unknown;
  // Id 0 was never queued, so sampling it is refused.
  EXPECT_EQ(robot->tpGetTrajectoryAtGivenTime(0, 0.5, unknown), E_PLN_INVALID_PATH_ID);
  // With nothing queued, the duration comes back negative.
  EXPECT_LT(robot->tpGetDuration(5.0), 0.0);

  // A preview plans from where the queue ends and queues nothing.
  std::vector<PathPoint> preview;
  const std::vector<PathSegment> segments{
      PathSegment{{jointPoint(1.0, kTarget)}, path(JOINT), joint6(1, 2, 8)}};
  // At least three points: the start, something between, and the target.
  ASSERT_EQ(robot->tpPreviewPath(segments, 0.05, preview), E_PLN_OK);
  ASSERT_GE(preview.size(), 3u);
  EXPECT_EQ(preview.front().joint, kStart);
  EXPECT_EQ(preview.back().joint, kTarget);
  EXPECT_EQ(robot->tpGetPlannerDepth(ExecutionQueue), 0);

  ASSERT_EQ(robot->tpAddPathPoint(jointPoint(1.0, kTarget), path(JOINT), joint6(1, 2, 8)),
            E_PLN_OK);
  // With one path queued, arguments of -1.0 and 1.0 yield the same duration, and before any pop
  // the remaining time equals it.
  const double duration = robot->tpGetDuration(-1.0);
  EXPECT_GT(duration, 0.0);
  EXPECT_DOUBLE_EQ(robot->tpGetDuration(1.0), duration);
  EXPECT_DOUBLE_EQ(robot->tpGetRemainingDuration(), duration);
  PathPoint half;
  // Ratio 0.5 along path id 1; a symmetric profile puts each joint at the midpoint of start and
  // target.
  ASSERT_EQ(robot->tpGetTrajectoryAtGivenTime(1, 0.5, half), E_PLN_OK);
  // The double S is symmetric: half of the time is half of the way.
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(half.joint[i], 0.5 * (kStart[i] + kTarget[i]), 1e-9);
  std::vector<PathPoint> samples;
  // Five samples 0.1 s apart from the current state; nothing has been popped, so the first sits on
  // kStart.
  ASSERT_EQ(robot->tpGetPathPointAtGivenTime(0.1, 5, samples), E_PLN_OK);
  ASSERT_EQ(samples.size(), 5u);
  EXPECT_EQ(samples.front().joint, kStart);
  EXPECT_EQ(robot->tpGetPlannerDepth(ExecutionQueue), 1);

  // Executed through pops: on the grid, ends on the target, then holds there.
  TrajectoryPoint p;
  int points = 0;
  // The k-th successful pop has time k times 0.005 s; the loop ends at the first pop that fails,
  // which leaves p on the hold point.
  while (robot->tpPopTrajectoryPoint(0.005, p) == E_PLN_OK) {
    ++points;
    ASSERT_NEAR(p.time, points * 0.005, 1e-9);
    ASSERT_EQ(p.point.id, 1.0);
  }
  // The duration is a whole number of cycles: a 1.2 s move would give 240 pops.
  EXPECT_NEAR(points * 0.005, duration, 1e-9);
  EXPECT_EQ(p.point.joint, kTarget);
  EXPECT_EQ(robot->tpGetRemainingDuration(), 0.0);
}

// A preview of two blended joint moves shows the path execution takes, corner included: its
// points are the executed set-points at every step, from the start to the last one.
TEST(PlannerOps, PreviewShowsTheCornerBlendsAsExecuted) {
  ZEMOIntfacePtr robot = arm();
  ASSERT_TRUE(robot);
  const RLJntArray third{0.9, -0.2, 1.4, 0.2, 1.0, 0.4};
  PathProperty into = path(JOINT), out_of = path(JOINT);
  // Both radii of the first segment are 0.05, so its end at kTarget is rounded into the second
  // move.
  into.blend_radius = {0.05, 0.05};
  out_of.blend_radius = {0.05, -1.0};
  const std::vector<PathSegment> segments{
      PathSegment{{jointPoint(1.0, kTarget)}, into, joint6(1, 2, 8)},
      PathSegment{{jointPoint(2.0, third)}, out_of, joint6(1, 2, 8)}};
  std::vector<PathPoint> preview;
  ASSERT_EQ(robot->tpPreviewPath(segments, 0.05, preview), E_PLN_OK);
  ASSERT_EQ(robot->tpGetPlannerDepth(ExecutionQueue), 0);
  // Each PathSegment is unpacked with std::get, in the order points, path property, move property.
  for (const PathSegment& s : segments)
    ASSERT_EQ(robot->tpAddPathPoints(std::get<0>(s), std::get<1>(s), std::get<2>(s)), E_PLN_OK);
  // Index 0 is the start, so executed[10k] lines up with preview point k.
  std::vector<RLJntArray> executed{kStart};
  TrajectoryPoint p;
  double closest = 1e9;  // to the corner
  // The cap ends a run that would never empty the queue.
  while (robot->tpPopTrajectoryPoint(0.005, p) == E_PLN_OK && executed.size() < 100000) {
    executed.push_back(p.point.joint);
    double d = 0.0;
    // d is the largest joint distance to the corner point kTarget.
    for (int i = 0; i < 6; ++i) d = std::max(d, std::fabs(p.point.joint[i] - kTarget[i]));
    closest = std::min(closest, d);
  }
  // Coming within 1e-3 of kTarget on every joint would mean the path stopped at the corner.
  ASSERT_GT(closest, 1e-3) << "the corner was not blended";
  // The preview step of 0.05 s is ten pop cycles of 0.005 s, so the preview holds every tenth
  // set-point plus the last one; with 1234 pops, executed has 1235 entries and the preview 124 + 1
  // = 125.
  ASSERT_EQ(preview.size(), (executed.size() - 1 + 9) / 10 + 1);
  for (std::size_t k = 0; k < preview.size(); ++k) {
    // The clamp matches the final preview point to the last set-point when the pop count is not a
    // multiple of ten: k = 124 gives index 1234, not 1240.
    const std::size_t at = std::min(10 * k, executed.size() - 1);
    for (int i = 0; i < 6; ++i)
      ASSERT_NEAR(preview[k].joint[i], executed[at][i], 1e-9) << "point " << k << " joint " << i;
  }
}

// One reading of a move record for every entry point: a limit list of the wrong length, a limit
// that is not finite and an axis list of the wrong length are refused alike whether the record
// queues a path, a speed move, a streamed sample or a target; a zero limit is refused where the
// record brings limits of its own (paths, speed moves) and keeps the planner's in tracking.
TEST(PlannerOps, EveryEntryPointReadsAMoveRecordAlike) {
  const PathPoint target = jointPoint(1.0, kTarget);
  MoveProperty base = joint6(1, 2, 8);
  // Target speeds are set so the speed-move entry accepts the unchanged record.
  base.tarV.assign(6, 0.05);
  // The four entries share one signature, so every case runs through each; names and the codes
  // arrays follow the same order.
  const std::function<int(ZEMOIntface&, const MoveProperty&)> entries[] = {
      [&](ZEMOIntface& r, const MoveProperty& m) {
        return r.tpAddPathPoint(target, path(JOINT), m);
      },
      [&](ZEMOIntface& r, const MoveProperty& m) { return r.tpAddSpeedMove(-1, 0, m); },
      [&](ZEMOIntface& r, const MoveProperty& m) {
        return r.tpAddTrackingPoint(target, m, 0.6, 1.0, TRACK);
      },
      [&](ZEMOIntface& r, const MoveProperty& m) { return r.tpTrackTargetPoint(target, m, 0); }};
  const char* names[] = {"path", "speed move", "stream", "target"};
  // Each row changes one field of base and gives the expected code for path, speed move, stream
  // and target, in that order.
  const struct {
    const char* what;
    std::function<void(MoveProperty&)> change;
    std::array<int, 4> codes;  // per entry
  } cases[] = {
      {"the record as it is", [](MoveProperty&) {}, {E_PLN_OK, E_PLN_OK, E_PLN_OK, E_PLN_OK}},
      {"seven maxV values",
       [](MoveProperty& m) { m.maxV.push_back(1.0); },
       {E_PLN_INVALID_DIMENSION, E_PLN_INVALID_DIMENSION, E_PLN_INVALID_DIMENSION,
        E_PLN_INVALID_DIMENSION}},
      {"a NaN acceleration limit",
       [](MoveProperty& m) { m.maxA[1] = kNaN; },
       {E_PLN_INVALID_MAX_JOINT_ACC, E_PLN_INVALID_MAX_JOINT_ACC, E_PLN_INVALID_MAX_JOINT_ACC,
        E_PLN_INVALID_MAX_JOINT_ACC}},
      {"a zero velocity limit",
       [](MoveProperty& m) { m.maxV[0] = 0.0; },
       {E_PLN_INVALID_MAX_JOINT_VEL, E_PLN_INVALID_MAX_JOINT_VEL, E_PLN_OK, E_PLN_OK}},
      {"seven target accelerations",
       [](MoveProperty& m) { m.tarA.assign(7, 0.0); },
       {E_PLN_OK, E_PLN_OK, E_PLN_INVALID_DIMENSION, E_PLN_INVALID_DIMENSION}},
  };
  // A fresh arm for every entry and case, so a record accepted earlier cannot affect a later call.
  for (const auto& c : cases) {
    MoveProperty m = base;
    c.change(m);
    for (int e = 0; e < 4; ++e) {
      ZEMOIntfacePtr robot = arm();
      ASSERT_TRUE(robot);
      EXPECT_EQ(entries[e](*robot, m), c.codes[e]) << c.what << ", " << names[e];
    }
  }
}

TEST(PlannerOps, NullShapeMeansNoShape) {
  ZEMOIntfacePtr robot = arm();
  ASSERT_TRUE(robot);
  // A null shape with a default pose is accepted and reads back as no shape at all, not as a null
  // entry.
  EXPECT_EQ(robot->mdlSetLinkGeometryModel("world", {nullptr}, {RLPose{}}), E_MODEL_NO_ERROR);
  std::vector<ZEMO::geometric_shapes::ShapeConstPtr> shapes;
  std::vector<RLPose> origins;
  ASSERT_EQ(robot->mdlGetLinkGeometryModel("world", shapes, origins), E_MODEL_NO_ERROR);
  EXPECT_TRUE(shapes.empty());
}

}  // namespace
