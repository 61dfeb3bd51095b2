#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interface_stub.h"
#include "running_test.h"
#include "test/plan_util.h"
#include "test/recording_proxy.h"
#include "test/trajectory_audit.h"

namespace {

using namespace ZEMO::interface;
using ZEMO::audit::MoveKind;
using ZEMO::audit::PlanRecord;
using ZEMO::audit::QueuedMove;
using ZEMO::audit::Sample;

constexpr double kCycle = 0.005;
constexpr double kPi = 3.141592653589793;

// Quintic blend from rest to rest: s, s', s'' of tau in [0, 1]. Peaks: s' 1.875, s'' 5.774,
// s''' 60 (at the ends).
struct Blend {
  double s, ds, dds;
};
Blend quintic(double tau) {
  return {tau * tau * tau * (10 - 15 * tau + 6 * tau * tau), 30 * tau * tau * (1 - tau) * (1 - tau),
          60 * tau * (1 - tau) * (1 - 2 * tau)};
}

Sample empty(Sample last) {
  last.status = E_PLN_EXEC_EMPTY;
  ++last.fetch;
  return last;
}

// A joint move of duration T from q0 to q1, sampled at the cycle after the start, then the
// point of the empty queue. Peaks for joint 1 (0 to 1 rad in 2 s): 0.94 rad/s, 1.44 rad/s^2,
// 7.5 rad/s^3.
std::vector<Sample> jointMove(const RLJntArray& q0, const RLJntArray& q1, double T, double id) {
  std::vector<Sample> run;
  const int n = static_cast<int>(std::lround(T / kCycle));
  for (int k = 1; k <= n; ++k) {
    const Blend b = quintic(static_cast<double>(k) / n);
    Sample s;
    s.point.point.type = JOINT;
    s.point.point.id = id;
    s.point.time = k * kCycle;
    for (int j = 0; j < 6; ++j) {
      const double d = q1[j] - q0[j];
      s.point.point.joint[j] = q0[j] + d * b.s;
      s.point.qd[j] = d * b.ds / T;
      s.point.qdd[j] = d * b.dds / (T * T);
    }
    s.fetch = k;
    run.push_back(s);
  }
  run.push_back(empty(run.back()));
  return run;
}

// A Cartesian move along a curve c(s) for s in [0, 1] with constant orientation.
std::vector<Sample> cartesianMove(const std::function<std::array<double, 3>(double)>& c, double T,
                                  double id) {
  std::vector<Sample> run;
  const int n = static_cast<int>(std::lround(T / kCycle));
  const double e = 1e-6;
  for (int k = 1; k <= n; ++k) {
    const Blend b = quintic(static_cast<double>(k) / n);
    const auto p = c(b.s), dp = c(std::min(1.0, b.s + e)), dm = c(std::max(0.0, b.s - e));
    Sample s;
    s.point.point.type = CARTESIAN;
    s.point.point.id = id;
    s.point.time = k * kCycle;
    for (int j = 0; j < 3; ++j) {
      const double dc = (dp[j] - dm[j]) / (std::min(1.0, b.s + e) - std::max(0.0, b.s - e));
      const double ddc = (dp[j] - 2 * p[j] + dm[j]) / (e * e);
      s.point.point.pose[j] = p[j];
      s.point.xd[j] = dc * b.ds / T;
      s.point.xdd[j] =
          dc * b.dds / (T * T) + (b.s > e && b.s < 1 - e ? ddc : 0.0) * (b.ds / T) * (b.ds / T);
    }
    s.point.point.pose[3] = kPi;
    s.fetch = k;
    run.push_back(s);
  }
  run.push_back(empty(run.back()));
  return run;
}

QueuedMove move(MoveKind kind, DescribeSpace space, std::vector<double> v, std::vector<double> a,
                std::vector<double> j) {
  QueuedMove m;
  m.kind = kind;
  m.path.describe_space = space;
  m.move.maxV = std::move(v);
  m.move.maxA = std::move(a);
  m.move.maxJ = std::move(j);
  return m;
}

PathPoint jointTarget(double id, const RLJntArray& q) {
  PathPoint p;
  p.type = JOINT;
  p.id = id;
  p.joint = q;
  return p;
}

PathPoint poseTarget(double id, const std::array<double, 3>& x) {
  PathPoint p;
  p.type = CARTESIAN;
  p.id = id;
  p.pose = {x[0], x[1], x[2], kPi, 0, 0};
  return p;
}

struct Scenario {
  PlanRecord record;
  std::vector<Sample> run;
};

const RLJntArray kQ0{0, 0, 0, 0, 0, 0}, kQ1{1, 0.5, -0.5, 0.2, 0.1, -0.3};

Scenario jointScenario() {
  Scenario s;
  s.record.range_set = true;
  s.record.upper.fill(6.283185307179586);
  s.record.lower.fill(-6.283185307179586);
  QueuedMove m = move(MoveKind::Path, JOINT, std::vector<double>(6, 1.0),
                      std::vector<double>(6, 1.5), std::vector<double>(6, 8.0));
  m.targets = {jointTarget(1.0, kQ1)};
  s.record.moves = {m};
  s.run = jointMove(kQ0, kQ1, 2.0, 1.0);
  return s;
}

std::array<double, 3> lineAt(double u) {
  return {0.4 + 0.2 * u, 0.0, 0.3};
}
std::array<double, 3> arcAt(double u) {
  return {0.5 + 0.1 * std::cos(kPi * u), 0.1 * std::sin(kPi * u), 0.3};
}

Scenario lineScenario() {
  Scenario s;
  QueuedMove m = move(MoveKind::Path, CARTESIAN, {0.2, 1.0}, {1.0, 1.0}, {10.0, 10.0});
  m.targets = {poseTarget(1.0, lineAt(1.0))};
  s.record.moves = {m};
  s.run = cartesianMove(lineAt, 2.0, 1.0);
  return s;
}

Scenario arcScenario() {
  Scenario s;
  QueuedMove m = move(MoveKind::Path, CARTESIAN, {0.5, 1.0}, {1.0, 1.0}, {10.0, 10.0});
  m.path.curProp.type = ARC;
  m.targets = {poseTarget(1.0, arcAt(0.5)), poseTarget(2.0, arcAt(1.0))};
  s.record.moves = {m};
  s.run = cartesianMove(arcAt, 2.0, 2.0);
  return s;
}

// A 0.2 m line along x with the tool pointing down (left is +y) under a sine weave of four
// periods: `left` m to the left, `right` m to the right, the first swing to the left.
Scenario wovenScenario(double left, double right) {
  Scenario s;
  QueuedMove m = move(MoveKind::Path, CARTESIAN, {1.0, 1.0}, {100.0, 10.0}, {1e5, 1e3});
  m.path.curProp.sp.enable = true;
  m.path.curProp.sp.step = 0.05;
  m.path.curProp.sp.amplitude = {left, right};
  m.targets = {poseTarget(1.0, lineAt(1.0))};
  s.record.moves = {m};
  s.run = cartesianMove(
      [left, right](double u) {
        // Smooth across the path: w = 1 gives left, w = -1 right.
        const double w = std::sin(2.0 * kPi * 4.0 * u);
        auto p = lineAt(u);
        p[1] += 0.5 * w * (left + right) + 0.5 * w * w * (left - right);
        return p;
      },
      2.0, 1.0);
  return s;
}

// The half circle of arcScenario with the tool turned about the arc's axis (z) by `turn` of the
// angle swept, in the given orientation mode; the targets' orientation is that of a full turn.
Scenario arcModeScenario(OriInterpolationType mode, double turn) {
  Scenario s = arcScenario();
  QueuedMove& m = s.record.moves[0];
  m.move.maxV[1] = m.move.maxA[1] = 100.0;
  m.move.maxJ[1] = 1e4;
  m.path.curProp.ori_int_type = mode;
  m.targets[0].pose[5] = 0.5 * kPi * turn;
  m.targets[1].pose[5] = kPi * turn;
  for (Sample& smp : s.run) {
    const RLPose& x = smp.point.point.pose;
    smp.point.point.pose[5] = turn * std::atan2(x[1], x[0] - 0.5);
  }
  return s;
}

// A speed of peak: up in 0.6 s, held until 1.6 s, down in 0.6 s; position, speed, acceleration.
std::array<double, 3> speedProfile(double peak, double t) {
  const double ramp = 0.6;
  auto integral = [ramp](double tau) {  // of the quintic blend, times the ramp time
    return ramp * tau * tau * tau * tau * (2.5 - 3 * tau + tau * tau);
  };
  if (t <= ramp) {
    const Blend b = quintic(t / ramp);
    return {peak * integral(t / ramp), peak * b.s, peak * b.ds / ramp};
  }
  if (t <= 1.6) return {peak * (integral(1.0) + t - ramp), peak, 0};
  const double tau = (t - 1.6) / ramp;
  const Blend b = quintic(tau);
  return {peak * (integral(1.0) + 1.0 + (t - 1.6) - integral(tau)), peak * (1 - b.s),
          -peak * b.ds / ramp};
}

constexpr int kSpeedSamples = 440;  // 2.2 s

Scenario speedMoveScenario(std::vector<double> target) {
  Scenario s;
  QueuedMove m = move(MoveKind::Speed, JOINT, std::vector<double>(6, 0.3),
                      std::vector<double>(6, 2.5), std::vector<double>(6, 60.0));
  m.move.move_mode = VELOCITY;
  m.move.move_duration = 1.0;
  m.move.tarV = std::move(target);
  s.record.moves = {m};
  return s;
}

// Joint 1 at tarV[0] = 0.2 rad/s.
Scenario speedScenario(double peak) {
  Scenario s = speedMoveScenario({0.2, 0, 0, 0, 0, 0});
  for (int k = 1; k <= kSpeedSamples; ++k) {
    const auto x = speedProfile(peak, k * kCycle);
    Sample smp;
    smp.point.mode = VELOCITY;
    smp.point.point.type = JOINT;
    smp.point.time = k * kCycle;
    smp.point.point.joint[0] = x[0];
    smp.point.qd[0] = x[1];
    smp.point.qdd[0] = x[2];
    smp.fetch = k;
    s.run.push_back(smp);
  }
  s.run.push_back(empty(s.run.back()));
  return s;
}

// The tool along x at tarV[0] = 0.1 m/s under joint speed limits of 1 rad/s; joint 1 turns
// rate(x) rad per metre of tool travel, as the joints do more and more near a singularity.
Scenario toolSpeedScenario(double peak, const std::function<double(double)>& rate) {
  Scenario s = speedMoveScenario({0.1, 0, 0, 0, 0, 0});
  s.record.moves[0].speed_space = 1;
  s.record.moves[0].limits.joint_set = true;
  s.record.moves[0].limits.joint_vel.fill(1.0);
  s.record.moves[0].limits.joint_acc.fill(10.0);
  double q = 0.0, x_before = 0.0;
  for (int k = 1; k <= kSpeedSamples; ++k) {
    const auto x = speedProfile(peak, k * kCycle);
    q += rate(0.5 * (x[0] + x_before)) * (x[0] - x_before);
    x_before = x[0];
    Sample smp;
    smp.point.mode = VELOCITY;
    smp.point.point.type = CARTESIAN;
    smp.point.time = k * kCycle;
    smp.point.point.pose = {x[0], 0, 0.3, kPi, 0, 0};
    smp.point.xd[0] = x[1];
    smp.point.xdd[0] = x[2];
    smp.has_command = true;
    smp.command[0] = q;
    smp.fetch = k;
    s.run.push_back(smp);
  }
  s.run.push_back(empty(s.run.back()));
  return s;
}

std::vector<std::string> audit(const Scenario& s) {
  return ZEMO::audit::auditRun(s.record, s.run, kCycle);
}

std::string joined(const std::vector<std::string>& messages) {
  std::string all;
  for (const std::string& m : messages) all += m + "\n";
  return all;
}

TEST(TrajectoryAudit, CleanProfilesPass) {
  EXPECT_EQ(joined(audit(jointScenario())), "");
  EXPECT_EQ(joined(audit(lineScenario())), "");
  EXPECT_EQ(joined(audit(arcScenario())), "");
  EXPECT_EQ(joined(audit(speedScenario(0.2))), "");
  EXPECT_EQ(joined(audit(toolSpeedScenario(0.1, [](double) { return 3.0; }))), "");
  EXPECT_EQ(joined(audit(wovenScenario(0.004, 0.002))), "");
  EXPECT_EQ(joined(audit(arcModeScenario(CONSTANT_ORIENTATION_RELATED_PATH, 1.0))), "");
  EXPECT_EQ(joined(audit(arcModeScenario(VARIABLE_ORIENTATION_VIA_SOME_POINT_ORI, 0.6))), "");
}

// A tool speed move may stay below its target where holding it would drive a joint to its speed
// limit: joint 1 needs 0.1 m/s times 2 + 80 x rad/m, 0.97 rad/s at the end of its 0.096 m.
TEST(TrajectoryAudit, ToolSpeedMoveHeldBackByItsJoints) {
  auto growing = [](double x) { return 2.0 + 80.0 * x; };
  EXPECT_EQ(joined(audit(toolSpeedScenario(0.06, growing))), "");
  Scenario ratio = toolSpeedScenario(0.06, [](double) { return 6.0; });  // 0.6 of 1 rad/s
  ratio.record.moves[0].limits.vel_ratio = 0.6;
  EXPECT_EQ(joined(audit(ratio)), "");
}

// A jerk-limited rest-to-rest move of joint 1 that rides its speed, acceleration and jerk limits
// exactly (phases of 0.25 s: jerk +J, 0, -J, cruise 0.5 s, -J, 0, +J).
TEST(TrajectoryAudit, ProfileOnItsLimitsPasses) {
  const double V = 1.0, A = 2.0, J = 8.0;
  const std::vector<std::pair<double, double>> phases{{0.25, J},  {0.25, 0}, {0.25, -J}, {0.5, 0},
                                                      {0.25, -J}, {0.25, 0}, {0.25, J}};
  auto state = [&](double t) {
    double x = 0, v = 0, a = 0;
    for (const auto& [d, j] : phases) {
      const double dt = std::max(0.0, std::min(d, t));
      x += v * dt + a * dt * dt / 2 + j * dt * dt * dt / 6;
      v += a * dt + j * dt * dt / 2;
      a += j * dt;
      t -= d;
    }
    return std::array<double, 3>{x, v, a};
  };
  Scenario s;
  QueuedMove m = move(MoveKind::Path, JOINT, std::vector<double>(6, V), std::vector<double>(6, A),
                      std::vector<double>(6, J));
  m.limits.joint_set = true;
  m.limits.joint_vel.fill(V);
  m.limits.joint_acc.fill(A);
  RLJntArray end{};
  end[0] = state(2.0)[0];
  m.targets = {jointTarget(1.0, end)};
  s.record.moves = {m};
  for (int k = 1; k <= 400; ++k) {
    const auto x = state(k * kCycle);
    Sample smp;
    smp.point.point.type = JOINT;
    smp.point.point.id = 1.0;
    smp.point.time = k * kCycle;
    smp.point.point.joint[0] = x[0];
    smp.point.qd[0] = x[1];
    smp.point.qdd[0] = x[2];
    smp.fetch = k;
    s.run.push_back(smp);
  }
  s.run.push_back(empty(s.run.back()));
  EXPECT_NEAR(end[0], 1.25, 1e-12);
  EXPECT_EQ(joined(audit(s)), "");
}

// Each rule fires on a crafted violation of an otherwise clean profile.
TEST(TrajectoryAudit, EachRuleFiresOnItsViolation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* rule;
    std::function<Scenario()> make;
    std::function<void(Scenario&)> spoil;
    const char* expected;
  } table[] = {
      {"finite", jointScenario, [&](Scenario& s) { s.run[100].point.qd[2] = nan; },
       "non-finite qd in the trajectory point at t = 0.505 s \\(move 1\\)"},
      {"status", jointScenario, [](Scenario& s) { s.run[10].status = -40002; },
       "the planner returned -40002 for the trajectory point at t = 0.055 s"},
      {"cycle grid", jointScenario, [](Scenario& s) { s.run[50].point.time += 0.001; },
       "time stamp advances by 0.006 s instead of the cycle 0.005 s at t = 0.255 s"},
      {"known ids", jointScenario, [](Scenario& s) { s.run[70].point.point.id = 7.0; },
       "trajectory point with id 7, which no queued move has, at t = 0.355 s"},
      {"joint range", jointScenario, [](Scenario& s) { s.record.upper[0] = 0.9; },
       "joint 1 position 0.9[0-9]* rad outside the range \\[-6.283, 0.9\\]"},
      {"speed limit", jointScenario, [](Scenario& s) { s.record.moves[0].move.maxV[0] = 0.5; },
       "joint 1 speed [0-9.]+ rad/s above the limit 0.5 at t = [0-9.]+ s \\(move 1\\)"},
      {"planner limit below the move's", jointScenario,
       [](Scenario& s) {
         s.record.moves[0].limits.joint_set = true;
         s.record.moves[0].limits.joint_vel.fill(0.8);
         s.record.moves[0].limits.joint_acc.fill(10);
       },
       "joint 1 speed [0-9.]+ rad/s above the limit 0.8 "},
      {"acceleration limit", jointScenario,
       [](Scenario& s) { s.record.moves[0].move.maxA[1] = 0.5; },
       "joint 2 acceleration [0-9.]+ rad/s\\^2 above the limit 0.5 "},
      {"jerk limit", jointScenario, [](Scenario& s) { s.record.moves[0].move.maxJ[0] = 5.0; },
       "joint 1 jerk [0-9.]+ rad/s\\^3 above the limit 5 "},
      {"jump", jointScenario, [](Scenario& s) { s.run[200].point.point.joint[3] += 0.01; },
       "joint 4 speed 2.1[0-9]* rad/s above the limit 1 at t = 1.005 s"},
      {"qd consistent", jointScenario,
       [](Scenario& s) {
         for (auto& smp : s.run) smp.point.qd[0] *= 1.5;
       },
       "reported qd of joint 1 "},
      {"qdd consistent", jointScenario,
       [](Scenario& s) {
         for (auto& smp : s.run) smp.point.qdd[4] = 0.0;
       },
       "reported qdd of joint 5 0 but the positions accelerate at "},
      {"end at target", jointScenario,
       [](Scenario& s) { s.record.moves[0].targets[0].joint[5] = -0.31; },
       "move 1 ends with joint 6 at -0.3 rad, 0.01 rad from its target -0.31"},
      {"hold where it ended", jointScenario,
       [](Scenario& s) { s.run.back().point.point.joint[2] = 0.0; },
       "with its queue empty the planner holds joint 3 at 0 rad, 0.5 rad from where the motion "
       "ended, at t = 2.005 s"},
      {"end at rest", jointScenario, [](Scenario& s) { s.run[s.run.size() - 2].point.qd[0] = 0.1; },
       "the run ends in motion: speed 0.1, acceleration 0 at t = 2.000 s"},
      {"line", lineScenario, [](Scenario& s) { s.run[200].point.point.pose[1] += 0.0005; },
       "tool 0.0005 m off its line at t = 1.005 s \\(move 1\\)"},
      {"line blend", lineScenario,
       [](Scenario& s) {
         // {entry, exit}: the line's end blends into a next move that blends in as well.
         s.record.moves[0].path.blend_radius = {0.05, 0.05};
         QueuedMove next = s.record.moves[0];
         next.targets[0].id = 2.0;
         s.record.moves.push_back(next);
         s.run[100].point.point.pose[2] += 0.0005;
       },
       "tool 0.0005 m off its line outside its blend radius at t = 0.505 s"},
      {"weave side", [] { return wovenScenario(0.004, 0.002); },
       [](Scenario& s) { s.record.moves[0].path.curProp.sp.direction = 1; },
       "the weave's first swing goes to the left, direction 1 asks for the right at t = [0-9.]+ s "
       "\\(move 1\\)"},
      {"weave amplitude", [] { return wovenScenario(0.004, 0.002); },
       [](Scenario& s) { s.record.moves[0].path.curProp.sp.amplitude[1] = 0.003; },
       "move 1 weaves 0.002 m to the right of its line, its amplitude there is 0.003 m"},
      {"weave plane", [] { return wovenScenario(0.004, 0.002); },
       [](Scenario& s) { s.record.moves[0].path.curProp.sp.angle = 0.5 * kPi; },
       "m off the weave plane of its line"},
      {"arc orientation kept relative to the path",
       [] { return arcModeScenario(CONSTANT_ORIENTATION_RELATED_PATH, 0.5); }, [](Scenario&) {},
       "tool orientation [0-9.]+ rad off the start orientation turned with the arc"},
      {"arc through the via point's orientation",
       [] { return arcModeScenario(VARIABLE_ORIENTATION_VIA_SOME_POINT_ORI, 0.6); },
       [](Scenario& s) { s.record.moves[0].targets[0].pose[5] += 0.2; },
       "tool orientation 0.2 rad from the via point's orientation where the tool passes the via "
       "point"},
      {"Cartesian speed", lineScenario, [](Scenario& s) { s.record.moves[0].move.maxV[0] = 0.1; },
       "tool linear speed [0-9.]+ m/s above the limit 0.1 "},
      {"Cartesian target", lineScenario,
       [](Scenario& s) { s.record.moves[0].targets[0].pose[0] += 0.001; },
       "move 1 ends 0.001 m from its target position"},
      {"Cartesian target orientation", lineScenario,
       [](Scenario& s) { s.record.moves[0].targets[0].pose[5] = 0.01; },
       "move 1 ends 0.01 rad from its target orientation"},
      {"arc", arcScenario, [](Scenario& s) { s.run[200].point.point.pose[2] += 0.001; },
       "tool 0.001 m off its circle at t = 1.005 s \\(move 2\\)"},
      {"speed move overshoots", [] { return speedScenario(0.25); }, [](Scenario&) {},
       "joint 1 speed [0-9.]+ beyond the target speed 0.2 "},
      {"speed move falls short", [] { return speedScenario(0.15); }, [](Scenario&) {},
       "speed move 1 never reaches its target speed 0.2 \\(closest within 0.05\\)"},
      {"tool speed move falls short",
       [] { return toolSpeedScenario(0.06, [](double) { return 3.0; }); }, [](Scenario&) {},
       "speed move 1 never reaches its target speed 0.1 \\(closest within 0.04\\), though its "
       "joints would need at most 30 % of their speed limits for it"},
  };
  for (const auto& c : table) {
    Scenario s = c.make();
    c.spoil(s);
    const std::string all = joined(audit(s));
    EXPECT_TRUE(std::regex_search(all, std::regex(c.expected)))
        << c.rule << ": expected \"" << c.expected << "\" in\n"
        << all;
  }
}

// Points of a run cut short prove nothing about where it ends; a move blended into the next
// need not reach its target; a stopped move need not either.
TEST(TrajectoryAudit, WhatAMoveNeedNotDo) {
  Scenario cut = jointScenario();
  cut.run.resize(150);
  EXPECT_EQ(joined(audit(cut)), "");

  Scenario stopped = jointScenario();
  stopped.run.resize(150);
  stopped.record.stops = {150};
  stopped.run.push_back(empty(stopped.run.back()));
  stopped.run.back().point.qd.fill(0.0);
  stopped.run.back().point.qdd.fill(0.0);
  stopped.run[149].point.qd.fill(0.0);  // stopped hard: the audit does not bound braking
  stopped.run[149].point.qdd.fill(0.0);
  for (const std::string& m : audit(stopped))
    EXPECT_EQ(m.find("from its target"), std::string::npos) << m;
}

// Two lines queued with the same id, one after the other: each point is checked against its own.
TEST(TrajectoryAudit, MovesThatReuseAnIdAreToldApart) {
  auto up = [](double u) { return std::array<double, 3>{0.6, 0.0, 0.3 + 0.1 * u}; };
  Scenario s = lineScenario();
  QueuedMove second = s.record.moves[0];
  second.targets = {poseTarget(1.0, up(1.0))};
  s.record.moves.push_back(second);
  s.run.pop_back();
  const std::size_t first = s.run.size();
  for (Sample smp : cartesianMove(up, 2.0, 1.0)) {
    smp.fetch += first;
    s.run.push_back(smp);
  }
  EXPECT_EQ(joined(audit(s)), "");
}

// Joint 1 runs 1 rad in 2 s (peak 0.94 rad/s) and blends into 0.3 rad more in 2 s under a
// speed limit of 0.3 rad/s; the second move starts `shared` cycles before the first one ends and
// its own points count its time from its start.
Scenario blendedScenario(int shared) {
  Scenario s;
  const double Ta = 2.0, Tb = 2.0, db = 0.3;
  QueuedMove a = move(MoveKind::Path, JOINT, std::vector<double>(6, 1.0),
                      std::vector<double>(6, 1.5), std::vector<double>(6, 20.0));
  a.path.blend_radius = {0.05, 0.05};
  RLJntArray end_a{}, end_b{};
  end_a[0] = 1.0;
  end_b[0] = 1.0 + db;
  a.targets = {jointTarget(1.0, end_a)};
  QueuedMove b = a;
  b.move.maxV.assign(6, 0.3);
  b.targets = {jointTarget(2.0, end_b)};
  s.record.moves = {a, b};
  const int na = static_cast<int>(std::lround(Ta / kCycle));
  const int nb = static_cast<int>(std::lround(Tb / kCycle));
  const int start_b = na - shared;  // cycle before b's first one
  for (int k = 1; k <= start_b + nb; ++k) {
    const Blend pa = quintic(std::min(1.0, static_cast<double>(k) / na));
    const Blend pb = quintic(std::max(0.0, static_cast<double>(k - start_b) / nb));
    Sample smp;
    smp.point.point.type = JOINT;
    smp.point.point.id = k <= na ? 1.0 : 2.0;
    smp.point.time = (k <= na ? k : k - start_b) * kCycle;
    smp.point.point.joint[0] = pa.s + db * pb.s;
    smp.point.qd[0] = pa.ds / Ta + db * pb.ds / Tb;
    smp.point.qdd[0] = pa.dds / (Ta * Ta) + db * pb.dds / (Tb * Tb);
    smp.fetch = k;
    s.run.push_back(smp);
  }
  s.run.push_back(empty(s.run.back()));
  return s;
}

// While two moves overlap at a blended corner the tighter limits of both bind: the first move
// may run at its own speed up to the overlap, not past the start of the slower one.
TEST(TrajectoryAudit, BlendedCornerKeepsTheTighterLimits) {
  EXPECT_EQ(joined(audit(blendedScenario(20))), "");
  const std::string early = joined(audit(blendedScenario(150)));
  EXPECT_TRUE(std::regex_search(
      early, std::regex("joint 1 speed 0.[4-9][0-9]* rad/s above the limit 0.3 at t = 1.2[0-9]+ s "
                        "\\(move 1 blending into move 2\\)")))
      << early;
}

// A preview every ten cycles of the joint move: point k is the executed point at 10 k cycles.
TEST(TrajectoryAudit, PreviewMatchesExecution) {
  const std::vector<Sample> run = jointScenario().run;
  auto preview = [&](int late) {
    std::vector<PathPoint> points{jointTarget(1.0, kQ0)};
    for (std::size_t i = 9 + late; i + 1 < run.size(); i += 10)
      points.push_back(run[i].point.point);
    points.push_back(run.back().point.point);
    return points;
  };
  const double step = 10 * kCycle;
  EXPECT_EQ(joined(ZEMO::audit::comparePreview(preview(0), step, run, kCycle)), "");
  const std::string late = joined(ZEMO::audit::comparePreview(preview(1), step, run, kCycle));
  EXPECT_TRUE(std::regex_search(
      late, std::regex("path preview: point 1 at t = 0.050 s: joint 1 at [0-9.e-]+ rad, "
                       "[0-9.e-]+ rad from the executed ")))
      << late;
  std::vector<PathPoint> longer = preview(0);
  longer.insert(longer.end() - 1, longer.back());
  longer.insert(longer.end() - 1, longer.back());
  EXPECT_TRUE(std::regex_search(joined(ZEMO::audit::comparePreview(longer, step, run, kCycle)),
                                std::regex("lies beyond the executed run")));
}

TEST(TrajectoryAudit, FindingsAreCappedAndCounted) {
  Scenario s = jointScenario();
  for (int j = 0; j < 6; ++j) {
    s.record.moves[0].move.maxV[j] = 0.01;
    s.record.moves[0].move.maxA[j] = 0.01;
    s.record.moves[0].move.maxJ[j] = 0.01;
  }
  const auto messages = audit(s);
  ASSERT_EQ(messages.size(), ZEMO::audit::Tolerances().max_reports + 1);
  EXPECT_NE(messages.back().find("further findings not shown"), std::string::npos);
}

// A planner that plays a quintic joint move of a given duration to whatever target is queued.
class QuinticPlanner : public StubIntface {
 public:
  double duration = 2.0;
  RLJntArray from{}, to{};
  double id = 0;
  int k = 0;

  unsigned int mdlGetRobotDOF() override { return 6; }
  int tpAddPathPoint(const PathPoint& point, const PathProperty&, const MoveProperty&) override {
    to = point.joint;
    id = point.id;
    return 0;
  }
  int tpPopTrajectoryPoint(const double& cycle, TrajectoryPoint& point) override {
    const int n = static_cast<int>(std::lround(duration / cycle));
    if (k >= n) return E_PLN_EXEC_EMPTY;
    ++k;
    const Blend b = quintic(static_cast<double>(k) / n);
    point.point.type = JOINT;
    point.point.id = id;
    point.time = k * cycle;
    for (int j = 0; j < 6; ++j) {
      point.point.joint[j] = from[j] + (to[j] - from[j]) * b.s;
      point.qd[j] = (to[j] - from[j]) * b.ds / duration;
      point.qdd[j] = (to[j] - from[j]) * b.dds / (duration * duration);
    }
    return 0;
  }
  int rsSetRefTraj(const CoordType&, const RLPose&, const double* q, const double*,
                   const double*) override {
    for (int i = 0; i < 6; ++i) ref[i] = q[i];
    return 0;
  }
  int rsCalJointCommand(RLJntArray& q, RLJntArray&, RLJntArray&, const Array2d&) override {
    q = ref;
    return 0;
  }
  RLJntArray ref{};
};

// The whole chain: the proxy records the queued move, the loop feeds the auditor, which fails
// the running test at its declaration.
TEST(TrajectoryAudit, ProxyAndLoopReportAtTheTest) {
  for (const double duration : {2.0, 1.0}) {  // 1 s needs 1.875 rad/s on joint 1
    RunningTest test;
    auto planner = std::make_shared<QuinticPlanner>();
    planner->duration = duration;
    ZEMOIntfacePtr robot = std::make_shared<RecordingIntface>(planner);
    ASSERT_NE(ZEMO::audit::recorderOf(robot), nullptr);
    MoveProperty mp;
    mp.maxV.assign(6, 1.0);
    robot->tpAddPathPoint(jointTarget(1.0, kQ1), PathProperty(), mp);
    std::vector<TrajectoryPoint> points;
    ZEMO::JointRows pos, vel, acc;
    std::vector<double> t;
    EXPECT_EQ(ZEMO::generateTrajectoryPoints(robot, kQ0, kCycle, points, pos, vel, acc, t), 0);
    if (duration == 2.0) {
      EXPECT_TRUE(test.failures.empty()) << test.failures[0].message;
    } else {
      ASSERT_EQ(test.failures.size(), 1u);
      EXPECT_EQ(test.failures[0].line, 42);
      EXPECT_TRUE(std::regex_match(
          test.failures[0].message,
          std::regex("trajectory audit: joint 1 speed 1.0[0-9]* rad/s above the limit 1 at t = "
                     "0.2[0-9]+ s \\(move 1\\)")))
          << test.failures[0].message;
    }
  }
}

TEST(TrajectoryAudit, PlainLibraryHasNoRecorder) {
  ZEMOIntfacePtr plain = std::make_shared<QuinticPlanner>();
  EXPECT_EQ(ZEMO::audit::recorderOf(plain), nullptr);
}

}  // namespace
