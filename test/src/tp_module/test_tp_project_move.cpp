/*
 * Replays recorded process paths through the planner: glued line and arc sequences, weaving,
 * welding and spraying. Shared helpers build Cartesian move and path properties, apply joint and
 * Cartesian limits with setLimits and run the generator at a 0.005 s cycle into a RunLists bundle.
 * Most tests read joint rows from a file and use enoughRows to refuse files shorter than the ids
 * they queue. They initialise the planner at row 0, queue points (arcs as via and end pairs
 * through tpAddPathPoints), usually close input and require a non-negative return. The suite-level
 * buffers are written by GluingWithFilter, and the ALL test reruns the gluing tests for more data
 * types.
 */
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <unittest/unittest.h>
#include "test/interface_fixtures.h"
#include "test/plan_util.h"
using namespace ZEMO;
using namespace ZEMO::interface;

SUITE(SUITE_ZEMO_TP_MOVE_PROCESS) {
  int DOF = 6;
  std::vector<std::vector<double>> data;
  // Per-joint rows of position, velocity, acceleration and jerk, six of each, refilled by
  // GluingWithFilter.
  std::vector<std::vector<double>> joints_pos(6), joints_vel(6), joints_acc(6), joints_jerk(6);
  // Two rows each: vv holds the linear and the angular speed norm per sample.
  std::vector<std::vector<double>> aa(2), vv(2);
  // Joint state shared across the suite; GluingWithFilter keeps q as the reference and result of
  // each inverse kinematics step, and qd as the differentiated speed.
  RLJntArray q, qd, qdd;
  RefTrajectoryPoint ref_point;
  std::vector<PathPoint> points;

  const double kPi = 3.141592653589793;

  // Output buffers of one generator run: trajectory points, joint position, velocity and
  // acceleration rows, and times.
  struct RunLists {
    std::vector<TrajectoryPoint> points;
    JointRows pos, vel, acc;
    std::vector<double> t;
  };

  // Every joint speed limit set to pi.
  RLJntArray jointVelLimits() {
    RLJntArray v;
    v.fill(kPi);
    return v;
  }

  // Every joint acceleration limit set to five times pi.
  RLJntArray jointAccLimits() {
    RLJntArray a;
    a.fill(5 * kPi);
    return a;
  }

  // Planner limits: the joint limits of the process cells and the line move's Cartesian ones.
  void setLimits(const ZEMOIntfacePtr& robot, const MoveProperty& line_move) {
    // Needs at least two entries in maxV and maxA of the line move; the first two of each become
    // the Cartesian limits.
    robot->tpSetVelAccLimits(jointVelLimits(), jointAccLimits(),
                             {line_move.maxV[0], line_move.maxV[1]},
                             {line_move.maxA[0], line_move.maxA[1]}, 0);
  }

  // Runs the generator from q0 at a 0.005 s cycle and plots. The return code comes back after
  // plotting; the buffers stay in r for tests that post-process them.
  int run(const ZEMOIntfacePtr& robot, const RLJntArray& q0, RunLists& r) {
    const int ret = generateTrajectoryPoints(robot, q0, 0.005, r.points, r.pos, r.vel, r.acc, r.t);
    plot(r.points, r.pos, r.vel, r.acc, r.t, false);
    return ret;
  }

  // Jerk limits are acceleration times factor per row: maxA {10.0, 15.0} with factors 8 and 8
  // gives {80.0, 120.0}. maxA needs two entries.
  MoveProperty cartesianMove(const std::vector<double>& maxV, const std::vector<double>& maxA,
                             double jerk_factor_translation, double jerk_factor_rotation) {
    return generateMoveProperty(
        POSITION, 0, maxV, maxA,
        {jerk_factor_translation * maxA[0], jerk_factor_rotation * maxA[1]});
  }

  // A Cartesian path with the given blend pair and curve type.
  PathProperty cartesianPath(CurveType curve, const Array2d& blend) {
    PathProperty path = generatePathProperty(blend, 0.0001, CARTESIAN);
    path.curProp.type = curve;
    return path;
  }

  // A path file must hold every row the test queues; a shorter one is refused, not read past.
  bool enoughRows(const JointRows& joints, std::size_t rows) {
    // Queuing ids up to k needs k + 1 rows, since row 0 is the start: ids 1 to 16 need 17.
    return joints.size() >= rows;
  }

  // Draws each of the five data sets in its own plot, named after the row set it shows.
  void plotTrajectory(
      const std::vector<std::vector<double>>& v, const std::vector<std::vector<double>>& a,
      const std::vector<std::vector<double>>& pos, const std::vector<std::vector<double>>& vel,
      const std::vector<std::vector<double>>& acc) {
    plotData(v, "vv", "vv", "time", "vv");
    plotData(a, "aa", "aa", "time", "aa");
    plotData(pos, "q", "q", "time", "q");
    plotData(vel, "qd", "qd", "time", "qd");
    plotData(acc, "qdd", "qdd", "time", "qdd");
  }

  // Queues a line and arc path, then post-processes the generated poses. The turn rate is low-pass
  // filtered and integrated back into orientation, and joint motion is recovered by inverse
  // kinematics and plotted.
  TEST_FIXTURE(VireRobotInterface, GluingWithFilter) {
    ReadFromFile2D("./test/data/tp/baoma/line_arc_blend.txt", ",", data);
    tcp = {0.089492, -0.096072, 0.620434, 0, 0, 0};
    JointRows joints;
    memcpyjoints(data, joints);
    const bool complete = enoughRows(joints, 17);
    CHECK(complete);
    if (!complete) return;
    PathProperty line = cartesianPath(LINE, {0.0001, 0.0001});
    PathProperty arc = cartesianPath(ARC, {0.0001, 0.0001});
    // Only the arcs interpolate the orientation around an axis; the line keeps its default.
    arc.curProp.ori_int_type = VARIABLE_ORIENTATION_AROUND_AXIS;
    const MoveProperty move = cartesianMove({0.1, 3.14}, {10.0, 15.0}, 8, 8);
    Setup(getRobotType(vire_r10));
    initiatePlanner(robot, joints[0], tcp);
    setLimits(robot, move);
    // Rows 3 and 11 are the via points, rows 4 and 12 the ends of the two arcs.
    std::vector<PathPoint> arc_points;
    // Rows 1 to 16 in order; arc rows are gathered and queued as one arc when the end row arrives.
    for (std::size_t i = 1; i <= 16; ++i) {
      const PathPoint point = generatePathPoint(JOINT, static_cast<double>(i), joints[i], tcp);
      // Rows 3 and 4 make the first arc and rows 11 and 12 the second. The via row is stored, and
      // on the end row both go in together, so the via is never queued as a line point.
      if (i == 3 || i == 11 || i == 4 || i == 12) {
        arc_points.push_back(point);
        if (i == 4 || i == 12) {
          robot->tpAddPathPoints(arc_points, arc, move);
          arc_points.clear();
        }
        continue;
      }
      // The last point gets a zero second blend component. line is not reset afterwards, but no
      // point follows.
      if (i == 16) line.blend_radius = {0.0001, 0};
      robot->tpAddPathPoint(point, line, move);
    }
    RunLists r;
    const int ret = run(robot, joints[0], r);
    CHECK(ret >= 0);

    // The produced turn rate, low-pass filtered and integrated into the orientation again.
    DoubleVecVec channels(3), filtered;
    // Channel c collects component 3 + c of the produced Cartesian velocity over all points.
    for (const TrajectoryPoint& p : r.points)
      for (std::size_t c = 0; c < 3; ++c) channels[c].push_back(p.xd[3 + c]);
    // The cycle here is 0.005 s, and 200.0 equals 1 / 0.005.
    robot->utlIIRFilter(2, 1.0, 200.0, channels, filtered);
    // Every point needs its filtered rate; a short filter output is refused, not read past.
    const bool filtered_all =
        r.points.empty() ||
        (filtered.size() == 3 && filtered[0].size() == r.points.size() &&
         filtered[1].size() == r.points.size() && filtered[2].size() == r.points.size());
    CHECK(filtered_all);
    if (!filtered_all) return;
    // Point 0 keeps its orientation. Each later one is built from the previous point's
    // orientation, already rewritten in the step before, plus its own filtered rate over 0.005 s,
    // so the rates are integrated in a chain.
    for (std::size_t k = 1; k < r.points.size(); ++k) {
      RLPose& previous = r.points[k - 1].point.pose;
      const Array3d rate = {filtered[0][k], filtered[1][k], filtered[2][k]};
      const Array3d ori =
          robot->kdAddDeltaOri({previous[3], previous[4], previous[5]}, rate, 0.005);
      for (std::size_t c = 0; c < 3; ++c) r.points[k].point.pose[3 + c] = ori[c];
    }

    // Joint motion from the smoothed poses, differentiated at the cycle, starting from the
    // suite's joints.
    for (std::size_t j = 0; j < 6; ++j) {
      // Each row starts with one sample: the current q and zero speed, acceleration and jerk. This
      // gives the differences below a previous entry to use.
      joints_pos[j] = {q[j]};
      joints_vel[j] = {0.0};
      joints_acc[j] = {0.0};
      joints_jerk[j] = {0.0};
    }
    // Cleared so a repeated run does not append to an earlier one.
    vv.assign(2, std::vector<double>());
    aa.assign(2, std::vector<double>());
    for (const TrajectoryPoint& p : r.points) {
      IKConfigInfo config;
      config.goal = p.point.pose;
      // The previous solution is the reference, keeping the branch continuous from point to point.
      config.q_ref = q;
      config.config = NONE;
      config.timeout = 4000;
      const RLJntArray previous = q;
      robot->kdCalInversePosition(config, false, q);
      for (std::size_t j = 0; j < 6; ++j) {
        joints_pos[j].push_back(q[j]);
        // Backward difference over one cycle: a joint moving 0.001 rad between samples gives 0.2
        // rad/s.
        qd[j] = (q[j] - previous[j]) / 0.005;
        joints_acc[j].push_back((qd[j] - joints_vel[j].back()) / 0.005);
        joints_vel[j].push_back(qd[j]);
        // n is at least 2 because each acceleration row was seeded with 0.0, so n - 2 is always
        // valid.
        const std::size_t n = joints_acc[j].size();
        joints_jerk[j].push_back((joints_acc[j][n - 1] - joints_acc[j][n - 2]) / 0.005);
      }
      RLTwist twist{};
      robot->kdCalForwardVelocity(q, qd, twist);
      // Norms of the linear and angular parts of the twist produced by the differentiated joint
      // speed.
      vv[0].push_back(std::sqrt(twist[0] * twist[0] + twist[1] * twist[1] + twist[2] * twist[2]));
      vv[1].push_back(std::sqrt(twist[3] * twist[3] + twist[4] * twist[4] + twist[5] * twist[5]));
    }
    plotTrajectory(vv, aa, joints_pos, joints_vel, joints_acc);
  }

  // A 47-id gluing path of lines and four arcs, with one point given as a pose; needs 48 rows.
  TEST_FIXTURE(VireRobotInterface, GluingBaoMa) {
    ReadFromFile2D("./test/data/tp/baoma/tujiao20221222.txt", ",", data);
    JointRows joints;
    memcpyjoints(data, joints);
    tcp = {0.089492, -0.096072, 0.620434, 0, 0, 0};
    const bool complete = enoughRows(joints, 48);
    CHECK(complete);
    if (!complete) return;
    PathProperty line = cartesianPath(LINE, {0.02, 0.02});
    PathProperty arc = cartesianPath(ARC, {0.02, 0.02});
    // Both curve types blend on position only.
    line.eq_radius = arc.eq_radius = ONLY_POSITION_PLAN;
    const MoveProperty line_move = cartesianMove({0.1, 3.14}, {10.0, 30.0}, 8, 10);
    const MoveProperty arc_move = cartesianMove({0.1, 3.14}, {10.0, 30.0}, 8, 25);
    const std::pair<int, int> type = getTestType();
    // Data type 1 always uses vire_r10; other types take the robot type from the second value.
    Setup(getRobotType(type.first == 1 ? static_cast<int>(vire_r10) : type.second));
    initiatePlanner(robot, joints[0], tcp);
    setLimits(robot, line_move);
    robot->tpSetPlannerCapacity(LookAhead, 500);
    // An arc starting at id k takes rows k and k + 1 and skips both.
    const std::set<int> arc_starts = {7, 17, 33, 42};
    int id = 1;
    // The step bound never ends the loop first. 39 single points plus 4 arcs make 43 steps, and id
    // stops after 47, so joints[id + 1] reaches at most row 43.
    for (int step = 0; step < 49 && id <= 47; ++step) {
      if (arc_starts.count(id)) {
        const std::vector<PathPoint> arc_points = {
            generatePathPoint(JOINT, id, joints[id], tcp),
            generatePathPoint(JOINT, id + 1, joints[id + 1], tcp)};
        robot->tpAddPathPoints(arc_points, arc, arc_move);
        id += 2;
        continue;
      }
      PathPoint point = generatePathPoint(JOINT, id, joints[id], tcp);
      // Row 5 is queued as its forward pose, so the planner gets the same place as a Cartesian
      // target.
      if (id == 5) {
        // One point given by its tool pose instead of its joints.
        RLPose pose{};
        robot->kdCalForwardPosition(joints[5], true, true, pose);
        point = generatePathPoint(CARTESIAN, id, joints[id], pose);
      }
      robot->tpAddPathPoint(point, line, line_move);
      ++id;
    }
    robot->tpEndPathInput();
    RunLists r;
    const int ret = run(robot, joints[0], r);
    CHECK(ret >= 0);
  }

  // Three Cartesian points; the first is plain, the later two weave at low speed and blend into
  // each other.
  TEST_FIXTURE(VireRobotInterface, LineLineWeave) {
    PathProperty path = generatePathProperty({0, 0}, 0.0001, CARTESIAN);
    path.curProp.type = LINE;
    const RLJntArray q0 = {-0.1578052656310147, -0.6985242842136061, 1.833582616231352,
                           2.266900015646541,   1.633981777769511,   -0.1166286194815303};
    const RLPose poses[] = {
        {0.894009189872658, -0.244065476814599, 0.0110208095746893, -0.1082054906401759,
         0.1083154819110031, 0.1886375810784911},
        {0.894009, -0.0450192, 0.0110296, -0.108205, 0.1083090000000001, 0.1886380000000001},
        {0.759965, -0.0450193, 0.0110362, -0.108206, 0.1082940000000003, 0.1886370000000001}};
    tcp = {0.003359999999999752, -0.09759000000000029, 0.3647100000000004,
           -2.217282880442145,   -1.253797350473909,   0.585171495610209};
    MoveProperty move = cartesianMove({0.25, 10.0}, {1.2, 10.0}, 8, 8);
    Setup(getRobotType(getTestType().second));
    initiatePlanner(robot, q0, tcp);
    // The first target is the start pose itself.
    robot->tpAddPathPoint(generatePathPoint(CARTESIAN, 71.0, q0, poses[0]), path, move);
    // Set after the first point was queued, so only the next two points carry the spiral weave.
    generateSuperimposed(path, false, 0.004, SPIRAL, 0, {0.003, 0.003}, {0.005, 0.005}, 0);
    // Second point: -1 in the first blend component and 0.005 in the second; the third point swaps
    // them.
    path.blend_radius = {-1.0, 0.005};
    // The weaving segments move at 0.006 in the first speed entry, against 0.25 before.
    move.maxV = {0.006, 10.0};
    robot->tpAddPathPoint(generatePathPoint(CARTESIAN, 73.0, q0, poses[1]), path, move);
    path.blend_radius = {0.005, -1.0};
    robot->tpAddPathPoint(generatePathPoint(CARTESIAN, 76.0, q0, poses[2]), path, move);
    RunLists r;
    const int ret = run(robot, q0, r);
    CHECK(ret >= 0);
  }

  // Gluing with arcs picked from a per-data-type list of rows: consecutive listed rows form via
  // and end pairs, all other rows are lines.
  TEST_FIXTURE(VireRobotInterface, GluingYiqiAdjustPose) {
    // Limits, jerk factors and blend radii for lines and arcs, the file to read and the rows that
    // belong to arcs.
    struct DataSet {
      const char* file;
      std::vector<double> line_v, line_a;
      double line_jt, line_jr;
      std::vector<double> arc_v, arc_a;
      double arc_jt, arc_jr;
      double arc_blend, line_blend;
      std::set<std::size_t> arc_rows;
    };
    std::set<std::size_t> rows_gai;
    // Rows 3 to 31 except those with i % 3 == 2: pairs (3, 4), (6, 7) up to (30, 31), ten arcs.
    for (std::size_t i = 3; i <= 31; ++i)
      if (i % 3 != 2) rows_gai.insert(i);
    const DataSet sets[] = {
        {"yiqi_qian_230212.txt",
         {0.006, 10.0},
         {1.0, 18.0},
         20,
         25,
         {0.14, 3.13},
         {1.0, 18.0},
         20,
         25,
         0.015,
         0.02,
         {4, 5, 10, 11, 20, 21, 25, 26}},
        {"yiqi_tian_230210.txt",
         {0.12, 3.14},
         {1.0, 18.0},
         10,
         10,
         {0.12, 3.14},
         {1.0, 18.0},
         10,
         20,
         0.015,
         0.02,
         {7, 8, 10, 11, 15, 16, 24, 25, 29, 30}},
        {"yiqi_hou_230218.txt",
         {0.14, 3.14},
         {1.0, 18.0},
         20,
         20,
         {0.14, 3.14},
         {1.0, 18.0},
         20,
         20,
         0.015,
         0.02,
         {3, 4, 8, 9, 13, 14, 18, 19, 25, 26}},
        {"hou330_gai_230222.txt",
         {0.13, 3.2},
         {1.0, 18.0},
         20,
         25,
         {0.13, 3.2},
         {1.0, 18.0},
         20,
         25,
         0.015,
         0.015,
         rows_gai},
        {"yiqi_sanjiao_230210.txt",
         {0.068, 3.14},
         {1.0, 18.0},
         20,
         20,
         {0.068, 3.14},
         {1.0, 18.0},
         20,
         20,
         0.015,
         0.015,
         {2, 3, 5, 6, 9, 10}},
    };
    const RLPose tool = {0.000126, -0.003155, 0.43967, -0.107089, 0.27785, -0.46704};
    const int data_type = getTestType().first;
    // Only types 1 to 5 index the five sets; others would read outside the array.
    const bool defined = data_type >= 1 && data_type <= 5;
    CHECK(defined);
    if (!defined) return;
    const DataSet& set = sets[data_type - 1];
    ReadFromFile2D(std::string("./test/data/tp/yiqi/") + set.file, ",", data);
    JointRows joints;
    memcpyjoints(data, joints);
    const bool has_start = enoughRows(joints, 1);
    CHECK(has_start);
    if (!has_start) return;
    const MoveProperty line_move = cartesianMove(set.line_v, set.line_a, set.line_jt, set.line_jr);
    const MoveProperty arc_move = cartesianMove(set.arc_v, set.arc_a, set.arc_jt, set.arc_jr);
    PathProperty line = cartesianPath(LINE, {set.line_blend, set.line_blend});
    PathProperty arc = cartesianPath(ARC, {set.arc_blend, set.arc_blend});
    // Lines and arcs both blend on position only.
    line.eq_radius = arc.eq_radius = ONLY_POSITION_PLAN;
    Setup(getRobotType(vire_rQ20));
    initiatePlanner(robot, joints[0], tool);
    setLimits(robot, line_move);
    robot->tpSetPlannerCapacity(LookAhead, 500);
    std::vector<PathPoint> arc_points;
    // Rows are queued in file order; arc rows listed beyond the file's length are never reached.
    for (std::size_t i = 1; i < joints.size(); ++i) {
      const PathPoint point = generatePathPoint(JOINT, static_cast<double>(i), joints[i], tool);
      if (set.arc_rows.count(i)) {
        arc_points.push_back(point);
        // The first listed row of a pair is held back; the second completes the arc, and both are
        // queued together.
        if (arc_points.size() == 2) {
          robot->tpAddPathPoints(arc_points, arc, arc_move);
          arc_points.clear();
        }
      } else {
        robot->tpAddPathPoint(point, line, line_move);
      }
    }
    robot->tpEndPathInput();
    RunLists r;
    const int ret = run(robot, joints[0], r);
    CHECK(ret >= 0);
  }

  // Gluing with a hand-written order of lines and arcs for data types 2 to 4. In type 2 one point
  // keeps its position but takes the orientation of the next row.
  TEST_FIXTURE(VireRobotInterface, GluingYiqi) {
    const RLPose tool = {0.000126, -0.003155, 0.43967, -0.107144, 0.277995, -0.46728};
    // Whatever dataTypeFor returns, a result of 1 runs nothing here.
    const int data_type = ZEMO::audit::dataTypeFor(getTestType().first, 1, 2);
    if (data_type == 1) return;
    const bool defined = data_type >= 2 && data_type <= 4;
    CHECK(defined);
    if (!defined) return;
    // Either a run of single line points from first to last, or an arc whose via is first and end
    // is last.
    struct Segment {
      std::size_t first, last;  // rows; a pair is an arc through first to last
      bool arc;
    };
    auto singles = [](std::size_t first, std::size_t last) { return Segment{first, last, false}; };
    // An arc through row via ending at row via + 1, so pair(7) uses rows 7 and 8.
    auto pair = [](std::size_t via) { return Segment{via, via + 1, true}; };
    const char* files[] = {"yiqi_tian_230210.txt", "yiqi_hou_230214_1.txt",
                           "yiqi_sanjiao_230210.txt"};
    // One more than the highest row each order reaches: singles(31, 32) needs 33, singles(28, 28)
    // 29, singles(11, 12) 13.
    const std::size_t rows_needed[] = {33, 29, 13};
    const std::vector<Segment> orders[] = {
        {singles(1, 6), pair(7), singles(9, 9), pair(10), singles(12, 14), pair(15),
         singles(17, 23), pair(24), singles(26, 28), pair(29), singles(31, 32)},
        {singles(1, 2), pair(3), singles(5, 7), pair(8), singles(10, 12), pair(13), singles(15, 17),
         pair(18), singles(20, 25), pair(26), singles(28, 28)},
        {singles(1, 1), pair(2), singles(4, 4), pair(5), singles(7, 8), pair(9), singles(11, 12)}};
    const std::vector<double> line_v[] = {{0.12, 3.14}, {0.14, 3.14}, {0.068, 3.14}};
    const std::vector<double> line_a[] = {{10.0, 18.0}, {1.0, 18.0}, {1.0, 18.0}};
    const std::vector<double> arc_a[] = {{15.0, 18.0}, {1.0, 18.0}, {1.0, 18.0}};
    const double jerk_factor[] = {25, 20, 20};
    const double arc_blend[] = {0.015, 0.015, 0.008};
    const double line_blend[] = {0.02, 0.02, 0.015};
    // Types 2, 3, 4 map to index 0, 1, 2 of the per-set arrays.
    const std::size_t s = static_cast<std::size_t>(data_type - 2);
    ReadFromFile2D(std::string("./test/data/tp/yiqi/") + files[s], ",", data);
    JointRows joints;
    memcpyjoints(data, joints);
    const bool complete = enoughRows(joints, rows_needed[s]);
    CHECK(complete);
    if (!complete) return;
    const MoveProperty line_move =
        cartesianMove(line_v[s], line_a[s], jerk_factor[s], jerk_factor[s]);
    // The arc move shares the line speed and jerk factor; only its acceleration differs.
    const MoveProperty arc_move =
        cartesianMove(line_v[s], arc_a[s], jerk_factor[s], jerk_factor[s]);
    const PathProperty line = cartesianPath(LINE, {line_blend[s], line_blend[s]});
    const PathProperty arc = cartesianPath(ARC, {arc_blend[s], arc_blend[s]});
    Setup(getRobotType(vire_rQ20));
    initiatePlanner(robot, joints[0], tool);
    setLimits(robot, line_move);
    robot->tpSetPlannerCapacity(LookAhead, 500);
    for (const Segment& segment : orders[s]) {
      if (segment.arc) {
        const std::vector<PathPoint> arc_points = {
            generatePathPoint(JOINT, static_cast<double>(segment.first), joints[segment.first],
                              tool),
            generatePathPoint(JOINT, static_cast<double>(segment.last), joints[segment.last],
                              tool)};
        robot->tpAddPathPoints(arc_points, arc, arc_move);
        continue;
      }
      for (std::size_t i = segment.first; i <= segment.last; ++i) {
        PathPoint point = generatePathPoint(JOINT, static_cast<double>(i), joints[i], tool);
        // Row 5 of type 2 is queued as a pose made from the position of row 5 and the orientation
        // of row 6.
        if (data_type == 2 && i == 5) {
          // Taught by hand: the position of row 5 with the orientation of row 6.
          RLPose position{}, orientation{};
          robot->kdCalForwardPosition(joints[5], true, true, position);
          robot->kdCalForwardPosition(joints[6], true, true, orientation);
          for (std::size_t c = 3; c < 6; ++c) position[c] = orientation[c];
          point = generatePathPoint(CARTESIAN, static_cast<double>(i), joints[i], position);
        }
        robot->tpAddPathPoint(point, line, line_move);
      }
    }
    robot->tpEndPathInput();
    RunLists r;
    const int ret = run(robot, joints[0], r);
    CHECK(ret >= 0);
  }

  // Two Cartesian segments around a tube corner with blending, planned from q0.
  TEST_FIXTURE(VireRobotInterface, WeldSquareTube) {
    const RLJntArray q0 = {-1.768572639608017,  -0.1888727658804843, 1.245060613378043,
                           -0.1169037215843454, 1.570807330879009,   -0.09197580304124314};
    const RLPose poses[] = {{-0.0897539517459725, -0.5530424223540228, 0.4821053847221387,
                             3.121746980671343, 0.001854751372563505, -0.1057920557257584},
                            {-0.06984923264635709, -0.4727259917820298, 0.4821154490323391,
                             -3.140334267438673, 0.01993374659078264, 1.435282854738444},
                            {-0.04141755351839208, -0.3579590936767137, 0.4821176986089065,
                             -3.140320056723591, 0.01995073822833873, 1.43530822386672}};
    const MoveProperty move = cartesianMove({0.015, 3.14}, {1.2, 15.0}, 8, 8);
    Setup(getRobotType(getTestType().second));
    initiatePlanner(robot, q0, tcp);
    // Blend radius 0.02 in both components on every segment.
    const PathProperty path = generatePathProperty({0.02, 0.02}, 0.0001, CARTESIAN);
    setLimits(robot, move);
    robot->tpSetPlannerCapacity(LookAhead, 500);
    // The torch turns at the corner of the tube while it moves on.
    for (std::size_t i = 1; i <= 2; ++i)
      robot->tpAddPathPoint(generatePathPoint(CARTESIAN, static_cast<double>(i), q0, poses[i]),
                            path, move);
    robot->tpEndPathInput();
    RunLists r;
    const int ret = run(robot, q0, r);
    CHECK(ret >= 0);
  }

  // Three Cartesian points, ids 648 to 650, each checked on queuing.
  TEST_FIXTURE(VireRobotInterface, WeldLineLineBlend) {
    const RLJntArray q0 = {-2.051963510218844, -0.270090115050849, 1.994316879243968,
                           1.914395215257389,  1.458144200693154,  0.03815366005149125};
    const RLPose poses[] = {
        {-0.576249, -0.591083, 0.067104, -0.0969673, -0.00751268, -0.75712},
        {-0.603458, -0.623247, 0.0744977, -0.09743309999999987, -0.007380869999999958, -0.757184},
        {-0.613523, -0.656129, 0.0725827, 0.004647329999999989, 0.08892309999999998,
         -0.7532379999999995}};
    tcp = {-0.01093, -0.12218, 0.3455, -1.82018, -0.0535675, -0.0430599};
    const MoveProperty move =
        generateMoveProperty(POSITION, 0, {0.015, 3.14}, {2.0, 15.0}, {16.0, 80.0});
    PathProperty path = generatePathProperty({-1, -1}, 0.0001, CARTESIAN);
    Setup(getRobotType(getTestType().second));
    initiatePlanner(robot, q0, tcp);
    for (std::size_t k = 0; k < 3; ++k) {
      // Set on every iteration, so all three points take 0.002 and the {-1, -1} given at creation
      // never reaches the planner.
      path.blend_radius = {0.002, 0.002};
      const int ret = robot->tpAddPathPoint(
          generatePathPoint(CARTESIAN, 648.0 + static_cast<double>(k), q0, poses[k]), path, move);
      CHECK(ret >= 0);
    }
    robot->tpEndPathInput();
    RunLists r;
    const int ret = run(robot, q0, r);
    CHECK(ret >= 0);
  }

  // Spraying along 38 recorded points whose joint values are stored in degrees and whose
  // orientations come from a separate filtered file.
  TEST_FIXTURE(VireRobotInterface, SprayBeiHangPenQi) {
    std::vector<std::vector<double>> rows;
    ReadFromFile2D("./test/data/tp/beihang/penqi.txt", ",", rows);
    tcp = {0, 0, 0.14, 0, 0, 0};
    const std::size_t N = rows.size();
    CHECK(N > 0);
    // The spray path queues 38 segments from the start row.
    const bool complete = N >= 39;
    CHECK(complete);
    if (!complete) return;
    // Degrees to radians in the joint columns: 90 becomes pi / 2.
    for (auto& row : rows)
      for (std::size_t j = 0; j < row.size() && j < dof; ++j) row[j] = row[j] / 180 * kPi;
    JointRows joints;
    memcpyjoints(rows, joints);
    Setup(getRobotType(vire_r3));
    initiatePlanner(robot, joints[0], tcp);
    RLJntArray upper, lower;
    upper.fill(kPi);
    lower.fill(-kPi);
    // Every joint is limited to the range from -pi to pi before the poses are computed.
    robot->mdlSetJointPositionRange(upper, lower);
    std::vector<RLPose> poses(N);
    // The positions come from forward kinematics of each row; the orientation is replaced below.
    for (std::size_t i = 0; i < N; ++i)
      robot->kdCalForwardPosition(joints[i], true, true, poses[i]);
    // The orientations come filtered from the recording, the roll unwrapped past pi.
    std::vector<std::vector<double>> rpy;
    ReadFromFile2D("./test/data/tp/beihang/rpy_filted.txt", ",", rpy);
    // The orientation file needs a row of at least three values for every joint row.
    bool rpy_complete = rpy.size() >= N;
    for (std::size_t i = 0; rpy_complete && i < N; ++i) rpy_complete = rpy[i].size() >= 3;
    CHECK(rpy_complete);
    if (!rpy_complete) return;
    for (std::size_t i = 0; i < N; ++i) {
      // A roll above pi is moved down by 2 * pi: 3.5 becomes about -2.78.
      if (rpy[i][0] > kPi) rpy[i][0] -= 2 * kPi;
      for (std::size_t c = 0; c < 3; ++c) poses[i][3 + c] = rpy[i][c];
    }
    const PathProperty path = cartesianPath(LINE, {0.08, 0.08});
    const MoveProperty move = cartesianMove({0.2, 3.14}, {2.5, 15.0}, 20, 20);
    setLimits(robot, move);
    robot->tpSetPlannerCapacity(LookAhead, 500);
    // Row 0 is the start, so the segments are rows 1 to 38 with their row index as id.
    for (std::size_t id = 1; id <= 38; ++id)
      robot->tpAddPathPoint(
          generatePathPoint(CARTESIAN, static_cast<double>(id), joints[id], poses[id]), path, move);
    robot->tpEndPathInput();
    RunLists r;
    const int ret = run(robot, joints[0], r);
    CHECK(ret >= 0);
  }

  // Each fixture is built after SetInputPara, so its test reads the new data type when Run is
  // called.
  TEST(ALL) {
    // The gluing paths again with the other recordings, each a test with its own fixture.
    for (const char* data_type : {"2", "3", "4", "5"}) {
      UnitTest::SetInputPara({data_type});
      TestVireRobotInterfaceGluingYiqiAdjustPose adjust_pose;
      adjust_pose.Run();
    }
    for (const char* data_type : {"2", "3", "4"}) {
      UnitTest::SetInputPara({data_type});
      TestVireRobotInterfaceGluingYiqi yiqi;
      yiqi.Run();
    }
  }
}
