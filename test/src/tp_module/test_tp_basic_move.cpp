/*
 * Exercises the planner's single moves (joint, linear, circular, joint and Cartesian speed moves,
 * plus stop and pause setups) through the VireRobotInterface fixture. Each test reads
 * getTestType(), whose first value picks a data set and whose second picks a robot index. It then
 * calls Setup for that robot, starts the planner at q0 with the fixture's tcp, and queues one move
 * built from generatePathPoint, generatePathProperty and generateMoveProperty. Tests that play the
 * result call runAndPlot, check the returned status and may write joint rows to CSV files under
 * ./build. EmergencyStopSpeedJ, StopSpeedL, EmergencyStopMoveJ and PauseResume only queue their
 * move, and the ALL test reruns MoveJ, MoveL and MoveC with other data types by setting the input
 * parameters before building each fixture.
 */
#include <memory>
#include <vector>

#include <unittest/unittest.h>
#include "test/interface_fixtures.h"
#include "test/plan_util.h"
using namespace ZEMO;
using namespace ZEMO::interface;

namespace {
// π/2 in radians, used for joint start and goal values.
const double kHalfPi = 1.5707963267948966;
// Tool pose with a translation and all three rotation values zero; tests that use a tool assign it
// to the fixture's tcp before Setup.
const RLPose kToolR5 = {-0.00834, 0.01332, 0.46948, 0, 0, 0};
// Sample step in seconds passed to generateTrajectoryPoints; 0.005 s gives 200 samples per second
// of motion.
const double kCycle = 0.005;

// Outputs of one run: the trajectory points, their joint positions, velocities and accelerations
// as rows, and the sample times.
struct RunResult {
  std::vector<TrajectoryPoint> points;
  JointRows pos, vel, acc;
  std::vector<double> t;
};

// Plays the controller until the planner reports its queue empty; the status of the loop.
int runAndPlot(const ZEMOIntfacePtr& robot, const RLJntArray& q0, RunResult& r) {
  // Starts from empty containers so a reused RunResult carries nothing from an earlier run into
  // the plot.
  r = RunResult();
  const int ret = generateTrajectoryPoints(robot, q0, kCycle, r.points, r.pos, r.vel, r.acc, r.t);
  // Plots whatever was produced, even on a failed run; the status is returned afterwards for the
  // caller's CHECK.
  plot(r.points, r.pos, r.vel, r.acc, r.t, false);
  return ret;
}

// A start state each data set of the speed moves defines; other data types have none.
bool hasDataSet(int data_type, int last) {
  // Valid types run from 1 to last inclusive; with last = 5, types 1 to 5 pass, while 0 and 6
  // fail.
  return data_type >= 1 && data_type <= last;
}
}  // namespace

SUITE(SUITE_PLAN_BASIC_MOVE) {
  TEST_FIXTURE(VireRobotInterface, MoveJ) {
    const std::vector<double> maxV(6, 3.0), maxA(6, 2.0), maxJ(6, 8.0);
    // The first value is the data type and the second is the robot index used by getRobotType.
    const std::pair<int, int> type = getTestType();
    RLJntArray q0, q1;
    int robot_index = type.second;
    // Data type 1 swings every joint through a wide range on the robot given by the input. Any
    // other type, such as the "0" that ALL passes, uses vire_r10 with the tool.
    if (type.first == 1) {
      q0 = {-kHalfPi, -kHalfPi, 1.0, -1.0, -kHalfPi, -1.0};
      q1 = {kHalfPi, kHalfPi, -1.0, 1.0, kHalfPi, 1.0};
    } else {
      q0 = {-kHalfPi, kHalfPi, 0, 0, -kHalfPi, 0};
      q1 = {0.2264282298099936,   -0.0006269500231555927, 1.490869908644376,
            -0.01778313211035809, 1.475440575858935,      -1.233944828837704};
      tcp = kToolR5;
      robot_index = vire_r10;
    }
    // Must follow the choice of robot and tcp above, and must come before initiatePlanner, which
    // uses the robot it creates.
    Setup(getRobotType(robot_index));
    initiatePlanner(robot, q0, tcp);
    // Planner-wide limits: six joint velocities, six joint accelerations, then two two-element
    // arrays and a trailing 0, the same shape as every other call in these tests.
    robot->tpSetVelAccLimits({2.59636, 2.59636, 2.59636, 3.11049, 3.11049, 3.11049},
                             {3.3088, 3.3088, 3.3088, 3.6893, 3.6893, 3.6893}, {0.2, 0.5},
                             {4.0, 16.0}, 0);
    // 2 s is shorter than the limits allow: the move is stretched, not refused.
    const PathPoint point = generatePathPoint(JOINT, 1.0, q1, tcp);
    // A zero blend pair, so nothing is blended into this single move.
    const PathProperty path = generatePathProperty({0, 0}, 0.0001, JOINT);
    MoveProperty move = generateMoveProperty(POSITION, 2.0, maxV, maxA, maxJ);
    // Every move in this file sets this flag except StopSpeedL's.
    move.dynamic_adjust_motion_constraints = true;
    int ret = robot->tpAddPathPoint(point, path, move);
    CHECK(ret >= 0);
    RunResult r;
    ret = runAndPlot(robot, q0, r);
    CHECK(ret >= 0);
    // EmergencyStopMoveJ writes the same file with no rows, so whichever of the two runs last
    // decides its content.
    WriteToFile2D(r.pos, "./build/command_joints.csv", ",", false);
  }

  TEST_FIXTURE(VireRobotInterface, MoveL) {
    // One MoveL case: start joints, a Cartesian target pose, a robot index and whether the tool is
    // fitted.
    struct DataSet {
      RLJntArray q0;
      RLPose target;
      int robot_index;  // -1: from the input parameters
      bool tool;
    };
    // Types 3 and 4 turn the tool on the spot (a few micrometres of translation).
    const DataSet sets[] = {
        {{-0.1056934693190255, -0.1352171051678285, 1.365455637684378, 0.07653645670929254,
          1.428906407178467, 1.440149801434666},
         {0.566329544374529, -0.221050612770836, -0.0247185820627269, 3.05185120012389,
          -0.0556169081342633, 0.05944968410371988},
         -1,
         true},
        {{-0.000003, -0.173853, -1.9479, -0.203245, -1.5708, -0.000008},
         {-0.578716, -0.500499, 0.585239, 3.14159, -0.00000209485, -1.57078},
         vire_r10,
         false},
        {{-0.00701441, -0.263799, 1.74285, 0.435573, 1.6118, -0.00702347},
         {0.54887, -0.1215, 0.263197, -3.14159, 0.0, 1.5708},
         -1,
         false},
        {{-0.0241811, -0.269568, 1.73701, 0.431868, 1.70842, -0.0245124},
         {0.548864, -0.121911, 0.263038, -3.14159, 0.0, 1.57082},
         -1,
         false},
        {{2.64713836322567, 0.6682837082486555, 2.082699773248, -0.16109329654713092,
          1.5770780983853823, 2.6785552496926632},
         {0.308357, 0.425252, 0.417732, 3.09462, 0.00256608, 3.00337},
         vire_r12X,
         false},
    };
    const std::pair<int, int> type = getTestType();
    // Five data sets are defined, so types 1 to 5 are accepted.
    const bool defined = hasDataSet(type.first, 5);
    CHECK(defined);
    if (!defined) return;
    // Indexing by type minus one stays in range because hasDataSet passed above.
    const DataSet& set = sets[type.first - 1];
    // Cartesian moves take two-element limit vectors, unlike the six per-joint values used by
    // MoveJ.
    std::vector<double> maxV = {0.1, 1.74533}, maxA = {0.2, 1.74533}, maxJ = {1.6, 13.9626};
    if (type.first == 3 || type.first == 4) {
      maxV = {1.0, 3.14};
      maxA = {5.0, 15.0};
      maxJ = {50.0, 150.0};
    } else if (type.first == 5) {
      maxV = {2.0, 1.4};
      maxA = {4.0, 26.0};
      maxJ = {32.0, 208.0};
    }
    // Without a tool the fixture's existing tcp stays in place.
    if (set.tool) tcp = kToolR5;
    // A set with a robot index overrides the input. For example, type 2 always runs on vire_r10,
    // while type 1 uses type.second.
    Setup(getRobotType(set.robot_index < 0 ? type.second : set.robot_index));
    initiatePlanner(robot, set.q0, tcp);
    // No planner limits are set: the model's defaults apply.
    const PathPoint point = generatePathPoint(CARTESIAN, 1.0, set.q0, set.target);
    const PathProperty path = generatePathProperty({0, 0}, 0.0001, CARTESIAN);
    // Duration 0.0 requests no fixed time, unlike MoveJ's 2.0.
    MoveProperty move = generateMoveProperty(POSITION, 0.0, maxV, maxA, maxJ);
    move.dynamic_adjust_motion_constraints = true;
    int ret = robot->tpAddPathPoint(point, path, move);
    CHECK(ret >= 0);
    RunResult r;
    ret = runAndPlot(robot, set.q0, r);
    CHECK(ret >= 0);
    // Writes the commanded joint velocities, not positions.
    WriteToFile2D(r.vel, "./build/command_speeds.csv", ",", false);
  }

  TEST_FIXTURE(VireRobotInterface, MoveC) {
    const std::pair<int, int> type = getTestType();
    // The poses matter only for type 2, whose points are CARTESIAN.
    const RLPose via_pose = {0.596206899205457, -0.184990109849885, -0.0250495481376693,
                             3.0562394007331,   -0.022126223039641, 1.40789550738069};
    const RLPose end_pose = {0.553688658494597, -0.149830612668553,  -0.0277855450284659,
                             -3.07215424251391, 0.08153082947081572, 2.974663948230551};
    RLJntArray q0 = {-0.1056934693190255, -0.1352171051678285, 1.365455637684378,
                     0.07653645670929254, 1.428906407178467,   1.440149801434666};
    // The via and end points together make up one arc.
    PathPoint via, end;
    via.pose = via_pose;
    end.pose = end_pose;
    // Points of type JOINT stand for the tool pose of their joints; their poses here do not
    // match those joints and must not be used.
    if (type.first == 1) {
      via.id = 1.0;
      end.id = 2.0;
      via.type = end.type = JOINT;
      via.joint = {0.069568, 0.031123, 1.693536, 0.091616, 1.570796, 0.069568};
      end.joint = {-0.283611, -0.368377, 1.944393, 0.741973, 1.570796, -0.283611};
    } else if (type.first == 2) {
      via.id = 2.0;
      end.id = 3.0;
      via.type = end.type = CARTESIAN;
      via.joint = {0.069568, 0.031123, 1.693536, 0.091616, 1.570796, 0.069568};
      end.joint = {-0.283611, -0.368377, 1.944393, 0.741973, 1.570796, -0.283611};
      // Only type 2 fits the tool; the other types keep the fixture's tcp.
      tcp = kToolR5;
    } else {
      // Type 3 and above start from other joints, and ALL reaches this branch with "3".
      q0 = {0.333567, -0.049675, 1.997151, 0.47603, 1.570796, 0.333567};
      via.id = 1.0;
      end.id = 2.0;
      via.type = end.type = JOINT;
      via.joint = {-0.329405, -0.249761, 1.783323, 0.462287, 1.570796, -0.329405};
      end.joint = {0.032819, -0.483999, 2.172086, 1.085289, 1.570796, 0.032819};
    }
    MoveProperty move = generateMoveProperty(POSITION, 0.0, {0.5, 2.0}, {4.0, 6.0}, {32.0, 48.0});
    move.dynamic_adjust_motion_constraints = true;
    PathProperty path = generatePathProperty({0, 0}, 0.0001, CARTESIAN);
    // ARC turns the two queued points into a single circular move through via to end.
    path.curProp.type = ARC;
    // Setup runs after tcp may have changed, so initiatePlanner below sees the right tool.
    Setup(getRobotType(type.second));
    initiatePlanner(robot, q0, tcp);
    robot->tpSetVelAccLimits({2.58, 2.58, 2.58, 3.14, 3.14, 3.14},
                             {15.0, 15.0, 15.0, 15.0, 15.0, 15.0}, {2.0, 3.14}, {4.0, 16.0}, 0);
    // Order matters: via first, then end.
    int ret = robot->tpAddPathPoints({via, end}, path, move);
    CHECK(ret >= 0);
    RunResult r;
    ret = runAndPlot(robot, q0, r);
    CHECK(ret >= 0);
  }

  TEST_FIXTURE(VireRobotInterface, SpeedJ) {
    const std::vector<double> maxV(6, 0.157), maxA(6, 0.5), maxJ(6, 4.0);
    const std::pair<int, int> type = getTestType();
    // Only data type 1 exists for this test.
    const bool defined = hasDataSet(type.first, 1);
    CHECK(defined);
    if (!defined) return;
    const RLJntArray q0 = {-kHalfPi, kHalfPi, 0, 0, -kHalfPi, 0};
    Setup(getRobotType(type.second));
    initiatePlanner(robot, q0, tcp);
    // The requested 0.2 rad/s is above maxV: the move is clamped to the limit.
    MoveProperty move = generateMoveProperty(VELOCITY, 1.0, maxV, maxA, maxJ);
    // A target velocity on the first joint only, used as a velocity request because the mode is
    // VELOCITY.
    move.tarV = {0.2, 0, 0, 0, 0, 0};
    move.dynamic_adjust_motion_constraints = true;
    int ret = robot->tpAddSpeedMove(-1, 0, move);
    CHECK(ret >= 0);
    // The ratio also applies to a move already queued.
    ret = robot->tpSetVelAccRatio(0.1, 1.0, 0);
    CHECK(ret >= 0);
    RunResult r;
    ret = runAndPlot(robot, q0, r);
    CHECK(ret >= 0);
  }

  TEST_FIXTURE(VireRobotInterface, SpeedL) {
    const std::vector<double> maxV = {2.0, 2.0, 2.0, 3.14, 3.14, 3.14};
    const std::vector<double> maxA(6, 1.2), maxJ(6, 9.6);
    const std::pair<int, int> type = getTestType();
    // Types 1 to 6 are accepted, and type 6 falls through to the default case of the switch.
    const bool defined = hasDataSet(type.first, 6);
    CHECK(defined);
    if (!defined) return;
    const RLJntArray q_type1 = {0.6330928073150806,  0.7542270825026934,  -1.3758930406000738,
                                -2.2534022983832918, -0.2406789674792817, 1.2892682061984584};
    const RLJntArray q_type2 = {-1.42833, 0.73985, 1.7181, -0.56636, 1.56207, -1.49575};
    const RLJntArray q_type3 = {-1.61818, -0.08128, 1.60762, 0.14547, 1.56717, -1.68554};
    RLJntArray q0 = q_type2;
    // The default velocity and duration apply to types 2 and 6; the other types overwrite them.
    std::vector<double> tarV = {0, -0.5, 0, 0, 0, 0};
    double duration = 10.0;
    // Types 1 to 5 each set origin and shape themselves, while types 2, 5 and 6 keep the zero
    // origin.
    geometric_shapes::ShapePtr shape;  // type 1: no obstacle
    RLPose origin{};
    int ret = 0;
    switch (type.first) {
      case 1:
        q0 = q_type1;
        tarV = {0, 0.05, 0, 0, 0, 0};
        duration = 1.0;
        break;
      case 2:
        duration = 80.0;
        shape = std::make_shared<geometric_shapes::Plane>(0, 1, 0, 0.5);
        break;
      case 3:
      case 4: {
        q0 = q_type3;
        tarV = {-0.5, 0, 0, 0, 0, 0};
        duration = 1.0;
        // Created zeroed and then filled by utlDefinePlane from three points and an origin.
        auto plane = std::make_shared<geometric_shapes::Plane>(0, 0, 0, 0);
        ret = robot->utlDefinePlane({{-0.5, 0, 0}, {-0.5, 0.5, 0}, {-0.5, 0.5, 0.5}}, {0, 0, 0},
                                    *plane);
        CHECK(ret >= 0);
        plane->setExtent({0.2, 0.2});
        origin = {-0.5, 0, 0, -1.5708, 1.5708, 0};
        // Type 4 drops the plane defined from points and uses one given by coefficients with a
        // larger extent, but keeps the origin set above.
        if (type.first == 4) {
          plane = std::make_shared<geometric_shapes::Plane>(1, 0, 0, 0.5);
          plane->setExtent({1.0, 1.0});
        }
        shape = plane;
        break;
      }
      case 5:
        tarV = {0, 0.05, 0, 0, 0, 0};
        shape = std::make_shared<geometric_shapes::Box>(10, 0.6, 10);
        origin = {0, -0.4, 0, 0, 0, 0};
        break;
      default:
        shape = std::make_shared<geometric_shapes::Box>(10, 1.0, 10);
        break;
    }
    Setup(getRobotType(type.second));
    initiatePlanner(robot, q0, tcp);
    // Attaches the obstacle to the "world" link after initiatePlanner, so it is in place before
    // the speed move is queued; for type 1 the pointer is left empty.
    ret = robot->mdlSetLinkGeometryModel("world", {shape}, {origin});
    CHECK(ret >= 0);
    MoveProperty move = generateMoveProperty(VELOCITY, duration, maxV, maxA, maxJ);
    move.tarV = tarV;
    move.dynamic_adjust_motion_constraints = true;
    ret = robot->tpAddSpeedMove(1, 1, move);
    CHECK(ret >= 0);
    RunResult r;
    ret = runAndPlot(robot, q0, r);
    CHECK(ret >= 0);
  }

  TEST_FIXTURE(VireRobotInterface, EmergencyStopSpeedJ) {
    const std::vector<double> maxV = {1.0, 1.0, 1.0, 3.14, 3.14, 3.14};
    const std::vector<double> maxA = {5.0, 5.0, 5.0, 15.0, 15.0, 15.0};
    const std::vector<double> maxJ = {25.0, 25.0, 25.0, 75.0, 75.0, 75.0};
    const RLJntArray q0 = {0, -0.261799, 1.74533, 0.436332, 1.5708, 0};
    // No data type check, so any input runs the same case.
    Setup(getRobotType(getTestType().second));
    initiatePlanner(robot, q0, tcp);
    // The speed move is queued but never played, because runAndPlot is not called.
    MoveProperty move = generateMoveProperty(VELOCITY, 1.0, maxV, maxA, maxJ);
    move.tarV = {0, 0.1, 0, 0, 0, 0};
    move.dynamic_adjust_motion_constraints = true;
    const int ret = robot->tpAddSpeedMove(1, 1, move);
    CHECK(ret >= 0);
  }

  TEST_FIXTURE(VireRobotInterface, StopSpeedL) {
    const std::vector<double> maxV = {2.0, 2.0, 2.0, 5.0, 5.0, 5.0};
    const std::vector<double> maxA(6, 0.2), maxJ(6, 1.6);
    const std::pair<int, int> type = getTestType();
    const bool defined = hasDataSet(type.first, 1);
    CHECK(defined);
    if (!defined) return;
    const RLJntArray q0 = {0.0000000000983416, -0.261799, 1.74533,
                           0.436332,           1.5708,    0.0000000000983416};
    Setup(getRobotType(type.second));
    initiatePlanner(robot, q0, tcp);
    robot->tpSetVelAccLimits({3.89208, 3.89208, 3.89208, 4.13643, 4.13643, 4.13643},
                             {20.0, 20.0, 20.0, 20.0, 20.0, 20.0}, {2.0, 5.0}, {10.0, 10.0}, 0);
    // A turn about the tool's x axis only.
    MoveProperty move = generateMoveProperty(VELOCITY, 3.0, maxV, maxA, maxJ);
    move.tarV = {0, 0, 0, -0.25, 0, 0};
    // Unlike the other speed moves, dynamic_adjust_motion_constraints is left at its default here.
    const int ret = robot->tpAddSpeedMove(1, 1, move);
    CHECK(ret >= 0);
  }

  TEST_FIXTURE(VireRobotInterface, EmergencyStopMoveJ) {
    const std::vector<double> maxV(6, 3.0), maxA(6, 2.0), maxJ(6, 8.0);
    const RLJntArray q0 = {0.0263535, 0.196271, 0.654259, 0.163225, 0.397494, -0.151193};
    Setup(getRobotType(getTestType().second));
    initiatePlanner(robot, q0, tcp);
    const PathPoint point = generatePathPoint(
        JOINT, 398.0, {0.0982591, 0.731816, 2.43962, 0.608596, 1.48213, -0.563736}, tcp);
    const PathProperty path = generatePathProperty({0, 0}, 0.0001, JOINT);
    // Zero duration, so only the limits shape the move.
    MoveProperty move = generateMoveProperty(POSITION, 0.0, maxV, maxA, maxJ);
    move.dynamic_adjust_motion_constraints = true;
    const int ret = robot->tpAddPathPoint(point, path, move);
    CHECK(ret >= 0);
    // Nothing was run: the command file of the joint move is emptied.
    const JointRows command_joints;
    WriteToFile2D(command_joints, "./build/command_joints.csv", ",", false);
  }

  TEST_FIXTURE(VireRobotInterface, PauseResume) {
    const std::vector<double> maxV(6, 3.0), maxA(6, 2.0), maxJ(6, 8.0);
    const RLJntArray q0 = {-kHalfPi, kHalfPi, 0, 0, -kHalfPi, 0};
    Setup(getRobotType(getTestType().second));
    initiatePlanner(robot, q0, tcp);
    // Queued only; no trajectory is generated in this test.
    const PathPoint point =
        generatePathPoint(JOINT, 1.0, {0, 0.572192, 1.926406, 0.927802, 1.570796, 0}, tcp);
    const PathProperty path = generatePathProperty({0, 0}, 0.0001, JOINT);
    // Longer than the limits need: the move is slowed to the duration.
    MoveProperty move = generateMoveProperty(POSITION, 10.0, maxV, maxA, maxJ);
    move.dynamic_adjust_motion_constraints = true;
    const int ret = robot->tpAddPathPoint(point, path, move);
    CHECK(ret >= 0);
  }

  TEST(ALL) {
    // The moves again with the other data sets, each a test with its own fixture.
    UnitTest::SetInputPara({"0"});
    TestVireRobotInterfaceMoveJ move_j_r10;
    move_j_r10.Run();
    // MoveL type 1 runs as its own test; these are the remaining four data sets.
    for (const char* data_type : {"2", "3", "4", "5"}) {
      UnitTest::SetInputPara({data_type});
      TestVireRobotInterfaceMoveL move_l;
      move_l.Run();
    }
    // MoveC runs with data types 2 and 3, the CARTESIAN case and the other joint start.
    for (const char* data_type : {"2", "3"}) {
      UnitTest::SetInputPara({data_type});
      TestVireRobotInterfaceMoveC move_c;
      move_c.Run();
    }
  }
}
