/*
 * Runs composite planner scenarios through the trajectory generator and plots the result. The
 * scenarios are blended MOVEP sequences, a joint B-spline, an intersection line, an Archimedean
 * spiral and a weaving line. Each fixture test picks its data by the first value of getTestType(),
 * sets up the robot, initialises the planner at a start joint vector q0, queues path points, then
 * calls runAndPlot, which samples at 0.005 s and checks for a non-negative return. Helpers in the
 * anonymous namespace build jerk limits, add poses and match trajectory stamps for callbacks. The
 * ALL test reruns the fixtures with the other data types.
 */
#include <cmath>
#include <functional>
#include <vector>

#include <unittest/unittest.h>
#include "test/interface_fixtures.h"
#include "test/plan_util.h"
using namespace ZEMO;
using namespace ZEMO::interface;

namespace {
// Used as the crossing angle passed to generateIntersection.
const double kHalfPi = 1.5707963267948966;

// Output buffers filled by generateTrajectoryPoints and then handed to plot: the trajectory
// points, joint position, velocity and acceleration rows, and the time stamps.
struct RunLists {
  std::vector<TrajectoryPoint> points;
  JointRows pos, vel, acc;
  std::vector<double> t;
};

// Generates the whole trajectory at a 0.005 s cycle from q0 and plots it. The callback, when set,
// is passed on so a test can act on the planner at a given point. The generator's return code is
// returned unchanged, after plotting has happened either way.
int runAndPlot(const ZEMOIntfacePtr& robot, const RLJntArray& q0,
               const std::function<void(TrajectoryPoint)>& callback = nullptr) {
  RunLists r;
  const int ret =
      generateTrajectoryPoints(robot, q0, 0.005, r.points, r.pos, r.vel, r.acc, r.t, callback);
  plot(r.points, r.pos, r.vel, r.acc, r.t, false);
  return ret;
}

// Jerk limits as eight times each acceleration limit, in the same order: {0.1, 15.0} gives {0.8,
// 120.0}.
std::vector<double> times8(const std::vector<double>& maxA) {
  std::vector<double> maxJ;
  for (double a : maxA) maxJ.push_back(8 * a);
  return maxJ;
}

// Component-wise sum over all six entries, orientation included, so an offset such as {0.02, 0.02,
// 0, 0, 0, 0} moves only the position.
RLPose addPose(const RLPose& a, const RLPose& b) {
  RLPose sum;
  for (std::size_t i = 0; i < sum.size(); ++i) sum[i] = a[i] + b[i];
  return sum;
}

// The instant a trajectory point stands for, matched on the planner's own time stamp.
bool at(const TrajectoryPoint& point, double t, double id) {
  // A stamp within 1e-6 counts as the same instant, so 5.7350000004 matches 5.735; the id must be
  // equal exactly.
  return std::fabs(point.time - t) < 1e-6 && point.point.id == id;
}
}  // namespace

SUITE(SUITE_PLAN_COMPOSITE_MOVE) {
  // Data types 1 to 5 each queue their own targets with one shared PathProperty and MoveProperty.
  // Any other type uses the default data, and type 6 additionally gives every target its own path
  // and move properties.
  TEST_FIXTURE(VireRobotInterface, MoveP) {
    PathProperty common;
    common.describe_space = CARTESIAN;
    common.curProp.type = MOVEP;
    // The first value of the test type selects the data set; the second value is used only by case
    // 5 as the robot type.
    const int data_type = getTestType().first;
    // joint tells whether value holds joint angles or a Cartesian pose, which decides the space of
    // the generated path point.
    struct Target {
      bool joint;
      RLJntArray value;  // joints, or a pose
    };
    std::vector<Target> targets;
    RLJntArray q0;
    RLPose tool{};
    int robot_type = 1;
    MoveProperty cart_move;
    cart_move.move_mode = POSITION;
    std::vector<PathProperty> path_props;
    std::vector<MoveProperty> move_props;
    // Writes the Cartesian speed, acceleration and jerk limits into cart_move; the two entries of
    // each vector are given together, as in {0.01, 4.0}.
    auto limits = [&cart_move](std::vector<double> v, std::vector<double> a,
                               std::vector<double> j) {
      cart_move.maxV = v;
      cart_move.maxA = a;
      cart_move.maxJ = j;
    };
    // Shared by cases 4 and 5, which run with the same tool.
    const RLPose tool_k5 = {-0.00653532, 0.0157689, 0.485246, 3.0589, -0.688114, 1.59064};
    switch (data_type) {
      case 1:
        robot_type = vire_r10;
        q0 = {0.371032, -0.48647, 2.36807, 2.57102, 1.09526, 0.0550803};
        targets = std::vector<Target>{
            {true, {0.320456, -0.115698, 1.898989, 0.291535, 1.577518, 0.153995}},
            {true, {-0.48216, 0.258131, 2.253469, 0.313423, 1.466131, -0.642282}}};
        tool = {1.94289e-16, -0.085, 0.35, -1.84232, -0.529032, 0.273631};
        limits({0.01, 4.0}, {2.0, 16.0}, {16.0, 320.0});
        common.blend_radius = {0.01, 0.01};
        break;
      case 2:
        robot_type = vire_r10;
        q0 = {-3e-06, -0.173066, -1.949511, -0.205648, -1.570796, -8e-06};
        targets = std::vector<Target>{
            {true, {-0.571152, -0.513307, -2.377424, -0.749648, -1.294858, -0.506695}},
            {true, {-0.269546, 0.235255, -1.527236, -0.191695, -1.570796, -0.269551}},
            {true, {-3e-06, -0.173066, -1.949511, -0.205648, -1.570796, -8e-06}}};
        tool = {};
        limits({0.14, 2.0}, {1.0, 8.0}, {5.0, 40.0});
        common.blend_radius = {0.01, 0.01};
        break;
      case 3:
        robot_type = vire_r10X;
        q0 = {9.83416e-11, -0.261799, 1.74533, 0.436332, 1.5708, 9.83416e-11};
        targets =
            std::vector<Target>{{false,
                                 {0.3901485668438859, 0.05938620560661992, 0.2425688174534411,
                                  3.141587502980584, -2.059826008490965e-06, 1.570819625791458}},
                                {false,
                                 {0.3901485668438859, -0.2597925548508536, 0.2425688174534411,
                                  3.141587502980584, -2.059826008405779e-06, 1.570819625791458}},
                                {false,
                                 {0.6838195843143335, -0.2650062410051318, 0.2425688174534414,
                                  3.141587502980583, -2.05982600802568e-06, 0.06872339964848129}}};
        tool = {0.00161, -0.03444, 0.37187, 0, 0, 0};
        limits({0.025, 1.0}, {1.2, 1.2}, {9.6, 9.6});
        common.blend_radius = {0.02, 0.02};
        break;
      case 4:
        robot_type = vire_K5;
        q0 = {-1.61242, -0.400856, 1.15425, 0.00307381, 1.60998, 3.09101};
        targets =
            std::vector<Target>{{false,
                                 {-0.1193199775962585, -0.6279964502402103, -0.07329832954237814,
                                  -0.1334686956390469, 0.7074490355606681, 1.527636691591464}},
                                {false,
                                 {-0.1864085265243368, -0.6284167575878525, -0.07316082700393156,
                                  -0.1334469541769173, 0.7075584939908589, 1.527770151454702}},
                                {false,
                                 {-0.1889916083665876, -0.6858496331571114, -0.07121894576812698,
                                  0.06549920356504901, 0.7429713837704035, 3.070814268969437}}};
        tool = tool_k5;
        limits({0.01, 3.0}, {1.0, 10.0}, {8.0, 96.0});
        common.blend_radius = {0.01, 0.01};
        // Weave parameters that stay switched off.
        common.curProp.sp.type = SPIRAL;
        common.curProp.sp.step = 0.005;
        common.curProp.sp.angle = 0;
        common.curProp.sp.amplitude = {0.002, 0.002};
        common.curProp.sp.hold_distance = {0.001, 0.001};
        common.curProp.sp.direction = 0;
        break;
      case 5:
        robot_type = getTestType().second;
        q0 = {-1.26782, -0.0810994, 1.55215, 0.227007, 1.46765, 3.57788};
        targets = std::vector<Target>{
            {false, {0.0158805, -0.615973, -0.0495707, -0.0527703, 0.88093, 1.43036}},
            {false, {-0.172164, -0.635754, -0.0495474, -0.0527791, 0.880975, 1.43033}}};
        tool = tool_k5;
        limits({0.01, 3.0}, {1.0, 10.0}, {8.0, 96.0});
        common.blend_radius = {0.02, 0.02};
        break;
      // Covers data type 6 and every value without its own case; targets mix one joint target with
      // six Cartesian poses.
      default: {
        robot_type = vire_K10;
        q0 = {-2.7398, 0.13639, 2.17863, 1.39385, 1.28582, 0.310162};
        targets =
            std::vector<Target>{{true,
                                 {-2.881306166178977, -0.1436964888193231, 1.548486019562308,
                                  0.07096578248499519, 1.645915127008233, 0.3049411760661368}},
                                {false, {-0.751727, -0.0467054, 0.204073, -0.1, -0.9, -1.59674}},
                                {false, {-0.751727, -0.0467054, 0.204073, -0.1, -0.9, 3.11565}},
                                {false, {-0.868211, -0.0287026, 0.111297, -0.1, -0.9, 3.11565}},
                                {false, {-0.867617, 0.0712957, 0.111297, -0.1, -0.9, -1.59674}},
                                {false, {-1.06762, 0.0712825, 0.111297, -0.1, -0.9, -1.59674}},
                                {false, {-1.06881, -0.128714, 0.111297, -0.1, -0.9, -0.0259446}}};
        tool = {0.005, -0.02917, 0.43207, 3.13, 0.83, -1.55};
        limits({0.01, 1.0}, {1.2, 1.2}, {9.6, 9.6});
        // Data types other than 6 leave path_props empty, so every target below is queued with
        // common and cart_move.
        if (data_type != 6) break;
        // A joint move, three lines, then process moves blended into each other.
        const MoveProperty joint_move =
            generateMoveProperty(POSITION, 0, std::vector<double>(6, 0.3),
                                 std::vector<double>(6, 1.0), std::vector<double>(6, 8.0));
        // One blend pair per target, seven in all to match the seven targets. -1 entries are given
        // to the first four points; the process moves that follow get 0.01.
        const Array2d blends[] = {{-1, -1},   {-1, -1},     {-1, -1},    {-1, -1},
                                  {-1, 0.01}, {0.01, 0.01}, {0.01, 0.01}};
        for (std::size_t i = 0; i < targets.size(); ++i) {
          PathProperty path = common;
          path.describe_space = CARTESIAN;
          // Indices 0 to 3 become LINE moves; the rest keep the MOVEP type copied from common.
          if (i <= 3) path.curProp.type = LINE;
          path.blend_radius = blends[i];
          path_props.push_back(path);
          // Only the first target, a joint one, moves with the joint limits; the Cartesian ones
          // use cart_move.
          move_props.push_back(i == 0 ? joint_move : cart_move);
        }
        break;
      }
    }
    Setup(getRobotType(robot_type));
    initiatePlanner(robot, q0, tool);
    // The look-ahead is held at three segments and the execution buffer at 100 entries before any
    // point is queued.
    robot->tpSetPlannerCapacity(LookAhead, 3);
    robot->tpSetPlannerCapacity(ExecutionTrajectory, 100);
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const Target& target = targets[i];
      // The target index is the point id, and the same six values go in as both the joint and the
      // pose argument; the point's space picks which one counts.
      const PathPoint point = generatePathPoint(target.joint ? JOINT : CARTESIAN,
                                                static_cast<double>(i), target.value, target.value);
      // Either the one shared pair of properties or, for data type 6, the property pair at the
      // target's own index.
      if (path_props.empty())
        robot->tpAddPathPoint(point, common, cart_move);
      else
        robot->tpAddPathPoint(point, path_props[i], move_props[i]);
    }
    // Closes the input so the planner can finish the last segment instead of waiting for more
    // points.
    robot->tpEndPathInput();
    // Stays empty for data types other than 4 and 6, so runAndPlot runs without acting on the
    // planner.
    std::function<void(TrajectoryPoint)> callback;
    if (data_type == 4) {
      callback = [this](TrajectoryPoint point) {
        // When the point stamped 5.735 with id 1.25 is produced, the velocity ratio drops to 0.5
        // while the acceleration ratio stays at 1.0.
        if (at(point, 5.735, 1.25)) robot->tpSetVelAccRatio(0.5, 1.0, 0);
      };
    } else if (data_type == 6) {
      callback = [this](TrajectoryPoint point) {
        // Same mechanism as data type 4, at stamp 9.075 and id 4.25, lowering the velocity ratio
        // to 0.8.
        if (at(point, 9.075, 4.25)) robot->tpSetVelAccRatio(0.8, 1.0, 0);
      };
    }
    const int ret = runAndPlot(robot, q0, callback);
    CHECK(ret >= 0);
  }

  // Fits a joint-space B-spline through recorded joint rows with no blending ({-1, -1}). Data
  // types other than 1 read their file and stop there.
  TEST_FIXTURE(VireRobotInterface, JointBSPline) {
    PathProperty path = generatePathProperty({-1, -1}, 0.0001, JOINT);
    path.curProp.type = BSPLINE;
    const MoveProperty move =
        generateMoveProperty(POSITION, 0, {3.11049, 3.11049, 3.11049, 3.11018, 3.11018, 3.11018},
                             {31.1049, 31.1049, 31.1049, 20.0, 20.0, 20.0},
                             {248.839, 248.839, 248.839, 160.0, 160.0, 160.0});
    std::vector<std::vector<double>> rows;
    if (getTestType().first != 1) {
      ReadFromFile2D("./test/data/tp/bspline/liliao_ms_3d_0.txt", ",", rows);
      return;
    }
    ReadFromFile2D("./test/data/tp/bspline/deviate_path.txt", ",", rows);
    if (rows.empty()) return;
    // The first row is where the recording started; the spline runs through the others.
    JointRows joint_points;
    // Row 0 is skipped because it holds the recording start; every later row must give six joint
    // values.
    for (std::size_t i = 1; i < rows.size(); ++i) {
      // A row of fewer than six values would be read past its end.
      const bool complete = rows[i].size() >= 6;
      CHECK(complete);
      if (!complete) return;
      joint_points.push_back(
          {rows[i][0], rows[i][1], rows[i][2], rows[i][3], rows[i][4], rows[i][5]});
    }
    // A file of one row leaves no joint point to start from (joint_points[0] below).
    const bool has_points = !joint_points.empty();
    CHECK(has_points);
    if (!has_points) return;
    Setup(getRobotType(getTestType().second));
    // The planner starts at the first spline point, which is also queued first with id 1, so the
    // path begins where the robot is.
    initiatePlanner(robot, joint_points[0], tcp);
    // The first point is the start itself.
    std::vector<PathPoint> points;
    for (std::size_t i = 0; i < joint_points.size(); ++i)
      points.push_back(generatePathPoint(JOINT, static_cast<double>(i + 1), joint_points[i], tcp));
    // All points go in one call, with one property pair for the whole spline.
    int ret = robot->tpAddPathPoints(points, path, move);
    CHECK(ret >= 0);
    ret = runAndPlot(robot, joint_points[0]);
    CHECK(ret >= 0);
  }

  // Defined only for data type 1. It builds a saddle-shaped intersection weld from the tool pose
  // at q0 and runs it with a sine weave laid over it.
  TEST_FIXTURE(VireRobotInterface, InterSectionLine) {
    const bool defined = getTestType().first == 1;
    CHECK(defined);
    if (!defined) return;
    const RLJntArray q0 = {-0.270707, -0.641057, 1.617539, 0.501047, 2.160434, 1.04443};
    const std::vector<double> maxA = {0.1, 15.0};
    const MoveProperty move = generateMoveProperty(POSITION, 0, {0.015, 3.14}, maxA, times8(maxA));
    Setup(getRobotType(getTestType().second));
    initiatePlanner(robot, q0, tcp);
    RLPose frame{};
    // The forward pose at q0 is copied into four start poses that generateIntersection turns into
    // the targets.
    robot->kdCalForwardPosition(q0, true, true, frame);
    std::vector<std::array<double, 6>> poses(4, frame);
    PathProperty path = generatePathProperty({0, 0}, 0.0001, CARTESIAN);
    path.curProp.type = INTERSECTION_LINE;
    // Branch radius 0.1 m on a main tube of 0.2 m, crossing at right angles.
    const std::vector<std::array<double, 6>> targets =
        generateIntersection(path, false, 0.1, 0.2, 0.0, kHalfPi, poses);
    // Adds the weave to path after the intersection geometry was set, so all three points below
    // carry both.
    generateSuperimposed(path, false, 0.02, SINE, 0.2, {0.02, 0.02}, {0.01, 0.01}, 0);
    std::vector<PathPoint> points;
    // targets[0] is skipped; entries 1 to 3 become points with ids 0 to 2, all given q0 as their
    // joint value.
    for (std::size_t i = 0; i < 3; ++i)
      points.push_back(generatePathPoint(CARTESIAN, static_cast<double>(i), q0, targets[i + 1]));
    int ret = robot->tpAddPathPoints(points, path, move);
    CHECK(ret >= 0);
    ret = runAndPlot(robot, q0);
    CHECK(ret >= 0);
  }

  // Spiral around a centre point, opening towards a second point. Data type 1 gives both points;
  // types 2 and 3 derive them from the tool pose at q0; any other type keeps the default limits
  // with a superimposed oscillation enabled.
  TEST_FIXTURE(VireRobotInterface, Archimedeanspiral) {
    PathProperty path = generatePathProperty({0, 0}, 0.0001, CARTESIAN);
    path.curProp.type = ARCHIMEDEAN_SPIRAL;
    RLPose pose0{}, pose1{};
    const int data_type = getTestType().first;
    RLJntArray q0 = {-0.00229631, -0.520184, 1.99254, 0.942027, 1.5707, -0.0342557};
    // Defaults kept only by the last branch; types 1 and 2 overwrite both.
    std::vector<double> maxV = {0.3, 0.8}, maxA = {2.5, 3.0};
    if (data_type == 1) {
      q0 = {-1.51792, 0.19356, 1.9389, 0.2014, 1.56445, -1.58531};
      // The second point gives the direction the spiral opens towards.
      pose0 = {-0.10095, -0.4037, 0.36587, -3.13486, 0.02676, 1.63819};
      pose1 = {0.2, 0.4, 0.36587, -3.13486, 0.02676, 1.63819};
      maxV = {0.15, 2.0};
      maxA = {0.6, 15.0};
      path.curProp.ap = {0.0025, 12.5663704, 0};
    } else if (data_type == 2) {
      maxV = {0.3, 0.8};
      maxA = {4.0, 20.0};
      path.curProp.ap = {0.0025, 12.5663704, -0.005};
    } else {
      path.curProp.ap = {0.001, 21.9911482, -0.0005};
      path.curProp.sp.enable = true;
      path.curProp.sp.belta = 0.034906584444444444;
      path.curProp.sp.frequency = 0.5;
    }
    const MoveProperty move = generateMoveProperty(POSITION, 0, maxV, maxA, times8(maxA));
    Setup(getRobotType(getTestType().second));
    initiatePlanner(robot, q0, tcp);
    // The centre lies 0.001 from the start in the second component and the direction point 0.02
    // off in the first two. For type 3 this overrides the zero poses left by the declaration.
    if (data_type == 2 || data_type == 3) {
      const RLPose target_circle_center_error = {0, 0.001, 0, 0, 0, 0};
      const RLPose target_xy_error = {0.02, 0.02, 0, 0, 0, 0};
      RLPose start{};
      robot->kdCalForwardPosition(q0, true, true, start);
      pose0 = addPose(start, target_circle_center_error);
      pose1 = addPose(start, target_xy_error);
    }
    // Both poses are queued as one spiral segment, ids 1 and 2.
    const std::vector<PathPoint> points = {generatePathPoint(CARTESIAN, 1.0, q0, pose0),
                                           generatePathPoint(CARTESIAN, 2.0, q0, pose1)};
    int ret = robot->tpAddPathPoints(points, path, move);
    CHECK(ret >= 0);
    ret = runAndPlot(robot, q0);
    CHECK(ret >= 0);
  }

  // A single straight move with a spiral weave, defined for data type 1 only.
  TEST_FIXTURE(VireRobotInterface, LineLineWeave) {
    PathProperty path;
    path.describe_space = CARTESIAN;
    const std::vector<double> maxA = {0.1, 2.0};
    const MoveProperty move = generateMoveProperty(POSITION, 0, {0.005, 1.0}, maxA, times8(maxA));
    const RLJntArray q0 = {-0.00229631, -0.520184, 1.99254, 0.942027, 1.5707, -0.0342557};
    // Offsets from the reference pose; only the second, -0.01 in the second component, becomes the
    // queued target.
    const RLPose offsets[] = {{0, 0.005, 0, 0, 0, 0}, {0, -0.01, 0, 0, 0, 0}};
    const bool defined = getTestType().first == 1;
    CHECK(defined);
    if (!defined) return;
    const RLPose reference = {0.526196, -0.122718, 0.0779743, 3.1415, 9.96721e-05, 1.60276};
    const RLPose targets[] = {addPose(reference, offsets[0]), addPose(reference, offsets[1])};
    path.curProp.type = LINE;
    path.curProp.sp.enable = true;
    path.curProp.sp.step = 0.0025;
    path.curProp.sp.type = SPIRAL;
    path.curProp.sp.angle = 0;
    // Weave amplitude and hold distance are set in the first component only, the second is zero.
    path.curProp.sp.amplitude = {0.01, 0};
    path.curProp.sp.hold_distance = {0.001, 0};
    path.curProp.sp.direction = 0;
    Setup(getRobotType(getTestType().second));
    initiatePlanner(robot, q0, tcp);
    robot->tpSetPlannerCapacity(ExecutionTrajectory, 100);
    // One point, no tpEndPathInput call; generation runs on the queued segment as it stands.
    int ret = robot->tpAddPathPoint(generatePathPoint(CARTESIAN, 1.0, q0, targets[1]), path, move);
    CHECK(ret >= 0);
    ret = runAndPlot(robot, q0);
    CHECK(ret >= 0);
  }

  // Each fixture is built after SetInputPara, so its test reads the new data type when Run is
  // called.
  TEST(ALL) {
    // The moves again with the other data sets, each a test with its own fixture.
    for (const char* data_type : {"2", "3", "4", "5", "6"}) {
      // Types 2 to 6 cover every MoveP branch except type 1.
      UnitTest::SetInputPara({data_type});
      TestVireRobotInterfaceMoveP move_p;
      move_p.Run();
    }
    // Type 2 of the B-spline test only reads its file and returns.
    UnitTest::SetInputPara({"2"});
    TestVireRobotInterfaceJointBSPline bspline;
    bspline.Run();
    for (const char* data_type : {"2", "3"}) {
      UnitTest::SetInputPara({data_type});
      TestVireRobotInterfaceArchimedeanspiral spiral;
      spiral.Run();
    }
  }
}
