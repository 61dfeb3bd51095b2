// Curved-surface following and peg-in-hole assembly: replays of the recordings of the NumPy
// simulation (tools/gen_force_pack_data.py, which re-implements both laws on its own), and the
// behaviours the recordings cannot show: the force error's sign, the offset's bound, the order of
// the assembly's phases, completion only at depth, the stop on a force limit.
#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/assembly.h"
#include "control/curved_fit.h"
#include "dynamics/tcp_wrench.h"
#include "kinematics/forward.h"
#include "model/model_loader.h"

namespace zemo {
namespace {

constexpr double kDt = 0.005;
constexpr double kPayloadMass = 1.09017;
const Eigen::Vector3d kPayloadCentre(0.00263204, 0.00100941, 0.141343);

RobotModel arm(double sensor_z, double tool_z, double payload) {
  RobotModel model;
  std::string error;
  EXPECT_GE(loadRobotModel("vire_r5", ZEMO_DESCRIPTION_DIR, model, error), 0) << error;
  model.tool.m = payload;
  model.tool.c = payload > 0.0 ? kPayloadCentre : Eigen::Vector3d::Zero();
  model.T_flange_sensor = Eigen::Translation3d(0.0, 0.0, sensor_z) * Eigen::Isometry3d::Identity();
  model.T_flange_tool = Eigen::Translation3d(0.0, 0.0, tool_z) * Eigen::Isometry3d::Identity();
  return model;
}

std::vector<std::vector<double>> readRows(const std::string& name) {
  std::ifstream in(std::string(ZEMO_SOURCE_DIR) + "test/data/control/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<double> row;
    std::stringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ',')) row.push_back(std::stod(field));
    rows.push_back(row);
  }
  return rows;
}

// Group k of a row: columns 6 k + 1 to 6 k + 6.
Vector6d group(const std::vector<double>& row, int k) {
  return Eigen::Map<const Vector6d>(row.data() + 6 * k + 1);
}

const JointVector kDown = (JointVector() << 0.0, 0.0, M_PI / 2, 0.0, M_PI / 2, 0.0).finished();

// The recorded tool pressing on the bump: the commands equal the independent law's, the force
// along the tool axis settles within 1.5 N of the goal while the line climbs and falls 8 mm, and
// the command leaves the reference only along the tool axis.
TEST(CurvedFit, FollowsTheBumpWithTheGoalForce) {
  const RobotModel model = arm(0.047, 0.31, kPayloadMass);
  const std::vector<std::vector<double>> rows = readRows("fc_feat_pack.csv");
  ASSERT_GE(rows.size(), 400u);
  CurvedFitInput in;
  in.enable = {false, false, true, false, false, false};
  in.goal << 0, 0, -5.0, 0, 0, 0;
  CurvedFitState state;
  const DHTable dh = kinematicTable(model, true);
  double worst_force = 0.0, worst_q = 0.0, worst_qd = 0.0, worst_side = 0.0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    ASSERT_EQ(rows[k].size(), 73u) << "row " << k;
    in.q = group(rows[k], 0);
    in.ref_q = group(rows[k], 3);
    in.ref_qd = group(rows[k], 4);
    in.sensor = group(rows[k], 9);
    OffsetCommand out;
    ASSERT_TRUE(curvedFitStep(model, in, k == 0, kDt, state, out)) << "row " << k;
    worst_q = std::max(worst_q, (out.q - group(rows[k], 10)).cwiseAbs().maxCoeff());
    worst_qd = std::max(worst_qd, (out.qd - group(rows[k], 11)).cwiseAbs().maxCoeff());
    const Eigen::Isometry3d T_ref = forwardEnd(dh, in.ref_q, model.T_flange_tool);
    const Eigen::Vector3d shift = out.T_tool.translation() - T_ref.translation();
    worst_side = std::max(worst_side, shift.cross(T_ref.linear().col(2)).norm());
    if (k >= 100) {
      const Wrench f = tcpWrenchFromEndSensor(model, in.q, in.sensor, model.T_flange_sensor);
      worst_force = std::max(worst_force, std::abs(f[2] + 5.0));
    }
  }
  EXPECT_LT(worst_q, 1e-7);
  EXPECT_LT(worst_qd, 1e-5);
  EXPECT_LT(worst_side, 1e-9);
  EXPECT_LT(worst_force, 1.5);
}

// Without contact the tool moves towards the surface (the goal presses), pressed too hard it
// backs off, at the goal it stays: the first step's offset rate is dt (f - goal) / (M + dt D)
// along the tool axis. A surface never met stops the offset at its bound.
TEST(CurvedFit, ForceErrorMovesTheToolAlongItsAxisAndTheOffsetIsBounded) {
  const RobotModel model = arm(0.0, 0.2, 0.0);
  const double M = kCurvedFitMass[2], D = kCurvedFitDamping[2];
  struct Case {
    double reading, goal;
  } cases[] = {{0.0, -5.0}, {-8.0, -5.0}, {-5.0, -5.0}, {3.0, 2.0}};
  for (const Case& c : cases) {
    CurvedFitInput in;
    in.q = in.ref_q = kDown;
    in.ref_qd.setZero();
    in.enable = {false, false, true, false, false, false};
    in.goal[2] = c.goal;
    in.sensor[2] = c.reading;
    CurvedFitState state;
    OffsetCommand out;
    ASSERT_TRUE(curvedFitStep(model, in, true, kDt, state, out));
    const double rate = kDt * (c.reading - c.goal) / (M + kDt * D);
    EXPECT_NEAR(state.rate[2], rate, 1e-12) << c.reading;
    const Eigen::Isometry3d T_ref =
        forwardEnd(kinematicTable(model, true), kDown, model.T_flange_tool);
    const Eigen::Vector3d shift = out.T_tool.translation() - T_ref.translation();
    EXPECT_NEAR(shift.dot(T_ref.linear().col(2)), rate * kDt, 1e-12) << c.reading;
    EXPECT_NEAR(shift.norm(), std::abs(rate) * kDt, 1e-12) << c.reading;
  }

  CurvedFitInput in;
  in.q = in.ref_q = kDown;
  in.ref_qd.setZero();
  in.enable = {false, false, true, false, false, false};
  in.goal[2] = -5.0;
  CurvedFitState state;
  OffsetCommand out;
  for (int k = 0; k < 600; ++k) {
    ASSERT_TRUE(curvedFitStep(model, in, k == 0, kDt, state, out));
    in.q = out.q;
  }
  EXPECT_NEAR(state.offset[2], kCurvedFitMaxOffset, 1e-12);
  EXPECT_EQ(state.rate[2], 0.0);
}

struct PhaseSetting {
  int status;
  const char* file;
  std::array<bool, 6> enable;
  std::array<double, 6> D, K;
};

AssemblyPhaseParams params(const PhaseSetting& s) {
  AssemblyPhaseParams p;
  p.enable = s.enable;
  p.M << 30, 30, 30, 10, 10, 10;
  p.D = Eigen::Map<const Vector6d>(s.D.data());
  p.K = Eigen::Map<const Vector6d>(s.K.data());
  p.limit << 100, 100, 100, 5, 5, 5;
  p.threshold << 1, 1, 1, 0.1, 0.1, 0.1;
  return p;
}

// The recorded insertion, phase after phase with the conformance test's settings: each phase is
// enabled only after the one before ended, the commands equal the independent law's, the phase
// ends on the row the simulation saw its event (ten rows before its file ends) and not earlier,
// and the peg ends 6 mm deep.
TEST(Assembly, RecordedInsertionRunsEveryPhaseInOrder) {
  const RobotModel model = arm(0.04, 0.08, kPayloadMass);
  const std::array<double, 6> d13 = {300, 250, 200, 100, 100, 100};
  const std::array<double, 6> k13 = {500, 500, 500, 100, 100, 100};
  const PhaseSetting phases[] = {
      {1, "locate_z.csv", {true, true, true, false, false, false}, d13, k13},
      {2, "local_insert_detect.csv", {true, true, false, false, false, false}, d13, k13},
      {3, "locate_xy.csv", {true, true, false, false, false, false}, d13, k13},
      {4, "locate_move.csv", {true, true, false, false, false, false}, d13, k13},
      {5,
       "search_z.csv",
       {false, false, true, false, false, false},
       {300, 300, 500, 100, 100, 100},
       {0, 0, 0, 0, 0, 0}},
      {7,
       "search_xy.csv",
       {false, false, true, false, false, false},
       {600, 500, 500, 200, 200, 200},
       {0, 0, 0, 0, 0, 0}},
      {8,
       "insert.csv",
       {true, true, true, true, true, true},
       {600, 600, 600, 100, 100, 100},
       {10, 10, 500, 1, 1, 400}},
  };
  AssemblyState state;
  AssemblyInput in;
  Eigen::Vector3d start_of_insert = Eigen::Vector3d::Zero();
  for (const PhaseSetting& phase : phases) {
    SCOPED_TRACE(phase.file);
    ASSERT_EQ(enableAssemblyPhase(state, phase.status, params(phase)),
              AssemblyEnableResult::kEnabled);
    switch (phase.status) {
      case 1:
        in.craft.sensor_limit = 5.0;
        break;
      case 2:
        in.craft.axle_offset = 0.002;
        in.craft.sensor_limit = 8.0;
        in.goal << -8, 0, 0, 0, 0, 0;
        break;
      case 3:
        in.craft.sensor_limit = 4.0;
        in.craft.diameter = 0.008;
        break;
      case 5:
        in.craft.seek_distance = 0.02;
        in.craft.sensor_limit = 5.0;
        break;
      case 7:
        in.craft.sensor_limit = 1.0;
        in.goal << 0, 0, 8.5, 0, 0, 0;
        break;
      case 8:
        in.craft.hole_depth = 0.006;
        break;
    }
    const std::vector<std::vector<double>> rows = readRows(phase.file);
    ASSERT_GT(rows.size(), 10u);
    const std::size_t event_row = rows.size() - 10;
    double worst_q = 0.0, worst_qd = 0.0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      ASSERT_EQ(rows[k].size(), 61u) << "row " << k;
      in.q = group(rows[k], 0);
      in.ref_q = group(rows[k], 3);
      in.ref_qd = group(rows[k], 4);
      in.sensor = group(rows[k], 6);
      if (phase.status == 8 && k == 0)
        start_of_insert =
            forwardEnd(kinematicTable(model, true), in.q, model.T_flange_tool).translation();
      AssemblyOutput out;
      const AssemblyEvent event = assemblyStep(model, in, kDt, state, out);
      ASSERT_EQ(event, k < event_row ? AssemblyEvent::kRunning : AssemblyEvent::kDone)
          << "row " << k;
      EXPECT_EQ(out.over, k >= event_row) << "row " << k;
      worst_q = std::max(worst_q, (out.command.q - group(rows[k], 7)).cwiseAbs().maxCoeff());
      worst_qd = std::max(worst_qd, (out.command.qd - group(rows[k], 8)).cwiseAbs().maxCoeff());
    }
    EXPECT_LT(worst_q, 1e-7);
    EXPECT_LT(worst_qd, 1e-5);
  }
  const Eigen::Vector3d end =
      forwardEnd(kinematicTable(model, true), in.q, model.T_flange_tool).translation();
  EXPECT_GE(start_of_insert.z() - end.z(), 0.006);
}

// Phases are enabled in order only: locate_z starts anew, a phase follows the one before only
// once that has ended, the phase already running may be enabled again; after search_z either
// search_xy or search_insert_detect runs (the latter, not yet run, may give way to search_xy)
// and insert follows the one that ran; a refused call leaves the state as it was.
TEST(Assembly, PhasesAreEnabledInOrderOnly) {
  const AssemblyPhaseParams p = defaultAssemblyParams(AssemblyPhase::kLocateZ);
  AssemblyState state;
  struct Case {
    int phase;
    AssemblyEnableResult result;
  } refused[] = {
      {0, AssemblyEnableResult::kUnknownPhase},  {9, AssemblyEnableResult::kUnknownPhase},
      {-1, AssemblyEnableResult::kUnknownPhase}, {6, AssemblyEnableResult::kOutOfOrder},
      {2, AssemblyEnableResult::kOutOfOrder},    {8, AssemblyEnableResult::kOutOfOrder}};
  for (const Case& c : refused) EXPECT_EQ(enableAssemblyPhase(state, c.phase, p), c.result);
  EXPECT_EQ(state.phase, AssemblyPhase::kNone);

  ASSERT_EQ(enableAssemblyPhase(state, 1, p), AssemblyEnableResult::kEnabled);
  EXPECT_EQ(enableAssemblyPhase(state, 2, p), AssemblyEnableResult::kOutOfOrder);  // not ended
  EXPECT_EQ(enableAssemblyPhase(state, 1, p), AssemblyEnableResult::kEnabled);
  for (const std::vector<int>& order :
       {std::vector<int>{1, 2, 3, 4, 5, 7, 8}, std::vector<int>{1, 2, 3, 4, 5, 6, 8}}) {
    ASSERT_EQ(enableAssemblyPhase(state, 1, p), AssemblyEnableResult::kEnabled);
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
      state.done = true;  // as if the phase's event had come
      if (i + 2 < order.size() && order[i] != 5) {
        EXPECT_EQ(enableAssemblyPhase(state, order[i + 2], p), AssemblyEnableResult::kOutOfOrder)
            << "skipping from " << order[i];
      }
      EXPECT_EQ(static_cast<int>(state.phase), order[i]);
      ASSERT_EQ(enableAssemblyPhase(state, order[i + 1], p), AssemblyEnableResult::kEnabled);
      EXPECT_FALSE(state.done);
    }
  }
  // search_insert_detect enabled but not run gives way to search_xy; once run it does not.
  state.phase = AssemblyPhase::kSearchZ;
  state.done = true;
  ASSERT_EQ(enableAssemblyPhase(state, 6, p), AssemblyEnableResult::kEnabled);
  EXPECT_EQ(enableAssemblyPhase(state, 8, p), AssemblyEnableResult::kOutOfOrder);
  ASSERT_EQ(enableAssemblyPhase(state, 7, p), AssemblyEnableResult::kEnabled);
  state.phase = AssemblyPhase::kSearchZ;
  state.done = true;
  ASSERT_EQ(enableAssemblyPhase(state, 6, p), AssemblyEnableResult::kEnabled);
  state.started = true;
  EXPECT_EQ(enableAssemblyPhase(state, 7, p), AssemblyEnableResult::kOutOfOrder);
}

// A peg moved down along its axis with nothing in the way: insert ends only once the tool point
// has advanced the hole depth, and the command is held from then on.
TEST(Assembly, InsertEndsOnlyAtTheHoleDepth) {
  const RobotModel model = arm(0.0, 0.08, 0.0);
  AssemblyState state;
  state.phase = AssemblyPhase::kSearchXY;
  state.done = true;
  ASSERT_EQ(enableAssemblyPhase(state, 8, defaultAssemblyParams(AssemblyPhase::kInsert)),
            AssemblyEnableResult::kEnabled);
  AssemblyInput in;
  in.craft.hole_depth = 0.006;
  in.ref_q = kDown;
  in.ref_qd.setZero();
  JointVector q = kDown;
  for (int k = 0; k <= 12; ++k) {
    const double depth = 0.0007 * k;  // along the tool axis, base -z; never 6 mm exactly
    OffsetCommand moved;
    ASSERT_TRUE(offsetJointCommand(
        model, kDown, JointVector::Zero(),
        {Eigen::Vector3d(0, 0, -depth), Eigen::Vector3d::Zero(), Vector6d::Zero()}, q, moved));
    in.q = moved.q;
    q = moved.q;
    AssemblyOutput out;
    const AssemblyEvent event = assemblyStep(model, in, kDt, state, out);
    const bool deep = depth > 0.006;
    EXPECT_EQ(event, deep ? AssemblyEvent::kDone : AssemblyEvent::kRunning) << depth;
    EXPECT_EQ(out.over, deep) << depth;
    if (deep) {
      EXPECT_EQ(out.command.qd, JointVector::Zero());
    }
  }
}

// search_insert_detect on a simulated part: a stiff surface with a hole 1.8 mm from where the
// peg touched it. The spiral presses on with the goal force until the peg drops into the hole,
// then the phase ends (insert may follow) with the tip over the hole and the command held; on a
// part without a hole the spiral gives up at the seek distance.
TEST(Assembly, SpiralSearchDetectsTheDropIntoTheHole) {
  const RobotModel model = arm(0.0, 0.08, 0.0);
  const DHTable dh = kinematicTable(model, true);
  const Eigen::Vector3d start = forwardEnd(dh, kDown, model.T_flange_tool).translation();
  const Eigen::Vector2d hole = start.head<2>() + Eigen::Vector2d(0.0015, 0.001);
  constexpr double kStiffness = 20000.0, kClearance = 0.0008, kHoleDepth = 0.01;
  for (const bool has_hole : {true, false}) {
    AssemblyState state;
    state.phase = AssemblyPhase::kSearchZ;
    state.done = true;
    ASSERT_EQ(
        enableAssemblyPhase(state, 6, defaultAssemblyParams(AssemblyPhase::kSearchInsertDetect)),
        AssemblyEnableResult::kEnabled);
    AssemblyInput in;
    in.craft.sensor_limit = 5.0;
    in.craft.axle_offset = 0.0005;
    in.craft.seek_distance = 0.004;
    in.goal << 0, 0, 8.5, 0, 0, 0;
    in.q = in.ref_q = kDown;
    in.ref_qd.setZero();
    AssemblyEvent event = AssemblyEvent::kRunning;
    AssemblyOutput out;
    Eigen::Vector3d tip = start;
    int k = 0;
    for (; k < 6000 && event == AssemblyEvent::kRunning; ++k) {
      // The arm follows the command; the part pushes back along base z where the tip is in it.
      tip = forwardEnd(dh, in.q, model.T_flange_tool).translation();
      const bool over = has_hole && (tip.head<2>() - hole).norm() < kClearance;
      const double depth = start.z() - (over ? kHoleDepth : 0.0) - tip.z();
      const Eigen::Vector3d f_base(0.0, 0.0, kStiffness * std::max(depth, 0.0));
      const Eigen::Isometry3d T_flange = forwardFlange(dh, in.q);
      const Eigen::Vector3d f = T_flange.linear().transpose() * f_base;
      in.sensor << f, model.T_flange_tool.translation().cross(f);
      event = assemblyStep(model, in, kDt, state, out);
      if (event == AssemblyEvent::kRunning) in.q = out.command.q;
    }
    if (has_hole) {
      ASSERT_EQ(event, AssemblyEvent::kDone) << "after " << k << " cycles";
      EXPECT_TRUE(out.over);
      EXPECT_LT((tip.head<2>() - hole).norm(), kClearance);
      EXPECT_GT(start.z() - tip.z(), kSearchDropDepth);
      EXPECT_EQ(out.command.qd, JointVector::Zero());
      EXPECT_EQ(enableAssemblyPhase(state, 8, defaultAssemblyParams(AssemblyPhase::kInsert)),
                AssemblyEnableResult::kEnabled);
    } else {
      ASSERT_EQ(event, AssemblyEvent::kNothingFound) << "after " << k << " cycles";
      EXPECT_GT((tip.head<2>() - start.head<2>()).norm(), 0.0035);
      EXPECT_EQ(out.command.q, in.q);  // held where it gave up
    }
  }
}

// A force beyond the limit stops the phase: the command is the last one, held at zero speed,
// also once the force is gone, until the phase is enabled again.
TEST(Assembly, ForceLimitStopsAndHolds) {
  const RobotModel model = arm(0.0, 0.08, 0.0);
  AssemblyState state;
  ASSERT_EQ(enableAssemblyPhase(state, 1, defaultAssemblyParams(AssemblyPhase::kLocateZ)),
            AssemblyEnableResult::kEnabled);
  AssemblyInput in;
  in.craft.sensor_limit = 500.0;  // the surface event never comes
  in.q = in.ref_q = kDown;
  in.ref_qd.setZero();
  AssemblyOutput out;
  in.sensor << 20.0, 0, 0, 0, 0, 0;  // a sideways push within the limit moves the peg
  ASSERT_EQ(assemblyStep(model, in, kDt, state, out), AssemblyEvent::kRunning);
  const JointVector last = out.command.q;
  EXPECT_GT((last - kDown).cwiseAbs().maxCoeff(), 0.0);
  in.sensor << 0, 0, -150.0, 0, 0, 0;
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(assemblyStep(model, in, kDt, state, out), AssemblyEvent::kForceLimit);
    EXPECT_EQ(out.command.q, last);
    EXPECT_EQ(out.command.qd, JointVector::Zero());
    EXPECT_FALSE(out.over);
    in.sensor.setZero();
  }
  ASSERT_EQ(enableAssemblyPhase(state, 1, defaultAssemblyParams(AssemblyPhase::kLocateZ)),
            AssemblyEnableResult::kEnabled);
  EXPECT_EQ(assemblyStep(model, in, kDt, state, out), AssemblyEvent::kRunning);
}

}  // namespace
}  // namespace zemo
