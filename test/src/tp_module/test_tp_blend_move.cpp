/*
 * Exercises blended sequences of joint moves, lines and arcs, plus joint-to-joint blends, against
 * the planner. Each test chooses a data set by getTestType().first through dataSet(): type 1 may
 * come from a table in the test, and higher types come from the blend_data generators. The test
 * then applies planner limits and the look-ahead capacity, queues the segments with their blend
 * pairs, closes input with tpEndPathInput and plays the controller through runAndPlot. Optional
 * callbacks fire at chosen sample times to change the speed ratio, re-apply limits or stop the
 * move. The ALL test reruns every blend test with the other data types, each in a new fixture.
 */
#include <cmath>
#include <functional>
#include <vector>

#include <unittest/unittest.h>
#include "test/interface_fixtures.h"
#include "test/plan_util.h"
#include "tp_blend_data.h"
using namespace ZEMO;
using namespace ZEMO::interface;
using blend_data::DataSet;
using blend_data::Segment;

namespace {
// The fields map, in order, onto the first four arguments of tpSetVelAccLimits.
struct Limits {
  RLJntArray joint_vel, joint_acc;
  Array2d cart_vel, cart_acc;
};

// queueSegments picks one of these by segment kind; an empty MoveProperty() fills any kind a test
// leaves unconfigured.
struct MoveDefaults {
  MoveProperty joint, line, arc;
};

void setLimits(const ZEMOIntfacePtr& robot, const Limits& l) {
  robot->tpSetVelAccLimits(l.joint_vel, l.joint_acc, l.cart_vel, l.cart_acc, 0);
}

MoveProperty adjusted(MoveMode mode, const std::vector<double>& maxV,
                      const std::vector<double>& maxA, const std::vector<double>& maxJ) {
  // Duration 0, so only the limits shape each move.
  MoveProperty move = generateMoveProperty(mode, 0, maxV, maxA, maxJ);
  move.dynamic_adjust_motion_constraints = true;
  return move;
}

// Picks data type 1 from the test's own table, later types from the generated ones.
const DataSet* dataSet(int data_type, const DataSet* first, int first_generated,
                       const std::vector<DataSet>& generated) {
  // With no table (first is null), type 1 is looked up among the generated sets like any other
  // type.
  if (data_type == 1 && first) return first;
  // Maps types to generated entries. For example, with first_generated 2, type 3 gives index 1;
  // with first_generated 1, type 1 gives index 0.
  const int index = data_type - first_generated;
  // Out-of-range types give nullptr, which each caller CHECKs before returning.
  if (index < 0 || index >= static_cast<int>(generated.size())) return nullptr;
  return &generated[static_cast<std::size_t>(index)];
}

// Queues the segments in order, points numbered from 1; `checked` tells which queue results
// the test checks.
void queueSegments(const ZEMOIntfacePtr& robot, const DataSet& set, const MoveDefaults& moves,
                   const std::function<bool(const Segment&)>& checked) {
  // Ids are consecutive across the sequence, and an arc takes two. For example, line, arc, line
  // get ids 1, 2 and 3, then 4.
  double id = 1.0;
  for (const Segment& segment : set.segments) {
    // The point's space comes from segment.cartesian, but the path's space comes from the kind. A
    // line can therefore aim at a target given as joints, as in LineLineBlend's table.
    const DescribeSpace type = segment.cartesian ? CARTESIAN : JOINT;
    PathProperty path = generatePathProperty(
        segment.blend, 0.0001, segment.kind == blend_data::kJointMove ? JOINT : CARTESIAN);
    MoveProperty move = segment.kind == blend_data::kJointMove ? moves.joint
                        : segment.kind == blend_data::kLine    ? moves.line
                                                               : moves.arc;
    // Per-segment limits replace all three vectors together, and only when maxV is non-empty.
    if (!segment.maxV.empty()) {
      move.maxV = segment.maxV;
      move.maxA = segment.maxA;
      move.maxJ = segment.maxJ;
    }
    int ret = 0;
    if (segment.kind == blend_data::kArc) {
      path.curProp.type = ARC;
      // Each vector goes in as both joints and pose; the point type decides which one the planner
      // reads.
      const std::vector<PathPoint> points = {
          generatePathPoint(type, id, segment.via, segment.via),
          generatePathPoint(type, id + 1, segment.target, segment.target)};
      ret = robot->tpAddPathPoints(points, path, move);
      id += 2;
    } else {
      path.curProp.type = LINE;
      ret = robot->tpAddPathPoint(generatePathPoint(type, id, segment.target, segment.target), path,
                                  move);
      id += 1;
    }
    // The call's status is always obtained; the predicate only decides whether it is checked.
    if (checked(segment)) CHECK(ret >= 0);
  }
}

int runAndPlot(const ZEMOIntfacePtr& robot, const RLJntArray& q0,
               const std::function<void(TrajectoryPoint)>& callback) {
  std::vector<TrajectoryPoint> points;
  JointRows pos, vel, acc;
  std::vector<double> t;
  const int ret = generateTrajectoryPoints(robot, q0, 0.005, points, pos, vel, acc, t, callback);
  plot(points, pos, vel, acc, t, false);
  return ret;
}

// A trigger instant, matched on the point's own time stamp.
bool at(const TrajectoryPoint& point, double t) {
  // The 1e-6 tolerance is far below the 0.005 s step, so two samples a step apart can never both
  // match one trigger.
  return std::fabs(point.time - t) < 1e-6;
}

// Predicates for queueSegments that check every queue result or none.
bool always(const Segment&) {
  return true;
}
bool never(const Segment&) {
  return false;
}
}  // namespace

SUITE(SUITE_PLAN_BLEND_MOVE) {
  TEST_FIXTURE(VireRobotInterface, LineLineBlend) {
    const Limits limits = {{2.59636, 2.59636, 2.59636, 3.11049, 3.11049, 3.11049},
                           {20.944, 20.944, 20.0, 22.6893, 20.0, 20.0},
                           {2.0, 5.0},
                           {4.0, 10.0}};
    // Only joint and line defaults are set, since these data sets contain no arcs.
    const MoveDefaults moves = {
        adjusted(POSITION, std::vector<double>(6, 3.14), std::vector<double>(6, 10.0),
                 std::vector<double>(6, 50.0)),
        adjusted(POSITION, {0.5, 2.0}, {4.0, 16.0}, {32.0, 128.0}), MoveProperty()};
    // From the zero joints a joint move first, then four lines to targets given as joints.
    const Array2d line_blend = {0.05, 0.05};
    // The fields are start joints, tool, then segments. Each segment gives kind, cartesian flag,
    // via, target, blend and the three optional limit vectors.
    const DataSet first = {{0, 0, 0, 0, 0, 0},
                           {0, 0, 0, 0, 0, 0},
                           {{blend_data::kJointMove,
                             false,
                             {},
                             {1.106033, -0.18449, 1.832504, 0.342824, 1.683117, 0.934268},
                             {-1, -1},
                             {},
                             {},
                             {}},
                            {blend_data::kLine,
                             false,
                             {},
                             {0.320456, -0.115698, 1.898989, 0.291535, 1.577518, 0.153995},
                             line_blend,
                             {},
                             {},
                             {}},
                            {blend_data::kLine,
                             false,
                             {},
                             {-0.48216, 0.258131, 2.253469, 0.313423, 1.466131, -0.642282},
                             line_blend,
                             {},
                             {},
                             {}},
                            {blend_data::kLine,
                             false,
                             {},
                             {-0.755195, -0.436048, 1.497763, 0.284236, 1.440082, -0.915985},
                             line_blend,
                             {},
                             {},
                             {}},
                            {blend_data::kLine,
                             false,
                             {},
                             {-1.121162, -0.598855, 1.257847, 0.259388, 1.420599, -1.285115},
                             line_blend,
                             {},
                             {},
                             {}}}};
    const std::pair<int, int> type = getTestType();
    // Type 1 uses the table; types from 2 on use lineLineSets()[type − 2].
    const DataSet* set = dataSet(type.first, &first, 2, blend_data::lineLineSets());
    CHECK(set != nullptr);
    if (!set) return;
    // Each data set carries its own tool, which is zero for the table.
    tcp = set->tool;
    Setup(getRobotType(type.second));
    initiatePlanner(robot, set->q0, tcp);
    setLimits(robot, limits);
    // The second call on the same capacity follows the first, leaving look-ahead at 3 as in the
    // other blend tests.
    robot->tpSetPlannerCapacity(LookAhead, 100);
    robot->tpSetPlannerCapacity(LookAhead, 3);
    queueSegments(robot, *set, moves, always);
    // Closes the input after every segment is queued and before the run starts.
    robot->tpEndPathInput();
    const int ret = runAndPlot(robot, set->q0, nullptr);
    CHECK(ret >= 0);
  }

  TEST_FIXTURE(VireRobotInterface, ArcArcBlend) {
    const Limits limits = {{3.89208, 3.89208, 3.89208, 4.13643, 4.13643, 4.13643},
                           {20.0, 20.0, 20.0, 20.0, 20.0, 20.0},
                           {2.0, 5.0},
                           {10.0, 10.0}};
    // One path property serves both arcs, with a 0.05 blend and the ARC type.
    PathProperty path = generatePathProperty({0.05, 0.05}, 0.0001, CARTESIAN);
    path.curProp.type = ARC;
    MoveProperty move = adjusted(POSITION, {0.5, 3.0}, {4.0, 15.0}, {32.0, 120.0});
    const DataSet first = {{-0.369683, -0.387707, 1.51226, 0.662109, 1.518698, -0.403957},
                           {0, 0, 0, 0, 0, 0},
                           {{blend_data::kArc,
                             false,
                             {-0.234584, -0.496902, 1.82789, 1.077452, 1.475091, -0.275729},
                             {0.0, -0.572192, 1.926406, 0.927802, 1.570796, 0.0},
                             {0.05, 0.05},
                             {},
                             {},
                             {}},
                            {blend_data::kArc,
                             false,
                             {0.241948, -0.352766, 1.900045, 0.682015, 1.570796, 0.241948},
                             {0.323992, -0.225737, 1.794734, 0.657048, 1.904527, 0.374599},
                             {0.05, 0.05},
                             {},
                             {},
                             {}}}};
    const std::pair<int, int> type = getTestType();
    const std::vector<DataSet>& generated = blend_data::arcArcSets();
    // Data types from 4 on share the arcs given as poses.
    const int data_type = (type.first >= 4 || type.first < 1) ? 4 : type.first;
    const DataSet* set = dataSet(data_type, &first, 2, generated);
    CHECK(set != nullptr);
    // Two arcs are needed because points[0] to points[3] are indexed below.
    if (!set || set->segments.size() < 2) return;
    if (data_type == 3) {
      move.maxV = {0.25, 0.25};
      move.maxA = {1.2, 1.2};
      move.maxJ = {4.8, 4.8};
    } else if (data_type == 4) {
      move.maxV = {2.0, 2.0};
      move.maxA = {10.0, 10.0};
      move.maxJ = {80.0, 80.0};
    }
    // The first segment's flag sets the point type of every arc.
    const DescribeSpace point_type = set->segments[0].cartesian ? CARTESIAN : JOINT;
    std::vector<PathPoint> points;
    for (const Segment& arc : set->segments) {
      // The id follows the points already built, so the first arc gets 1 and 2 and the second gets
      // 3 and 4.
      const double id = static_cast<double>(points.size() + 1);
      points.push_back(generatePathPoint(point_type, id, arc.via, arc.via));
      points.push_back(generatePathPoint(point_type, id + 1, arc.target, arc.target));
    }
    Setup(getRobotType(type.second));
    initiatePlanner(robot, set->q0, tcp);
    setLimits(robot, limits);
    robot->tpSetPlannerCapacity(LookAhead, 3);
    // Only the first two arcs are queued, each as its own via–end pair.
    int ret = robot->tpAddPathPoints({points[0], points[1]}, path, move);
    CHECK(ret >= 0);
    ret = robot->tpAddPathPoints({points[2], points[3]}, path, move);
    CHECK(ret >= 0);
    robot->tpEndPathInput();
    // At 0.8 s the ratio drops to 0.2; the lambda captures this to reach the fixture's robot.
    ret = runAndPlot(robot, set->q0, [this](TrajectoryPoint point) {
      if (at(point, 0.8)) robot->tpSetVelAccRatio(0.2, 1.0, 0);
    });
    CHECK(ret >= 0);
  }

  TEST_FIXTURE(VireRobotInterface, MixBlend) {
    const Limits limits = {{2.59636, 2.59636, 2.59636, 3.11049, 3.11049, 3.11049},
                           {20.944, 20.944, 20.0, 22.6893, 20.0, 20.0},
                           {2.0, 5.0},
                           {4.0, 10.0}};
    // Applied for type 12 only, both before the run and again from the callback.
    const Limits limits_12 = {{2.25741, 2.25741, 2.25741, 2.39913, 2.39913, 2.39913},
                              {51.9235, 51.9235, 51.9235, 62.2035, 62.2035, 62.2035},
                              {1.392, 3.14159},
                              {5.0, 26.1799}};
    const MoveDefaults moves = {
        adjusted(POSITION, std::vector<double>(6, 1.0), std::vector<double>(6, 10.0),
                 std::vector<double>(6, 80.0)),
        adjusted(POSITION, {0.5, 2.0}, {4.0, 16.0}, {32.0, 128.0}), MoveProperty()};
    const std::pair<int, int> type = getTestType();
    // There is no table here: type 1 reads mixSets()[0].
    const DataSet* found = dataSet(type.first, nullptr, 1, blend_data::mixSets());
    CHECK(found != nullptr);
    if (!found) return;
    // Copied because type 9 rewrites its first segment.
    DataSet set = *found;
    tcp = set.tool;
    Setup(getRobotType(type.second));
    initiatePlanner(robot, set.q0, tcp);
    setLimits(robot, limits);
    robot->tpSetPlannerCapacity(ExecutionTrajectory, 100);
    robot->tpSetPlannerCapacity(LookAhead, 3);
    std::function<void(TrajectoryPoint)> callback;
    if (type.first == 9) {
      // The first target is taught as a pose: the joint move goes to its IK solution.
      IKConfigInfo config;
      // The goal pose and the reference joints are taken from the data set.
      config.goal = set.segments[0].target;
      config.q_ref = set.q0;
      RLJntArray q_goal{};
      robot->kdCalInversePosition(config, false, q_goal);
      // The IK result replaces the pose, and the segment is then marked as joints so queueSegments
      // reads it that way.
      set.segments[0].target = q_goal;
      set.segments[0].cartesian = false;
      // This ratio is set before anything is queued, so it applies from the first move.
      robot->tpSetVelAccRatio(0.91, 1.0, 0);
    } else if (type.first == 10) {
      robot->tpSetVelAccRatio(0.65, 1.0, 0);
    } else if (type.first == 12) {
      setLimits(robot, limits_12);
      callback = [this, &limits_12](TrajectoryPoint point) {
        // Re-applies limits_12 at two instants during the run.
        if (at(point, 1.82) || at(point, 1.88)) setLimits(robot, limits_12);
      };
    } else {
      callback = [this](TrajectoryPoint point) {
        // Ratio changes happen only on samples whose point id is 1.0.
        if (point.point.id != 1.0) return;
        if (at(point, 0.12)) robot->tpSetVelAccRatio(0.92, 1.0, 0);
        if (at(point, 0.175)) robot->tpSetVelAccRatio(0.93, 1.0, 0);
        if (at(point, 1.13)) robot->tpSetVelAccRatio(0.91, 1.0, 0);
      };
    }
    // Queue results are not checked for any mixed data set.
    queueSegments(robot, set, moves, never);
    robot->tpEndPathInput();
    const int ret = runAndPlot(robot, set.q0, callback);
    CHECK(ret >= 0);
  }

  TEST_FIXTURE(VireRobotInterface, JointJointBlend) {
    Limits limits = {{2.59636, 2.59636, 2.59636, 3.11049, 3.11049, 3.11049},
                     {17.3088, 17.3088, 17.3088, 22.6893, 22.6893, 22.6893},
                     {2.0, 5.0},
                     {2.0, 2.0}};
    // Default blend for the joint moves; type 7 widens it.
    Array2d blend = {0.02, 0.02};
    MoveProperty move = adjusted(POSITION, std::vector<double>(6, 1.0472),
                                 std::vector<double>(6, 1.39626), std::vector<double>(6, 8.0));
    const std::pair<int, int> type = getTestType();
    std::vector<RLJntArray> joints;
    // The first array is the start, and each later one is a target.
    if (type.first == 1) {
      joints = {{0.0, -0.572192, 1.926406, 0.927802, 1.570796, 0.0},
                {0.656281, 0.332087, 2.302058, 0.399175, 1.570796, 0.656281},
                {-0.215266, -0.588569, 1.188083, 0.288312, 1.553656, -0.213229},
                {-1.315347, -0.217671, 1.334384, 0.034021, 1.636466, -1.31087},
                {0.074322, 0.354012, 1.872829, 0.031912, 1.563412, -0.330119},
                {0.333567, -0.049675, 1.997151, 0.47603, 1.570796, 0.333567}};
    } else if (const DataSet* set = dataSet(type.first, nullptr, 2, blend_data::jointJointSets())) {
      joints.push_back(set->q0);
      for (const Segment& segment : set->segments) joints.push_back(segment.target);
    }
    // A start plus at least one target is required.
    const bool defined = joints.size() >= 2;
    CHECK(defined);
    if (!defined) return;
    // Type 7 raises the planner limits, the move limits and the blend together.
    if (type.first == 7) {
      blend = {0.04, 0.04};
      limits = {{3.10669, 3.10669, 3.89208, 3.10669, 4.13643, 4.13643},
                {20.944, 20.944, 31.4159, 20.944, 20.944, 20.944},
                {2.0, 3.14159},
                {4.0, 26.1799}};
      move.maxV = {1.55334, 1.55334, 1.94604, 1.55334, 2.06821, 2.06821};
      move.maxA = {10.472, 10.472, 15.708, 10.472, 10.472, 10.472};
      move.maxJ = {83.7758, 83.7758, 125.664, 83.7758, 83.7758, 83.7758};
    }
    const PathProperty path = generatePathProperty(blend, 0.0001, JOINT);
    Setup(getRobotType(type.second));
    initiatePlanner(robot, joints[0], tcp);
    setLimits(robot, limits);
    robot->tpSetPlannerCapacity(ExecutionTrajectory, 100);
    robot->tpSetPlannerCapacity(LookAhead, 3);
    std::function<void(TrajectoryPoint)> callback;
    // A halved ratio from the start, with the stop timed within the fourth move.
    if (type.first == 8) {
      robot->tpSetVelAccRatio(0.5, 1.0, 0);
      // Nearly stopped, then an emergency stop in the fourth move.
      callback = [this](TrajectoryPoint point) {
        if (point.point.id != 4.0) return;
        if (at(point, 0.69)) robot->tpSetVelAccRatio(0.01, 1.0, 0);
        if (at(point, 0.7)) robot->tpStopMove(EMERGENCY, 10.0, 3);
      };
    }
    // Ids run from 1 to n − 1, matching each target's index; the status of these calls is not
    // checked.
    for (std::size_t i = 1; i < joints.size(); ++i)
      robot->tpAddPathPoint(generatePathPoint(JOINT, static_cast<double>(i), joints[i], tcp), path,
                            move);
    robot->tpEndPathInput();
    const int ret = runAndPlot(robot, joints[0], callback);
    CHECK(ret >= 0);
  }

  TEST_FIXTURE(VireRobotInterface, LineArcBlend) {
    const Limits limits = {{3.10669, 3.10669, 4.14732, 3.11049, 5.17135, 5.17135},
                           {20.944, 20.944, 20.0, 22.6893, 20.0, 20.0},
                           {2.0, 5.0},
                           {4.0, 10.0}};
    // The joint default is empty because these data sets hold only lines and arcs.
    const MoveDefaults moves = {MoveProperty(),
                                adjusted(POSITION, {0.5, 2.0}, {4.0, 16.0}, {32.0, 128.0}),
                                adjusted(POSITION, {0.25, 1.0}, {1.2, 1.2}, {9.6, 9.6})};
    const std::pair<int, int> type = getTestType();
    // There is no table here, so type 1 reads lineArcSets()[0].
    const DataSet* set = dataSet(type.first, nullptr, 1, blend_data::lineArcSets());
    CHECK(set != nullptr);
    if (!set) return;
    tcp = set->tool;
    Setup(getRobotType(type.second));
    initiatePlanner(robot, set->q0, tcp);
    setLimits(robot, limits);
    robot->tpSetPlannerCapacity(LookAhead, 3);
    queueSegments(robot, *set, moves, always);
    robot->tpEndPathInput();
    const int ret = runAndPlot(robot, set->q0, nullptr);
    CHECK(ret >= 0);
  }

  TEST_FIXTURE(VireRobotInterface, JointArcBlend) {
    const Limits limits = {{2.0, 2.0, 2.0, 2.0, 2.0, 2.0},
                           {20.944, 20.944, 20.0, 22.6893, 20.0, 20.0},
                           {2.0, 5.0},
                           {4.0, 10.0}};
    const MoveDefaults moves = {
        adjusted(POSITION, std::vector<double>(6, 1.0), std::vector<double>(6, 10.0),
                 std::vector<double>(6, 80.0)),
        MoveProperty(), adjusted(POSITION, {0.25, 1.0}, {1.2, 1.2}, {9.6, 9.6})};
    const std::pair<int, int> type = getTestType();
    const DataSet* set = dataSet(type.first, nullptr, 1, blend_data::jointArcSets());
    CHECK(set != nullptr);
    if (!set) return;
    // Forces a zero tool, ignoring any tool in the data set.
    tcp = RLPose{};
    Setup(getRobotType(type.second));
    initiatePlanner(robot, set->q0, tcp);
    setLimits(robot, limits);
    robot->tpSetPlannerCapacity(LookAhead, 3);
    // Data types 3 and 4 check only the arcs when queuing.
    const bool check_all = type.first <= 2;
    // check_all is captured by value for the predicate.
    queueSegments(robot, *set, moves, [check_all](const Segment& segment) {
      return check_all || segment.kind == blend_data::kArc;
    });
    robot->tpEndPathInput();
    const int ret = runAndPlot(robot, set->q0, nullptr);
    CHECK(ret >= 0);
  }

  TEST(ALL) {
    // The blends again with the other data sets, each a test with its own fixture.
    for (const char* data_type : {"2", "3", "4", "5"}) {
      UnitTest::SetInputPara({data_type});
      TestVireRobotInterfaceLineLineBlend line_line;
      line_line.Run();
    }
    for (const char* data_type : {"2", "3", "4"}) {
      UnitTest::SetInputPara({data_type});
      TestVireRobotInterfaceArcArcBlend arc_arc;
      arc_arc.Run();
    }
    // Types 2 to 11 run here; type 12's branch in MixBlend runs only when chosen by input.
    for (const char* data_type : {"2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}) {
      UnitTest::SetInputPara({data_type});
      TestVireRobotInterfaceMixBlend mix;
      mix.Run();
    }
    // Type 8 here exercises the ratio drop and the emergency stop.
    for (const char* data_type : {"2", "3", "4", "5", "6", "7", "8"}) {
      UnitTest::SetInputPara({data_type});
      TestVireRobotInterfaceJointJointBlend joint_joint;
      joint_joint.Run();
    }
    for (const char* data_type : {"2", "3", "4", "5"}) {
      UnitTest::SetInputPara({data_type});
      TestVireRobotInterfaceLineArcBlend line_arc;
      line_arc.Run();
    }
    for (const char* data_type : {"2", "3", "4"}) {
      UnitTest::SetInputPara({data_type});
      TestVireRobotInterfaceJointArcBlend joint_arc;
      joint_arc.Run();
    }
  }
}
