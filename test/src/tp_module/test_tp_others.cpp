/*
 * Checks the planner's parameter interface and path preview on the fixture robot. The first suite
 * sets up a robot without initialising the planner and checks setters and getters: a look-ahead
 * round trip, a non-negative queue depth, a duration query and an invalid-id error from a
 * trajectory lookup. The second suite initialises the planner and checks preview and sampling of a
 * path that is queued but not executed. The ALL test only calls the audit preview probe.
 */
#include <vector>

#include <unittest/unittest.h>
#include "test/interface_fixtures.h"
#include "test/plan_util.h"
using namespace ZEMO;
using namespace ZEMO::interface;

// A freshly loaded robot, the planner not initialised.
SUITE(SUITE_ZEMO_TP_SET_PARA) {
  // The look-ahead set to 10 must be read back unchanged.
  TEST_FIXTURE(VireRobotInterface, SetLookAheadSize) {
    Setup(getRobotType(getTestType().second));
    robot->tpSetPlannerCapacity(LookAhead, 10);
    const int value = robot->tpGetPlannerCapacity(LookAhead);
    CHECK_EQUAL(10, value);
  }

  // With nothing queued the execution queue depth must still be a valid count, zero or more.
  TEST_FIXTURE(VireRobotInterface, GetPlannerDepth) {
    Setup(getRobotType(getTestType().second));
    const int getDepth = robot->tpGetPlannerDepth(ExecutionQueue);
    CHECK(getDepth >= 0);
  }

  TEST_FIXTURE(VireRobotInterface, GetDuration) {
    Setup(getRobotType(getTestType().second));
    // Asked for a path that was never queued: only that the call returns matters.
    robot->tpGetDuration(1.0);
  }

  // With no path queued, asking for path 0 at the middle ratio must give E_PLN_INVALID_PATH_ID and
  // not a point.
  TEST_FIXTURE(VireRobotInterface, GetTrajectoryAtGivenTime) {
    Setup(getRobotType(getTestType().second));
    const int pathId = 0;
    const double ratio = 0.5;
    PathPoint point;
    const int ret = robot->tpGetTrajectoryAtGivenTime(pathId, ratio, point);
    CHECK(ret == interface::E_PLN_INVALID_PATH_ID);
  }
}

SUITE(SUITE_PLAN_PATH_PREVIEW) {
  // Previews one joint segment whose start and both points coincide; the result and return code go
  // unchecked, so only finishing without a crash is tested.
  TEST_FIXTURE(VireRobotInterface, MoveJ) {
    const RLPose tcp_local{};
    const MoveProperty move =
        generateMoveProperty(POSITION, 0, std::vector<double>(6, 3.14),
                             std::vector<double>(6, 10.0), std::vector<double>(6, 10.0));
    const bool defined = getTestType().first == 1;
    CHECK(defined);
    if (!defined) return;
    const RLJntArray q1 = {0.09820669994123843, 0.7317090242020324, 2.439634747380913,
                           0.6087292031689855,  1.482167618046777,  -0.5637678295179804};
    // Both points and the start coincide: a path of zero length.
    const std::vector<PathPoint> points = {generatePathPoint(JOINT, 1.0, q1, tcp_local),
                                           generatePathPoint(JOINT, 2.0, q1, tcp_local)};
    std::vector<PathSegment> path_info;
    // One PathSegment holds both points with a joint path property and the move limits.
    path_info.emplace_back(points, generatePathProperty({0, 0}, 0.0001, JOINT), move);
    Setup(getRobotType(getTestType().second));
    initiatePlanner(robot, q1, tcp_local);
    std::vector<PathPoint> inter_points;
    // Interpolated at a 0.05 step into inter_points.
    robot->tpPreviewPath(path_info, 0.05, inter_points);
  }

  // Queues joint rows from inline data or a file, then samples the queued path at fixed steps.
  TEST_FIXTURE(VireRobotInterface, GetPathPointAtGivenTime) {
    const RLPose tcp_local{};
    const MoveProperty mAttr_J =
        generateMoveProperty(POSITION, 0, std::vector<double>(6, 3.14),
                             std::vector<double>(6, 10.0), std::vector<double>(6, 50.0));
    const MoveProperty mAttr_L =
        generateMoveProperty(POSITION, 0, {0.5, 2.0}, {4.0, 16.0}, {32.0, 128.0});
    const PathProperty joint_path = generatePathProperty({0, 0}, 0.0001, JOINT);
    JointRows joints;
    std::vector<PathProperty> path_props;
    std::vector<MoveProperty> move_props;
    // Data type 1 gives two rows, the start and one target, so only the first property pair is
    // taken.
    if (getTestType().first == 1) {
      joints = {{0.333567, -0.049675, 1.997151, 0.47603, 1.570796, 0.333567},
                {0.656281, 0.332087, 2.302058, 0.399175, 1.570796, 0.656281}};
      path_props = {joint_path, generatePathProperty({0, 0}, 0.0001, CARTESIAN)};
      move_props = {mAttr_J, mAttr_L};
    } else {
      std::vector<std::vector<double>> rows;
      ReadFromFile2D("./test/data/tp/bspline/data1.txt", ",", rows);
      memcpyjoints(rows, joints);
      path_props = {joint_path};
      move_props = {mAttr_J};
    }
    // Every segment needs its own properties; a file longer than they reach is refused here
    // rather than read past the lists.
    const bool has_start = !joints.empty();
    CHECK(has_start);
    if (!has_start) return;
    // Safe to subtract only after has_start: with zero rows, size() - 1 would wrap around to the
    // largest size_t. Two rows give 1 <= 1.
    const bool properties_cover_path = joints.size() - 1 <= path_props.size();
    CHECK(properties_cover_path);
    if (!properties_cover_path) return;
    Setup(getRobotType(getTestType().second));
    initiatePlanner(robot, joints[0], tcp_local);
    for (std::size_t i = 1; i < joints.size(); ++i) {
      const PathPoint point =
          generatePathPoint(JOINT, static_cast<double>(i), joints[i], tcp_local);
      // Row i is the end of segment i and takes the property pair at i - 1, since row 0 is the
      // start.
      robot->tpAddPathPoint(point, path_props[i - 1], move_props[i - 1]);
    }
    robot->tpEndPathInput();
    // Sampled on the queued path before anything was executed.
    const unsigned int n = 5;
    const double sample = 0.1;
    std::vector<PathPoint> points;
    // Five points starting at 0.1 are requested from the queue; only a non-negative return is
    // checked.
    const int ret = robot->tpGetPathPointAtGivenTime(sample, n, points);
    CHECK(ret >= 0);
  }

  TEST(ALL) {
    // Replays nothing; in audit mode it stands for the suite with the audit's preview probe.
    ZEMO::audit::runPreviewProbe();
  }
}
