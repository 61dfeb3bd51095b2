// Probe motions of audit mode: moves the planning suites never make (an enabled weave, arcs that
// turn the tool with the path or through the via point's orientation, a speed move towards the
// end of a joint's range, a chain of short corners taken at speed, a path preview next to its
// execution). They drive the library through the interface like any test, with the recording
// proxy and the auditor on, and exist only when the program runs with ZEMO_AUDIT=1, so the
// plain run keeps its tests, positions and output.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <unittest/unittest.h>

#include "test/interface_fixtures.h"
#include "test/plan_util.h"
#include "test/trajectory_audit.h"

namespace {

using namespace ZEMO;
using namespace ZEMO::interface;

constexpr double kCycle = 0.002;  // [s]
// An elbow-up posture of vire_r5 with the tool pointing down, well inside every joint range.
const RLJntArray kStart = {0.0, -0.261799, 1.74533, 0.436332, 1.5708, 0.0};

UnitTest::TestList& probeList() {
  static UnitTest::TestList list;
  return list;
}

struct Run {
  std::vector<TrajectoryPoint> points;
  std::vector<std::array<double, 6>> pos, vel, acc;
  std::vector<double> t;
};

int runLoop(const ZEMOIntfacePtr& robot, const RLJntArray& q0, Run& r) {
  return generateTrajectoryPoints(robot, q0, kCycle, r.points, r.pos, r.vel, r.acc, r.t, nullptr);
}

// Where the loop left the arm: the joints of its last point (the hold of the empty queue).
RLJntArray endJoints(const Run& r, const RLJntArray& q0) {
  if (r.pos.empty()) return q0;
  RLJntArray q{};
  for (std::size_t j = 0; j < 6; ++j) q[j] = r.pos.back()[j];
  return q;
}

RLPose shifted(const RLPose& x, double dx, double dy, double dz, double drz = 0.0) {
  return {x[0] + dx, x[1] + dy, x[2] + dz, x[3], x[4], x[5] + drz};
}

PathPoint toolPoint(double id, const RLPose& x) {
  return generatePathPoint(CARTESIAN, id, RLJntArray{}, x);
}

MoveProperty toolMove(double speed) {
  MoveProperty m = generateMoveProperty(POSITION, 0.0, {speed, 1.0}, {1.0, 4.0}, {10.0, 40.0});
  m.dynamic_adjust_motion_constraints = true;
  return m;
}

}  // namespace

SUITE(SUITE_AUDIT_PROBES) {
  // A 60 mm line under each weave pattern, both starting sides and unequal amplitudes: the audit
  // checks the side of the first swing and the peaks on either side.
  TEST_FIXTURE_EX(VireRobotInterface, WovenLines, probeList()) {
    Setup("vire_r5");
    initiatePlanner(robot, kStart, tcp);
    RLPose x{};
    CHECK(robot->kdCalForwardPosition(kStart, false, true, x) >= 0);
    const WeaveType types[] = {SINE, SPIRAL, TRIANGLE, TRAPEZOIDAL};
    RLJntArray q = kStart;
    double id = 1.0;
    for (int k = 0; k < 4; ++k) {
      const double dy = k % 2 == 0 ? 0.06 : -0.06;
      const RLPose end = shifted(x, 0.0, dy, 0.0);
      PathProperty path = generatePathProperty({0, 0}, 0.0001, CARTESIAN);
      const Array2d hold = types[k] == TRAPEZOIDAL ? Array2d{0.002, 0.002} : Array2d{0.0, 0.0};
      path = generateSuperimposed(path, true, 0.015, types[k], 0.0, {0.004, 0.0025}, hold, k % 2);
      CHECK(robot->tpAddPathPoint(toolPoint(id++, end), path, toolMove(0.05)) >= 0);
      Run r;
      CHECK(runLoop(robot, q, r) >= 0);
      q = endJoints(r, q);
      x = end;
    }
  }

  // Arcs of 30 mm radius in both orientation modes that follow the path: kept relative to the
  // path (the targets' orientations are not used) and through the via point's orientation.
  TEST_FIXTURE_EX(VireRobotInterface, ArcOrientationModes, probeList()) {
    Setup("vire_r5");
    initiatePlanner(robot, kStart, tcp);
    RLPose x{};
    CHECK(robot->kdCalForwardPosition(kStart, false, true, x) >= 0);
    const OriInterpolationType modes[] = {CONSTANT_ORIENTATION_RELATED_PATH,
                                          VARIABLE_ORIENTATION_VIA_SOME_POINT_ORI};
    RLJntArray q = kStart;
    double id = 1.0;
    for (int k = 0; k < 2; ++k) {
      const double side = k == 0 ? 1.0 : -1.0;
      const RLPose via = shifted(x, 0.03, side * 0.03, 0.0, 0.3);
      const RLPose end = shifted(x, 0.06, 0.0, 0.0, 0.5);
      PathProperty path = generatePathProperty({0, 0}, 0.0001, CARTESIAN);
      path.curProp.type = ARC;
      path.curProp.ori_int_type = modes[k];
      const PathPoint points[] = {toolPoint(id, via), toolPoint(id + 1.0, end)};
      id += 2.0;
      CHECK(robot->tpAddPathPoints({points[0], points[1]}, path, toolMove(0.1)) >= 0);
      Run r;
      CHECK(runLoop(robot, q, r) >= 0);
      q = endJoints(r, q);
      CHECK(!r.points.empty());
      if (!r.points.empty()) {
        // The next arc starts where this one ended, orientation included.
        CHECK(robot->kdCalForwardPosition(q, false, true, x) >= 0);
      }
    }
  }

  // Joint 1 asked to turn at 0.5 rad/s for 2 s with its range ending 0.3 rad ahead: the move
  // must stop inside the range (the audit's range rule), and still reach its speed first.
  TEST_FIXTURE_EX(VireRobotInterface, SpeedMoveTowardsRangeEnd, probeList()) {
    Setup("vire_r5");
    initiatePlanner(robot, kStart, tcp);
    RLJntArray upper, lower;
    upper.fill(6.283185307179586);
    lower.fill(-6.283185307179586);
    upper[0] = kStart[0] + 0.3;
    CHECK(robot->mdlSetJointPositionRange(upper, lower) >= 0);
    MoveProperty move =
        generateMoveProperty(VELOCITY, 2.0, std::vector<double>(6, 1.0),
                             std::vector<double>(6, 4.0), std::vector<double>(6, 40.0));
    move.tarV = {0.5, 0, 0, 0, 0, 0};
    move.dynamic_adjust_motion_constraints = true;
    CHECK(robot->tpAddSpeedMove(-1, 0, move) >= 0);
    Run r;
    CHECK(runLoop(robot, kStart, r) >= 0);
  }

  // A chain of short lines and arcs with 3-6 mm corner radii and changing speeds, with the
  // look-ahead cut to three moves: each corner must stay within its radius.
  TEST_FIXTURE_EX(VireRobotInterface, ShortCornersLookAhead, probeList()) {
    Setup("vire_r5");
    initiatePlanner(robot, kStart, tcp);
    CHECK(robot->tpSetPlannerCapacity(LookAhead, 3) >= 0);
    RLPose x{};
    CHECK(robot->kdCalForwardPosition(kStart, false, true, x) >= 0);
    struct Leg {
      bool arc;
      double dx, dy, dz;     // [m] end relative to the start
      double vx, vy, vz;     // [m] via point of an arc relative to the start
      double speed, radius;  // [m/s], [m]
    };
    const Leg legs[] = {
        {false, 0.012, 0.0, 0.0, 0, 0, 0, 0.2, 0.005},
        {false, 0.0, 0.015, 0.004, 0, 0, 0, 0.12, 0.004},
        {true, 0.02, 0.02, 0.0, 0.0059, 0.0141, 0.0, 0.15, 0.006},
        {false, 0.008, -0.012, 0.0, 0, 0, 0, 0.25, 0.003},
        {true, -0.015, -0.015, 0.005, 0.0, -0.0106, 0.003, 0.08, 0.005},
        {false, -0.02, 0.004, -0.004, 0, 0, 0, 0.18, 0.004},
        {false, 0.006, 0.018, 0.0, 0, 0, 0, 0.06, 0.006},
        {true, 0.024, 0.0, 0.0, 0.012, 0.012, 0.0, 0.2, 0.005},
        {false, 0.0, -0.016, 0.0, 0, 0, 0, 0.1, 0.004},
    };
    double id = 1.0;
    for (const Leg& leg : legs) {
      const bool last = &leg == &legs[sizeof(legs) / sizeof(legs[0]) - 1];
      PathProperty path =
          generatePathProperty({leg.radius, last ? 0.0 : leg.radius}, 0.0001, CARTESIAN);
      const RLPose end = shifted(x, leg.dx, leg.dy, leg.dz);
      int ret;
      if (leg.arc) {
        path.curProp.type = ARC;
        const PathPoint via = toolPoint(id, shifted(x, leg.vx, leg.vy, leg.vz));
        ret = robot->tpAddPathPoints({via, toolPoint(id + 1.0, end)}, path, toolMove(leg.speed));
        id += 2.0;
      } else {
        ret = robot->tpAddPathPoint(toolPoint(id, end), path, toolMove(leg.speed));
        id += 1.0;
      }
      CHECK(ret >= 0);
      x = end;
    }
    Run r;
    CHECK(runLoop(robot, kStart, r) >= 0);
  }

  // A fast line into a slow one, both with a requested duration shorter than their limits allow
  // (so as fast as the limits allow): timed moves stay out of the look-ahead, and their corner
  // overlaps the two rest-to-rest profiles. While they overlap, the slow line's limits hold.
  TEST_FIXTURE_EX(VireRobotInterface, TimedCornerFastIntoSlow, probeList()) {
    Setup("vire_r5");
    initiatePlanner(robot, kStart, tcp);
    RLPose x{};
    CHECK(robot->kdCalForwardPosition(kStart, false, true, x) >= 0);
    const RLPose a = shifted(x, 0.08, 0.0, 0.0);
    const RLPose b = shifted(a, 0.02, 0.02, 0.0);
    MoveProperty fast = toolMove(0.25), slow = toolMove(0.02);
    fast.move_duration = slow.move_duration = 0.01;
    CHECK(robot->tpAddPathPoint(toolPoint(1.0, a),
                                generatePathProperty({0.0, 0.02}, 0.0001, CARTESIAN), fast) >= 0);
    CHECK(robot->tpAddPathPoint(toolPoint(2.0, b),
                                generatePathProperty({0.02, 0.0}, 0.0001, CARTESIAN), slow) >= 0);
    Run r;
    CHECK(runLoop(robot, kStart, r) >= 0);
  }

  // A preview of two joint moves and a line, then the same moves executed from the same state:
  // the preview's points are where the execution is at the same times.
  TEST_FIXTURE_EX(VireRobotInterface, PreviewMatchesExecution, probeList()) {
    Setup("vire_r5");
    initiatePlanner(robot, kStart, tcp);
    CHECK(robot->tpSetCycleTime(kCycle) >= 0);
    RLJntArray a = kStart, b = kStart;
    a[0] += 0.3;
    a[2] -= 0.2;
    b[0] += 0.1;
    b[4] += 0.3;
    RLPose xb{};
    CHECK(robot->kdCalForwardPosition(b, false, true, xb) >= 0);
    const MoveProperty joint_move =
        generateMoveProperty(POSITION, 0.0, std::vector<double>(6, 1.0),
                             std::vector<double>(6, 3.0), std::vector<double>(6, 30.0));
    const std::vector<PathSegment> segments = {
        {{generatePathPoint(JOINT, 1.0, a, tcp)},
         generatePathProperty({0.0, 0.01}, 0.0001, JOINT),
         joint_move},
        {{generatePathPoint(JOINT, 2.0, b, tcp)},
         generatePathProperty({0.01, 0.0}, 0.0001, JOINT),
         joint_move},
        {{toolPoint(3.0, shifted(xb, 0.03, 0.02, -0.01))},
         generatePathProperty({0.0, 0.0}, 0.0001, CARTESIAN),
         toolMove(0.1)},
    };
    const double step = 10 * kCycle;
    std::vector<PathPoint> preview;
    CHECK(robot->tpPreviewPath(segments, step, preview) >= 0);
    for (const PathSegment& s : segments)
      CHECK(robot->tpAddPathPoints(std::get<0>(s), std::get<1>(s), std::get<2>(s)) >= 0);
    Run r;
    CHECK(runLoop(robot, kStart, r) >= 0);
    std::vector<audit::Sample> executed(r.points.size());
    for (std::size_t i = 0; i < r.points.size(); ++i) {
      executed[i].point = r.points[i];
      executed[i].has_command = i < r.pos.size();
      if (executed[i].has_command)
        for (std::size_t j = 0; j < 6; ++j) executed[i].command[j] = r.pos[i][j];
    }
    for (const std::string& finding : audit::comparePreview(preview, step, executed, kCycle))
      detail::reportHarnessFailure(finding);
  }
}

void ZEMO::audit::runPreviewProbe() {
  if (!auditMode()) return;
  SuiteSUITE_AUDIT_PROBES::TestVireRobotInterfacePreviewMatchesExecution probe;
  probe.Run();
}

namespace {

// The probes join the program's test list after every other test, and only in audit mode.
struct ProbeRegistration {
  ProbeRegistration() {
    if (!audit::auditMode()) return;
    std::vector<UnitTest::Test*> probes;
    for (UnitTest::Test* t = probeList().GetHead(); t; t = t->m_next) probes.push_back(t);
    for (UnitTest::Test* t : probes) {
      t->m_next = nullptr;
      UnitTest::Test::GetTestList().Add(t);
    }
  }
} probe_registration;

}  // namespace
