/*
 * Exercises how the trajectory planner responds to speed-ratio and velocity/acceleration-limit
 * changes, both during motion and while idle. Each test requires data set 1, builds the fixture
 * for the selected robot type and seeds the planner at a start configuration. It then queues path
 * points or speed moves and pulls the result, either one point at a time through fetch or in bulk
 * through run, which records positions, velocities, accelerations and times for plotting. Limits
 * and ratios are changed between pulls, so the order of queuing, fetching and setting is part of
 * what each test checks.
 */
#include <vector>

#include <unittest/unittest.h>
#include "test/interface_fixtures.h"
#include "test/plan_util.h"
using namespace ZEMO;
using namespace ZEMO::interface;

namespace {
// One RunLists is handed to several runs within a test and plotted once at the end, so it gathers
// every segment of that test.
struct RunLists {
  std::vector<TrajectoryPoint> points;
  JointRows pos, vel, acc;
  std::vector<double> t;
};

// Pulls points at a 5 ms cycle, starting from q0. The tests treat a negative return as failure.
int run(const ZEMOIntfacePtr& robot, const RLJntArray& q0, RunLists& r) {
  return generateTrajectoryPoints(robot, q0, 0.005, r.points, r.pos, r.vel, r.acc, r.t);
}

// One trajectory point taken from the planner and dropped.
int fetch(const ZEMOIntfacePtr& robot, double cycle) {
  // The point's id and type are preset before the pop; the point itself is then discarded, and
  // only the status is returned. Callers loop until this status is E_PLN_EXEC_EMPTY.
  TrajectoryPoint point;
  point.point.id = -1;
  point.point.type = NOT_DEFINED;
  return robot->tpPopTrajectoryPoint(cycle, point);
}

// Only data type 1 has a data set.
bool hasDataSet() {
  // The first value of the test type picks the data set; the second, used by Setup, picks the
  // robot type.
  return getTestType().first == 1;
}
}  // namespace

SUITE(SUITE_PLAN_SET_VEL_ACC_LIMITS) {
  TEST_FIXTURE(VireRobotInterface, SetVelAccLimits) {
    RLJntArray maxJV;
    maxJV.fill(0.5);
    RLJntArray maxJA;
    maxJA.fill(20.0);
    const Array2d maxCV = {0.5, 0.5}, maxCA = {10.0, 10.0};
    // CHECK records a failure when no data set is selected, and the early return keeps the test
    // from running on undefined joints.
    const bool defined = hasDataSet();
    CHECK(defined);
    if (!defined) return;
    const std::vector<RLJntArray> joints = {
        {-0.57088, -0.691697, 1.09089, 0.211774, 1.57077, -0.570874},
        {0.58092, -0.324753, 1.66071, 0.414623, 1.5708, 0.580902},
        {0.580923, -0.265808, 1.08747, -0.217529, 1.5708, 0.580924}};
    const MoveProperty mAttr_J =
        generateMoveProperty(POSITION, 0, std::vector<double>(6, 1.74533),
                             std::vector<double>(6, 13.9626), std::vector<double>(6, 111.701));
    MoveProperty mAttr_L = generateMoveProperty(POSITION, 0, {0.5, 0.5}, {1.0, 1.0}, {11.0, 11.0});
    const std::vector<PathProperty> path_props = {generatePathProperty({0, 0}, 0.0001, JOINT),
                                                  generatePathProperty({0, 0}, 0.0001, CARTESIAN)};
    const std::vector<MoveProperty> move_props = {mAttr_J, mAttr_L};
    // Setup takes the robot type before the planner is seeded at joints[0].
    Setup(getRobotType(getTestType().second));
    initiatePlanner(robot, joints[0], tcp);
    // A joint move, then a line to the tool pose of the last joints.
    for (std::size_t i = 1; i < joints.size(); ++i) {
      // Ids are 1.0 and 2.0. path_props[i - 1] pairs the first move with JOINT and the second with
      // CARTESIAN.
      const PathPoint point = generatePathPoint(JOINT, static_cast<double>(i), joints[i], tcp);
      robot->tpAddPathPoint(point, path_props[i - 1], move_props[i - 1]);
    }
    robot->tpEndPathInput();
    // A speed move after the end of input, with no duration: it runs until a limit stops it.
    mAttr_L.move_mode = VELOCITY;
    mAttr_L.move_duration = 0;
    mAttr_L.maxV = {1.0, 1.0, 1.0, 3.14, 3.14, 3.14};
    mAttr_L.maxA = {5.0, 5.0, 5.0, 15.0, 15.0, 15.0};
    mAttr_L.maxJ = {25.0, 25.0, 25.0, 75.0, 75.0, 75.0};
    mAttr_L.tarV = {-0.1, 0, 0, 0, 0, 0};
    robot->tpSetPlannerCapacity(ExecutionTrajectory, 4);
    int ret = robot->tpAddSpeedMove(3, 1, mAttr_L);
    CHECK(ret >= 0);

    // Fetched at 1 ms; the ratio drops after half a second.
    int count = 0;
    // With 1 ms fetches, count 500 is half a second of motion. On that pass ret holds the ratio
    // call's result rather than a fetch status. The loop stops after 1001 fetches, or earlier if
    // the queue empties.
    while (ret != E_PLN_EXEC_EMPTY) {
      ret = fetch(robot, 0.001);
      CHECK(ret >= 0);
      ++count;
      if (count == 500) {
        ret = robot->tpSetVelAccRatio(0.55, 1.0, 0);
      } else if (count >= 1001) {
        break;
      }
    }
    // Limits drop mid-motion to 0.5 per joint and 0.5 Cartesian, below the 1.0 m/s linear maxV set
    // on the speed move.
    ret = robot->tpSetVelAccLimits(maxJV, maxJA, maxCV, maxCA, 0);
    CHECK(ret >= 0);
    while (ret != E_PLN_EXEC_EMPTY) {
      ret = fetch(robot, 0.005);
      CHECK(ret >= 0);
      // count carries on from the first loop, so this loop allows 410 fetches at 5 ms: 2.05 s of
      // motion under the lowered limits.
      if (++count >= 1411) break;
    }
    // The joint velocity limit returns to 1.74533, the same value the joint move was planned with.
    maxJV.fill(1.74533);
    ret = robot->tpSetVelAccLimits(maxJV, maxJA, maxCV, maxCA, 0);
    CHECK(ret >= 0);
    // Drained to the end. A failing planner, or a motion that never ends, stops the loop with
    // a failure instead of holding the run forever (ten minutes of motion is far beyond it).
    const int max_fetches = 120000;
    int fetches = 0;
    do {
      ret = fetch(robot, 0.005);
      CHECK(ret >= 0);
    } while (ret >= 0 && ret != E_PLN_EXEC_EMPTY && ++fetches < max_fetches);
    // ended is false only when the loop ran 120000 times, that is 600 s at 5 ms.
    const bool ended = fetches < max_fetches;
    CHECK(ended);
  }

  TEST_FIXTURE(VireRobotInterface, SetVelAccLimitsVibration) {
    const RLJntArray joint_vel = {0.872665, 0.872665, 0.872665, 1.0472, 1.0472, 1.0472};
    RLJntArray joint_acc;
    joint_acc.fill(20.0);
    const Array2d cart_vel = {0.08, 5.0}, cart_acc = {10.0, 10.0};
    MoveProperty move =
        generateMoveProperty(POSITION, 0, {2.5964, 2.5964, 2.5964, 3.1105, 3.1105, 3.1105},
                             std::vector<double>(6, 17.4533), std::vector<double>(6, 8 * 17.4533));
    const PathProperty path = generatePathProperty({0, 0}, 0.0001, JOINT);
    const bool defined = hasDataSet();
    CHECK(defined);
    if (!defined) return;
    const std::vector<RLJntArray> joints = {
        {-0.117563, -0.227657, 1.30521, -0.0630374, 1.57075, -0.116373},
        {-0.117806, -0.564405, 1.85128, 0.819745, 1.57388, -0.115361},
        {-0.117563, -0.227657, 1.30521, -0.0630374, 1.57075, -0.116373}};
    Setup(getRobotType(getTestType().second));
    initiatePlanner(robot, joints[0], tcp);
    // The single point carries id 995.0; the second move below uses 997.0.
    int ret = robot->tpAddPathPoint(generatePathPoint(JOINT, 995.0, joints[1], tcp), path, move);
    CHECK(ret >= 0);
    RunLists r;
    ret = run(robot, joints[0], r);
    CHECK(ret >= 0);
    // The lowered joint limits take effect only after the first move has been fully pulled by run.
    CHECK(robot->tpSetVelAccLimits(joint_vel, joint_acc, cart_vel, cart_acc, 0) >= 0);
    // The next move starts where the first one ended.
    move.maxV = {0.872665, 0.872665, 0.872665, 1.0472, 1.0472, 1.0472};
    ret = robot->tpAddPathPoint(generatePathPoint(JOINT, 997.0, joints[2], tcp), path, move);
    CHECK(ret >= 0);
    ret = run(robot, joints[1], r);
    CHECK(ret >= 0);
    // These raised limits sit just under the first move's maxV (2.59618 against 2.5964).
    const RLJntArray raised_vel = {2.59618, 2.59618, 2.59618, 3.11018, 3.11018, 3.11018};
    CHECK(robot->tpSetVelAccLimits(raised_vel, joint_acc, cart_vel, cart_acc, 0) >= 0);
    // Nothing queued: the planner holds where it is.
    ret = run(robot, joints[2], r);
    CHECK(ret >= 0);
    // The plot covers all three runs gathered in r.
    plot(r.points, r.pos, r.vel, r.acc, r.t, false);
  }
}

SUITE(SUITE_PLAN_SET_VEL_ACC_RATIO) {
  TEST_FIXTURE(VireRobotInterface, SetVelAccRatio) {
    const MoveProperty move =
        generateMoveProperty(POSITION, 0, {0.5, 2.0}, {4.0, 6.0}, {32.0, 128.0});
    const PathProperty path = generatePathProperty({0, 0}, 0.0001, CARTESIAN);
    const bool defined = hasDataSet();
    CHECK(defined);
    if (!defined) return;
    // A line of a few hundredths of a millimetre at a stretched wrist.
    const std::vector<RLJntArray> joints = {
        {0.118673, -0.456633, 0.522378, 3.0885, 0.00137187, 0.680276},
        {0.118778, -0.456577, 0.522248, 3.08904, 0.00135451, 0.680716}};
    Setup(getRobotType(getTestType().second));
    initiatePlanner(robot, joints[0], tcp);
    // The two joint sets are close together, so this Cartesian line is very short, with the wrist
    // near a stretched pose.
    int ret = robot->tpAddPathPoint(generatePathPoint(JOINT, 1.0, joints[1], tcp), path, move);
    CHECK(ret >= 0);
    RunLists r;
    ret = run(robot, joints[0], r);
    CHECK(ret >= 0);
    // Set while the planner is idle.
    ret = robot->tpSetVelAccRatio(1.0, 1.0, 3);
    CHECK(ret >= 0);
    // Runs again from joints[0] with nothing queued, after the ratio change at idle.
    ret = run(robot, joints[0], r);
    CHECK(ret >= 0);
    plot(r.points, r.pos, r.vel, r.acc, r.t, false);
  }
}

SUITE(SUITE_PLAN_CAL_ROBOT_EXTREME_VEL_ACC) {
  TEST_FIXTURE(VireRobotInterface, SpeedLOverSpeed) {
    const RLJntArray max_joint_vel = {2.5964, 2.5964, 2.5964, 3.1105, 3.1105, 3.1105};
    RLJntArray max_joint_acc;
    max_joint_acc.fill(15.7);
    const Array2d max_cart_vel = {2.0, 5.0}, max_cart_acc = {10.0, 22.0};
    const MoveProperty base_move =
        generateMoveProperty(VELOCITY, 0.5, {2.0, 2.0, 2.0, 5.0, 5.0, 5.0},
                             std::vector<double>(6, 1.2), std::vector<double>(6, 9.6));
    const bool defined = hasDataSet();
    CHECK(defined);
    if (!defined) return;
    // Starts close to the stretched elbow and moves outwards.
    const std::vector<RLJntArray> qinits = {
        {-2.06974, -0.499796, 0.113578, -1.16796, 1.58023, 0.174114},
        {-2.06831, -0.603445, -0.155432, -1.27614, 1.58053, 0.175504},
        {-2.09805, -0.490601, 0.158317, -1.13401, 1.57597, 0.146112},
        {0.0670081213114008, 0.02717387952211868, 1.7143435057038978, 0.11611846044566254,
         1.5710037876747311, 0.06577884453220749},
        {-0.45915113899787513, -0.4582019988503108, 1.3159399502042206, 0.17441840121292762,
         1.5705138886360062, -0.4582870910379254},
        {-0.5046088285813849, -0.5116998240064141, 1.2348833816022244, 0.14692286304354937,
         1.56918239445838, -0.5037119502547851}};
    const std::vector<std::vector<double>> tarVs = {
        {-0.0167009, -0.0471284, 0, 0, 0, 0},
        {-0.0471284, 0.0167009, 0, 0, 0, 0},
        {-0.047128350181819226, 0.016700856539106603, 0, 0, 0, 0},
        {-0.008277767701159252, -0.04931002496334437, 0, 0, 0, 0},
        {0, -0.0135, 0, 0, 0, 0},
        {0, 0.0135, 0, 0, 0, 0}};
    // Chooses one start pose and its matching target velocity. The index must stay below 6, the
    // size of both lists.
    const std::size_t entry = 1;
    const RLJntArray& qinit = qinits[entry];
    MoveProperty move = base_move;
    move.tarV = tarVs[entry];
    Setup(getRobotType(getTestType().second));
    initiatePlanner(robot, qinit, tcp);
    // The ratio and the limits are set before the speed move is added, so the move is planned
    // under 27% speed from its start.
    robot->tpSetVelAccRatio(0.27, 1.0, 0);
    robot->tpSetVelAccLimits(max_joint_vel, max_joint_acc, max_cart_vel, max_cart_acc, 0);
    int ret = robot->tpAddSpeedMove(1, 1, move);
    CHECK(ret >= 0);
    RunLists r;
    ret = run(robot, qinit, r);
    CHECK(ret >= 0);
    plot(r.points, r.pos, r.vel, r.acc, r.t, false);
  }
}
