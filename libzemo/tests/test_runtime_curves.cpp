// Splines, intersection lines, spirals and weaves through the library boundary: bad parameters
// and points refused with their code and nothing queued; good requests run to an empty queue
// and end where their geometry ends; a disabled or flat weave changes nothing.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "robot_library_interface.h"

namespace {

using namespace ZEMO::interface;

// Every test restarts the planner from this posture, and start_ is its forward pose, so the
// Cartesian points built with at() are offsets from where the tool actually stands.
const RLJntArray kStart{-0.0023, -0.52, 1.99, 0.94, 1.57, -0.034};

class CurveOps : public ::testing::Test {
 protected:
  void SetUp() override {
    robot_ = CreateZEMOIntfacePtr();
    // Installs a handler that drops every message, which keeps refused requests from filling the
    // test output.
    robot_->rlSetLogHandler([](const int&, const char*, const int&, const std::string&) {});
    ASSERT_GE(robot_->rlInitialRobot("vire_r5", ZEMO_DESCRIPTION_DIR), 0);
    // Puts the planner at rest at kStart, with zero velocity and acceleration; later tests repeat
    // this call before each request so that every run begins from the same state.
    robot_->tpSetInitialState(kStart, RLJntArray{}, RLJntArray{}, 0);
    robot_->kdCalForwardPosition(kStart, true, true, start_);
    // Index 1 of each limit is the one the arc test checks the tool's angular speed and
    // acceleration against.
    tool_.maxV = {0.05, 1.0};
    tool_.maxA = {0.5, 4.0};
    tool_.maxJ = {4.0, 32.0};
  }

  // Only the position is shifted; the orientation stays that of pose, so at(1, start_, 0, 0.001,
  // 0) lies 1 mm along +y from the tool with the tool's orientation.
  PathPoint at(double id, const RLPose& pose, double dx, double dy, double dz) const {
    PathPoint p;
    p.id = id;
    p.type = CARTESIAN;
    p.pose = pose;
    p.pose[0] += dx;
    p.pose[1] += dy;
    p.pose[2] += dz;
    return p;
  }

  // Every other property stays at its default; callers fill in ap, ip or sp on the copy
  // afterwards.
  PathProperty curve(CurveType type) const {
    PathProperty pp;
    pp.describe_space = CARTESIAN;
    pp.curProp.type = type;
    return pp;
  }

  // Pops until the queue is empty; the last point.
  TrajectoryPoint runToEnd(int& count) {
    TrajectoryPoint point;
    count = 0;
    // Each pop advances 5 ms; the loop ends on the empty-queue code or after 400000 pops (2000 s),
    // so a queue that never empties fails the later checks instead of hanging.
    while (robot_->tpPopTrajectoryPoint(0.005, point) != E_PLN_EXEC_EMPTY && count < 400000)
      ++count;
    return point;
  }

  ZEMOIntfacePtr robot_;
  RLPose start_{};
  MoveProperty tool_;
};

TEST_F(CurveOps, RefusesBadParametersWithTheirCodeAndQueuesNothing) {
  PathProperty spiral = curve(ARCHIMEDEAN_SPIRAL);
  spiral.curProp.ap = {0.0025, 4 * M_PI, 0.0};
  // Together with the tool these two points are not collinear: the first is 1 mm along y and the
  // second is off that line, whereas the collinear case below puts both on the y axis.
  const std::vector<PathPoint> spiral_points = {at(1, start_, 0, 0.001, 0),
                                                at(2, start_, 0.02, 0.02, 0)};
  PathProperty intersection = curve(INTERSECTION_LINE);
  intersection.curProp.ip = {0.05, 0.1, M_PI / 2, 0.0};
  // The first point is 50 mm along y, the second is the tool itself and the third is 50 mm up z.
  const std::vector<PathPoint> saddle = {at(0, start_, 0, 0.05, 0), at(1, start_, 0, 0, 0),
                                         at(2, start_, 0, 0, 0.05)};
  PathProperty woven = curve(LINE);
  woven.curProp.sp.enable = true;
  woven.curProp.sp.step = 0.0025;
  woven.curProp.sp.amplitude = {0.002, 0.002};
  // pp is taken by value, so each case edits its own copy and spiral, intersection and woven stay
  // as they are for the cases after it.
  auto with = [](PathProperty pp, const std::function<void(PathProperty&)>& change) {
    change(pp);
    return pp;
  };
  const struct {
    const char* what;
    std::vector<PathPoint> points;
    PathProperty path;
    int code;
  } cases[] = {
      {"spiral with a negative step", spiral_points,
       with(spiral, [](PathProperty& p) { p.curProp.ap.stepsize = -0.001; }),
       E_PLN_INVALID_PARAMETER_SET},
      {"spiral without an angle", spiral_points,
       with(spiral, [](PathProperty& p) { p.curProp.ap.alpha = 0.0; }),
       E_PLN_INVALID_PARAMETER_SET},
      {"spiral with collinear points",
       {at(1, start_, 0, 0.001, 0), at(2, start_, 0, 0.01, 0)},
       spiral,
       E_PLN_POINTS_COLLINEAR},
      {"spiral centred on the tool",
       {at(1, start_, 0, 0, 0), at(2, start_, 0.02, 0.02, 0)},
       spiral,
       E_PLN_POINTS_COLLINEAR},
      {"spiral with one point", {spiral_points[0]}, spiral, E_PLN_POINT_NOT_ENOUGH},
      {"intersection with r > R", saddle,
       with(intersection,
            [](PathProperty& p) {
              // Only the second value changes, from 0.1 to 0.04, which puts it below the first
              // value, 0.05.
              p.curProp.ip = {0.05, 0.04, M_PI / 2, 0.0};
            }),
       E_PLN_INVALID_PARAMETER_SET},
      {"intersection with zero radius", saddle,
       with(intersection, [](PathProperty& p) { p.curProp.ip.r = 0.0; }),
       E_PLN_INVALID_PARAMETER_SET},
      {"intersection starting away from the tool",
       {at(0, start_, 0, 0.06, 0), at(1, start_, 0, 0.01, 0), at(2, start_, 0, 0.01, 0.05)},
       intersection,
       E_PLN_INVALID_ROADPOINT},
      {"intersection with collinear points",
       {at(0, start_, 0, 0.05, 0), at(1, start_, 0, 0, 0), at(2, start_, 0, 0.1, 0)},
       intersection,
       E_PLN_POINTS_COLLINEAR},
      {"intersection with two points",
       {saddle[0], saddle[1]},
       intersection,
       E_PLN_POINT_NOT_ENOUGH},
      {"weave with a negative step",
       {at(1, start_, 0, -0.01, 0)},
       with(woven, [](PathProperty& p) { p.curProp.sp.step = -0.002; }),
       E_PLN_INVALID_PARAMETER_SET},
      {"weave whose holds fill the step",
       {at(1, start_, 0, -0.01, 0)},
       with(woven,
            [](PathProperty& p) {
              // The holds add up to 3 mm, more than the 2.5 mm step.
              p.curProp.sp.hold_distance = {0.002, 0.001};
            }),
       E_PLN_INVALID_PARAMETER_SET},
      {"weave of no type",
       {at(1, start_, 0, -0.01, 0)},
       with(woven, [](PathProperty& p) { p.curProp.sp.type = static_cast<WeaveType>(7); }),
       E_PLN_INVALID_PARAMETER_SET},
      {"spline in Cartesian space",
       {at(1, start_, 0, -0.01, 0)},
       curve(BSPLINE),
       E_PLN_INVALID_PATH_TYPE},
  };
  // A refused request must also leave the execution queue empty, so nothing of it is queued, not
  // even in part.
  for (const auto& c : cases) {
    EXPECT_EQ(robot_->tpAddPathPoints(c.points, c.path, tool_), c.code) << c.what;
    EXPECT_EQ(robot_->tpGetPlannerDepth(ExecutionQueue), 0) << c.what;
  }
}

// The same BSPLINE type that is refused in Cartesian space is accepted here with joint points.
TEST_F(CurveOps, SplineRunsThroughItsJointPointsToTheLast) {
  PathProperty pp;
  pp.describe_space = JOINT;
  pp.curProp.type = BSPLINE;
  pp.blend_radius = {-1, -1};
  MoveProperty mp;
  // Joint-space limits take one value per joint, unlike tool_, which has two entries.
  mp.maxV.assign(6, 1.0);
  mp.maxA.assign(6, 4.0);
  mp.maxJ.assign(6, 32.0);
  std::vector<PathPoint> points;
  RLJntArray q = kStart;
  // Joint 1 rises by 0.2 rad at each point while joint 4 zigzags: kStart, then −0.1, 0 and −0.1
  // relative to it; the spline therefore has to bend.
  for (int k = 0; k < 4; ++k) {
    PathPoint p;
    p.id = k + 1;
    p.type = JOINT;
    p.joint = q;  // the first point is the start
    points.push_back(p);
    q[0] += 0.2;
    q[3] += 0.1 * (k % 2 ? 1 : -1);
  }
  ASSERT_EQ(robot_->tpAddPathPoints(points, pp, mp), 0);
  int count = 0;
  const TrajectoryPoint last = runToEnd(count);
  EXPECT_GT(count, 10);
  // The run must end exactly on the last point, to 1e-12, and report that point's id.
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(last.point.joint[i], points.back().joint[i], 1e-12);
  EXPECT_EQ(last.point.id, 4.0);
}

TEST_F(CurveOps, SpiralAndIntersectionRunAndAFlatOrDisabledWeaveChangesNothing) {
  PathProperty spiral = curve(ARCHIMEDEAN_SPIRAL);
  // With 2π instead of 4π the spiral makes a single turn.
  spiral.curProp.ap = {0.002, 2 * M_PI, 0.0};
  ASSERT_EQ(robot_->tpAddPathPoints({at(1, start_, 0, 0.001, 0), at(2, start_, 0.02, 0.02, 0)},
                                    spiral, tool_),
            0);
  int count = 0;
  TrajectoryPoint last = runToEnd(count);
  EXPECT_GT(count, 10);
  // One turn: back on the start ray, one step further out from the centre.
  EXPECT_NEAR(last.point.pose[1], start_[1] + 0.001 - 0.003, 1e-6);
  // The centre is the first point, 1 mm along +y, and the tool starts 1 mm on the −y side of it.
  // One 2 mm step outward ends 3 mm on that side, which gives start_[1] + 0.001 − 0.003 with x
  // back at start_[0].
  EXPECT_NEAR(last.point.pose[0], start_[0], 1e-6);

  PathProperty intersection = curve(INTERSECTION_LINE);
  intersection.curProp.ip = {0.03, 0.06, M_PI / 2, 0.0};
  RLPose here{};
  // The planner is not reset, so the intersection line starts where the spiral stopped, and its
  // points are offsets from that pose.
  robot_->kdCalForwardPosition(last.point.joint, true, true, here);
  ASSERT_EQ(robot_->tpAddPathPoints(
                {at(0, here, 0, 0.03, 0), at(1, here, 0, 0, 0), at(2, here, 0, 0, 0.03)},
                intersection, tool_),
            0);
  last = runToEnd(count);
  EXPECT_GT(count, 10);
  // The curve has to come back to the position it started from.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(last.point.pose[i], here[i], 1e-6);

  // A line with its weave disabled, or enabled with no amplitude, takes as long as a plain one.
  PathProperty plain = curve(LINE);
  PathProperty disabled = plain;
  disabled.curProp.sp = {false, SINE, 0.002, {0.003, 0.003}, {0, 0}, 0, 0, 0, 0};
  PathProperty flat = plain;
  flat.curProp.sp.enable = true;
  flat.curProp.sp.frequency = 0.5;
  std::vector<double> durations;
  for (const PathProperty& pp : {plain, disabled, flat}) {
    // Each variant runs the same move from rest at kStart, so only the weave settings differ
    // between the three durations.
    robot_->tpSetInitialState(kStart, RLJntArray{}, RLJntArray{}, 0);
    ASSERT_EQ(robot_->tpAddPathPoint(at(5, start_, 0, -0.01, 0), pp, tool_), 0);
    durations.push_back(robot_->tpGetDuration(5));
  }
  // Exact equality: a weave that is disabled or flat must not change the planned timing at all.
  EXPECT_EQ(durations[1], durations[0]);
  EXPECT_EQ(durations[2], durations[0]);
  // An active weave takes longer: the swings count against the tool's limits.
  PathProperty woven = plain;
  woven.curProp.sp = {true, SINE, 0.0025, {0.003, 0.003}, {0, 0}, 0, 0, 0, 0};
  robot_->tpSetInitialState(kStart, RLJntArray{}, RLJntArray{}, 0);
  ASSERT_EQ(robot_->tpAddPathPoint(at(5, start_, 0, -0.01, 0), woven, tool_), 0);
  // An active weave must take more than half as long again as the plain line.
  EXPECT_GT(robot_->tpGetDuration(5), 1.5 * durations[0]);
}

// R = Rz(pose[5]) Ry(pose[4]) Rx(pose[3]), the same convention used for the expected orientations.
Eigen::Matrix3d rotationOf(const RLPose& pose) {
  return (Eigen::AngleAxisd(pose[5], Eigen::Vector3d::UnitZ()) *
          Eigen::AngleAxisd(pose[4], Eigen::Vector3d::UnitY()) *
          Eigen::AngleAxisd(pose[3], Eigen::Vector3d::UnitX()))
      .toRotationMatrix();
}

// Turns a rotation into angle times axis, with the angle in [0, π]; between samples divided by dt
// this gives the angular velocity.
Eigen::Vector3d rotationVector(const Eigen::Matrix3d& R) {
  const Eigen::AngleAxisd aa(R);
  return aa.angle() * aa.axis();
}

// An arc over the top of a circle of 40 mm radius in the base xy-plane (clockwise seen from +z,
// half a turn), run in each orientation mode: the tool ends turned by the swept angle about the
// arc's axis (mode 1) or on the end orientation after passing the via orientation at the via
// point (mode 2), within the tool's angular speed and acceleration by differences of the poses.
TEST_F(CurveOps, ArcOrientationModesRunWithinTheToolsAngularLimits) {
  PathPoint via = at(1, start_, 0.04, 0.04, 0), end = at(2, start_, 0.08, 0, 0);
  via.pose[5] += 0.3;
  end.pose[3] -= 0.2;
  const Eigen::Matrix3d R0 = rotationOf(start_);
  // Half a turn about −z in the base frame, applied to the start orientation: the orientation
  // expected at the end when it stays fixed relative to the path.
  const Eigen::Matrix3d half_turn =
      Eigen::AngleAxisd(M_PI, -Eigen::Vector3d::UnitZ()).toRotationMatrix() * R0;
  const struct {
    OriInterpolationType mode;
    Eigen::Matrix3d R_end;
  } cases[] = {{VARIABLE_ORIENTATION_AROUND_AXIS, rotationOf(end.pose)},
               {CONSTANT_ORIENTATION_RELATED_PATH, half_turn},
               {VARIABLE_ORIENTATION_VIA_SOME_POINT_ORI, rotationOf(end.pose)}};
  const double dt = 0.005;
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(static_cast<int>(c.mode)));
    robot_->tpSetInitialState(kStart, RLJntArray{}, RLJntArray{}, 0);
    PathProperty arc = curve(ARC);
    arc.curProp.ori_int_type = c.mode;
    ASSERT_EQ(robot_->tpAddPathPoints({via, end}, arc, tool_), 0);
    std::vector<RLPose> poses;
    TrajectoryPoint point;
    // The cap of 100000 samples stops a queue that never empties.
    while (robot_->tpPopTrajectoryPoint(dt, point) != E_PLN_EXEC_EMPTY && poses.size() < 100000)
      poses.push_back(point.point.pose);
    ASSERT_GT(poses.size(), 10u);
    EXPECT_LT((rotationOf(poses.back()) - c.R_end).norm(), 1e-6);
    double worst_w = 0.0, worst_dw = 0.0, via_miss = 1e9;
    Eigen::Matrix3d R_at_via = R0;
    Eigen::Vector3d last_w = Eigen::Vector3d::Zero();
    for (std::size_t k = 1; k < poses.size(); ++k) {
      const Eigen::Vector3d w =
          rotationVector(rotationOf(poses[k]) * rotationOf(poses[k - 1]).transpose()) / dt;
      worst_w = std::max(worst_w, w.norm());
      // The first difference is skipped because last_w is still zero there and would look like a
      // jump.
      if (k > 1) worst_dw = std::max(worst_dw, (w - last_w).norm() / dt);
      last_w = w;
      const double miss = std::hypot(poses[k][0] - via.pose[0], poses[k][1] - via.pose[1]);
      // Records the orientation at the sample that comes closest to the via point in the xy-plane.
      if (miss < via_miss) via_miss = miss, R_at_via = rotationOf(poses[k]);
    }
    // A 0.1 % margin allows for the error of the finite differences.
    EXPECT_LE(worst_w, tool_.maxV[1] * 1.001);
    EXPECT_LE(worst_dw, tool_.maxA[1] * 1.001);
    // Within half a cycle's travel of the via point, and as far from its orientation at most.
    if (c.mode == VARIABLE_ORIENTATION_VIA_SOME_POINT_ORI) {
      EXPECT_LT(rotationVector(R_at_via * rotationOf(via.pose).transpose()).norm(),
                0.5 * dt * worst_w + 1e-6);
    }
  }
}

}  // namespace
